// A user database on a slow disk, for the checks that the state never waits for it on the UI
// thread.
#pragma once

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/data/in_memory_reelvane_repository.h"

namespace reelvane::state::testing {

/// An in-memory repository whose every operation but `close` first takes `delayMs`, and notes
/// the thread it ran on.
class SlowRepository : public data::InMemoryReelVaneRepository {
public:
    explicit SlowRepository(int delayMs) : delay(delayMs) {}

    QFuture<void> open() override {
        pause();
        return InMemoryReelVaneRepository::open();
    }
    QFuture<data::RepositorySnapshot> load(const VersionLookup& versionLookup) override {
        pause();
        return InMemoryReelVaneRepository::load(versionLookup);
    }
    QFuture<void> replaceAll(const data::RepositorySnapshot& snapshot) override {
        pause();
        return InMemoryReelVaneRepository::replaceAll(snapshot);
    }
    QFuture<void> mergePersonalBackup(
        const data::RepositorySnapshot& snapshot,
        const std::function<QFuture<void>()>& restorePreferences) override {
        pause();
        return InMemoryReelVaneRepository::mergePersonalBackup(snapshot, restorePreferences);
    }
    QFuture<std::optional<QString>> pendingPersonalBackup() override {
        pause();
        return InMemoryReelVaneRepository::pendingPersonalBackup();
    }
    QFuture<void> stagePersonalBackup(const QString& payload) override {
        pause();
        return InMemoryReelVaneRepository::stagePersonalBackup(payload);
    }
    QFuture<void> clearAccompanimentProfiles() override {
        pause();
        return InMemoryReelVaneRepository::clearAccompanimentProfiles();
    }

    /// Whether any operation ran on `thread`.
    bool anyOn(QThread* thread) {
        std::lock_guard lock(mutex_);
        return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
    }

    /// Forgets the threads noted so far.
    void forgetThreads() {
        std::lock_guard lock(mutex_);
        threads_.clear();
    }

    /// How long each operation takes; 0 makes them quick again.
    std::atomic<int> delay;
    /// How many operations have begun.
    std::atomic<int> started = 0;

private:
    void pause() {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(QThread::currentThread());
        }
        ++started;
        QThread::msleep(static_cast<unsigned long>(delay.load()));
    }

    std::mutex mutex_;
    std::vector<QThread*> threads_;
};

}  // namespace reelvane::state::testing
