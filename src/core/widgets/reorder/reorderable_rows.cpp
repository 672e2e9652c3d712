/*
 * Turns a held press on a row's handle into a drag and reports the resulting move, for an item
 * view or for a column of row widgets. Mouse events come in through the event filter: a press arms
 * the hold timer, its expiry begins the drag, moves recompute the target and the release drops the
 * row. A non-negative pressedRow_ marks a press still waiting, a non-negative from_ a drag under
 * way. Rows are only shown shifted here; the lasting reorder is the owner's work in onReorder.
 */
#include "core/widgets/reorder/reorderable_rows.h"

#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorder_touch_handle.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>

namespace reelvane::widgets {

ReorderableRows::ReorderableRows(QAbstractItemView* view,
                                 std::function<QRect(const QModelIndex&)> handleRect,
                                 concurrency::TimerSource* timers)
    : QObject(view),
      view_(view),
      handleRect_(std::move(handleRect)),
      ownTimers_(timers == nullptr ? std::make_unique<concurrency::QtTimerSource>() : nullptr),
      timers_(timers != nullptr ? *timers : *ownTimers_) {
    // The view's built-in item drag would compete for the same mouse moves.
    view->setDragEnabled(false);
    // Mouse events go to the viewport and key events to the view itself, so both are filtered.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
}

ReorderableRows::ReorderableRows(QWidget* column, concurrency::TimerSource* timers)
    : QObject(column),
      column_(column),
      ownTimers_(timers == nullptr ? std::make_unique<concurrency::QtTimerSource>() : nullptr),
      timers_(timers != nullptr ? *timers : *ownTimers_) {
    rescan();
}

ReorderableRows::~ReorderableRows() {
    holdTimer_.reset();
    // The lift is parented to the surface but was handed timers_, which may be ownTimers_, so it
    // has to go while that source still exists. If the surface has already destroyed it, the
    // guarded pointer is null and the delete does nothing.
    delete lift_;
}

void ReorderableRows::rescan() {
    if (column_.isNull()) return;
    // Rows and handles from the previous scan are released first, so one that has left the column
    // no longer reports here.
    for (const auto& row : rows_) {
        if (row.isNull()) continue;
        row->removeEventFilter(this);
        for (auto* handle : row->findChildren<ReorderTouchHandle*>()) handle->removeEventFilter(this);
    }
    rows_.clear();
    auto* layout = qobject_cast<QBoxLayout*>(column_->layout());
    if (layout == nullptr) return;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* row = layout->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and take no index: row, spacer, row gives the
        // indices 0 and 1.
        if (row == nullptr) continue;
        const int index = int(rows_.size());
        rows_.emplace_back(row);
        row->installEventFilter(this);
        for (auto* handle : row->findChildren<ReorderTouchHandle*>()) {
            handle->setIndex(index);
            handle->installEventFilter(this);
        }
    }
}

int ReorderableRows::rowCount() const {
    if (!view_.isNull()) return view_->model() != nullptr ? view_->model()->rowCount() : 0;
    return int(rows_.size());
}

QRect ReorderableRows::rowRect(int row) const {
    if (!view_.isNull()) return view_->visualRect(view_->model()->index(row, 0));
    if (row < 0 || row >= int(rows_.size()) || rows_[row].isNull()) return {};
    // Where the layout put it, whatever it is shown at while making room.
    if (row < int(homes_.size())) return homes_[row];
    return rows_[row]->geometry();
}

QWidget* ReorderableRows::surface() const {
    if (!view_.isNull()) return view_->viewport();
    return column_;
}

// Rows between the old and the new place shift by the dragged row's height. With a height of 50,
// dragging row 1 to target 3 gives -50 for rows 2 and 3; dragging row 3 to target 1 gives 50 for
// rows 1 and 2.
int ReorderableRows::offsetFor(int row) const {
    if (!isDragging() || row == from_) return 0;
    const int height = rowRect(from_).height();
    if (from_ < target_ && row > from_ && row <= target_) return -height;
    if (target_ < from_ && row >= target_ && row < from_) return height;
    return 0;
}

void ReorderableRows::press(int row, const QPoint& at) {
    cancelPress();
    pressedRow_ = row;
    pressAt_ = at;
    pointer_ = at;
    // The guarded pointer turns a callback that outlives this object into a no-op.
    QPointer<ReorderableRows> self(this);
    holdTimer_ = timers_.startSingleShot(ReorderTouchHandle::kHoldTime, [self] {
        if (!self.isNull()) self->begin();
    });
}

void ReorderableRows::cancelPress() {
    holdTimer_.reset();
    pressedRow_ = -1;
}

void ReorderableRows::begin() {
    holdTimer_.reset();
    // The list may have changed during the hold, so the row is checked against the present count.
    if (pressedRow_ < 0 || pressedRow_ >= rowCount()) return;
    from_ = pressedRow_;
    target_ = from_;
    // The resting places are recorded before any row moves. From here rowRect answers from them,
    // so targets do not depend on rows already shifted.
    homes_.clear();
    for (const auto& row : rows_) homes_.push_back(row.isNull() ? QRect() : row->geometry());
    pressedRow_ = -1;
    const QRect rect = rowRect(from_);
    // The picture must be taken before the row is made transparent below, or it would be blank.
    QPixmap picture = !view_.isNull() ? view_->viewport()->grab(rect) : rows_[from_]->grab();
    lift_ = buildReorderLift(picture, &timers_, surface());
    lift_->placeRowAt(rect.topLeft());
    lift_->show();
    lift_->raise();
    if (view_.isNull()) {
        // Hiding the row would let the layout close its gap; zero opacity keeps its place.
        auto* hidden = new QGraphicsOpacityEffect(rows_[from_]);
        hidden->setOpacity(0.0);
        rows_[from_]->setGraphicsEffect(hidden);
    }
    if (onDragStarted) onDragStarted(from_);
}

