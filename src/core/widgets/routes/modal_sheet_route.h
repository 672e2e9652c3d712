// A modal sheet on the window's bottom edge at the layout policy's width, over a scrim, that
// the user can drag down to close.
#pragma once

#include "core/widgets/routes/route.h"
#include "core/widgets/routes/velocity_tracker.h"

#include <QColor>

#include <optional>

class QScrollBar;
class QVariantAnimation;

namespace reelvane::widgets {

struct SheetOptions {
    /// None: the theme's modal sheet background.
    std::optional<QColor> backgroundColor;
    /// A press that no child takes drags the sheet.
    bool enableDrag = true;
    /// A press on the scrim closes the sheet with none.
    bool isDismissible = true;
};

/// The sheet sits centred on the bottom edge, `LargeScreenLayout::sheetConstraints` wide after
/// every resize, as high as its content wants up to the window (or the whole window when it
/// fills the height). Content taller than that keeps its height and scrolls inside the sheet
/// (wheel, the thin scroll bar, and keyboard focus moving to a child out of view). Released after a drag, it closes when moving down faster than 700 px/s or
/// when less than half open, else it settles back open.
class ModalSheetRoute : public Route {
    Q_OBJECT

public:
    static constexpr double flingVelocity = 700.0;
    static constexpr double closeThreshold = 0.5;

    explicit ModalSheetRoute(SheetOptions options, QWidget* parent = nullptr);

    /// Places `content` in the sheet, which takes it over.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    /// The sheet itself (the content's parent).
    QWidget* body() const { return body_; }
    const SheetOptions& options() const { return options_; }
    /// Takes the whole height of the window, as a landscape sheet does.
    void setFillsHeight(bool fills);

    // The drag, also for menus opened inside the sheet that hand their drags on.
    void dragStart();
    /// Moves the sheet down by `dy` logical pixels (up when negative).
    void dragBy(double dy);
    /// `velocity` in logical pixels per second, positive downwards.
    void dragEnd(double velocity, bool cancelled);
    /// 1 fully open, 0 closed.
    double openFraction() const { return openFraction_; }
    /// The sheet's height when fully open.
    int bodyHeight() const;
    /// True while the content is taller than the sheet and scrolls.
    bool scrolls() const;

protected:
    void entered() override;
    void exiting(std::function<void()> done) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    /// The height the content wants at `width`.
    int contentHeight(int width) const;
    /// Places the content at the scroll bar's offset.
    void placeContent();
    /// Scrolls so that `widget`, inside the content, is in view.
    void reveal(QWidget* widget);
    void setOpenFraction(double fraction);
    void animateTo(double target, int durationMs, std::function<void()> then = {});
    void stopAnimation();

    SheetOptions options_;
    QWidget* body_ = nullptr;
    QWidget* content_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    bool fillsHeight_ = false;
    double openFraction_ = 1.0;
    /// The scrim follows the fraction only while entering or leaving, not while dragged.
    bool scrimFollows_ = false;
    bool dragging_ = false;
    double lastDragY_ = 0.0;
    VelocityTracker tracker_;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace reelvane::widgets
