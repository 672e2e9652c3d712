// What the parts of the application state share: notification, warnings, identifiers, the
// preference store, the write chain and whether the user database is in use.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/config/preference_store.h"
#include "core/state/persistence/persistence_queue.h"
#include "core/state/state_health.h"

namespace reelvane::concurrency {
class Clock;
class Executor;
class TimerSource;
}

namespace reelvane::state {

/// Handed by the façade to every part. The parts reach one another only through callbacks the
/// façade wires, never through this. UI thread only.
class StateContext {
public:
    /// `notify` tells the screens; it is called only while the state is not disposed.
    StateContext(StateHealth& health, PersistenceQueue& queue, std::function<void()> notify);

    /// Tells the screens once, unless the state is disposed.
    void notify() const;
    /// Adds a warning (held once); the caller's own notification follows.
    void warn(const QString& text) { health_.warn(text); }
    bool isDisposed() const { return disposed_; }
    void markDisposed() { disposed_ = true; }
    /// A new identifier: 32 lower-case hexadecimal digits.
    QString newId() const;

    /// The preference store, or null until the start-up load obtains it.
    config::PreferenceStore* preferences() const { return preferences_.get(); }
    /// The same store as a handle that keeps it alive (the write worker holds one).
    std::shared_ptr<config::PreferenceStore> preferencesHandle() const { return preferences_; }
    /// Makes `store` the preference store; it writes its file behind its callers when the
    /// façade gave a write thread, and the store it replaces writes before it answers again.
    void setPreferences(std::shared_ptr<config::PreferenceStore> store);
    /// Where the stores write their files behind their callers (set by the façade); a task
    /// posted keeps its store alive until it ran.
    void setWriteBehind(config::PreferenceStore::WriteBehind behind);

    /// Commits `changes` on the write thread after every write given to it before (at once
    /// without one); fails with `unsavedMessage` of the first key when the store refused them.
    QFuture<void> commitPreferences(std::vector<config::PreferenceChange> changes);
    /// "Could not save imported scores." for the imported tunes, else "Could not save <key>.".
    static QString unsavedMessage(const QString& key);

    /// Appends a task to the write chain; the future completes once it ran, never failing.
    QFuture<void> enqueue(PersistenceQueue::Task task) { return queue_.enqueue(std::move(task)); }
    /// Completes once every write enqueued so far has run.
    QFuture<void> drained() const { return queue_.tail(); }
    /// Enqueues the full write (set by the façade).
    QFuture<void> persist() const;
    void setPersist(std::function<QFuture<void>()> persist) { persist_ = std::move(persist); }

    /// Where the user database and the preference file are written and read off the UI
    /// thread, one task at a time in the order given (the state's write thread); tasks run at
    /// once on the calling thread unless the façade gave one.
    concurrency::Executor& writes() const;
    void setWrites(concurrency::Executor* writes) { writes_ = writes; }

    /// True once the user database opened; collections are then written there.
    bool databaseAvailable() const { return databaseAvailable_; }
    void setDatabaseAvailable(bool available) { databaseAvailable_ = available; }

    StateHealth& health() const { return health_; }

    /// Starts the state's timers: the event loop's unless the façade gave others (tests give
    /// a fake clock's).
    concurrency::TimerSource& timers() const;
    void setTimers(concurrency::TimerSource* timers) { timers_ = timers; }
    /// The state's clock: the system's unless the façade gave another (tests give a fake one).
    const concurrency::Clock& clock() const;
    void setClock(const concurrency::Clock* clock) { clock_ = clock; }

private:
    StateHealth& health_;
    PersistenceQueue& queue_;
    std::function<void()> notify_;
    std::function<QFuture<void>()> persist_;
    std::shared_ptr<config::PreferenceStore> preferences_;
    config::PreferenceStore::WriteBehind writeBehind_;
    bool disposed_ = false;
    bool databaseAvailable_ = false;
    concurrency::TimerSource* timers_ = nullptr;
    const concurrency::Clock* clock_ = nullptr;
    concurrency::Executor* writes_ = nullptr;
};

}  // namespace reelvane::state
