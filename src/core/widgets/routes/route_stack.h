// The window's stack of modal routes: sheets, dialogs and menus live inside the window, over
// the page, in one overlay.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <vector>

class QWidget;

namespace reelvane::widgets {

class Route;

/// One per window. Pushed routes fill an overlay child of the window, the last pushed on top;
/// focus moves into the top route and returns where it was when the route closes. Every
/// route's future completes once, with the value it was closed with (an invalid QVariant for
/// none). UI thread only.
class RouteStack : public QObject {
    Q_OBJECT

public:
    /// The stack of `window`, made on the first call.
    static RouteStack* install(QWidget* window);
    /// The stack of the nearest enclosing widget that has one; null when none does.
    static RouteStack* of(const QWidget* widget);

    /// Shows `route` on top and takes it over. A route is pushed once: StateError for null or
    /// one pushed before.
    QFuture<QVariant> push(Route* route);
    /// Closes `route` with `value`; a route not on this stack is left alone.
    void pop(Route* route, const QVariant& value = {});
    /// Closes `route` with none at once, without its exit animation.
    void remove(Route* route);
    /// Closes every route with none, top first.
    void closeAll();
    /// Destroys every route now, top first, those still leaving included, without exit
    /// animations; their futures complete with none. For the window's own end: what the routes
    /// hold (the state's parts, the player) is let go of while it still exists.
    void releaseAll();
    /// Offers the back action to the top route. Answers whether there was one.
    bool back();

    /// The topmost shown route; null when none is shown.
    Route* top() const;
    bool isActive(const Route* route) const;
    /// No route at all: the page is current.
    bool isEmpty() const { return routes_.empty(); }
    int size() const { return static_cast<int>(routes_.size()); }
    bool contains(const Route* route) const;
    /// Keeps a route on the stack but neither shown nor hit.
    void setHidden(Route* route, bool hidden);

    QWidget* window() const { return window_; }
    QWidget* overlay() const { return overlay_; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit RouteStack(QWidget* window);
    void close(Route* route, const QVariant& value, bool animate);
    void updateOverlay();

    QPointer<QWidget> window_;
    QWidget* overlay_ = nullptr;
    std::vector<Route*> routes_;
    /// Closed routes still running their exit animation.
    int leaving_ = 0;
};

}  // namespace reelvane::widgets
