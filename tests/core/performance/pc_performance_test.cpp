/*
 * Pins the numeric rules of PcPerformance by calling its static functions directly, without a
 * render or a note list. Effect sends and role velocities are tables of cases with fixed results.
 * The piano's velocities vary from note to note, so those tests draw the same value through
 * noteUnit, from the same seed, serial and salt, and rebuild the expected velocity from it. Piano
 * timing is checked by its range over many serials instead.
 */
#include "core/performance/pc_performance.h"

#include "core/arrangement/seeded_variation.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <set>

#include <string>

namespace reelvane::performance {
namespace {

struct SendCase {
    // The name becomes part of the test's name in gtest, so it must be unique within its suite and
    // made of letters, digits and underscores only.
    std::string name;
    int program;
    const char16_t* style;
    int expected;
};

class EffectSendTest : public testing::TestWithParam<SendCase> {};

TEST_P(EffectSendTest, GivesTheSendLevel) {
    EXPECT_EQ(PcPerformance::effects(GetParam().program, GetParam().style), GetParam().expected);
}

// Program 40 shows the plain session level of 9. The piano lies three below it with 6 and the
// pipes two below with 7. Results stop at 0, and a style that is not known gives 0 as well and
// raises no error.
INSTANTIATE_TEST_SUITE_P(Programs, EffectSendTest,
                         testing::Values(SendCase{"piano_session", 0, u"session", 6},
                                         SendCase{"piano_natural", 0, u"natural", 2},
                                         SendCase{"piano_plain", 0, u"plain", 0},
                                         SendCase{"guitar_natural_not_below_zero", 24, u"natural",
                                                  1},
                                         SendCase{"guitar_plain_clamped", 24, u"plain", 0},
                                         SendCase{"pipes_session", 109, u"session", 7},
                                         SendCase{"fiddle_session", 110, u"session", 0},
                                         SendCase{"fiddle_natural", 110, u"natural", 0},
                                         SendCase{"fiddle_plain", 110, u"plain", 0},
                                         SendCase{"bodhran_session", -1, u"session", 0},
                                         SendCase{"unlisted_session", 40, u"session", 9},
                                         SendCase{"unknown_style_has_no_base", 40, u"loud", 0}),
                         [](const auto& info) { return info.param.name; });

using set_builder::InstrumentDynamics;
using set_builder::PianoDynamics;

TEST(PerformanceIntensity, ByStyle) {
    EXPECT_DOUBLE_EQ(PcPerformance::intensity(u"natural"), 0.505);
    EXPECT_DOUBLE_EQ(PcPerformance::intensity(u"session"), 0.44);
    EXPECT_EQ(PcPerformance::intensity(u"plain"), 0.0);
    // Style names are matched with their case. A name that does not match counts as intensity 0,
    // just like plain.
    EXPECT_EQ(PcPerformance::intensity(u"Session"), 0.0);
}

struct VelocityCase {
    std::string name;
    const char16_t* role;
    const char16_t* style;
    int noteIndex;
    // Empty means that the boost follows from the beat strength. Any number, 0 included, replaces
    // that boost.
    std::optional<int> accentStep;
    double beatStrength;
    int expected;
};

class NoteVelocityTest : public testing::TestWithParam<VelocityCase> {};

TEST_P(NoteVelocityTest, FollowsTheRules) {
    const VelocityCase& c = GetParam();
    EXPECT_EQ(PcPerformance::velocity(c.role, c.style, c.noteIndex, c.accentStep, c.beatStrength),
              c.expected);
}

// The expected jitters fit ((17 x index + 3) mod 7) - 3 with a remainder that is never negative.
// Index 0 gives 0 and index 1 gives 20 mod 7 - 3 = 3, so the second lead note is 80.4 + 7 + 3 =
// 90.4, rounded to 90. For index -1, -14 mod 7 is 0, which gives -3.
INSTANTIATE_TEST_SUITE_P(
    Rules, NoteVelocityTest,
    testing::Values(
        // 65 + 35 x 0.44 = 80.4, boost 7, jitter 0.
        VelocityCase{"lead_session", u"lead", u"session", 0, std::nullopt, 1.0, 87},
        VelocityCase{"lead_session_next_note", u"lead", u"session", 1, std::nullopt, 1.0, 90},
        // 81.09 + 2 - 1 = 82.09.
        VelocityCase{"lead_natural", u"lead", u"natural", 2, std::nullopt, 0.5, 82},
        // Percussion has no jitter: 39 + 34 x 0.44 = 53.96, boost 0.
        VelocityCase{"percussion_no_jitter", u"percussion", u"session", 1, std::nullopt, 0.125, 54},
        VelocityCase{"percussion_other_index", u"percussion", u"session", 5, std::nullopt, 0.1, 54},
        // A given step replaces the boost, also when it is 0: 80.4 + 0 + 0.
        VelocityCase{"accent_step_zero", u"lead", u"session", 0, 0, 1.0, 80},
        VelocityCase{"accent_step_given", u"lead", u"session", 0, 12, 0.0, 92},
        // Plain: base + boost + jitter only (jitter of index 3 is (54 mod 7) - 3 = 2).
        VelocityCase{"plain_style", u"harmony", u"plain", 3, std::nullopt, 0.5, 48},
        // Negative indices cycle too: n = -14, jitter (0) - 3.
        VelocityCase{"negative_index", u"melody_accompaniment", u"natural", -1, std::nullopt, 0.0,
                     58},
        VelocityCase{"clamped_high", u"lead", u"session", 0, 200, 0.0, 127},
        VelocityCase{"clamped_low", u"lead", u"session", 0, -200, 0.0, 1}),
    [](const auto& info) { return info.param.name; });

// A role has no fallback, unlike a style: an unknown one has to raise ArgumentError and must not
// yield some default velocity.
TEST(NoteVelocity, RefusesAnUnknownRole) {
    EXPECT_THROW(PcPerformance::velocity(u"drone", u"session", 0, std::nullopt, 0.5),
                 ArgumentError);
}

TEST(NoteUnit, MixesTwice) {
    // One round by hand, then the second must differ from stopping after one.
    std::set<double> values;
    for (std::int64_t serial = 0; serial < 2000; ++serial) {
        const double u = PcPerformance::noteUnit(7, serial, 31);
        ASSERT_GE(u, 0.0);
        ASSERT_LE(u, 1.0);
        // The same seed, serial and salt must give the same value on each call. The piano tests
        // below rely on this when they rebuild their expected velocities.
        ASSERT_EQ(u, PcPerformance::noteUnit(7, serial, 31));
        values.insert(u);
    }
    // The result has 16 bits, so there are 65536 possible values and some serials will meet by
    // chance. For 2000 draws about 30 such meetings are to be expected, which is why the test does
    // not ask for 2000 different values.
    EXPECT_GT(values.size(), 1900u);
    std::uint64_t h = (7 ^ (5ULL * 73244475) ^ 31) & 0x7FFFFFFF;
    // h stays below 2^31 and the factor below 2^27, so the product fits into 64 bits and loses
    // nothing before the mask.
    for (int round = 0; round < 2; ++round) h = ((h ^ (h >> 16)) * 73244475) & 0x7FFFFFFF;
    // Dividing by 65535 and not by 65536 makes 1.0 itself a possible result, so callers must allow
    // for both ends of the range.
    EXPECT_EQ(PcPerformance::noteUnit(7, 5, 31), double((h ^ (h >> 16)) & 0xFFFF) / 65535.0);
    // Negative serials and seeds keep to 31 bits.
    EXPECT_LE(PcPerformance::noteUnit(-1, -123456789012LL, 17), 1.0);
}

TEST(PianoVelocity, TakesTheRowOfTheStrength) {
    const auto at = [](double strength, bool structural, bool bass, PianoDynamics dynamics,
                       std::int64_t serial) {
        return PcPerformance::pianoVelocity(0, dynamics, bass, serial, structural, 9, strength,
                                            1.0);
    };
    for (std::int64_t serial = 0; serial < 300; ++serial) {
        // The two hands use different salts, 31 for the right hand and 17 for the bass. The same
        // serial therefore gives each hand a draw of its own.
        const double u = PcPerformance::noteUnit(9, serial, 31);
        const double ub = PcPerformance::noteUnit(9, serial, 17);
        // Soft right hand: weak (38, 46), middle (44, 56), strong (55, 64).
        EXPECT_EQ(at(0.2, false, false, PianoDynamics::soft, serial),
                  arrangement::pyRound(38 + u * 8));
        EXPECT_EQ(at(0.38, false, false, PianoDynamics::soft, serial),
                  arrangement::pyRound(44 + u * 12));
        EXPECT_EQ(at(0.72, false, false, PianoDynamics::soft, serial),
                  arrangement::pyRound(55 + u * 9));
        // A structural attack takes the loudest row whatever its strength.
        EXPECT_EQ(at(0.0, true, false, PianoDynamics::soft, serial),
                  at(0.9, false, false, PianoDynamics::soft, serial));
        // Strong bass: (35, 44), (42, 55), (52, 64).
        EXPECT_EQ(at(0.5, false, true, PianoDynamics::strong, serial),
                  arrangement::pyRound(42 + ub * 13));
    }
}

TEST(PianoVelocity, AddsTheAccentThenTheGain) {
    const double u = PcPerformance::noteUnit(3, 77, 31);
    // The accent counts at 0.575 of its size, so 4 adds 2.3, and the gain applies to the whole
    // sum. With u = 0 this is (47 + 2.3) x 0.9 = 44.37, so 44. Rounding happens once, at the end.
    EXPECT_EQ(PcPerformance::pianoVelocity(4, PianoDynamics::normal, false, 77, false, 3, 0.5, 0.9),
              arrangement::pyRound((47 + u * 13 + 4 * 0.575) * 0.9));
    EXPECT_EQ(PcPerformance::pianoVelocity(0, PianoDynamics::strong, false, 77, false, 3, 0.5, 9.0),
              127);
    // An accent of -200 takes away 115, which is more than the row holds, so the result stops at 1
    // and does not turn negative.
    EXPECT_EQ(
        PcPerformance::pianoVelocity(-200, PianoDynamics::strong, false, 77, false, 3, 0.5, 1.0),
        1);
}

TEST(PianoTiming, StaysWithinItsRange) {
    struct Range {
        PianoDynamics dynamics;
        bool bass;
        double strength;
        int low;
        int high;
    };
    const Range ranges[] = {{PianoDynamics::soft, false, 0.5, 5, 12},
                            {PianoDynamics::normal, false, 0.9, 5, 10},
                            {PianoDynamics::strong, false, 0.1, 4, 9},
                            {PianoDynamics::soft, true, 0.72, 0, 4},
                            {PianoDynamics::strong, true, 0.5, 2, 8}};
    for (const Range& range : ranges) {
        std::set<int> magnitudes;
        bool early = false;
        bool late = false;
        // The widest range has nine or fewer values, so 10000 serials are ample to meet each
        // magnitude with both signs.
        for (std::int64_t serial = 0; serial < 10000; ++serial) {
            const int offset = PcPerformance::pianoTimingOffsetMilliseconds(
                range.dynamics, range.bass, serial, false, 21, range.strength);
            ASSERT_GE(std::abs(offset), range.low);
            ASSERT_LE(std::abs(offset), range.high);
            magnitudes.insert(std::abs(offset));
            early = early || offset < 0;
            late = late || offset > 0;
        }
        // All magnitudes have been found to lie within the range, so this count means that each
        // whole number in it occurs. For 5 to 12 that is 8 values.
        EXPECT_EQ(magnitudes.size(), static_cast<std::size_t>(range.high - range.low + 1));
        EXPECT_TRUE(early);
        EXPECT_TRUE(late);
    }
    // A structural attack is never moved: the offset is 0, even for the soft right hand, whose
    // range above begins at 5.
    EXPECT_EQ(
        PcPerformance::pianoTimingOffsetMilliseconds(PianoDynamics::soft, false, 5, true, 21, 0.1),
        0);
}

// Soft multiplies by 0.8 and rounds, so 127 gives 101.6 and then 102, and 1 gives 0.8 and stays at
// 1. Normal leaves the value alone apart from the limits, which turn 300 into 127 and 0 into 1.
TEST(InstrumentDynamicsVelocity, SoftTakesFourFifths) {
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(1, InstrumentDynamics::soft), 1);
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(127, InstrumentDynamics::soft), 102);
    // 62.4 and 61.6.
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(78, InstrumentDynamics::soft), 62);
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(77, InstrumentDynamics::soft), 62);
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(90, InstrumentDynamics::normal), 90);
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(300, InstrumentDynamics::normal), 127);
    EXPECT_EQ(PcPerformance::instrumentDynamicsVelocity(0, InstrumentDynamics::normal), 1);
}

}  // namespace
}  // namespace reelvane::performance
