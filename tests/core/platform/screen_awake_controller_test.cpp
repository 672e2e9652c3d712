/*
 * Checks when the screen is kept on, using a fake clock and a setter that logs each request with
 * its time. Playback status goes in through sync; a true should go out when keeping awake starts,
 * and a false 300 seconds after playback stops. Going to the background or disposing releases
 * without that delay. Since the log is compared as a whole, a repeated or extra request fails a
 * test just as a missing one does.
 */
#include "core/platform/screen_awake_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/concurrency/fake_time.h"
#include "core/platform/power_channel.h"
#include "support/recording_plugin.h"

namespace reelvane::platform::screen_awake_controller_tests {
namespace {

using namespace std::chrono_literals;
using playback::PlaybackStatus;

/// What reached the platform, with the time it was sent.
struct Sent {
    // Whole seconds: the division drops any remaining milliseconds.
    std::int64_t atSeconds;
    bool keepAwake;
    friend bool operator==(const Sent&, const Sent&) = default;
};

void PrintTo(const Sent& sent, std::ostream* out) {
    *out << (sent.keepAwake ? "true" : "false") << "@" << sent.atSeconds << "s";
}

class ScreenAwakeControllerTest : public ::testing::Test {
protected:
    // Returns a finished future, so the controller sees each request succeed at once.
    ScreenAwakeController::Setter recorder() {
        return [this](bool keepAwake) {
            sent.push_back({time.elapsedMilliseconds() / 1000, keepAwake});
            return QtFuture::makeReadyFuture();
        };
    }
    void wait(std::chrono::seconds duration) { time.advanceBy(duration); }

    // The order matters: awake is built from time and writes to sent, so it comes last and is
    // destroyed first, while both still exist.
    concurrency::FakeTime time;
    std::vector<Sent> sent;
    ScreenAwakeController awake{recorder(), time};
};

TEST_F(ScreenAwakeControllerTest, AnIdleStartKeepsAwakeForFiveMinutes) {
    awake.sync(PlaybackStatus::idle);
    wait(299s);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}}));
    wait(1s);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}, {300, false}}));
}

TEST_F(ScreenAwakeControllerTest, PausingAndPlayingAgainWithinTheDelaySendsOneTrue) {
    awake.sync(PlaybackStatus::loading);
    awake.sync(PlaybackStatus::playing);
    wait(60s);
    awake.sync(PlaybackStatus::paused);
    wait(100s);
    // The pause at 60 s would release at 360 s; playing again at 160 s cancels that. The long wait
    // afterwards would expose a timer left running.
    awake.sync(PlaybackStatus::playing);
    wait(600s);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}}));
}

TEST_F(ScreenAwakeControllerTest, TheReleaseComesFiveMinutesAfterTheLastStop) {
    awake.sync(PlaybackStatus::playing);
    awake.sync(PlaybackStatus::idle);
    wait(200s);
    awake.sync(PlaybackStatus::playing);
    wait(50s);
    // This stop comes at 250 s, so the release is due at 550 s. The stop at 0 s would have
    // released at 300 s had playing not cancelled it, and the error status at 350 s must not move
    // the date to 650 s.
    awake.sync(PlaybackStatus::idle);
    // Later non-playing statuses do not restart the count.
    wait(100s);
    awake.sync(PlaybackStatus::error);
    wait(199s);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}}));
    wait(1s);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}, {550, false}}));
    // A stop after the release keeps awake again for the full delay.
    awake.sync(PlaybackStatus::paused);
    wait(300s);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}, {550, false}, {550, true}, {850, false}}));
}

TEST_F(ScreenAwakeControllerTest,
       GoingToTheBackgroundReleasesAtOnceAndComingBackPlayingKeepsAwake) {
    awake.sync(PlaybackStatus::playing);
    wait(10s);
    awake.allowSleepNow();
    wait(10s);
    // The status is the same as before the release, yet it must send a new true; skipping
    // unchanged statuses would let the screen sleep during playback.
    awake.sync(PlaybackStatus::playing);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}, {10, false}, {20, true}}));
}

TEST_F(ScreenAwakeControllerTest, DisposeReleasesUnlessReleasedLastAndThenIgnoresEverything) {
    awake.sync(PlaybackStatus::playing);
    awake.dispose();
    awake.dispose();
    awake.sync(PlaybackStatus::playing);
    awake.allowSleepNow();
    EXPECT_EQ(sent, (std::vector<Sent>{{0, true}, {0, false}}));

    std::vector<Sent> released;
    {
        // The inner scope ends this controller by its destructor. It has already released, so no
        // second false may follow.
        ScreenAwakeController other(
            [&](bool keepAwake) {
                released.push_back({0, keepAwake});
                return QtFuture::makeReadyFuture();
            },
            time);
        other.sync(PlaybackStatus::playing);
        other.allowSleepNow();
    }
    EXPECT_EQ(released, (std::vector<Sent>{{0, true}, {0, false}}));
    EXPECT_EQ(time.activeTimerCount(), 0);
}

TEST(ScreenAwakeControllerFailures, AMissingPlugInOrAThrowingSetterReachesNoCaller) {
    testing::FakePluginChannels fake;
    fake.plugin.removeHandler(testing::kFakePowerChannel);
    PowerChannel power(fake.messenger);
    concurrency::FakeTime time;
    ScreenAwakeController awake(
        [&](bool keepAwake) { return power.setIdleTimerDisabled(keepAwake); }, time);
    EXPECT_NO_THROW(awake.sync(PlaybackStatus::playing));
    // Lets a failure that arrives through the event loop surface before the test goes on.
    testing::DrainEvents();
    EXPECT_NO_THROW(awake.allowSleepNow());
    testing::DrainEvents();

    // This setter throws before there is a future to carry the error. The calls cover all three
    // ways to it: from sync, from the timer after 300 s and from dispose.
    ScreenAwakeController throwing(
        [](bool) -> QFuture<void> { throw std::runtime_error("no power layer"); }, time);
    EXPECT_NO_THROW(throwing.sync(PlaybackStatus::idle));
    EXPECT_NO_THROW(time.advanceBy(300s));
    EXPECT_NO_THROW(throwing.dispose());
}

}  // namespace
}  // namespace reelvane::platform::screen_awake_controller_tests
