/*
 * Checks the drum hits built for one bar: where the beats lie, where the offbeats between them
 * fall and when offbeats are left out. The build tests pass a bar ordinal, whether the bar may
 * vary, a rhythm, melody events, the bar's length and start in quarters and whether it ends a
 * phrase, then often filter out the beats to look at the offbeats alone. Bars vary in pairs, and a
 * pair's flag has to come out the same in whatever order the bars are asked for.
 */
#include "core/accompaniment/four_beat_drum_framework.h"

#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using json::Json;
using set_builder::PercussionVariation;

// Starts are on the same scale as the bar start passed to build, not counted from the bar.
Json note(double start, double duration) {
    return Json{{"start_quarter", start}, {"duration_quarter", duration}};
}

// The offbeats are the hits that do not fall on a beat.
std::vector<FourBeatDrumHit> offbeats(const std::vector<FourBeatDrumHit>& hits, double beat) {
    std::vector<FourBeatDrumHit> result;
    for (const FourBeatDrumHit& hit : hits) {
        const double r = hit.offset / beat;
        // With a beat of 1.0, a hit at 1.5 is 0.5 away from a whole number and is kept, while 2.0
        // gives 0 and is dropped. The tolerance absorbs rounding in computed beat positions.
        if (std::abs(r - std::round(r)) > 1e-9) result.push_back(hit);
    }
    return result;
}

TEST(FourBeatPairDrawTest, GivesTheKnownValues) {
    // Exact comparison works because the values are whole multiples of 1/65536, here 56441/65536,
    // which a double holds without rounding.
    EXPECT_EQ(fourBeatPairDraw(1, 0, 1213), 0.8612213134765625);
    EXPECT_EQ(fourBeatPairDraw(3, 987654321, 1451), 0.9106292724609375);
    EXPECT_EQ(fourBeatPairDraw(7, -5, 1213), 0.6109771728515625);
}

TEST(FourBeatDrumFrameworkTest, SeedMixesEntryTakeAndRepeat) {
    EXPECT_EQ(FourBeatDrumFramework::seedFor(5, 2, 3), 1380);
    // Zeros for the last two arguments leave the first unchanged, even when it is negative.
    EXPECT_EQ(FourBeatDrumFramework::seedFor(-1, 0, 0), -1);
}

TEST(FourBeatDrumFrameworkTest, StrathspeyBarHasBeatsAndHalfBeatOffbeats) {
    FourBeatDrumFramework framework(11);
    const std::vector<FourBeatDrumHit> hits =
        framework.build(0, false, "strathspey", {}, PercussionVariation::session, 4.0, 0.0, false);
    // Whole hits are compared in ascending offset, so order counts too. The first flag is true on
    // the offbeats and on the last beat; the second runs false, true, true, false twice through
    // the bar.
    const std::vector<FourBeatDrumHit> expected{{0.0, 70, false, false}, {0.5, 60, true, true},
                                                {1.0, 65, false, true},  {1.5, 60, true, false},
                                                {2.0, 65, false, false}, {2.5, 55, true, true},
                                                {3.0, 60, true, true},   {3.5, 55, true, false}};
    EXPECT_EQ(hits, expected);
}

TEST(FourBeatDrumFrameworkTest, BarnDanceOffbeatsFallAtTwoThirds) {
    FourBeatDrumFramework framework(11);
    const auto hits = offbeats(
        framework.build(0, false, "barn_dance", {}, PercussionVariation::session, 4.0, 8.0, false),
        1.0);
    ASSERT_EQ(hits.size(), 4U);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Offsets count from the bar start: the bar begins at 8, yet its third offbeat is at
        // 2.667, not 10.667.
        EXPECT_NEAR(hits[i].offset, static_cast<double>(i) + 2.0 / 3.0, 1e-12);
    }
}

TEST(FourBeatDrumFrameworkTest, OffbeatFollowsTwoNotesThatFillTheBeat) {
    // Bar at 8: a dotted eighth and a sixteenth on beat 0, a triplet on beat 1, a rest with two
    // notes on beat 2 (rests do not count).
    const std::vector<Json> events{note(8.0, 0.75),
                                   note(8.75, 0.25),
                                   note(9.0, 1.0 / 3.0),
                                   note(9.0 + 1.0 / 3.0, 1.0 / 3.0),
                                   note(9.0 + 2.0 / 3.0, 1.0 / 3.0),
                                   note(10.0, 0.25),
                                   Json{{"start_quarter", 10.25}, {"is_rest", true}},
                                   note(10.75, 0.25),
                                   note(11.0, 0.6),
                                   note(11.6, 0.4)};
    FourBeatDrumFramework framework(11);
    // Subtracting the bar start of 8 turns the second note at 8.75 into offset 0.75, and the one
    // at 10.75 into 2.75.
    const auto hits = offbeats(
        framework.build(0, false, "strathspey", events, PercussionVariation::rich, 4.0, 8.0, false),
        1.0);
    ASSERT_EQ(hits.size(), 4U);
    EXPECT_DOUBLE_EQ(hits[0].offset, 0.75);
    EXPECT_DOUBLE_EQ(hits[1].offset, 1.5);  // the triplet keeps the default
    EXPECT_DOUBLE_EQ(hits[2].offset, 2.75);
    EXPECT_DOUBLE_EQ(hits[3].offset, 3.5);  // 0.6 is no usual division
}

