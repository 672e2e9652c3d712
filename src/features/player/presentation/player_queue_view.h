// The list of the player queue: a tree of block rows with the tunes of expanded sets beneath
// them, scrolled by the pixel with its scroll bar always shown. A click (or Return) activates a
// row, a click on a row's menu area (or the menu key) opens its menu; in edit mode a press held
// 200 ms on a block's handle drags it, and Ctrl+Up or Ctrl+Down moves the focused block.
#pragma once

#include <QPointer>
#include <QTreeView>

#include <functional>
#include <vector>

#include "core/widgets/menus/menu_entry.h"

class QVariantAnimation;

namespace reelvane::concurrency {
class TimerSource;
}

namespace reelvane::widgets {
template <class T>
class AppPopupMenuButton;
class ReorderableRows;
}  // namespace reelvane::widgets

namespace reelvane::player {

class PlayerQueueDelegate;
class PlayerQueueModel;

class PlayerQueueView : public QTreeView {
    Q_OBJECT

public:
    /// How long a scroll to a row takes.
    static constexpr int kScrollMilliseconds = 220;
    static constexpr int kScrollBarWidth = 4;
    static constexpr int kScrollBarMargin = 10;

    struct Hooks {
        /// A click or Return on an enabled row.
        std::function<void(const QModelIndex&)> onActivate;
        /// The row's menu entries, built when it opens.
        std::function<std::vector<widgets::MenuEntry<int>>(const QModelIndex&)> menuItems;
        std::function<void(const QModelIndex&, int value)> onMenuChosen;
        /// A block moved from `from` to `to` (its index after the move).
        std::function<void(int from, int to)> onMove;
        /// A drag began (true) or ended (false).
        std::function<void(bool dragging)> onDragging;
    };

    explicit PlayerQueueView(concurrency::TimerSource* timers = nullptr,
                             QWidget* parent = nullptr);
    ~PlayerQueueView() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    /// Takes the model (not owned) and keeps rows' heights in step with the width.
    void setQueueModel(PlayerQueueModel* model);
    PlayerQueueModel* queueModel() const { return model_; }
    PlayerQueueDelegate* delegate() const { return delegate_; }
    widgets::ReorderableRows* reorder() const { return reorder_; }

    void setEditing(bool editing);
    bool editing() const;

    /// The menu area and the handle of a row in viewport coordinates (empty when not shown).
    QRect menuRectOf(const QModelIndex& index) const;
    QRect handleRectOf(const QModelIndex& index) const;
    /// Opens the row's menu; answers whether it opened.
    bool openRowMenu(const QModelIndex& index);
    widgets::AppPopupMenuButton<int>* menuButton() const { return menuButton_; }

    /// Animates the scroll bar to `value` (clamped) over 220 ms with an ease curve; a running
    /// scroll stops first.
    void animateScrollTo(int value);
    /// Scrolls by the least amount that shows `index` at the bottom edge.
    void animateIntoView(const QModelIndex& index);
    bool isScrolling() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Part { none, menu, row };
    Part partAt(const QPoint& point, QModelIndex* index) const;
    /// Moves the focused block by `delta` in edit mode.
    bool moveFocusedBlock(int delta);

    Hooks hooks_;
    PlayerQueueModel* model_ = nullptr;
    PlayerQueueDelegate* delegate_ = nullptr;
    widgets::ReorderableRows* reorder_ = nullptr;
    widgets::AppPopupMenuButton<int>* menuButton_ = nullptr;
    QPersistentModelIndex menuIndex_;
    QPersistentModelIndex pressedIndex_;
    Part pressedPart_ = Part::none;
    QPointer<QVariantAnimation> scroll_;
    int lastWidth_ = -1;
};

}  // namespace reelvane::player
