// Calls posted from any thread to the thread of one object, through its event loop.
#pragma once

#include <QObject>
#include <functional>

namespace reelvane::concurrency {

/// Runs the calls posted to it on its own thread, from its event loop, in posting order; the
/// calls still waiting when it is destroyed are dropped unrun. `post` may be called from any
/// thread. A queued `QMetaObject::invokeMethod` builds its call inside Qt after the caller's
/// last mark, so ThreadSanitizer sees no order between a worker that posts mid-task and the
/// call; here the call is built whole before it is posted, and the order is marked
/// (thread_order_marks.h).
class CallReceiver : public QObject {
public:
    using QObject::QObject;

    /// Posts `call` to run on this object's thread.
    void post(std::function<void()> call);

protected:
    bool event(QEvent* event) override;
};

}  // namespace reelvane::concurrency