TEST(FourBeatDrumFrameworkTest, PhraseEndAndStableDropOffbeats) {
    FourBeatDrumFramework framework(11);
    const auto end =
        framework.build(0, false, "strathspey", {}, PercussionVariation::session, 4.0, 0.0, true);
    EXPECT_EQ(offbeats(end, 1.0).size(), 3U);
    // Ending on beat 3.0 shows that the offbeat left out is the last one, at 3.5.
    EXPECT_EQ(end.back().offset, 3.0);
    const auto stable =
        framework.build(0, true, "strathspey", {}, PercussionVariation::stable, 4.0, 0.0, false);
    EXPECT_EQ(stable.size(), 4U);
    EXPECT_TRUE(offbeats(stable, 1.0).empty());
    // The stable bar was allowed to vary, yet no flags were worked out for it.
    EXPECT_TRUE(framework.variationCache().empty());
}

TEST(FourBeatDrumFrameworkTest, BeatsFollowTheBarLength) {
    FourBeatDrumFramework framework(11);
    const auto ten =
        framework.build(0, false, "barn_dance", {}, PercussionVariation::stable, 10.0, 0.0, false);
    ASSERT_EQ(ten.size(), 8U);
    // Ten quarters make eight beats of 10 / 8 = 1.25, so the last starts at 7 x 1.25 = 8.75.
    EXPECT_DOUBLE_EQ(ten[7].offset, 8.75);
    EXPECT_TRUE(ten[7].pressed);
    const auto short_ =
        framework.build(0, false, "barn_dance", {}, PercussionVariation::stable, 0.2, 0.0, false);
    // Even a bar far shorter than a quarter keeps one beat, which counts as the last and is
    // pressed.
    ASSERT_EQ(short_.size(), 1U);
    EXPECT_TRUE(short_[0].pressed);
}

TEST(FourBeatDrumFrameworkTest, VariedPairsFollowTheRules) {
    for (std::int64_t seed = 0; seed < 50; ++seed) {
        FourBeatDrumFramework framework(seed);
        std::vector<bool> flags;
        for (int ordinal = 0; ordinal < 120; ordinal += 2) {
            flags.push_back(framework.variation("strathspey", PercussionVariation::rich, ordinal));
        }
        ASSERT_FALSE(flags[0]);
        for (std::size_t d = 1; d < flags.size(); ++d) ASSERT_FALSE(flags[d] && flags[d - 1]);

        // Asked backwards, a fresh framework gives the same flags.
        FourBeatDrumFramework backwards(seed);
        // Ordinals 119 and 118 both map to flag 59, so the two bars of a pair must agree. As
        // neighbouring pairs may not both vary, a late pair asked for first must still respect the
        // pairs before it.
        for (int ordinal = 119; ordinal >= 0; --ordinal) {
            ASSERT_EQ(backwards.variation("strathspey", PercussionVariation::rich, ordinal),
                      flags[static_cast<std::size_t>(ordinal / 2)]);
        }
    }
}

TEST(FourBeatDrumFrameworkTest, VariedBarLeavesOutTheOffbeatsOfBeatsTwoAndFour) {
    std::int64_t seed = 0;
    // Ordinal 2 opens the second pair, the earliest that can vary, since the first pair is always
    // plain.
    while (!FourBeatDrumFramework(seed).variation("barn_dance", PercussionVariation::session, 2)) {
        ++seed;
    }
    FourBeatDrumFramework framework(seed);
    const auto hits = offbeats(
        framework.build(2, true, "barn_dance", {}, PercussionVariation::session, 4.0, 0.0, false),
        1.0);
    ASSERT_EQ(hits.size(), 2U);
    EXPECT_NEAR(hits[0].offset, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(hits[1].offset, 2.0 + 2.0 / 3.0, 1e-12);
    EXPECT_EQ(framework.variationCache().count("barn_dance:session"), 1U);
    // Not a variable bar, or a phrase end: played in full.
    EXPECT_EQ(offbeats(framework.build(2, false, "barn_dance", {}, PercussionVariation::session,
                                       4.0, 0.0, false),
                       1.0)
                  .size(),
              4U);
    // Three offbeats rather than two show that the phrase end overrides the varied pattern and
    // drops just the last offbeat.
    EXPECT_EQ(offbeats(framework.build(2, true, "barn_dance", {}, PercussionVariation::session, 4.0,
                                       0.0, true),
                       1.0)
                  .size(),
              3U);
}

}  // namespace
}  // namespace reelvane::accompaniment
