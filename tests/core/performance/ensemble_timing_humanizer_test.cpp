/*
 * Checks the note-level humanizer, which turns feel, phrase, program, role, seed, strength and
 * position into a velocity step and a player offset in milliseconds. Both rest on a noise function
 * of seed, key and tag, so equal arguments give equal results. The offset is one steady lean per
 * player, while the velocity step moves through the phrase and is then clamped by the note's
 * strength.
 */
#include "core/performance/ensemble_timing_humanizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reelvane::performance {
namespace {

TEST(EnsembleHumanFeelNames, StoredNamesReadBackInIndexOrder) {
    const EnsembleHumanFeel feels[] = {EnsembleHumanFeel::tight, EnsembleHumanFeel::session,
                                       EnsembleHumanFeel::loose};
    const char* names[] = {"tight", "session", "loose"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(feels[i]), i);
        EXPECT_EQ(ensembleHumanFeelName(feels[i]).toStdString(), names[i]);
        EXPECT_EQ(ensembleHumanFeelFromName(QString::fromLatin1(names[i])), feels[i]);
    }
}

TEST(EnsembleHumanFeelNames, OtherTextsNameNoMember) {
    EXPECT_EQ(ensembleHumanFeelFromName(u"Session"), std::nullopt);
    EXPECT_EQ(ensembleHumanFeelFromName(u"EnsembleHumanFeel.tight"), std::nullopt);
    EXPECT_EQ(ensembleHumanFeelFromName(u""), std::nullopt);
}

using H = EnsembleTimingHumanizer;

constexpr EnsembleHumanFeel kFeels[] = {EnsembleHumanFeel::tight, EnsembleHumanFeel::session,
                                        EnsembleHumanFeel::loose};

// Fills in the arguments that stay fixed: 400 ms for the lean to scale with, and both strong-note
// flags off. The default strength of 0.5 lies between the weak and the strong notes tested below,
// so the velocity step is not clamped.
HumanFeelExpression plainNote(EnsembleHumanFeel feel, int program, std::int64_t seed,
                              int phrase = 0, double strength = 0.5, double position = 0.5,
                              QStringView role = u"lead") {
    return H::expression(feel, phrase, program, role, seed, strength, position, 400.0, false,
                         false);
}

TEST(HumanFeelProfiles, TheBodhranPlaysOneStepTighter) {
    EXPECT_EQ(H::profileFor(EnsembleHumanFeel::loose, 110), HumanFeelProfile::loose);
    EXPECT_EQ(H::profileFor(EnsembleHumanFeel::session, 110), HumanFeelProfile::session);
    EXPECT_EQ(H::profileFor(EnsembleHumanFeel::tight, 110), HumanFeelProfile::tight);
    EXPECT_EQ(H::profileFor(EnsembleHumanFeel::loose, -1), HumanFeelProfile::session);
    EXPECT_EQ(H::profileFor(EnsembleHumanFeel::session, -1), HumanFeelProfile::tight);
    EXPECT_EQ(H::profileFor(EnsembleHumanFeel::tight, -1), HumanFeelProfile::belowTight);
    EXPECT_EQ(HumanFeelProfile::belowTight, (HumanFeelProfile{0.02, 0.002, 0.05}));
    // This literal is not the double that 1.0 / 3.0 gives, and the comparison is exact, so
    // simplifying the constant would fail here.
    EXPECT_EQ(HumanFeelProfile::loose.offsetSlewRatio, 0.3333333333333334);
}

// Program 0 gives 0.55 even as a drone and 109 gives 0.45 even as a lead, so the program decides
// first. Program 110 follows its role: 0.45 as a drone, 1.0 as a lead.
TEST(HumanFeelTimingScale, FollowsTheProgramThenTheRole) {
    EXPECT_EQ(H::timingScale(-1, u"percussion"), 0.55);
    EXPECT_EQ(H::timingScale(0, u"harmony"), 0.55);
    for (const int guitar : {24, 25, 26}) EXPECT_EQ(H::timingScale(guitar, u"harmony"), 0.78);
    EXPECT_EQ(H::timingScale(109, u"lead"), 0.45);
    EXPECT_EQ(H::timingScale(110, u"drone"), 0.45);
    EXPECT_EQ(H::timingScale(0, u"drone"), 0.55);
    EXPECT_EQ(H::timingScale(110, u"lead"), 1.0);
}

