#include "core/state/state_context.h"

#include <QThread>

#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/uuids.h"

namespace reelvane::state {

StateContext::StateContext(StateHealth& health, PersistenceQueue& queue,
                           std::function<void()> notify)
    : health_(health), queue_(queue), notify_(std::move(notify)) {}

void StateContext::notify() const {
    if (!disposed_ && notify_) notify_();
}

QString StateContext::newId() const { return uuids::v4(); }

QFuture<void> StateContext::persist() const {
    if (!persist_) throw StateError("The full write is not wired");
    return persist_();
}

concurrency::TimerSource& StateContext::timers() const {
    // Event-loop timers hold no state of their own, so one source serves every state.
    static concurrency::QtTimerSource eventLoopTimers;
    return timers_ != nullptr ? *timers_ : eventLoopTimers;
}

}  // namespace reelvane::state

namespace reelvane::state {

concurrency::Executor& StateContext::writes() const {
    static concurrency::InlineExecutor inlineWrites;
    return writes_ != nullptr ? *writes_ : inlineWrites;
}

const concurrency::Clock& StateContext::clock() const {
    static const concurrency::SystemClock systemClock;
    return clock_ != nullptr ? *clock_ : systemClock;
}

}  // namespace reelvane::state
