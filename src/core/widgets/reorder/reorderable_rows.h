// Dragging rows of a vertical list to a new place: a press held on a row's handle lifts the
// row, its picture follows the pointer while the other rows make room, and the drop reports
// the move. Alt+Up and Alt+Down move a focused row by one.
#pragma once

#include "core/concurrency/timer_source.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class QModelIndex;
class QWidget;

namespace reelvane::widgets {

class ReorderLift;

class ReorderableRows : public QObject {
    Q_OBJECT

public:
    /// Rows of an item view; the delegate reports where a row's handle is (view-port
    /// coordinates) and paints each row `offsetFor(row)` lower while a drag is on.
    ReorderableRows(QAbstractItemView* view, std::function<QRect(const QModelIndex&)> handleRect,
                    concurrency::TimerSource* timers = nullptr);
    /// Row widgets in `column`'s vertical box layout, each with a `ReorderTouchHandle` inside;
    /// `rescan` after the owner rebuilds the rows.
    explicit ReorderableRows(QWidget* column, concurrency::TimerSource* timers = nullptr);
    ~ReorderableRows() override;

    /// A move of the row at `from` to `to`, its index after the move.
    std::function<void(int from, int to)> onReorder;
    std::function<void(int index)> onDragStarted;
    std::function<void(int index)> onDragEnded;

    void rescan();

    bool isDragging() const { return from_ >= 0; }
    int draggedRow() const { return from_; }
    /// Where the dragged row would land now.
    int targetRow() const { return target_; }
    /// How far a row is shown shifted while the others make room.
    int offsetFor(int row) const;
    ReorderLift* lift() const { return lift_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowCount() const;
    QRect rowRect(int row) const;
    QWidget* surface() const;
    void press(int row, const QPoint& at);
    void cancelPress();
    void begin();
    void moveTo(const QPoint& at);
    void drop();
    void applyOffsets();
    bool moveByKey(int row, int delta);

    QPointer<QAbstractItemView> view_;
    std::function<QRect(const QModelIndex&)> handleRect_;
    QPointer<QWidget> column_;
    std::vector<QPointer<QWidget>> rows_;
    /// The rows' places in the layout while a drag moves them.
    std::vector<QRect> homes_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    std::unique_ptr<concurrency::Timer> holdTimer_;
    int pressedRow_ = -1;
    QPoint pressAt_;
    QPoint pointer_;
    int from_ = -1;
    int target_ = -1;
    QPointer<ReorderLift> lift_;
};

}  // namespace reelvane::widgets
