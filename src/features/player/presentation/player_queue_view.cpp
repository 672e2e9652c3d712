/*
 * Shows the queue as a two-level tree and turns mouse, key and drag input into calls of the hooks,
 * leaving changes to the queue to whoever set them. The delegate supplies the rectangles of the
 * menu and the drag handle, which hit testing, the reorder helper and the menu button all use. A
 * mouse press only records what was hit, and the release acts if it lands on the same part of the
 * same row. One hidden menu button serves every row: it is moved to the row before its menu opens.
 */
#include "features/player/presentation/player_queue_view.h"

#include <QEasingCurve>

#include <algorithm>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorderable_rows.h"
#include "features/player/presentation/player_queue_delegate.h"
#include "features/player/presentation/player_queue_model.h"

namespace reelvane::player {

namespace {

/// The "ease" curve: cubic-bezier(0.25, 0.1, 0.25, 1).
QEasingCurve easeCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace

PlayerQueueView::PlayerQueueView(concurrency::TimerSource* timers, QWidget* parent)
    : QTreeView(parent) {
    setObjectName(QStringLiteral("player-queue-list"));
    header()->hide();
    // Users cannot expand or collapse rows through the tree itself; code can still do so by
    // calling the view.
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setUniformRowHeights(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width the same whether or not the queue
    // overflows, so rows are not laid out again for it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // The thin bar stands in the list's right margin.
    widgets::useThinScrollBar(verticalScrollBar(), kScrollBarWidth);
    setViewportMargins(0, 0, kScrollBarMargin - kScrollBarWidth, 0);

    delegate_ = new PlayerQueueDelegate(this);
    // Asked through a callback, so the delegate measures with the present viewport width instead
    // of one copied here.
    delegate_->setRowWidth([this] { return viewport()->width(); });
    setItemDelegate(delegate_);

    // `handleRectOf` gives an empty rectangle for tune rows, so only whole blocks offer a handle.
    reorder_ = new widgets::ReorderableRows(
        this, [this](const QModelIndex& index) { return handleRectOf(index); }, timers);
    // The lambdas look at `hooks_` when they run, so hooks set after construction take effect and
    // an empty one is skipped.
    reorder_->onReorder = [this](int from, int to) {
        if (hooks_.onMove) hooks_.onMove(from, to);
    };
    reorder_->onDragStarted = [this](int) {
        if (hooks_.onDragging) hooks_.onDragging(true);
    };
    reorder_->onDragEnded = [this](int) {
        if (hooks_.onDragging) hooks_.onDragging(false);
    };
    delegate_->setDragState([this](int block) { return reorder_->offsetFor(block); },
                            [this] { return reorder_->isDragging() ? reorder_->draggedRow() : -1; });
    // Installed after the reorder's filter, so this one sees the keys first.
    installEventFilter(this);

    widgets::PopupMenuOptions options;
    options.tooltip = l10n::tr(u"更多");
    options.iconSize = PlayerQueueDelegate::kMenuIconSize;
    // The entries are asked for through `menuIndex_`, so that index has to be set before the menu
    // opens. The button is a child of the viewport because row rectangles are in viewport
    // coordinates.
    menuButton_ = new widgets::AppPopupMenuButton<int>(
        [this]() -> std::vector<widgets::MenuEntry<int>> {
            if (!hooks_.menuItems || !menuIndex_.isValid()) return {};
            return hooks_.menuItems(menuIndex_);
        },
        [this](int value) {
            const QModelIndex index = menuIndex_;
            if (hooks_.onMenuChosen && index.isValid()) hooks_.onMenuChosen(index, value);
        },
        options, viewport());
    menuButton_->setObjectName(QStringLiteral("player-queue-row-menu"));
    menuButton_->setFocusPolicy(Qt::NoFocus);
    menuButton_->hide();
}

PlayerQueueView::~PlayerQueueView() = default;

// Keeps the typed pointer beside the base class's own; setting a model through `setModel` alone
// would leave `model_` behind.
void PlayerQueueView::setQueueModel(PlayerQueueModel* model) {
    model_ = model;
    setModel(model);
}

// The delegate holds the editing flag and `editing()` asks it back, so the two cannot disagree. An
// unchanged value returns before any relayout.
void PlayerQueueView::setEditing(bool editing) {
    if (delegate_->editing() == editing) return;
    delegate_->setEditing(editing);
    // The text's room changes with the trailing control.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

bool PlayerQueueView::editing() const { return delegate_->editing(); }

QRect PlayerQueueView::menuRectOf(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return delegate_->menuRect(visualRect(index),
                               index.data(PlayerQueueModel::IsTuneRole).toBool());
}

QRect PlayerQueueView::handleRectOf(const QModelIndex& index) const {
    if (!index.isValid() || index.parent().isValid()) return {};
    return delegate_->handleRect(visualRect(index));
}

// Scrolling comes first because it moves the row, and a rectangle read earlier would put the
// button in the wrong place. Returns false for an invalid index and while editing.
bool PlayerQueueView::openRowMenu(const QModelIndex& index) {
    if (!index.isValid() || editing()) return false;
    scrollTo(index);
    menuIndex_ = index;
    menuButton_->setGeometry(menuRectOf(index));
    return menuButton_->openMenu();
}

void PlayerQueueView::animateScrollTo(int value) {
    QScrollBar* bar = verticalScrollBar();
    // A target past the end stops at the end: 900 in a range of 0 to 640 becomes 640.
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    // The earlier animation is ended first, so two never drive the bar at once. The new one starts
    // from the bar's present value, which lets a scroll change its target midway without a jump.
    if (scroll_) scroll_->stop();
    delete scroll_;
    if (target == bar->value()) return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(kScrollMilliseconds);
    animation->setEasingCurve(easeCurve());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    scroll_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Scrolls only downwards, by what sticks out below. `bottom()` is the last pixel inside the
// rectangle, hence the + 1: a row of height 48 at 380 in a viewport of 400 ends at 427, so the
// overflow is 28. A row without a visual rectangle, as under a collapsed block, is left alone.
void PlayerQueueView::animateIntoView(const QModelIndex& index) {
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    const int overflow = rect.bottom() + 1 - viewport()->height();
    if (overflow > 0) animateScrollTo(verticalScrollBar()->value() + overflow);
}

bool PlayerQueueView::isScrolling() const {
    return scroll_ && scroll_->state() == QAbstractAnimation::Running;
}

PlayerQueueView::Part PlayerQueueView::partAt(const QPoint& point, QModelIndex* index) const {
    *index = indexAt(point);
    if (!index->isValid()) return Part::none;
    // The menu lies within its row, so it has to be tested before the row.
    if (menuRectOf(*index).contains(point)) return Part::menu;
    return Part::row;
}

void PlayerQueueView::mousePressEvent(QMouseEvent* event) {
    QModelIndex index;
    // Other buttons leave the index invalid and the part at none, so their release does nothing.
    pressedPart_ = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &index)
                                                     : Part::none;
    pressedIndex_ = index;
    if (index.isValid()) setCurrentIndex(index);
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void PlayerQueueView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void PlayerQueueView::mouseReleaseEvent(QMouseEvent* event) {
    QModelIndex index;
    const Part part = event->button() == Qt::LeftButton
                          ? partAt(event->position().toPoint(), &index)
                          : Part::none;
    const Part pressed = pressedPart_;
    const QModelIndex pressedIndex = pressedIndex_;
    // The press is cleared before any hook runs, so one press leads to one action at most.
    pressedPart_ = Part::none;
    pressedIndex_ = QPersistentModelIndex();
    event->accept();
    if (part == Part::none || part != pressed || index != pressedIndex) return;
    if (part == Part::menu) {
        openRowMenu(index);
        return;
    }
    // The menu branch has already returned, so a disabled row can still open its menu but is not
    // activated.
    if (!(model_->flags(index) & Qt::ItemIsEnabled)) return;
    if (hooks_.onActivate) hooks_.onActivate(index);
}

// Qt sends the second press of a double click here instead of to `mousePressEvent`. Nothing is
// recorded, so the second release finds no press and the row is activated once.
void PlayerQueueView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// Returns true even when nothing moves, which consumes the key and keeps the tree from handling it
// as navigation. At row 0 a delta of -1 gives -1, and at the last row a delta of 1 gives the row
// count; both are ignored.
bool PlayerQueueView::moveFocusedBlock(int delta) {
    const QModelIndex current = currentIndex();
    if (!editing() || !current.isValid() || current.parent().isValid()) return true;
    const int from = current.row();
    const int to = from + delta;
    if (to < 0 || to >= model_->rowCount()) return true;
    if (hooks_.onMove) hooks_.onMove(from, to);
    return true;
}

bool PlayerQueueView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool vertical = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        // The modifiers must match exactly, so Ctrl+Shift+Up is not taken as a move.
        if (vertical && (key->modifiers() == Qt::ControlModifier ||
                         key->modifiers() == Qt::AltModifier)) {
            return moveFocusedBlock(key->key() == Qt::Key_Up ? -1 : 1);
        }
    }
    return QTreeView::eventFilter(watched, event);
}

void PlayerQueueView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The key is accepted even for a disabled row, so it does not travel on to a parent
        // widget.
        if ((model_->flags(current) & Qt::ItemIsEnabled) && hooks_.onActivate)
            hooks_.onActivate(current);
        event->accept();
        return;
    }
    if (current.isValid() && menuKey) {
        openRowMenu(current);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        event->accept();  // expansion follows the queue's own state
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Rows are painted, not widgets, so the tooltip is chosen by position. Hiding it elsewhere removes
// a tip left from the menu part, and returning true keeps the base class from asking the model for
// one.
bool PlayerQueueView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QModelIndex index;
        if (partAt(help->pos(), &index) == Part::menu) {
            QToolTip::showText(help->globalPos(), l10n::tr(u"更多"), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void PlayerQueueView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // Row heights depend on the width available to the text, and the tree keeps those it has
    // measured. A change of height alone needs no new layout. The base class runs first so that
    // the viewport already has its new size.
    if (viewport()->width() != lastWidth_) {
        lastWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

}  // namespace reelvane::player
