/*
 * Opens a menu of actions from a button and reports the choice. A click and the handled keys all
 * end in `openMenu`, which has the subclass build its rows, measures them, pushes a `MenuRoute` on
 * the route stack and waits for its result in a continuation. That continuation calls either
 * `selected` or `onCanceled`. `menu_` is set for as long as the menu is open and keeps a second
 * one from opening.
 */
#include "core/widgets/menus/app_popup_menu_button.h"

#include "core/foundation/errors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_menu_surface.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/menus/sheet_menu_dismiss_bridge.h"
#include "core/widgets/routes/route_stack.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace reelvane::widgets {
namespace {

// Taken once from the window's width, so it is the total left free, not the amount on each side.
constexpr int kPopupEdgeMargin = 24;

}  // namespace

namespace detail {

void requirePopupHandler(bool given) {
    if (!given) throw StateError("A popup menu needs its selection handler");
}

std::vector<MenuRow> popupRows(const QWidget* context, const std::vector<PopupEntryView>& entries,
                               bool compact) {
    const theme::TextStyle label = theme::AppTheme::of(context).text().labelLarge;
    std::vector<MenuRow> rows;
    rows.reserve(entries.size());
    for (const PopupEntryView& entry : entries) {
        MenuRow row;
        row.divider = entry.divider;
        row.text = entry.text;
        row.icon = entry.icon;
        row.enabled = entry.enabled;
        row.height = entry.height.value_or(48);
        row.objectName = entry.objectName;
        row.widget = entry.widget;
        row.style = label;
        // The side paddings add up to 40 in the compact layout and 24 otherwise, the same amounts
        // the width calculations add to the widest content. Change them together, or texts no
        // longer fit their rows.
        row.padding = compact ? QMargins(20, 8, 20, 8) : QMargins(12, 0, 12, 0);
        row.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace detail

PopupMenuButtonBase::PopupMenuButtonBase(PopupMenuOptions options, QWidget* parent)
    : QAbstractButton(parent), options_(std::move(options)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setEnabled(options_.enabled);
    if (!options_.tooltip.isEmpty()) {
        setToolTip(options_.tooltip);
        setAccessibleName(options_.tooltip);
    }
    if (options_.child != nullptr) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        options_.child->setParent(this);
        // Lets presses on the child reach the button, which otherwise would not be clicked there.
        options_.child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(options_.child);
    }
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
    row_ = parentWidget();
    if (row_ != nullptr) row_->installEventFilter(this);
}

PopupMenuButtonBase::~PopupMenuButtonBase() {
    if (bridge_ != nullptr) bridge_->dispose();
}

QSize PopupMenuButtonBase::sizeHint() const {
    if (options_.child != nullptr) return options_.child->sizeHint();
    const QMargins& p = options_.padding;
    return {options_.iconSize + p.left() + p.right(), options_.iconSize + p.top() + p.bottom()};
}

int PopupMenuButtonBase::compactMenuWidth() const {
    // `buildRows` is not const because the subclass stores the freshly built entries.
    auto* self = const_cast<PopupMenuButtonBase*>(this);
    const std::vector<MenuRow> rows = self->buildRows(true);
    const theme::TextStyle label = theme::AppTheme::of(this).text().labelLarge;
    double widest = 0;
    for (const MenuRow& row : rows) {
        if (row.divider) continue;
        // Made only to be measured, and deleted at the end of each pass.
        std::unique_ptr<QWidget> custom(row.widget ? row.widget() : nullptr);
        widest = std::max(widest,
                          AppMenuSurface::contentWidth({row.text, row.icon, custom.get()}, label));
    }
    const int windowWidth = window()->width();
    // Rounded up so that a fraction is not cut off: content 100.3 wide gives 141. The upper limit
    // is at least 1, which keeps the clamp's bounds in order even in a tiny window.
    return std::clamp(static_cast<int>(std::ceil(widest + 40)), 1,
                      std::max(1, windowWidth - kPopupEdgeMargin));
}

bool PopupMenuButtonBase::openMenu() {
    if (!isEnabled() || menu_ != nullptr) return false;
    RouteStack* stack = RouteStack::of(this);
    if (stack == nullptr) return false;
    const bool compact = AppMenuLayoutScope::compactOf(this);
    // Must run before `initialIndex`, which searches the entries stored by this call.
    std::vector<MenuRow> rows = buildRows(compact);
    const theme::TextStyle label = theme::AppTheme::of(this).text().labelLarge;
    double widest = 0;
    for (const MenuRow& row : rows) {
        if (row.divider) continue;
        std::unique_ptr<QWidget> custom(row.widget ? row.widget() : nullptr);
        widest = std::max(widest,
                          AppMenuSurface::contentWidth({row.text, row.icon, custom.get()}, label));
    }
    const int upper = std::max(1, stack->window()->width() - kPopupEdgeMargin);
    int width = std::clamp(static_cast<int>(std::ceil(widest + 40)), 1, upper);
    if (!compact) {
        // With the default limits, content 60 wide gives 84 and is raised to 112, and content 300
        // wide gives 324 and is cut to 280. The upper bound is never below the minimum, so a
        // `minWidth` of 300 alone gives 300.
        width =
            std::clamp(static_cast<int>(std::ceil(widest + 24)), options_.minWidth.value_or(112),
                       std::max(options_.minWidth.value_or(112), options_.maxWidth.value_or(280)));
        // The window's limit is applied last and so wins over `minWidth`.
        width = std::min(width, upper);
    }
    // In the coordinates of the stack's window, not of the button's parent.
    const QRect anchor(mapTo(stack->window(), QPoint(0, 0)), size());
    auto* route =
        new MenuRoute(std::move(rows), anchor, width, initialIndex(), AppMenuSurface::color(this));
    menu_ = route;
    // A menu inside a sheet lets the sheet's handle and close button work through it.
    if (bridge_ != nullptr) {
        bridge_->dispose();
        bridge_->deleteLater();
        bridge_ = nullptr;
    }
    if (AppSheetMenuScope::of(this) != nullptr) {
        bridge_ = new SheetMenuDismissBridge(this, stack);
        bridge_->setMenuRoute(route);
    }
    // The button or the bridge may be deleted while the menu is open, so the continuation holds
    // both weakly and checks each before use.
    QPointer<PopupMenuButtonBase> self(this);
    QPointer<SheetMenuDismissBridge> bridge = bridge_;
    auto closed = stack->push(route);
    if (options_.onOpened) options_.onOpened();
    closed.then([self, bridge](const QVariant& result) {
        if (bridge != nullptr) {
            bridge->menuClosed();
            if (bridge->disposed()) bridge->deleteLater();
        }
        if (self == nullptr) return;
        // Cleared before the callbacks, so that a handler can open the menu again at once.
        self->menu_ = nullptr;
        // A valid result holds the index of the chosen row; an invalid one means the menu closed
        // without a choice.
        if (result.isValid()) {
            self->selected(result.toInt());
        } else if (self->options_.onCanceled) {
            self->options_.onCanceled();
        }
    });
    return true;
}

void PopupMenuButtonBase::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor onSurface = QColor::fromRgba(theme.scheme().onSurface);
    // Half the shorter side: a circle on a square button, a pill on a wider one.
    const double radius = std::min(width(), height()) / 2.0;
    if (isEnabled() && (underMouse() || isDown())) {
        QColor overlay = onSurface;
        overlay.setAlphaF(isDown() ? 0.12f : 0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    if (hasFocus()) theme::AppStyle::paintFocusRing(painter, QRectF(rect()), radius, this);
    if (options_.child != nullptr) return;
    QColor ink = QColor::fromRgba(theme.scheme().onSurfaceVariant);
    if (!isEnabled()) ink.setAlphaF(0.38f);
    const double size = options_.iconSize;
    const QRectF icon((width() - size) / 2.0, (height() - size) / 2.0, size, size);
    theme::AppIcons::paint(painter, icon, options_.icon.value_or(theme::AppIcon::more), ink);
}

void PopupMenuButtonBase::keyPressEvent(QKeyEvent* event) {
    // Space is left to `QAbstractButton`, whose click leads to `openMenu` as well. These keys are
    // accepted even when no menu opens.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Menu) {
        event->accept();
        openMenu();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PopupMenuButtonBase::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The event arrives after the change, so `parentWidget` is already the new row. The filter
    // moves along with it, or the old row's menu key would still open this menu.
    if (event->type() == QEvent::ParentChange) {
        if (row_ != nullptr) row_->removeEventFilter(this);
        row_ = parentWidget();
        if (row_ != nullptr) row_->installEventFilter(this);
    }
}

bool PopupMenuButtonBase::eventFilter(QObject* watched, QEvent* event) {
    // The context-menu key on the button's row.
    if (watched == row_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu) {
        // The key is consumed only if a menu opened; otherwise the row handles it as usual.
        if (openMenu()) return true;
    }
    return QAbstractButton::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
