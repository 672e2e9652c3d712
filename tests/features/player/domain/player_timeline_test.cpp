/*
 * Checks the values a timeline snapshot derives from its raw millisecond fields, and the text
 * names of the timeline phases. A table of cases feeds one parameterised test: each row's fields
 * build a snapshot, whose entry duration, entry position, item progress and seekability are
 * compared with the row's expected values. Two plain tests cover the rest, namely names turned
 * into phases and back, and fields handed through unchanged. The tests share no state, so their
 * order does not matter.
 */
#include "features/player/domain/player_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace reelvane::player {
namespace {

using Fields = PlayerTimelineSnapshot::Fields;

// One row of the table. Fields a row leaves out of its designated initialiser keep the defaults
// declared in Fields, so a change to those defaults also changes what the rows test.
struct SnapshotCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // characters GoogleTest accepts there: letters, digits and underscores.
    const char* name;
    Fields fields;
    std::int64_t duration;
    std::int64_t position;
    double progress;
    bool canSeek;
};

class PlayerTimelineSnapshotTest : public testing::TestWithParam<SnapshotCase> {};

TEST_P(PlayerTimelineSnapshotTest, DerivedValues) {
    const SnapshotCase& c = GetParam();
    const PlayerTimelineSnapshot snapshot(c.fields);
    EXPECT_EQ(snapshot.entryDurationMilliseconds(), c.duration);
    EXPECT_EQ(snapshot.entryPositionMilliseconds(), c.position);
    // Progress is a quotient of two integers, so it is compared within a few units of rounding and
    // not bit for bit.
    EXPECT_DOUBLE_EQ(snapshot.itemProgress(), c.progress);
    EXPECT_EQ(snapshot.canSeek(), c.canSeek);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Paired with kMax as an entry's start and end: kMax - kMin does not fit in 64 signed bits, so the
// duration cannot come from a plain subtraction.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Entry values count from the entry's start and are held within its duration: 7000 in an entry
// from 5000 to 6000 gives 1000, and 1000 there gives 0. An end before the start gives duration 0
// and no seeking. Durations and positions stop at 2147483648, yet progress uses the uncapped
// numbers, 2500000000 / 3000000000. Progress stays within 0 and 1 and is 0.0 when no total is set.
// The ending and complete phases forbid seeking even with a duration of 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerTimelineSnapshotTest,
    testing::Values(SnapshotCase{"reversed_entry",
                                 {.positionMilliseconds = 4000,
                                  .entryStartMilliseconds = 5000,
                                  .entryEndMilliseconds = 3000,
                                  .totalMilliseconds = 8000},
                                 0,
                                 0,
                                 0.5,
                                 false},
                    SnapshotCase{"empty_total",
                                 {.positionMilliseconds = 10, .entryEndMilliseconds = 100},
                                 100,
                                 10,
                                 0.0,
                                 true},
                    SnapshotCase{"position_past_entry",
                                 {.positionMilliseconds = 7000,
                                  .entryStartMilliseconds = 5000,
                                  .entryEndMilliseconds = 6000,
                                  .totalMilliseconds = 6000},
                                 1000,
                                 1000,
                                 1.0,
                                 true},
                    SnapshotCase{"position_before_entry",
                                 {.positionMilliseconds = 1000,
                                  .entryStartMilliseconds = 5000,
                                  .entryEndMilliseconds = 6000,
                                  .totalMilliseconds = 4000},
                                 1000,
                                 0,
                                 0.25,
                                 true},
                    SnapshotCase{"duration_beyond_32_bits",
                                 {.positionMilliseconds = 2500000000,
                                  .entryEndMilliseconds = 3000000000,
                                  .totalMilliseconds = 3000000000},
                                 2147483648,
                                 2147483648,
                                 2500000000.0 / 3000000000.0,
                                 true},
                    SnapshotCase{"extreme_values",
                                 {.positionMilliseconds = kMax,
                                  .entryStartMilliseconds = kMin,
                                  .entryEndMilliseconds = kMax,
                                  .totalMilliseconds = kMax},
                                 2147483648,
                                 2147483648,
                                 1.0,
                                 true},
                    SnapshotCase{"negative_position",
                                 {.positionMilliseconds = -50,
                                  .entryEndMilliseconds = 100,
                                  .totalMilliseconds = 100},
                                 100,
                                 0,
                                 0.0,
                                 true},
                    SnapshotCase{"ending_phase",
                                 {.positionMilliseconds = 500,
                                  .entryEndMilliseconds = 1000,
                                  .totalMilliseconds = 1000,
                                  .phase = PlayerTimelinePhase::ending},
                                 1000,
                                 500,
                                 0.5,
                                 false},
                    SnapshotCase{"complete_phase",
                                 {.positionMilliseconds = 1000,
                                  .entryEndMilliseconds = 1000,
                                  .totalMilliseconds = 1000,
                                  .phase = PlayerTimelinePhase::complete},
                                 1000,
                                 1000,
                                 1.0,
                                 false}),
    [](const testing::TestParamInfo<SnapshotCase>& info) { return std::string(info.param.name); });

TEST(PlayerTimelinePhaseTest, NamesRoundTrip) {
    const PlayerTimelinePhase phases[] = {PlayerTimelinePhase::music, PlayerTimelinePhase::ending,
                                          PlayerTimelinePhase::complete};
    const char* names[] = {"music", "ending", "complete"};
    // The two arrays are matched by index, so a phase and its name must stand at the same place,
    // and the bound must follow their length.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(playerTimelinePhaseName(phases[i]), QString::fromLatin1(names[i]));
        EXPECT_EQ(playerTimelinePhaseFromName(QString::fromLatin1(names[i])), phases[i]);
    }
    // Lookup is case sensitive, and an unknown name yields no value instead of a default phase.
    EXPECT_EQ(playerTimelinePhaseFromName(u"Music"), std::nullopt);
}

// The parameterised cases run under the prefixed suite name Cases/PlayerTimelineSnapshotTest, so
// this plain test can use the same name without sharing their fixture.
TEST(PlayerTimelineSnapshotTest, KeepsItsFieldsAndMarks) {
    const PlayerTimelineSnapshot snapshot(
        {.repeat = 2, .entryRepeats = 3, .sectionMarks = {0.25, 0.5}});
    EXPECT_EQ(snapshot.repeat(), 2);
    EXPECT_EQ(snapshot.entryRepeats(), 3);
    EXPECT_EQ(snapshot.sectionMarks(), (std::vector<double>{0.25, 0.5}));
}

}  // namespace
}  // namespace reelvane::player
