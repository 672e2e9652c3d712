/*
 * Keeps the open routes of one window, lowest first, and sees that each one's promise completes. A
 * push parents the route to the overlay and moves the focus into it; pop, remove and closeAll
 * share close, which unlists the route, hands the focus back and completes the promise last.
 * releaseAll deletes the routes and leaves completion to their destructor. The overlay's
 * visibility follows from top() and leaving_, so updateOverlay has to run after a change to
 * either.
 */
#include "core/widgets/routes/route_stack.h"

#include "core/foundation/errors.h"
#include "core/widgets/routes/route.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

namespace reelvane::widgets {
namespace {

const char* const kStackProperty = "reelvaneRouteStack";

/// The overlay over the page: each route fills it.
class RouteOverlay : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Goes by the overlay's children, not the stack's list, so a route still running its exit
        // animation is resized too.
        for (QObject* child : children()) {
            if (auto* route = qobject_cast<Route*>(child)) route->setGeometry(rect());
        }
        QWidget::resizeEvent(event);
    }
};

}  // namespace

RouteStack::RouteStack(QWidget* window) : QObject(window), window_(window) {
    overlay_ = new RouteOverlay(window);
    overlay_->setObjectName(QStringLiteral("route-overlay"));
    overlay_->setGeometry(window->rect());
    overlay_->hide();
    window->installEventFilter(this);
}

RouteStack* RouteStack::install(QWidget* window) {
    if (auto* existing = qobject_cast<RouteStack*>(window->property(kStackProperty).value<QObject*>())) {
        return existing;
    }
    auto* stack = new RouteStack(window);
    window->setProperty(kStackProperty, QVariant::fromValue<QObject*>(stack));
    return stack;
}

RouteStack* RouteStack::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kStackProperty);
        if (value.isValid()) return qobject_cast<RouteStack*>(value.value<QObject*>());
    }
    return nullptr;
}

QFuture<QVariant> RouteStack::push(Route* route) {
    if (route == nullptr || route->promiseStarted_) {
        throw StateError("A route is pushed once, onto one stack");
    }
    route->stack_ = this;
    route->promise_.start();
    route->promiseStarted_ = true;
    QFuture<QVariant> future = route->promise_.future();
    // Read before the route is shown, since focusFirst moves the focus. With the focus outside
    // this window, the window's own last focused widget is taken.
    QWidget* focused = QApplication::focusWidget();
    route->returnFocus_ = focused != nullptr && window_->isAncestorOf(focused)
                              ? focused
                              : window_->focusWidget();
    route->setParent(overlay_);
    route->setGeometry(overlay_->rect());
    routes_.push_back(route);
    // For a route deleted while open. Its Route part is already gone here, so the pointer is only
    // compared, and it is unlisted before updateOverlay reads the list through top().
    connect(route, &QObject::destroyed, this, [this, route] {
        const auto it = std::find(routes_.begin(), routes_.end(), route);
        if (it == routes_.end()) return;
        routes_.erase(it);
        updateOverlay();
        emit changed();
    });
    // Comes before show(): inside a hidden overlay the route would not become visible and could
    // not take the focus yet.
    updateOverlay();
    route->show();
    route->raise();
    route->focusFirst();
    route->entered();
    emit changed();
    return future;
}

void RouteStack::pop(Route* route, const QVariant& value) { close(route, value, true); }

void RouteStack::remove(Route* route) { close(route, QVariant(), false); }

void RouteStack::closeAll() {
    while (!routes_.empty()) close(routes_.back(), QVariant(), true);
}

void RouteStack::releaseAll() {
    // Open routes, top first; a route's end may open or close others, so the list is read again
    // after each.
    while (!routes_.empty()) {
        Route* route = routes_.back();
        routes_.pop_back();
        route->stack_ = nullptr;
        disconnect(route, &QObject::destroyed, this, nullptr);
        // The destructor completes the promise with none, and a continuation may run inside this
        // delete; the route is off the list by then.
        delete route;
    }
    // Routes still running their exit animation.
    QList<QPointer<Route>> leaving;
    for (Route* route : overlay_->findChildren<Route*>(Qt::FindDirectChildrenOnly))
        leaving.append(route);
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) delete it->data();
    leaving_ = 0;
    updateOverlay();
}

