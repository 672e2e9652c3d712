// The usual trigger of a row's menu: three dots at the row's trailing edge.
#pragma once

#include <QWidget>

namespace reelvane::widgets {

/// A box 56 wide and `height` tall; inside, at its left, a 48-wide cell with the "more" icon
/// centred and moved 16 to the right. It takes no input: the popup button around it does.
class TrailingMenuTouchTarget : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxWidth = 56;
    static constexpr int cellWidth = 48;
    static constexpr int iconShift = 16;
    static constexpr int iconSize = 24;

    explicit TrailingMenuTouchTarget(int height, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {boxWidth, height_}; }
    /// Where the icon is drawn.
    QRectF iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
};

}  // namespace reelvane::widgets
