// The program's scroll area. On a desktop a scroll bar shows whenever the content is larger than
// its area, and for as long as it is: what lies past the edge is never hidden without a sign.
#pragma once

#include <QScrollArea>

namespace reelvane::widgets {

/// A frameless scroll area on its parent's colour that holds `content` and scrolls one way:
/// `vertical` keeps the content as wide as the area and sizes itself by the content's height
/// for its width; `sideways` keeps it as tall as the area and is as tall as the content plus the
/// bar when the content is wider than the area. The bar of that direction shows exactly while
/// the content does not fit (the theme draws it thin), the other one never.
class ContentScrollArea : public QScrollArea {
    Q_OBJECT

public:
    enum class Direction { vertical, sideways };

    explicit ContentScrollArea(QWidget* content, Direction direction = Direction::vertical,
                               QWidget* parent = nullptr);

    Direction direction() const { return direction_; }
    /// The bar of its direction, shown while the content does not fit.
    QScrollBar* bar() const;
    /// Whether the content is larger than the area in its direction.
    bool overflows() const;

    bool hasHeightForWidth() const override { return direction_ == Direction::vertical; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Sideways: whether the content is wider than `width`.
    bool widerThan(int width) const;

    Direction direction_;
    bool sidewaysBar_ = false;
};

}  // namespace reelvane::widgets