void ReorderableRows::moveTo(const QPoint& at) {
    pointer_ = at;
    const QRect start = rowRect(from_);
    const int dy = at.y() - pressAt_.y();
    const int centre = start.center().y() + dy;
    // The target is the number of other rows whose resting centre lies above the dragged row's
    // centre, which is its index after the move. With rows 50 high, row 0 moved down by 60 has its
    // centre at 84; row 1 at 74 is passed and row 2 at 124 is not, so the target is 1.
    int target = 0;
    for (int row = 0; row < rowCount(); ++row) {
        if (row != from_ && rowRect(row).center().y() < centre) ++target;
    }
    target_ = target;
    if (!lift_.isNull()) lift_->placeRowAt(QPoint(start.left(), start.top() + dy));
    applyOffsets();
}

void ReorderableRows::applyOffsets() {
    if (!view_.isNull()) {
        // For a view the shift exists only in painting: the delegate asks offsetFor again on the
        // repaint.
        view_->viewport()->update();
        return;
    }
    for (int row = 0; row < int(rows_.size()); ++row) {
        if (rows_[row].isNull()) continue;
        const QRect home = rowRect(row);
        // The position is worked out from the resting place each time, so repeated moves do not
        // add up.
        rows_[row]->move(home.left(), home.top() + offsetFor(row));
    }
}

void ReorderableRows::drop() {
    // Both ends are copied and the state cleared first: offsetFor then returns 0 throughout, and
    // isDragging() is already false when the callbacks run.
    const int from = from_;
    const int to = target_;
    from_ = -1;
    target_ = -1;
    delete lift_;
    if (view_.isNull()) {
        if (from >= 0 && from < int(rows_.size()) && !rows_[from].isNull()) {
            rows_[from]->setGraphicsEffect(nullptr);
        }
        applyOffsets();  // every row home again; the owner rebuilds on the move
        // Cleared only now, because applyOffsets needs the recorded places to put the rows back.
        homes_.clear();
    } else {
        view_->viewport()->update();
    }
    if (onDragEnded) onDragEnded(from);
    // Reported last, once the rows and the state are settled, since the owner may rebuild the rows
    // in response. A drop at the starting place reports only the end of the drag.
    if (to != from && onReorder) onReorder(from, to);
}

// Returns true at the ends of the list too, so the key is consumed there as well. With 3 rows, row
// 2 and delta 1 give 3, which is out of range, and nothing is reported. A view without a current
// index passes row -1 and ends the same way.
bool ReorderableRows::moveByKey(int row, int delta) {
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= rowCount()) return true;
    if (onReorder) onReorder(row, to);
    return true;
}

bool ReorderableRows::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The comparison is exact: Alt together with Shift or Control is not taken.
        if (key->modifiers() == Qt::AltModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const int delta = key->key() == Qt::Key_Up ? -1 : 1;
            if (!view_.isNull() && watched == view_) {
                return moveByKey(view_->currentIndex().row(), delta);
            }
            if (auto* handle = qobject_cast<ReorderTouchHandle*>(watched)) {
                return moveByKey(handle->index(), delta);
            }
            for (int row = 0; row < int(rows_.size()); ++row) {
                if (rows_[row] == watched) return moveByKey(row, delta);
            }
        }
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* source = qobject_cast<QWidget*>(watched);
    if (source == nullptr) return false;
    // A handle's position is brought into the surface's coordinates, the ones rowRect and the lift
    // use.
    const QPoint at = source->mapTo(surface(), mouse->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton) return false;
        if (!view_.isNull()) {
            if (watched != view_->viewport()) return false;
            const QModelIndex index = view_->indexAt(at);
            // A press beside the handle is left to the view, which can still select or scroll with
            // it.
            if (!index.isValid() || !handleRect_ || !handleRect_(index).contains(at)) return false;
            press(index.row(), at);
            return true;
        }
        if (auto* handle = qobject_cast<ReorderTouchHandle*>(watched)) {
            // With the focus on the handle, Alt+Up and Alt+Down act on the row just pressed.
            handle->setFocus(Qt::MouseFocusReason);
            press(handle->index(), at);
            return true;
        }
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (isDragging()) {
            moveTo(at);
            return true;
        }
        // Moves during the hold are swallowed without ending it. The later drag still measures its
        // distance from pressAt_.
        return pressedRow_ >= 0;
    }
    // Release: before the hold it starts nothing; after it, the drop.
    if (isDragging()) {
        // The release position counts as a last move, so the target matches where the pointer was
        // let go.
        moveTo(at);
        drop();
        return true;
    }
    if (pressedRow_ >= 0) {
        cancelPress();
        return true;
    }
    return false;
}

}  // namespace reelvane::widgets
