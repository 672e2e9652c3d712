/*
 * Passes preference writes to a write thread when one is set and runs them in place when none is.
 * The writer kept here outlives a change of store, so the writer and the store may be set in
 * either order: whichever comes second joins them. Commits bypass the store's own writer and post
 * to the same place directly, reporting through a future. Timers, clock and write executor fall
 * back to process-wide defaults while none was given.
 */
#include "core/state/state_context.h"

#include <QPromise>
#include <QThread>

#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/thread_order_marks.h"
#include "core/concurrency/timer_source.h"
#include "core/config/preference_keys.h"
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

void StateContext::setPreferences(std::shared_ptr<config::PreferenceStore> store) {
    // The replaced store may still be held through a handle, so its writer is taken away first.
    // Passing the same store again skips this and just installs the writer anew.
    if (preferences_ && preferences_ != store) preferences_->writeBehind({});
    preferences_ = std::move(store);
    if (preferences_) setWriteBehind(writeBehind_);
}

void StateContext::setWriteBehind(config::PreferenceStore::WriteBehind behind) {
    writeBehind_ = std::move(behind);
    if (!preferences_) return;
    // An empty `post` means no write thread; the store must then get an empty writer too, not a
    // wrapper around a function that cannot be called.
    if (!writeBehind_.post) {
        preferences_->writeBehind({});
        return;
    }
    // The store holds its own writer: the task, not the store, keeps the store alive.
    const std::weak_ptr<config::PreferenceStore> weak = preferences_;
    preferences_->writeBehind(config::PreferenceStore::WriteBehind{
        .post =
            [post = writeBehind_.post, weak](std::function<void()> task) {
                // The weak handle is locked when the task is posted, not when it runs, so the
                // queued task owns the store from then on. If the store is already gone by then,
                // the task is dropped.
                post([store = weak.lock(), task = std::move(task)] {
                    if (store) task();
                });
            },
        .failed = writeBehind_.failed,
    });
}

QString StateContext::unsavedMessage(const QString& key) {
    if (key == QLatin1String(config::keys::userAbc)) {
        return QStringLiteral("Could not save imported scores.");
    }
    return QStringLiteral("Could not save %1.").arg(key);
}

QFuture<void> StateContext::commitPreferences(std::vector<config::PreferenceChange> changes) {
    const std::shared_ptr<config::PreferenceStore> store = preferences_;
    if (!store || changes.empty()) return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // The revision is read now, on the caller's side, because the store may have moved on by the
    // time the task runs. The promise is shared because a std::function needs a copyable callable.
    auto commit = [store, changes = std::move(changes), promise, asOf = store->revision()] {
        if (!store->commitAsOf(changes, asOf)) {
            // The early return for an empty list is what makes `front()` valid here. The promise
            // is still finished after the exception.
            promise->setException(std::make_exception_ptr(
                StateError(unsavedMessage(changes.front().first).toStdString())));
        }
        // Finishing posts the caller's continuation while this task still runs.
        concurrency::markTaskFinished();
        promise->finish();
    };
    if (writeBehind_.post) {
        writeBehind_.post(std::move(commit));
    } else {
        // The commit runs before the return, so the caller receives a future that is already
        // finished.
        commit();
    }
    return done;
}

QString StateContext::newId() const { return uuids::v4(); }

QFuture<void> StateContext::persist() const {
    // Thrown straight at the caller, not delivered through the returned future.
    if (!persist_) throw StateError("The full write is not wired");
    return persist_();
}

concurrency::TimerSource& StateContext::timers() const {
    // Event-loop timers hold no state of their own, so one source serves every state.
    static concurrency::QtTimerSource eventLoopTimers;
    // The pointer is borrowed: a source that was set must outlive its use here.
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
