// One layer of the window's route stack: a sheet, a dialog or a menu over the page.
#pragma once

#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace reelvane::widgets {

class RouteStack;

/// Covers the whole window while it is on the stack and takes the page's input: Tab cycles
/// inside it, Escape offers the back action, and presses outside its content reach
/// `barrierPressed`. Subclasses place and paint their content. The stack owns a pushed route.
class Route : public QWidget {
    Q_OBJECT

public:
    explicit Route(QWidget* parent = nullptr);
    ~Route() override;

    /// The stack it is on; null before it is pushed and once it is closed.
    RouteStack* stack() const { return stack_; }
    /// On a stack and its topmost shown route.
    bool isActive() const;
    /// Closes the route with `value` (none: dismissed).
    void finish(const QVariant& value = {});

    /// Decides the back action (Escape): true closes the route with none; false keeps it (the
    /// content refused, or acted instead). Without a handler the back action closes.
    void setBackHandler(std::function<bool()> handler);
    /// Runs the back action as the stack offers it.
    void offerBack();

    /// Whether routes slide and fade; tests and benchmarks turn it off.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

signals:
    /// A press on the route outside its content.
    void barrierPressed();

protected:
    /// After the stack shows the route; an entry animation starts here.
    virtual void entered() {}
    /// Once the route has left the stack: run an exit animation, then call `done` (which
    /// deletes the route). The default calls it at once.
    virtual void exiting(std::function<void()> done) { done(); }

    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend class RouteStack;

    /// Gives focus to the first focusable widget inside, else to the route itself; a widget the
    /// content focused as it was shown keeps the focus.
    void focusFirst();
    QList<QWidget*> focusChain() const;

    RouteStack* stack_ = nullptr;
    QPromise<QVariant> promise_;
    bool promiseStarted_ = false;
    QPointer<QWidget> returnFocus_;
    bool hiddenOnStack_ = false;
    std::function<bool()> backHandler_;
};

}  // namespace reelvane::widgets
