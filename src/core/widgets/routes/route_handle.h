// What a route's content holds to close its route with a value of its own type.
#pragma once

#include "core/widgets/routes/route.h"

#include <QPointer>
#include <QVariant>

#include <functional>
#include <utility>

namespace reelvane::widgets {

/// Closes the route it was made for; once the route is gone every call does nothing.
template <class T>
class RouteHandle {
public:
    explicit RouteHandle(Route* route) : route_(route) {}

    /// Closes the route with `value`.
    void pop(T value) const {
        if (route_) route_->finish(QVariant::fromValue(std::move(value)));
    }
    /// Closes the route with none.
    void dismiss() const {
        if (route_) route_->finish();
    }
    /// Decides the back action: true lets it close the route, false keeps the route (refused,
    /// or handled by the content).
    void setBackHandler(std::function<bool()> handler) const {
        if (route_) route_->setBackHandler(std::move(handler));
    }
    Route* route() const { return route_; }

private:
    QPointer<Route> route_;
};

}  // namespace reelvane::widgets
