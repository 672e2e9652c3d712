/*
 * Turns mouse and key input on the list into hook calls by row number; the view itself knows
 * nothing of tunes. A press records the row and part under the pointer, and the release acts only
 * if it lands on the same part of the same row. Mouse and keyboard menus both go through
 * openRowMenu, which moves one shared menu button to the row and records that row for the button's
 * callbacks. Hooks are optional, and an unset one is skipped.
 */
#include "features/library/presentation/library_page/library_rows_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "features/library/presentation/library_page/library_row_delegate.h"

namespace reelvane::library {
namespace {

/// The list's bar: wider than the sheets' so it can be caught, its thumb as thin as theirs.
constexpr int kScrollBarWidth = 9;

}  // namespace

LibraryRowsView::LibraryRowsView(QWidget* parent) : QListView(parent) {
    // Lets the view measure one row for all, which fits LibraryRowDelegate, whose height is the
    // same for each index.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(LibraryRowDelegate::rowExtent() / 2);
    // The always shown thin bar, drawn by the theme's style.
    widgets::useThinScrollBar(verticalScrollBar(), kScrollBarWidth);
    // One button serves the whole list. Its callbacks read menuRow_ when they run, so openRowMenu
    // has to set it first. As the viewport's child, the button takes visualRect coordinates
    // unchanged.
    menuButton_ = new widgets::AppPopupMenuButton<QString>(
        [this]() -> std::vector<widgets::MenuEntry<QString>> {
            if (!hooks_.menuItems || menuRow_ < 0) return {};
            return hooks_.menuItems(menuRow_);
        },
        [this](const QString& value) {
            const int row = menuRow_;
            if (hooks_.onMenuChosen && row >= 0) hooks_.onMenuChosen(row, value);
        },
        {}, viewport());
    menuButton_->setObjectName(QStringLiteral("library-row-menu"));
    menuButton_->setFocusPolicy(Qt::NoFocus);
    menuButton_->hide();
}

LibraryRowsView::~LibraryRowsView() = default;

QRect LibraryRowsView::badgeRectOf(int row) const {
    return LibraryRowDelegate::badgeRect(visualRect(model()->index(row, 0)));
}

QRect LibraryRowsView::menuRectOf(int row) const {
    return LibraryRowDelegate::menuRect(visualRect(model()->index(row, 0)));
}

bool LibraryRowsView::openRowMenu(int row) {
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) return false;
    // Scrolling comes first because menuRectOf reads the row's place on screen; measured earlier,
    // the menu could open where the row used to be.
    scrollTo(model()->index(row, 0));
    menuRow_ = row;
    if (hooks_.onMenuOpened) hooks_.onMenuOpened(row);
    menuButton_->setGeometry(menuRectOf(row));
    return menuButton_->openMenu();
}

// Leaves *row untouched when no row lies under the point, so callers start it at -1. A badge that
// does not toggle counts as part of the row, so a press there taps.
LibraryRowsView::Part LibraryRowsView::partAt(const QPoint& point, int* row) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return Part::none;
    *row = index.row();
    if (menuRectOf(index.row()).contains(point)) return Part::menu;
    if (badgeRectOf(index.row()).contains(point) && hooks_.badgeToggles &&
        hooks_.badgeToggles(index.row())) {
        return Part::badge;
    }
    return Part::row;
}

void LibraryRowsView::mousePressEvent(QMouseEvent* event) {
    pressedRow_ = -1;
    pressedPart_ = event->button() == Qt::LeftButton
                       ? partAt(event->position().toPoint(), &pressedRow_)
                       : Part::none;
    if (pressedRow_ >= 0) setCurrentIndex(model()->index(pressedRow_, 0));
    event->accept();
}

void LibraryRowsView::mouseReleaseEvent(QMouseEvent* event) {
    int row = -1;
    const Part part = event->button() == Qt::LeftButton
                          ? partAt(event->position().toPoint(), &row)
                          : Part::none;
    const Part pressed = pressedPart_;
    const int pressedRow = pressedRow_;
    // Cleared before a hook runs, so a hook that opens a menu or dialog cannot leave a stale press
    // behind. Pressing row 3's badge and releasing on its text does nothing.
    pressedPart_ = Part::none;
    pressedRow_ = -1;
    event->accept();
    if (part == Part::none || part != pressed || row != pressedRow) return;
    switch (part) {
        case Part::badge:
            if (hooks_.onToggleFavorite) hooks_.onToggleFavorite(row);
            break;
        case Part::menu:
            openRowMenu(row);
            break;
        case Part::row:
            if (hooks_.onTap) hooks_.onTap(row);
            break;
        case Part::none:
            break;
    }
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so no part is
// recorded and its release does nothing: a double click taps once.
void LibraryRowsView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void LibraryRowsView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    if (row >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (hooks_.onTap) hooks_.onTap(row);
        event->accept();
        return;
    }
    if (row >= 0 && menuKey) {
        openRowMenu(row);
        event->accept();
        return;
    }
    if (row >= 0 && event->key() == Qt::Key_Space) {
        if (hooks_.badgeToggles && hooks_.badgeToggles(row) && hooks_.onToggleFavorite) {
            hooks_.onToggleFavorite(row);
        }
        // Space is consumed even when the badge does not toggle, so the base class does not act on
        // it.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

bool LibraryRowsView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && hooks_.menuTooltip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1;
        if (partAt(help->pos(), &row) == Part::menu) {
            QToolTip::showText(help->globalPos(), hooks_.menuTooltip(row), viewport());
        } else {
            QToolTip::hideText();
        }
        // Answering true keeps the base class from also asking the delegate for a tooltip.
        return true;
    }
    return QListView::viewportEvent(event);
}

}  // namespace reelvane::library
