// The drag handle at the end of a reorderable row: held for 200 ms it lifts the row.
#pragma once

#include <QWidget>

namespace reelvane::widgets {

class ReorderTouchHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 60;
    static constexpr int kHeight = 56;
    static constexpr int kIconSize = 24;
    /// How long a press is held before the row lifts.
    static constexpr std::chrono::milliseconds kHoldTime{200};

    explicit ReorderTouchHandle(int index, QWidget* parent = nullptr);

    int index() const { return index_; }
    void setIndex(int index) { index_ = index; }

    /// The handle as a delegate paints it: the icon centred in `rect`.
    static void paintHandle(QPainter& painter, const QRectF& rect, const QColor& color);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
};

}  // namespace reelvane::widgets
