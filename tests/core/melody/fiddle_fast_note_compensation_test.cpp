/*
 * Checks how the real length of a note changes its loudness, gate and overlap. speedFor sorts a
 * length in milliseconds into a speed class, and plan works from tempo and quarters to a full set
 * of corrections. Boost and gain follow fixed rules, while gate floor and overlap share vary with
 * the serial, so those two are tested as ranges and then once as exact numbers.
 */
#include "core/melody/fiddle_fast_note_compensation.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace reelvane::melody {
namespace {

struct SpeedCase {
    const char* name;
    int quarterBpm;
    double duration;
    FiddleNoteSpeed speed;
    int boost;
    double gainFloor;
    double gateLow;
    double gateHigh;
    int overlapLow;
    int overlapHigh;
};

class FiddleFastNoteTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(FiddleFastNoteTest, FasterNotesGetMoreLiftLengthAndOverlap) {
    const SpeedCase& c = GetParam();
    EXPECT_EQ(FiddleFastNoteCompensationEngine::speedFor(c.duration * 60000.0 / c.quarterBpm),
              c.speed);
    // Many serials are tried because gate floor and overlap share are drawn; boost and gain must
    // come out the same for all 500.
    for (std::int64_t serial = 0; serial < 500; ++serial) {
        const FiddleFastNoteCompensation f =
            FiddleFastNoteCompensationEngine::plan(c.quarterBpm, 69, 77, serial, c.duration, 0.5);
        EXPECT_EQ(f.velocityBoost, c.boost);
        // The gain passed in is 0.5 and is only ever raised to the floor of its class: it stays
        // 0.5 at normal speed, where the floor is 0.0, and becomes 0.9 at fast.
        EXPECT_EQ(f.gain, std::max(0.5, c.gainFloor));
        EXPECT_GE(f.gateFloor, c.gateLow);
        EXPECT_LE(f.gateFloor, c.gateHigh);
        EXPECT_GE(f.overlapShare, c.overlapLow);
        EXPECT_LE(f.overlapShare, c.overlapHigh);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Notes, FiddleFastNoteTest,
    ::testing::Values(
        // 250 ms.
        SpeedCase{"eighthAt120", 120, 0.5, FiddleNoteSpeed::normal, 0, 0.0, 1.0, 1.0, 0, 11},
        // 125 ms.
        SpeedCase{"sixteenthAt120", 120, 0.25, FiddleNoteSpeed::mediumFast, 1, 0.8, 0.94, 0.98, 10,
                  16},
        // 93.75 ms.
        SpeedCase{"sixteenthAt160", 160, 0.25, FiddleNoteSpeed::fast, 3, 0.9, 0.98, 1.02, 15, 26},
        // 62.5 ms.
        SpeedCase{"thirtySecondAt120", 120, 0.125, FiddleNoteSpeed::veryFast, 4, 1.0, 1.0, 1.05, 20,
                  30},
        // 750 ms and 2000 ms.
        SpeedCase{"dottedQuarterAt120", 120, 1.5, FiddleNoteSpeed::normal, -1, 0.0, 1.0, 1.0, 0,
                  11},
        SpeedCase{"wholeNoteAt120", 120, 4.0, FiddleNoteSpeed::normal, -2, 0.0, 1.0, 1.0, 0, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleFastNoteCompensationTest, SpeedAndBoostBoundaries) {
    using Engine = FiddleFastNoteCompensationEngine;
    // A limit belongs to the slower class, so 180.0 is still normal and 80.0 still fast.
    EXPECT_EQ(Engine::speedFor(180.0), FiddleNoteSpeed::normal);
    EXPECT_EQ(Engine::speedFor(179.9), FiddleNoteSpeed::mediumFast);
    EXPECT_EQ(Engine::speedFor(120.0), FiddleNoteSpeed::mediumFast);
    EXPECT_EQ(Engine::speedFor(80.0), FiddleNoteSpeed::fast);
    EXPECT_EQ(Engine::speedFor(79.9), FiddleNoteSpeed::veryFast);
    // At 60 quarters per minute a quarter lasts 1000 ms: -1 up to there, -2 beyond.
    EXPECT_EQ(Engine::plan(60, 60, 0, 1, 0.5, 1.0).velocityBoost, 0);
    // 0.51 quarters are 510 ms here, just past the 500 ms that still gets no cut.
    EXPECT_EQ(Engine::plan(60, 60, 0, 1, 0.51, 1.0).velocityBoost, -1);
    EXPECT_EQ(Engine::plan(60, 60, 0, 1, 1.0, 1.0).velocityBoost, -1);
    EXPECT_EQ(Engine::plan(60, 60, 0, 1, 1.01, 1.0).velocityBoost, -2);
    EXPECT_EQ(fiddleNoteSpeedText(FiddleNoteSpeed::mediumFast), u"FiddleNoteSpeed.mediumFast");
}

TEST(FiddleFastNoteCompensationTest, AttackLeadFollowsTheRegister) {
    using Engine = FiddleFastNoteCompensationEngine;
    // The middle bands, 56 to 67 and 68 to 79, are twelve semitones wide, and each edge is tested
    // from both sides.
    EXPECT_EQ(Engine::plan(120, 55, 0, 1, 0.5, 1.0).attackLeadMilliseconds, 22);
    EXPECT_EQ(Engine::plan(120, 56, 0, 1, 0.5, 1.0).attackLeadMilliseconds, 25);
    EXPECT_EQ(Engine::plan(120, 67, 0, 1, 0.5, 1.0).attackLeadMilliseconds, 25);
    EXPECT_EQ(Engine::plan(120, 68, 0, 1, 0.5, 1.0).attackLeadMilliseconds, 30);
    EXPECT_EQ(Engine::plan(120, 79, 0, 1, 0.5, 1.0).attackLeadMilliseconds, 30);
    EXPECT_EQ(Engine::plan(120, 80, 0, 1, 0.5, 1.0).attackLeadMilliseconds, 34);
}

TEST(FiddleFastNoteCompensationTest, GoldenVeryFastNote) {
    // Seed 12345, serial 7: the fast unit is 0.0221... by an independent implementation.
    const FiddleFastNoteCompensation f =
        FiddleFastNoteCompensationEngine::plan(120, 72, 12345, 7, 0.125, 1.2);
    EXPECT_EQ(f.attackLeadMilliseconds, 30);
    EXPECT_EQ(f.velocityBoost, 4);
    EXPECT_EQ(f.gain, 1.2);
    // The very fast gate runs from 1.0 to 1.05, so the unit gives 1.0 + 0.0221 * 0.05, about
    // 1.0011. The overlap runs from 20 to 30, and so small a unit leaves it at 20.
    EXPECT_NEAR(f.gateFloor, 1.0011062790875105, 1e-12);
    EXPECT_EQ(f.overlapShare, 20);
}

TEST(FiddleFastNoteCompensationTest, ATempoOfZeroOrLessIsRefused) {
    // The length in milliseconds divides by the tempo, so zero gives no usable length and -120
    // would make 0.5 quarters last -250 ms.
    EXPECT_THROW(FiddleFastNoteCompensationEngine::plan(0, 69, 1, 1, 0.5, 1.0), ArgumentError);
    EXPECT_THROW(FiddleFastNoteCompensationEngine::plan(-120, 69, 1, 1, 0.5, 1.0), ArgumentError);
}

}  // namespace
}  // namespace reelvane::melody