// True even when the route's back handler refused to close.
bool RouteStack::back() {
    Route* route = top();
    if (route == nullptr) return false;
    route->offerBack();
    return true;
}

void RouteStack::close(Route* route, const QVariant& value, bool animate) {
    const auto it = std::find(routes_.begin(), routes_.end(), route);
    if (it == routes_.end()) return;
    // Asked before the erase, which changes what top() gives. Closing a route beneath another
    // leaves the focus alone.
    const bool wasTop = route == top();
    routes_.erase(it);
    // From here a second finish() from the content does nothing.
    route->stack_ = nullptr;
    route->setAttribute(Qt::WA_TransparentForMouseEvents);
    disconnect(route, &QObject::destroyed, this, nullptr);

    if (wasTop) {
        // With sheet B opened from a button in sheet A, closing B focuses that button again; if
        // the button was deleted, the pointer is null and A picks a widget.
        QWidget* returnTo = route->returnFocus_;
        if (returnTo != nullptr && !route->isAncestorOf(returnTo)) {
            returnTo->setFocus(Qt::OtherFocusReason);
        } else if (Route* next = top()) {
            next->focusFirst();
        }
    }
    if (animate && Route::animationsEnabled()) {
        // Counted before exiting, whose default calls done at once. done has to run once per
        // route, or the count no longer matches the running animations.
        ++leaving_;
        QPointer<RouteStack> self(this);
        route->exiting([self, route] {
            route->hide();
            // Deferred even when done runs at once, because the promise inside the route is still
            // completed below.
            route->deleteLater();
            if (self == nullptr) return;
            --self->leaving_;
            self->updateOverlay();
        });
    } else {
        route->hide();
        route->deleteLater();
    }
    updateOverlay();
    // Last: the caller's continuation may push or close other routes.
    route->promise_.addResult(value);
    route->promise_.finish();
    emit changed();
}

Route* RouteStack::top() const {
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (!(*it)->hiddenOnStack_) return *it;
    }
    return nullptr;
}

bool RouteStack::isActive(const Route* route) const { return route != nullptr && route == top(); }

bool RouteStack::contains(const Route* route) const {
    return std::find(routes_.begin(), routes_.end(), route) != routes_.end();
}

void RouteStack::setHidden(Route* route, bool hidden) {
    if (!contains(route) || route->hiddenOnStack_ == hidden) return;
    // Read before hiding, which itself moves the focus away.
    const bool hadFocus = route->isAncestorOf(QApplication::focusWidget()) ||
                          QApplication::focusWidget() == route;
    route->hiddenOnStack_ = hidden;
    route->setVisible(!hidden);
    if (hidden && hadFocus) {
        if (Route* next = top()) {
            next->focusFirst();
        } else if (route->returnFocus_ != nullptr) {
            route->returnFocus_->setFocus(Qt::OtherFocusReason);
        }
    } else if (!hidden && route == top()) {
        route->focusFirst();
    }
    updateOverlay();
    emit changed();
}

void RouteStack::updateOverlay() {
    // Routes on their way out neither block the page nor take clicks.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, top() == nullptr);
    // As the last route closes, top() is null and leaving_ is 1, so the overlay stays visible for
    // the animation; done brings the count to 0 and hides it.
    const bool shown = top() != nullptr || leaving_ > 0;
    if (shown && overlay_->isHidden()) {
        overlay_->setGeometry(window_->rect());
        overlay_->show();
        overlay_->raise();
    } else if (!shown && !overlay_->isHidden()) {
        overlay_->hide();
    }
}

bool RouteStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        overlay_->setGeometry(window_->rect());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
