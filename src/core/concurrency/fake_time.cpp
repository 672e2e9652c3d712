/*
 * Simulates timers over a table of entries keyed by id. Starting a timer stores an entry with its
 * due time and returns a handle that knows only the id and a weak link to the table. Nothing fires
 * until advanceBy, which steps the clock from one due entry to the next and runs each callback on
 * the caller's stack.
 */
#include "core/concurrency/fake_time.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace reelvane::concurrency {

struct FakeTime::Entry {
    std::int64_t dueMs = 0;
    std::int64_t intervalMs = 0;
    bool repeating = false;
    std::function<void()> onTimeout;
};

// Holds only a weak link to the timer table, so it may outlive the FakeTime.
class FakeTime::FakeTimer : public Timer {
public:
    FakeTimer(std::weak_ptr<std::map<std::int64_t, std::shared_ptr<Entry>>> timers, std::int64_t id)
        : timers_(std::move(timers)), id_(id) {}
    ~FakeTimer() override { stop(); }
    void stop() override {
        if (const auto timers = timers_.lock()) timers->erase(id_);
    }
    bool isActive() const override {
        const auto timers = timers_.lock();
        // A single-shot entry is erased before its callback runs, so its handle already reads
        // inactive inside that callback.
        return timers && timers->count(id_) != 0;
    }

private:
    std::weak_ptr<std::map<std::int64_t, std::shared_ptr<Entry>>> timers_;
    std::int64_t id_;
};

FakeTime::FakeTime(QDateTime startUtc)
    : startUtc_(std::move(startUtc)),
      timers_(std::make_shared<std::map<std::int64_t, std::shared_ptr<Entry>>>()) {}

FakeTime::~FakeTime() = default;

std::int64_t FakeTime::schedule(std::int64_t dueMs, std::int64_t intervalMs, bool repeating,
                                std::function<void()> onTimeout) {
    // Ids only grow and are not reused, so an old handle cannot erase a newer timer, and the map's
    // key order is the starting order.
    const std::int64_t id = nextId_++;
    (*timers_)[id] =
        std::make_shared<Entry>(Entry{dueMs, intervalMs, repeating, std::move(onTimeout)});
    return id;
}

std::unique_ptr<Timer> FakeTime::startRepeating(std::chrono::milliseconds interval,
                                                std::function<void()> onTimeout) {
    // A zero interval would fire forever within one instant; count it as one millisecond.
    const std::int64_t step = std::max<std::int64_t>(1, interval.count());
    const std::int64_t id = schedule(nowMs_ + step, step, true, std::move(onTimeout));
    return std::make_unique<FakeTimer>(timers_, id);
}

std::unique_ptr<Timer> FakeTime::startSingleShot(std::chrono::milliseconds delay,
                                                 std::function<void()> onTimeout) {
    const std::int64_t id =
        schedule(nowMs_ + std::max<std::int64_t>(0, delay.count()), 0, false, std::move(onTimeout));
    return std::make_unique<FakeTimer>(timers_, id);
}

// A negative duration counts as zero, and zero still fires what is due now, such as a single shot
// with no delay. With a 20 ms repeating timer and a 50 ms single shot started at 0, advancing by
// 60 fires at 20, 40, 50 and 60.
void FakeTime::advanceBy(std::chrono::milliseconds duration) {
    const std::int64_t target = nowMs_ + std::max<std::int64_t>(0, duration.count());
    for (;;) {
        // The earliest due timer; ties go to the one started first (lowest id).
        std::int64_t dueId = -1;
        std::int64_t dueMs = std::numeric_limits<std::int64_t>::max();
        // The table is searched afresh on every round because a callback may start or stop timers,
        // which would upset an iteration kept across it.
        for (const auto& [id, entry] : *timers_) {
            if (entry->dueMs < dueMs) {
                dueMs = entry->dueMs;
                dueId = id;
            }
        }
        if (dueId < 0 || dueMs > target) break;
        nowMs_ = dueMs;
        // This copy keeps the callback alive while it runs, even if its entry is erased below or
        // by the callback itself.
        const std::shared_ptr<Entry> entry = (*timers_)[dueId];
        if (entry->repeating) {
            // Moved on before the callback, so a stop from inside it erases the entry for good.
            entry->dueMs += entry->intervalMs;
        } else {
            timers_->erase(dueId);
        }
        entry->onTimeout();
    }
    nowMs_ = target;
}

int FakeTime::activeTimerCount() const { return static_cast<int>(timers_->size()); }

}  // namespace reelvane::concurrency
