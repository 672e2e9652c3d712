// A titled sheet of options: option lists, pickers with a sidebar, choices under a pinned
// header.
#pragma once

#include "core/widgets/routes/adaptive_sheet.h"

#include <QScrollArea>

class QScrollBar;
class QVBoxLayout;

namespace reelvane::widgets {

struct OptionSheetOptions {
    /// With `showScrollbar`: the body is a scroll area of its own (a list) and scrolls itself.
    bool bodyOwnsScroll = false;
    /// With `showScrollbar`: where the body starts scrolled.
    int initialScrollOffset = 0;
    /// The identifier of the sheet's content.
    QString key;
    /// The body takes the whole height below the headers (its pages scroll themselves) instead
    /// of its own height at the top.
    bool bodyFillsHeight = false;
    /// Above the body in landscape when there is a sidebar.
    std::function<QWidget*()> landscapeHeader;
    /// Beside the body in landscape.
    std::function<QWidget*()> landscapeSidebar;
    int landscapeSidebarGap = 16;
    int landscapeSidebarWidth = 144;
    /// `showTitleClose` in landscape only.
    bool landscapeTitleCloseOnly = false;
    /// Accepted for the callers' sake; the sheet keeps the layout policy's width.
    int maxWidth = 520;
    /// Above the body, in portrait or without a sidebar; the sheet then takes its maximum height.
    std::function<QWidget*()> pinnedHeader;
    bool showLandscapeClose = true;
    /// A scroll bar at the right edge, shown while the body is taller than its room.
    bool showScrollbar = false;
    /// A close button at the end of the title row.
    bool showTitleClose = false;
};

/// The option sheet's body with its own scroll bar, visible for as long as the body is taller
/// than its room (on a desktop it never waits for a scroll to appear). The body either
/// scrolls in a scroll area made here (right padding inside) or is a scroll area itself
/// (`bodyOwnsScroll`, right padding around it).
class ScrollableOptionContent : public QWidget {
    Q_OBJECT

public:
    ScrollableOptionContent(QWidget* body, int rightPadding, bool bodyOwnsScroll,
                            int initialScrollOffset, QWidget* parent = nullptr);
    QAbstractScrollArea* area() const { return area_; }
    /// The scroll bar, shown while the body does not fit.
    QScrollBar* scrollBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Copies the area's range, page step and position to the shown bar once the area has set
    /// them all (after the current event).
    void scheduleBarSync();
    void syncBar();

    QAbstractScrollArea* area_ = nullptr;
    QScrollBar* bar_ = nullptr;
    int pendingOffset_ = 0;
    bool syncPending_ = false;
};

/// The option sheet's content: title row, header and body between the heights the window
/// allows; laid out again when the window changes shape.
class OptionSheetContent : public QWidget {
    Q_OBJECT

public:
    OptionSheetContent(const QString& title, QWidget* body, ModalSheetRoute* route,
                       const OptionSheetOptions& options);

    QSize sizeHint() const override;
    QWidget* titleClose() const { return titleClose_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QPointer<ModalSheetRoute> route_;
    OptionSheetOptions options_;
    QVBoxLayout* column_ = nullptr;
    QWidget* titleRow_ = nullptr;
    QWidget* titleClose_ = nullptr;
    QWidget* pinnedHeader_ = nullptr;
    QWidget* landscapeHeader_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* sidebarGap_ = nullptr;
    QWidget* headerBox_ = nullptr;
};

namespace detail {
QFuture<QVariant> pushOptionSheet(QWidget* context, const QString& title,
                                  const std::function<QWidget*(ModalSheetRoute*)>& body,
                                  const OptionSheetOptions& options);
}

/// Opens a titled sheet whose body `builder` makes; options close it with their value.
template <class T>
QFuture<std::optional<T>> showOptionSheet(QWidget* context, const QString& title,
                                          const std::function<QWidget*(RouteHandle<T>)>& builder,
                                          OptionSheetOptions options = {}) {
    return detail::toOptional<T>(detail::pushOptionSheet(
        context, title,
        [&builder](ModalSheetRoute* route) { return builder(RouteHandle<T>(route)); }, options));
}

}  // namespace reelvane::widgets