TEST(HumanFeelNoise, TriangularStaysInRangeAndRepeats) {
    double lowest = 1.0;
    double highest = -1.0;
    // The last seed is the smallest 64-bit value, written as a subtraction because its magnitude
    // does not fit a signed literal.
    for (std::int64_t seed : {0LL, 1LL, -1LL, 0x7FFFFFFFFFFFFFFFLL, -0x7FFFFFFFFFFFFFFFLL - 1}) {
        for (std::int64_t key : {-1, 0, 24, 110}) {
            for (std::int64_t tag = -3; tag < 300; ++tag) {
                const double value = H::triangular(seed, key, tag);
                ASSERT_GE(value, -1.0);
                ASSERT_LE(value, 1.0);
                ASSERT_EQ(value, H::triangular(seed, key, tag));
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
        }
    }
    // Both signs occur: it is a difference, not a single unit value.
    EXPECT_LT(lowest, -0.5);
    EXPECT_GT(highest, 0.5);
}

TEST(HumanFeelExpressions, TightGivesNoVelocityStep) {
    for (std::int64_t seed = 0; seed < 200; ++seed) {
        for (const double strength : {0.1, 0.5, 0.9}) {
            EXPECT_EQ(plainNote(EnsembleHumanFeel::tight, 110, seed, int(seed % 7), strength)
                          .velocityDelta,
                      0);
        }
    }
}

TEST(HumanFeelExpressions, TheBodhranGetsTheNeutralExpression) {
    for (const EnsembleHumanFeel feel : kFeels) {
        for (std::int64_t seed = 0; seed < 50; ++seed) {
            // Full strength and both flags are passed to show that none of them matters for
            // program -1.
            EXPECT_EQ(H::expression(feel, 3, -1, u"percussion", seed, 1.0, 0.4, 500.0, true, true),
                      HumanFeelExpression::neutral());
        }
    }
    EXPECT_EQ(HumanFeelExpression::neutral(), (HumanFeelExpression{0, 0.0}));
}

TEST(HumanFeelExpressions, EveryNoteOfAPartLeansTheSameWay) {
    const double lean = plainNote(EnsembleHumanFeel::loose, 110, 7).playerOffsetMilliseconds;
    EXPECT_NE(lean, 0.0);
    // For loose the lean is noise x 0.02 x 400 ms, so at most 8 ms either way. It reads the seed,
    // the program and the fixed tag 257 but no phrase or position, which keeps it constant through
    // the part.
    EXPECT_NEAR(lean, H::triangular(7, 110, 257) * 0.02 * 400.0, 1e-12);
    for (int phrase = 0; phrase < 6; ++phrase) {
        for (const double position : {0.0, 0.3, 1.0}) {
            EXPECT_EQ(H::expression(EnsembleHumanFeel::loose, phrase, 110, u"lead", 7, 0.9,
                                    position, 400.0, phrase % 2 == 0, false)
                          .playerOffsetMilliseconds,
                      lean);
        }
    }
}

TEST(HumanFeelExpressions, ADroneLeansLessThanALead) {
    const double lead = plainNote(EnsembleHumanFeel::session, 110, 11).playerOffsetMilliseconds;
    const double drone = plainNote(EnsembleHumanFeel::session, 110, 11, 0, 0.5, 0.5, u"drone")
                             .playerOffsetMilliseconds;
    EXPECT_NE(lead, 0.0);
    // Session uses half the loose ratio, 0.01, so a lead leans up to 4 ms and this drone up to
    // 0.45 x 4 = 1.8 ms.
    EXPECT_NEAR(drone, 0.45 * lead, 1e-12);
    const double guitar = plainNote(EnsembleHumanFeel::session, 24, 11).playerOffsetMilliseconds;
    EXPECT_NEAR(guitar, H::triangular(11, 24, 257) * 0.01 * 400.0 * 0.78, 1e-12);
}

TEST(HumanFeelExpressions, PhrasePositionsOutsideTheGroupActAsItsEnds) {
    for (std::int64_t seed = 0; seed < 100; ++seed) {
        for (int phrase = 0; phrase < 4; ++phrase) {
            EXPECT_EQ(plainNote(EnsembleHumanFeel::loose, 73, seed, phrase, 0.5, -0.5),
                      plainNote(EnsembleHumanFeel::loose, 73, seed, phrase, 0.5, 0.0));
            EXPECT_EQ(plainNote(EnsembleHumanFeel::loose, 73, seed, phrase, 0.5, 1.7),
                      plainNote(EnsembleHumanFeel::loose, 73, seed, phrase, 0.5, 1.0));
        }
    }
}

TEST(HumanFeelExpressions, VelocityFollowsThePhraseNoise) {
    // Mid strength: the step is the rounded blend of the phrase's two noise values.
    for (std::int64_t seed = 0; seed < 100; ++seed) {
        // Phrase 2 blends the values tagged 2 and 3, so it ends on the value that phrase 3 begins
        // with and the velocity does not jump between them. The XOR on the seed keeps these draws
        // apart from the lean, which uses the plain seed.
        const double va = H::triangular(seed ^ 0x555, 21, 2);
        const double vb = H::triangular(seed ^ 0x555, 21, 3);
        // Smoothstep of 0.25 is 0.0625 x 2.5 = 0.15625. With noise values 1 and -1 the blend is
        // 0.6875, which loose doubles to 1.375 and rounds to a step of 1.
        const double g = 0.25 * 0.25 * (3.0 - 2.0 * 0.25);
        EXPECT_EQ(plainNote(EnsembleHumanFeel::loose, 21, seed, 2, 0.5, 0.25).velocityDelta,
                  static_cast<int>(std::round((va + (vb - va) * g) * 2)));
    }
}

TEST(HumanFeelExpressions, StrongNotesNeverGetQuieterAndWeakOnesBarelyLouder) {
    bool sawNegative = false;
    bool sawPositive = false;
    for (std::int64_t seed = 0; seed < 400; ++seed) {
        for (const double position : {0.0, 0.5, 1.0}) {
            const int free =
                plainNote(EnsembleHumanFeel::loose, 110, seed, 1, 0.5, position).velocityDelta;
            sawNegative = sawNegative || free < 0;
            sawPositive = sawPositive || free > 0;
            const int strong =
                plainNote(EnsembleHumanFeel::loose, 110, seed, 1, 0.72, position).velocityDelta;
            // A strong note, here at 0.72, loses its negative steps: -2 becomes 0, while 2 stays
            // 2.
            EXPECT_EQ(strong, std::clamp(free, 0, 2));
            // Either flag alone makes a note strong, even at a strength of 0.1, which is below the
            // weak note's 0.29.
            EXPECT_EQ(H::expression(EnsembleHumanFeel::loose, 1, 110, u"lead", seed, 0.1, position,
                                    400.0, true, false)
                          .velocityDelta,
                      strong);
            EXPECT_EQ(H::expression(EnsembleHumanFeel::loose, 1, 110, u"lead", seed, 0.1, position,
                                    400.0, false, true)
                          .velocityDelta,
                      strong);
            const int weak =
                plainNote(EnsembleHumanFeel::loose, 110, seed, 1, 0.29, position).velocityDelta;
            // A weak note keeps its negative steps, but +2 is cut to +1.
            EXPECT_EQ(weak, std::clamp(free, -2, 1));
        }
    }
    EXPECT_TRUE(sawNegative);
    EXPECT_TRUE(sawPositive);
}

}  // namespace
}  // namespace reelvane::performance
