/*
 * Checks how FiddleRoundRobinScheduler spreads notes over the channels each note offers. The first
 * choice comes from a hash of seed and serial, and later notes step through the list by one,
 * except that a note with the same start or an already recorded group reuses a channel. The
 * scheduler keeps state between calls, so the order of calls within a test matters.
 */
#include "core/melody/fiddle_round_robin.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace reelvane::melody {
namespace {

// Channel numbers differ from their indices, so a mix-up of the two shows.
const std::vector<int> kThree{2, 8, 10};

FiddleRoundRobinNote note(std::int64_t serial, std::int64_t start,
                          std::optional<int> group = std::nullopt) {
    return {.channels = kThree, .groupId = group, .serial = serial, .startMilliseconds = start};
}

TEST(FiddleRoundRobinTest, OneChannelAlwaysGivesItAndRecordsNothing) {
    FiddleRoundRobinScheduler scheduler(99);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scheduler.channelFor(
                      {.channels = {4}, .groupId = 1, .serial = i, .startMilliseconds = 100 * i}),
                  4);
    }
    // Still at its starting value: a single channel needs no choice, so the rotation is not
    // touched.
    EXPECT_EQ(scheduler.rotation(), -1);
    EXPECT_THROW(scheduler.channelFor({.channels = {}}), ArgumentError);
}

struct FirstChoiceCase {
    const char* name;
    std::int64_t seed;
    std::int64_t serial;
    int channel;
};

class FiddleFirstChoiceTest : public ::testing::TestWithParam<FirstChoiceCase> {};

// Expected indices worked out by hand from the 32-bit hash of serial and seed.
TEST_P(FiddleFirstChoiceTest, FirstChoiceIsSeededThenStepsByOne) {
    const FirstChoiceCase& c = GetParam();
    FiddleRoundRobinScheduler scheduler(c.seed);
    const int first = scheduler.channelFor(note(c.serial, 0));
    EXPECT_EQ(first, c.channel);
    std::size_t index = 0;
    while (kThree[index] != first) ++index;
    // New starts and no groups, so each call rotates: a first channel of 8 is followed by 10, 2, 8
    // and 10.
    for (int step = 1; step <= 4; ++step) {
        EXPECT_EQ(scheduler.channelFor(note(c.serial + step, 100 * step)),
                  kThree[(index + static_cast<std::size_t>(step)) % 3]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, FiddleFirstChoiceTest,
    ::testing::Values(FirstChoiceCase{"zero", 0, 0, 2}, FirstChoiceCase{"serialOne", 0, 1, 8},
                      FirstChoiceCase{"seeded", 12345, 7, 8},
                      FirstChoiceCase{"negativeSeed", -1, 1000, 2},
                      FirstChoiceCase{"onlyLow32BitsOfSeed", (std::int64_t{1} << 40) + 9, 5, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleRoundRobinTest, SameStartAndSameGroupShareAChannel) {
    FiddleRoundRobinScheduler scheduler(0);
    const int first = scheduler.channelFor(note(0, 500, 7));
    EXPECT_EQ(scheduler.channelFor(note(1, 500)), first);      // same millisecond
    EXPECT_EQ(scheduler.channelFor(note(2, 9000, 7)), first);  // same group, far later
    const int next = scheduler.channelFor(note(3, 9500));
    EXPECT_NE(next, first);
    // Seed 0 with serial 0 begins at index 0, and only one of the three later calls moved it on.
    EXPECT_EQ(scheduler.rotation(), 1);
}

TEST(FiddleRoundRobinTest, SameStartAnswerDoesNotRecordTheGroup) {
    FiddleRoundRobinScheduler scheduler(0);
    EXPECT_EQ(scheduler.channelFor(note(0, 500)), 2);
    EXPECT_EQ(scheduler.channelFor(note(1, 500, 3)), 2);  // group 3 not recorded here
    EXPECT_EQ(scheduler.channelFor(note(2, 800, 3)), 8);  // so it rotates on
    EXPECT_EQ(scheduler.channelFor(note(3, 900, 3)), 8);  // and now the group is kept
}

}  // namespace
}  // namespace reelvane::melody
