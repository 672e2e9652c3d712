#include "core/concurrency/call_receiver.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "core/concurrency/thread_order_marks.h"

namespace reelvane::concurrency {

namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> call) : QEvent(kCallEvent), call_(std::move(call)) {}
    // Run or dropped, the call is let go of on the receiver's thread, after its poster's mark.
    ~CallEvent() override { markFinishedTasksSeen(); }

    void run() { call_(); }

private:
    std::function<void()> call_;
};

}  // namespace

void CallReceiver::post(std::function<void()> call) {
    auto* event = new CallEvent(std::move(call));
    markTaskFinished();
    QCoreApplication::postEvent(this, event);
}

bool CallReceiver::event(QEvent* event) {
    if (event->type() != kCallEvent) return QObject::event(event);
    markFinishedTasksSeen();
    static_cast<CallEvent*>(event)->run();
    return true;
}

}  // namespace reelvane::concurrency
