#include "core/concurrency/ui_task.h"

#include <QTimer>
#include <mutex>
#include <vector>

namespace reelvane::concurrency {

void detail::keepAbandonedFrame(std::coroutine_handle<> handle) {
    // Few and small: one per wait whose owner was destroyed. Held for the process's life.
    static std::mutex mutex;
    static std::vector<void*>* frames = new std::vector<void*>();
    const std::scoped_lock lock(mutex);
    frames->push_back(handle.address());
}

QFuture<void> delay(TimerSource& timers, std::chrono::milliseconds duration) {
    struct State {
        QPromise<void> promise;
        std::unique_ptr<Timer> timer;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<void> future = state->promise.future();
    state->timer = timers.startSingleShot(duration, [state] {
        state->promise.finish();
        // The timer is released after its own callback has returned.
        QTimer::singleShot(0, [state] { state->timer.reset(); });
    });
    return future;
}

}  // namespace reelvane::concurrency
