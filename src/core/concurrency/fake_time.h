// Time moved by hand: a clock and timer source for tests of timing code.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <memory>

#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"

namespace reelvane::concurrency {

/// A clock that stands still until `advanceBy` moves it, firing the timers that fall due on
/// the way in time order (timers due at the same moment in the order they were started).
/// A repeating timer fires once per interval passed. Single-threaded, like the UI thread.
class FakeTime : public Clock, public TimerSource {
public:
    explicit FakeTime(QDateTime startUtc = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    ~FakeTime() override;

    std::int64_t elapsedMilliseconds() const override { return nowMs_; }
    QDateTime currentDateTimeUtc() const override { return startUtc_.addMSecs(nowMs_); }

    std::unique_ptr<Timer> startRepeating(std::chrono::milliseconds interval,
                                          std::function<void()> onTimeout) override;
    std::unique_ptr<Timer> startSingleShot(std::chrono::milliseconds delay,
                                           std::function<void()> onTimeout) override;

    /// Moves time forward, firing due timers; callbacks see the time they were due at.
    void advanceBy(std::chrono::milliseconds duration);
    /// Timers still running.
    int activeTimerCount() const;

private:
    struct Entry;
    class FakeTimer;

    std::int64_t schedule(std::int64_t dueMs, std::int64_t intervalMs, bool repeating,
                          std::function<void()> onTimeout);

    QDateTime startUtc_;
    std::int64_t nowMs_ = 0;
    std::int64_t nextId_ = 0;
    std::shared_ptr<std::map<std::int64_t, std::shared_ptr<Entry>>> timers_;
};

}  // namespace reelvane::concurrency
