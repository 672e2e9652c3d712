/*
 * Drives FakeTime, a clock that moves when advanceBy is called, so hours of timer behaviour are
 * checked without sleeping. Timers fire inside that call, in order of due time and then of start,
 * and the clock shows each timer's own due time during its callback. A timer lives as long as its
 * returned handle, which is why the tests keep handles they do not otherwise use.
 */
#include "core/concurrency/fake_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::concurrency {
namespace {

using namespace std::chrono_literals;

TEST(FakeTimeTest, TransportTickAndCheckpointFireWithoutSleeping) {
    FakeTime time;
    std::vector<std::int64_t> ticks;
    std::vector<std::int64_t> checkpoints;
    auto tick = time.startRepeating(20ms, [&] { ticks.push_back(time.elapsedMilliseconds()); });
    auto checkpoint =
        time.startRepeating(10s, [&] { checkpoints.push_back(time.elapsedMilliseconds()); });

    time.advanceBy(19ms);
    EXPECT_TRUE(ticks.empty());
    time.advanceBy(1ms);
    EXPECT_EQ(ticks, std::vector<std::int64_t>{20});
    time.advanceBy(10s);
    // One tick at 20 ms, then 10000 / 20 = 500 more, the last at 10020. The checkpoint records
    // 10000, not the 10020 at which the advance ends.
    EXPECT_EQ(ticks.size(), 1u + 500u);
    EXPECT_EQ(ticks.back(), 10020);
    EXPECT_EQ(checkpoints, std::vector<std::int64_t>{10000});
    EXPECT_EQ(time.elapsedMilliseconds(), 10020);
}

TEST(FakeTimeTest, SingleShotStopAndDestructionEndTimers) {
    FakeTime time;
    int fired = 0;
    auto once = time.startSingleShot(100ms, [&] { ++fired; });
    // The steps 1, 100 and 1000 differ so that the final sum tells which timer fired.
    auto stopped = time.startRepeating(10ms, [&] { fired += 100; });
    stopped->stop();
    EXPECT_FALSE(stopped->isActive());
    {
        auto dropped = time.startSingleShot(50ms, [&] { fired += 1000; });
    }
    time.advanceBy(1s);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once->isActive());
    EXPECT_EQ(time.activeTimerCount(), 0);
}

TEST(FakeTimeTest, SimultaneousTimersFireInStartOrderAndMayStopEachOther) {
    FakeTime time;
    std::vector<std::string> order;
    // Declared before the first timer because that callback refers to it, and filled in before
    // time moves.
    std::unique_ptr<Timer> second;
    auto first = time.startSingleShot(30ms, [&] {
        order.push_back("first");
        second->stop();
    });
    second = time.startSingleShot(30ms, [&] { order.push_back("second"); });
    auto early = time.startSingleShot(10ms, [&] { order.push_back("early"); });
    time.advanceBy(30ms);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "first"}));
}

TEST(FakeTimeTest, WallClockMovesWithTime) {
    const QDateTime start =
        QDateTime::fromString(QStringLiteral("2026-03-17T09:00:00Z"), Qt::ISODate);
    FakeTime time(start);
    time.advanceBy(std::chrono::hours(24));
    EXPECT_EQ(time.currentDateTimeUtc(), start.addDays(1));
}

}  // namespace
}  // namespace reelvane::concurrency
