/*
 * Lets a press on a sheet's handle or close button work while a popup menu is open above the
 * sheet. An application-wide event filter passes each mouse event once to `handle`, which follows
 * a single left-button press until its release. In portrait a vertical drag hides the menu and
 * moves the sheet; in landscape a click on the target closes the menu and the sheet. The bridge
 * serves one gesture: after that release, or once the sheet is gone, `dispose` removes the filter
 * and later events are ignored.
 */
#include "core/widgets/menus/sheet_menu_dismiss_bridge.h"

#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/routes/modal_sheet_route.h"
#include "core/widgets/routes/route_stack.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace reelvane::widgets {
namespace {

/// The widget's rectangle on screen; none when it is not shown.
std::optional<QRectF> globalRect(const QWidget* widget) {
    if (widget == nullptr || !widget->isVisible()) return std::nullopt;
    return QRectF(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

}  // namespace

SheetMenuDismissBridge::SheetMenuDismissBridge(QWidget* button, RouteStack* stack)
    : QObject(button), button_(button), stack_(stack) {
    qApp->installEventFilter(this);
}

SheetMenuDismissBridge::~SheetMenuDismissBridge() { dispose(); }

// Can be called repeatedly; a drag still running ends as cancelled.
void SheetMenuDismissBridge::dispose() {
    if (disposed_) return;
    finishDrag(true);
    disposed_ = true;
    // The application object may already be gone when the destructor gets here.
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void SheetMenuDismissBridge::menuClosed() {
    menuOpen_ = false;
    // A drag outlives its menu: disposing now would cancel it, so that is left to the release.
    if (!dragging()) dispose();
}

bool SheetMenuDismissBridge::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (watched->isWidgetType() || watched->isWindowType()) {
                const auto& mouse = static_cast<const QMouseEvent&>(*event);
                const Seen seen{event->type(), mouse.timestamp(), mouse.globalPosition()};
                // Qt offers one mouse event to the window, then to the widget and, if ignored, to
                // its parents, and the filter sees each delivery. The same type, time and position
                // mean it was already handled.
                if (!(last_ && *last_ == seen)) {
                    last_ = seen;
                    handle(mouse);
                }
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void SheetMenuDismissBridge::handle(const QMouseEvent& event) {
    // 1.
    if (disposed_) return;
    AppSheetMenuScope* scope = AppSheetMenuScope::of(button_);
    ModalSheetRoute* sheet = scope != nullptr ? scope->route() : nullptr;
    // Checked on every event, since the button or the sheet can go away in the middle of a
    // gesture.
    if (button_ == nullptr || scope == nullptr || sheet == nullptr || sheet->stack() == nullptr) {
        dispose();
        return;
    }
    const QPointF position = event.globalPosition();
    // 2. A press on the dismiss target starts tracking.
    if (event.type() == QEvent::MouseButtonPress) {
        if (!menuOpen_ || tracking_ || event.button() != Qt::LeftButton) return;
        const std::optional<QRectF> target = globalRect(scope->dismissTarget());
        if (!target || !target->contains(position)) return;
        tracking_ = true;
        origin_ = lastPosition_ = position;
        // Drops samples of earlier movement, so the release speed comes from this gesture alone.
        velocity_.reset();
        velocity_.add(event.timestamp(), position);
        return;
    }
    // 3. Only the tracked pointer counts.
    if (!tracking_) return;
    if (event.type() == QEvent::MouseMove && !(event.buttons() & Qt::LeftButton)) return;
    if (event.type() == QEvent::MouseButtonRelease && event.button() != Qt::LeftButton) return;
    velocity_.add(event.timestamp(), position);
    // 5.
    if (dragging() && scope->landscape()) {
        // The layout turned to landscape during a portrait drag: the menu closes and the drag ends
        // as cancelled.
        closeMenu();
        finishDrag(true);
        dispose();
        return;
    }
    const QPointF delta = position - origin_;
    if (event.type() == QEvent::MouseMove) {
        // 6. In portrait a drag moves the sheet.
        if (scope->landscape() || !scope->enableDrag()) return;
        if (!dragging()) {
            // A drag must pass the slop and be more vertical than horizontal: a move of (30, -20)
            // never starts one.
            if (!(std::abs(delta.y()) > dragSlop && std::abs(delta.y()) > std::abs(delta.x()))) {
                return;
            }
            const QWidget* body = scope->body();
            if (body == nullptr || body->height() <= 0) return;
            draggedSheet_ = sheet;
            sheetHeight_ = body->height();
            // Later steps count from here, so the sheet does not jump by the slop. Pressed at y
            // 100 and recognised at 120, a move to 125 shifts it by 5, not 25.
            lastPosition_ = position;
            // The hidden menu stays on the stack, neither shown nor hit; the sheet is on top.
            if (menuRoute_ != nullptr && stack_ != nullptr && stack_->contains(menuRoute_)) {
                stack_->setHidden(menuRoute_, true);
                menuHidden_ = true;
            }
            sheet->dragStart();
            return;
        }
        if (draggedSheet_ == nullptr || draggedSheet_->stack() == nullptr) return;
        draggedSheet_->dragBy(position.y() - lastPosition_.y());
        lastPosition_ = position;
        return;
    }
    // 7. Released.
    if (dragging()) {
        closeMenu();
        finishDrag(false);
    } else if (scope->landscape()) {
        const std::optional<QRectF> close = globalRect(scope->dismissTarget());
        // A click counts if the pointer barely travelled and is still over the close button.
        if (std::hypot(delta.x(), delta.y()) < dragSlop && close && close->contains(position)) {
            RouteStack* sheetStack = sheet->stack();
            if (stack_ != nullptr && stack_->top() != sheet && stack_->top() != nullptr) {
                stack_->pop(stack_->top());
            }
            // Finishes the sheet only if popping the route above has left it on top of its stack.
            if (sheetStack != nullptr && sheetStack->top() == sheet) sheet->finish();
        }
    }
    tracking_ = false;
    dispose();
}

// A menu on top is popped. One covered by another route is removed only if the drag had hidden it.
void SheetMenuDismissBridge::closeMenu() {
    // 8.
    if (menuRoute_ == nullptr || stack_ == nullptr) return;
    if (stack_->top() == menuRoute_) {
        stack_->pop(menuRoute_);
    } else if (stack_->contains(menuRoute_) && menuHidden_) {
        stack_->remove(menuRoute_);
    }
}

void SheetMenuDismissBridge::finishDrag(bool cancelled) {
    // 9.
    QPointer<ModalSheetRoute> sheet = draggedSheet_;
    // Cleared before `dragEnd`, so the second call that `dispose` makes finds no sheet and the
    // drag ends once.
    draggedSheet_ = nullptr;
    if (sheet == nullptr || sheet->stack() == nullptr) return;
    // A cancelled drag passes speed 0; otherwise the vertical speed at release counts.
    const double v = cancelled ? 0.0 : velocity_.velocity().y();
    sheet->dragEnd(v, cancelled);
}

}  // namespace reelvane::widgets
