/*
 * Checks how the scheduler hands whistle notes to MIDI channels, with one pool of two channels for
 * normal notes and another for fast ones. Each call to channelFor also updates the scheduler: it
 * marks the channel busy until the note's end plus a hold, moves the rotation on and remembers
 * which channel played the pitch. The expected channels therefore depend on the order of the
 * calls, and each test starts from a fresh scheduler. Among free channels, avoiding a repeat of
 * the pitch goes before the rotation; if none is free, the one that frees up first is taken.
 */
#include "core/melody/whistle_voice_scheduler.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace reelvane::melody {
namespace {

WhistleVoiceScheduler builtIn() {
    return WhistleVoiceScheduler({.normal = {0, 11}, .fast = {12, 13}});
}

// The kind is left at its default, which the tests expect to draw on the normal pool, channels 0
// and 11.
WhistleVoiceNote normal(std::int64_t start, std::int64_t end, int pitch) {
    return {.startMilliseconds = start, .endMilliseconds = end, .pitch = pitch};
}

TEST(WhistleVoiceSchedulerTest, NeedsTwoChannelsInEachPool) {
    // Each entry leaves one pool a channel short and the other complete, so both checks are
    // reached separately.
    for (const WhistleVoicePools& pools : {WhistleVoicePools{.normal = {0}, .fast = {12, 13}},
                                           WhistleVoicePools{.normal = {0, 11}, .fast = {12}}}) {
        try {
            WhistleVoiceScheduler scheduler(pools);
            FAIL() << "accepted a pool of one";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()), "Whistle requires two normal and two fast voices");
        }
    }
    const WhistleVoiceScheduler scheduler = builtIn();
    EXPECT_EQ(scheduler.normalChannels(), (std::vector<int>{0, 11}));
    EXPECT_EQ(scheduler.fastChannels(), (std::vector<int>{12, 13}));
    EXPECT_EQ(whistleVoiceKindText(WhistleVoiceKind::fast), "WhistleVoiceKind.fast");
}

// The gaps of 100 ms are longer than the 28 ms hold, so both channels are free at every start and
// the rotation alone decides.
TEST(WhistleVoiceSchedulerTest, AlternatesWhileBothChannelsAreFree) {
    WhistleVoiceScheduler scheduler = builtIn();
    EXPECT_EQ(scheduler.channelFor(normal(0, 100, 74)), 0);
    EXPECT_EQ(scheduler.channelFor(normal(200, 300, 76)), 11);
    EXPECT_EQ(scheduler.channelFor(normal(400, 500, 78)), 0);
    EXPECT_EQ(scheduler.channelFor(normal(600, 700, 79)), 11);
}

TEST(WhistleVoiceSchedulerTest, RepeatedPitchAvoidsTheChannelThatPlayedItLast) {
    WhistleVoiceScheduler scheduler = builtIn();
    EXPECT_EQ(scheduler.channelFor(normal(0, 100, 74)), 0);
    EXPECT_EQ(scheduler.channelFor(normal(200, 300, 76)), 11);
    // The rotation would give channel 0, which played 74 last.
    EXPECT_EQ(scheduler.channelFor(normal(400, 500, 74)), 11);
    // Channel 11 is held until 528 by the note before, so at 450 channel 0 is the one free.
    EXPECT_EQ(scheduler.channelFor(normal(450, 600, 80)), 0);  // busy until 628
    // Only channel 11 is free: the pitch's last channel is reused rather than waiting.
    EXPECT_EQ(scheduler.channelFor(normal(530, 600, 74)), 11);
}

TEST(WhistleVoiceSchedulerTest, WhenBothAreBusyTheOneFreeSoonestPlays) {
    WhistleVoiceScheduler scheduler = builtIn();
    EXPECT_EQ(scheduler.channelFor(normal(0, 100, 74)), 0);   // busy until 128
    EXPECT_EQ(scheduler.channelFor(normal(50, 80, 76)), 11);  // busy until 108
    // At 90 both are still held. The rotation would give channel 0, but channel 11 frees up at
    // 108, before 128, and wins.
    EXPECT_EQ(scheduler.channelFor(normal(90, 150, 78)), 11);
    // Equal busy times: the rotation order (channel 0 first now) decides.
    WhistleVoiceScheduler tied = builtIn();
    tied.channelFor(normal(0, 100, 74));
    tied.channelFor(normal(10, 100, 76));
    EXPECT_EQ(tied.channelFor(normal(20, 200, 78)), 0);
}

struct HoldCase {
    const char* name;
    WhistleVoiceKind kind;
    std::int64_t secondStart;
    int channel;
};

class WhistleHoldTest : public ::testing::TestWithParam<HoldCase> {};

// A first note ends at 100 on the pool's first channel; a short note keeps the other channel
// free; a third note of a new pitch takes the first channel only once its hold has passed.
TEST_P(WhistleHoldTest, ChannelIsFreeExactlyAtEndPlusHold) {
    const HoldCase& c = GetParam();
    WhistleVoiceScheduler scheduler = builtIn();
    const auto ask = [&](std::int64_t start, std::int64_t end, int pitch) {
        return scheduler.channelFor(
            {.startMilliseconds = start, .endMilliseconds = end, .kind = c.kind, .pitch = pitch});
    };
    const int first = ask(0, 100, 70);
    const int other = ask(2, 4, 71);
    EXPECT_NE(first, other);
    EXPECT_EQ(ask(c.secondStart, c.secondStart + 50, 72), c.channel);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, WhistleHoldTest,
    ::testing::Values(HoldCase{"normalAtHold", WhistleVoiceKind::normal, 128, 0},
                      HoldCase{"normalBeforeHold", WhistleVoiceKind::normal, 127, 11},
                      HoldCase{"fastAtHold", WhistleVoiceKind::fast, 116, 12},
                      HoldCase{"fastBeforeHold", WhistleVoiceKind::fast, 115, 13}),
    [](const auto& info) { return std::string(info.param.name); });

// A rotation shared by both pools would already send the fast note to channel 13. The last normal
// note then shows that the fast one has not moved the normal rotation either.
TEST(WhistleVoiceSchedulerTest, PoolsRotateAndRememberPitchesApart) {
    WhistleVoiceScheduler scheduler = builtIn();
    EXPECT_EQ(scheduler.channelFor(normal(0, 100, 74)), 0);
    EXPECT_EQ(scheduler.channelFor({.startMilliseconds = 0,
                                    .endMilliseconds = 100,
                                    .kind = WhistleVoiceKind::fast,
                                    .pitch = 74}),
              12);
    EXPECT_EQ(scheduler.channelFor(normal(500, 600, 76)), 11);
}

}  // namespace
}  // namespace reelvane::melody
