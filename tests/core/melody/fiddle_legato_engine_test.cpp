/*
 * Pins down how FiddleLegatoEngine turns a join of two notes into a transition: plain, re-bowed or
 * slurred. Each plan test builds a join with the helper and changes the fields it is about.
 * Whether an eligible join is slurred depends on a draw from the engine's seed and the join's
 * serial, so several tests sweep many serials to check exclusions, ranges and rates. One golden
 * case fixes exact values.
 */
#include "core/melody/fiddle_legato_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace reelvane::melody {
namespace {

// A quarter-length note at quarter 4 joined to the next one back to back, in one phrase.
FiddleLegatoJoin join(const char* rhythm, int from, int to, std::int64_t serial = 1) {
    // The current note ends at 4.0 + 1.0 = 5.0, exactly where the next begins, so a test that
    // shifts nextStart directly sets the gap or overlap.
    return {.currentPitch = from,
            .serial = serial,
            .nextPitch = to,
            .currentDuration = 1.0,
            .currentStart = 4.0,
            .nextStart = 5.0,
            .rhythm = QString::fromLatin1(rhythm),
            .samePhrase = true};
}

// Large enough for the rate check: at a chance of 0.5 the standard deviation over 3000 draws is
// about 0.009, so the 0.03 tolerance spans more than three of them.
constexpr int kSerials = 3000;

TEST(FiddleLegatoEngineTest, RepeatedPitchesRebowUnlessDetached) {
    const FiddleLegatoEngine engine(FiddleLegatoStyle::session, 3);
    EXPECT_EQ(engine.plan(join("Reel", 69, 69)), FiddleLegatoTransition::plainRepeatedNote);
    FiddleLegatoJoin rest = join("Reel", 69, 69);
    // The first note ends at 5.0, so this leaves half a quarter of silence and the repeat counts
    // as detached.
    rest.nextStart = 5.5;
    EXPECT_EQ(engine.plan(rest), FiddleLegatoTransition::plain);
    // Repeats re-bow in a polka too; a marked note, a strong next note, another phrase or
    // notes that overlap by more than a tenth do not.
    EXPECT_EQ(engine.plan(join("Polka", 69, 69)), FiddleLegatoTransition::plainRepeatedNote);
    FiddleLegatoJoin strong = join("Reel", 69, 69);
    strong.strongNext = true;
    EXPECT_EQ(engine.plan(strong), FiddleLegatoTransition::plain);
    FiddleLegatoJoin marked = join("Reel", 69, 69);
    marked.nextMarked = true;
    EXPECT_EQ(engine.plan(marked), FiddleLegatoTransition::plain);
    FiddleLegatoJoin crowded = join("Reel", 69, 69);
    // Starts 0.15 of a quarter before the first note ends, just past the tolerated tenth.
    crowded.nextStart = 4.85;
    EXPECT_EQ(engine.plan(crowded), FiddleLegatoTransition::plain);
}

struct NeverCase {
    const char* name;
    const char* rhythm;
    int to;
    bool otherPhrase;
    bool strongNext;
    bool currentMarked;
};

class FiddleNeverLegatoTest : public ::testing::TestWithParam<NeverCase> {};

TEST_P(FiddleNeverLegatoTest, IsNeverSlurredForAnySerial) {
    const NeverCase& c = GetParam();
    const FiddleLegatoEngine engine(FiddleLegatoStyle::expressive, 11);
    for (std::int64_t serial = 0; serial < kSerials; ++serial) {
        FiddleLegatoJoin j = join(c.rhythm, 62, c.to, serial);
        j.samePhrase = !c.otherPhrase;
        j.strongNext = c.strongNext;
        j.currentMarked = c.currentMarked;
        ASSERT_EQ(engine.plan(j), FiddleLegatoTransition::plain) << "serial " << serial;
    }
}

// The first two rows vary only the interval, 1 and 8 semitones, in an otherwise ordinary Air. The
// others keep the whole tone from 62 to 64 and change one other property each.
INSTANTIATE_TEST_SUITE_P(Joins, FiddleNeverLegatoTest,
                         ::testing::Values(NeverCase{"semitone", "Air", 63, false, false, false},
                                           NeverCase{"minorSixth", "Air", 70, false, false, false},
                                           NeverCase{"polka", "Polka", 64, false, false, false},
                                           NeverCase{"otherPhrase", "Air", 64, true, false, false},
                                           NeverCase{"structuralAttack", "Air", 64, false, true,
                                                     false},
                                           NeverCase{"marked", "Air", 64, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleLegatoEngineTest, StyleOffIsAlwaysPlain) {
    const FiddleLegatoEngine engine(FiddleLegatoStyle::off, 11);
    for (std::int64_t serial = 0; serial < 200; ++serial) {
        EXPECT_EQ(engine.plan(join("Air", 62, 64, serial)), FiddleLegatoTransition::plain);
        // A repeated pitch gives plain here, where the session style gives plainRepeatedNote: off
        // overrides the re-bow too.
        EXPECT_EQ(engine.plan(join("Air", 62, 62, serial)), FiddleLegatoTransition::plain);
    }
}

struct ShapeCase {
    const char* name;
    const char* rhythm;
    FiddleLegatoStyle style;
    double chance;
    int overlapLow;
    int overlapHigh;
    double slideLow;
    double slideHigh;
    int lengthLow;
    int lengthHigh;
};

class FiddleLegatoShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FiddleLegatoShapeTest, SlursAtTheDanceRateWithinItsRanges) {
    const ShapeCase& c = GetParam();
    // A fixed seed makes the counted rate the same on each run, so the tolerance cannot fail by
    // chance.
    const FiddleLegatoEngine engine(c.style, 20261214);
    int slurs = 0;
    for (std::int64_t serial = 0; serial < kSerials; ++serial) {
        // Rising on even serials, falling on odd ones.
        const int to = serial % 2 == 0 ? 66 : 58;
        const FiddleLegatoTransition t = engine.plan(join(c.rhythm, 62, to, serial));
        if (t.articulation != FiddleArticulation::legato) {
            // A join that loses the draw must equal the plain transition in full, with no leftover
            // gain or slide.
            ASSERT_EQ(t, FiddleLegatoTransition::plain);
            continue;
        }
        ++slurs;
        EXPECT_GE(t.overlapShare, c.overlapLow);
        EXPECT_LE(t.overlapShare, c.overlapHigh);
        // Light slurs only overlap: gain stays at 1 and there is no slide, so the checks below do
        // not apply and the zeros in the light rows are not read.
        if (c.style == FiddleLegatoStyle::light) {
            EXPECT_EQ(t.gain, 1.0);
            EXPECT_EQ(t.slideCents, 0.0);
            EXPECT_EQ(t.slideLength, 0);
            continue;
        }
        EXPECT_GE(t.gain, 0.8);
        EXPECT_LT(t.gain, 0.9);
        // Compares two conditions, slideCents below 0 and to above 62: a rise to 66 must slide up
        // from beneath the target, a fall to 58 down from above it.
        EXPECT_EQ(t.slideCents<0.0, to> 62);
        EXPECT_GE(std::abs(t.slideCents), c.slideLow);
        EXPECT_LT(std::abs(t.slideCents), c.slideHigh);
        EXPECT_GE(t.slideLength, c.lengthLow);
        EXPECT_LE(t.slideLength, c.lengthHigh);
    }
    EXPECT_NEAR(static_cast<double>(slurs) / kSerials, c.chance, 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Dances, FiddleLegatoShapeTest,
    ::testing::Values(
        ShapeCase{"reelLight", "Reel", FiddleLegatoStyle::light, 0.10, 10, 25, 0, 0, 0, 0},
        ShapeCase{"reelSession", "Reel", FiddleLegatoStyle::session, 0.15, 10, 25, 2, 4, 10, 25},
        ShapeCase{"jigExpressive", "Slip Jig", FiddleLegatoStyle::expressive, 0.30, 30, 40, 7, 10,
                  20, 60},
        ShapeCase{"hornpipeSession", "Hornpipe", FiddleLegatoStyle::session, 0.20, 20, 30, 5, 8, 20,
                  60},
        ShapeCase{"airSession", "Slow Air", FiddleLegatoStyle::session, 0.50, 50, 80, 5, 8, 20, 60},
        ShapeCase{"waltzExpressive", "Waltz", FiddleLegatoStyle::expressive, 0.60, 50, 80, 7, 10,
                  20, 60},
        ShapeCase{"otherLight", "Barn Dance", FiddleLegatoStyle::light, 0.18, 25, 45, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleLegatoEngineTest, GoldenSessionJigSlur) {
    // Seed 12345, serial 7: draws from an independent implementation of the mixing.
    const FiddleLegatoEngine engine(FiddleLegatoStyle::session, 12345);
    const FiddleLegatoTransition t = engine.plan(join("Jig", 62, 66, 7));
    EXPECT_EQ(t.articulation, FiddleArticulation::legato);
    EXPECT_EQ(t.overlapShare, 33);
    EXPECT_NEAR(t.gain, 0.8257887529209257, 1e-12);
    EXPECT_NEAR(t.slideCents, -6.9472877024672925, 1e-12);
    // The same 37 that legatoBetween(12345, 20, 60, 7, 5) gives in the seeded units test.
    EXPECT_EQ(t.slideLength, 37);
    // Planning the join a second time must give the same result, so plan may not depend on how
    // often it was called.
    EXPECT_EQ(engine.plan(join("Jig", 62, 66, 7)), t);
}

// The rhythm is free text, matched by the words inside it and without regard to case. When two
// dances are named, as in Polka reel, reel wins over polka.
TEST(FiddleLegatoEngineTest, DanceFamiliesAndTextForms) {
    EXPECT_EQ(FiddleLegatoEngine::danceFamily(u"Reel"), DanceFamily::reel);
    EXPECT_EQ(FiddleLegatoEngine::danceFamily(u"Polka reel"), DanceFamily::reel);
    EXPECT_EQ(FiddleLegatoEngine::danceFamily(u"Slip-jig"), DanceFamily::jig);
    EXPECT_EQ(FiddleLegatoEngine::danceFamily(u"Slide"), DanceFamily::other);
    EXPECT_EQ(FiddleLegatoEngine::danceFamily(u"MAZURKA"), DanceFamily::airOrWaltz);
    EXPECT_EQ(FiddleLegatoEngine::danceFamily(u"Polka"), DanceFamily::polka);
    EXPECT_EQ(danceFamilyText(DanceFamily::airOrWaltz), u"_DanceFamily.airOrWaltz");
    EXPECT_EQ(fiddleArticulationText(FiddleArticulation::repeatedNote),
              u"FiddleArticulation.repeatedNote");
}

}  // namespace
}  // namespace reelvane::melody
