/*
 * Checks how chord changes that arrive half a bar early are judged and, where the evidence is
 * thin, moved back to the barline. The smoothing tests build half-bar slots and a fit table, pass
 * smoothHarmonyBoundaries one chord index per slot, and read back choices, reasons and margins,
 * which line up slot by slot. limitReelAnticipations edits such a result in place, so its tests
 * start from a hand-made one. Two further groups pin the numbers used in such decisions: the
 * threshold by profile and dance, and the cost of odd chord lengths.
 */
#include "core/harmony/harmony_engine_detail.h"

#include "core/harmony/route_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

using testing::chord;
using testing::note;
using testing::slot;

struct ThresholdCase {
    std::string name;
    HarmonyProfile profile;
    const char16_t* rhythm;
    double threshold;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ThresholdCase& c, std::ostream* out) { *out << c.name; }

class HarmonyAnticipationThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(HarmonyAnticipationThresholdTest, DependsOnProfileAndDance) {
    const auto& c = GetParam();
    EXPECT_NEAR(anticipationThreshold(c.profile, c.rhythm), c.threshold, 1e-12);
}

// The lambda turns each name into a test name suffix, so names must be unique and hold only
// letters, digits and underscores. Against the 1.5 of a reel at profile normal, jig and slip jig
// ask 0.92 times as much (1.38), polka 1.12 times (1.68) and waltz 1.2 times (1.8).
INSTANTIATE_TEST_SUITE_P(
    Thresholds, HarmonyAnticipationThresholdTest,
    ::testing::Values(ThresholdCase{"normal_jig", HarmonyProfile::normal, u"jig", 1.38},
                      ThresholdCase{"normal_slip_jig", HarmonyProfile::normal, u"slip jig", 1.38},
                      ThresholdCase{"normal_polka", HarmonyProfile::normal, u"polka", 1.68},
                      ThresholdCase{"normal_waltz", HarmonyProfile::normal, u"waltz", 1.8},
                      ThresholdCase{"normal_reel", HarmonyProfile::normal, u"reel", 1.5},
                      ThresholdCase{"legacy_hornpipe", HarmonyProfile::legacy, u"hornpipe", 1.5},
                      ThresholdCase{"conservative_slide", HarmonyProfile::conservative, u"slide",
                                    2.392},
                      ThresholdCase{"rich_march", HarmonyProfile::rich, u"march", 0.896}),
    [](const auto& info) { return info.param.name; });

// Half-bar slots over 4/4 bars from 0: slot k covers quarters 2k to 2k + 2.
std::vector<Slot> halfBars(int count) {
    std::vector<Slot> result;
    for (int k = 0; k < count; ++k) {
        // Integer division puts two slots into each bar: k = 3 gives quarters 6 to 8 in bar 1.
        Slot s = slot(2.0 * k, 2.0 * (k + 1), k / 2);
        // Exactly one of the two flags is set on each slot, so the second half of a bar is where a
        // change counts as mid-bar.
        s.strongInBar = !s.barStart;
        result.push_back(s);
    }
    return result;
}

TEST(HarmonyIrregularDurationTest, RunsEndingHalfABarOffTheBarlineCostMore) {
    const std::vector<Slot> slotList = halfBars(6);
    // From slot 1: one bar, a bar and a half, two bars, half a bar.
    EXPECT_EQ(irregularDurationPenalty(slotList, {0, 1, 1, 2, 2, 2}, 1), 0.0);
    // Slots 1 to 3 run from quarter 2 to 8, which is one and a half bars. The length is what
    // costs, not the place of the end: this run stops on a barline, while the free runs of one and
    // two bars stop in mid-bar, at 6 and 10.
    EXPECT_EQ(irregularDurationPenalty(slotList, {0, 1, 1, 1, 2, 2}, 1), 0.12);
    EXPECT_EQ(irregularDurationPenalty(slotList, {0, 1, 1, 1, 1, 2}, 1), 0.0);
    EXPECT_EQ(irregularDurationPenalty(slotList, {0, 1, 2, 2, 2, 2}, 1), 0.0);
}

// D in the first half of bar 0, G from its second half through bar 1's first half, then A:
// the change at slot 1 anticipates bar 1's chord.
const std::vector<Candidate> reelChords{chord("major", {2, 6, 9}), chord("major", {7, 11, 2}, 3),
                                        chord("major", {9, 1, 4}, 4), chord("power", {7, 2}, 3)};

FitMatrix fitsWithGain(double gain) {
    FitMatrix fits(4, std::vector<double>{1.0, 1.0, 1.0, 1.0});
    // The table is flat except for slot 1 with candidate 1, so G beats D there by exactly the
    // given gain and no other slot prefers a chord.
    fits[1][1] = 1.0 + gain;
    return fits;
}

struct SmoothingCase {
    std::string name;
    double gain;
    // Marks slot 1 as a phrase end, which halves the limit from 1.5 to 0.75: a gain of 0.9 then
    // stays with 0.15 to spare. A long B there keeps the change even at a gain of -0.5.
    bool phraseEnd;
    // Melody of slot 1. Pitches 62 and 66 are D and F sharp, already in the D chord, so they don't
    // support the change. Pitches 71 and 67 are B and G, both new with the G chord, and together
    // they keep it at a gain of only 0.2.
    std::vector<Note> notes;
    // Index into reelChords expected at slot 1: 1 keeps G from mid-bar, 0 holds D until the
    // barline.
    int choice;
    std::optional<QString> reason;
    // Distance between the gain and the limit that applied: 1.5 - 1.0 = 0.5 when reverting, 2.0 -
    // 1.5 = 0.5 when staying, 1.0 - 0.75 = 0.25 at a cadence. It is 0.0 where the notes decide and
    // not the gain.
    double margin;
};

void PrintTo(const SmoothingCase& c, std::ostream* out) { *out << c.name; }

class HarmonySmoothingTest : public ::testing::TestWithParam<SmoothingCase> {};

TEST_P(HarmonySmoothingTest, KeepsOrRevertsMidBarAnticipations) {
    const auto& c = GetParam();
    std::vector<Slot> slotList = halfBars(4);
    slotList[1].phraseEnd = c.phraseEnd;
    slotList[1].notes = c.notes;
    const BoundarySmoothing result =
        smoothHarmonyBoundaries(false, reelChords, {0, 1, 1, 2}, HarmonyProfile::normal, u"reel",
                                fitsWithGain(c.gain), slotList);
    // Slot 3 also changes in mid-bar, from G to A, but no bar follows whose chord it could
    // anticipate, so its choice stays 2.
    EXPECT_EQ(result.choices, (std::vector<int>{0, c.choice, 1, 2}));
    EXPECT_EQ(result.reasons[1], c.reason);
    EXPECT_NEAR(result.margins[1], c.margin, 1e-12);
    // Slot 2 gets no reason even when slot 1 is reverted and the change to G now falls on it.
    EXPECT_EQ(result.reasons[2], std::nullopt);
}

// In a reel with profile normal the threshold is 1.5; the half-bar slot's B (in G, not in D)
// is new to the anticipating chord.
INSTANTIATE_TEST_SUITE_P(
    Smoothing, HarmonySmoothingTest,
    ::testing::Values(
        SmoothingCase{"small_gain_moves_to_the_barline",
                      1.0,
                      false,
                      {},
                      0,
                      QStringLiteral("barline-smoothed"),
                      0.5},
        SmoothingCase{
            "large_gain_stays", 2.0, false, {}, 1, QStringLiteral("strong-midbar-evidence"), 0.5},
        SmoothingCase{"held_tones_are_no_evidence",
                      1.0,
                      false,
                      {note(2.0, 1.0, 62, 0.75), note(3.0, 1.0, 66)},
                      0,
                      QStringLiteral("barline-smoothed"),
                      0.5},
        SmoothingCase{"two_strong_new_tones",
                      0.2,
                      false,
                      {note(2.0, 1.0, 71, 0.75), note(3.0, 1.0, 67)},
                      1,
                      QStringLiteral("strong-midbar-evidence"),
                      0.0},
        SmoothingCase{"long_new_tone_at_a_cadence_whatever_the_gain",
                      -0.5,
                      true,
                      {note(2.0, 1.0, 71)},
                      1,
                      QStringLiteral("anticipated-cadence"),
                      0.0},
        SmoothingCase{"cadence_margin_over_half_the_threshold",
                      1.0,
                      true,
                      {note(2.0, 2.0, 71)},
                      1,
                      QStringLiteral("anticipated-cadence"),
                      0.25},
        SmoothingCase{"cadence_gain_above_the_lowered_threshold",
                      0.9,
                      true,
                      {},
                      1,
                      QStringLiteral("anticipated-cadence"),
                      0.15}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonySmoothingPickupTest, AnticipatingANewPhraseIsAPickup) {
    std::vector<Slot> slotList = halfBars(4);
    // The flag sits on the slot after the change: G enters at slot 1, just before the phrase that
    // starts on the barline.
    slotList[2].phraseStart = true;
    const BoundarySmoothing lowGain =
        smoothHarmonyBoundaries(false, reelChords, {0, 1, 1, 2}, HarmonyProfile::normal, u"reel",
                                fitsWithGain(0.9), slotList);
    EXPECT_EQ(lowGain.choices[1], 1);
    EXPECT_EQ(lowGain.reasons[1], QStringLiteral("anticipated-pickup"));
    const BoundarySmoothing belowHalf =
        smoothHarmonyBoundaries(false, reelChords, {0, 1, 1, 2}, HarmonyProfile::normal, u"reel",
                                fitsWithGain(0.8), slotList);
    // A gain of 0.8 is reverted although it exceeds the 0.75 that is enough at a cadence, so the
    // limit for a pickup lies between 0.8 and 0.9.
    EXPECT_EQ(belowHalf.reasons[1], QStringLiteral("barline-smoothed"));
}

TEST(HarmonySmoothingTest, OnlyAnticipationsOfTheNextBarsChordAreExamined) {
    const std::vector<Slot> slotList = halfBars(4);
    // A gain this far below 1.5 would be reverted if the change were examined, so unchanged
    // choices show that it was passed over.
    const FitMatrix fits = fitsWithGain(0.1);
    // The next bar keeps another candidate on the same root (G power after G major).
    const BoundarySmoothing sameRoot = smoothHarmonyBoundaries(
        false, reelChords, {0, 1, 3, 2}, HarmonyProfile::normal, u"reel", fits, slotList);
    // Slots 1 and 2 must hold the same candidate index for an anticipation; an equal root is not
    // enough.
    EXPECT_EQ(sameRoot.choices, (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(sameRoot.reasons, std::vector<std::optional<QString>>(4));
    // An air, and a region of two slots, come back as they went in.
    const BoundarySmoothing air = smoothHarmonyBoundaries(
        true, reelChords, {0, 1, 1, 2}, HarmonyProfile::normal, u"air", fits, slotList);
    EXPECT_EQ(air.choices, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(air.margins, std::vector<double>(4, 0.0));
    const std::vector<Slot> two(slotList.begin(), slotList.begin() + 2);
    const BoundarySmoothing shortRegion = smoothHarmonyBoundaries(
        false, reelChords, {0, 1}, HarmonyProfile::normal, u"reel", fits, two);
    EXPECT_EQ(shortRegion.choices, (std::vector<int>{0, 1}));
}

struct ReelLimitCase {
    std::string name;
    // Without a value the second half of the bar stays silent, which counts as a mismatch.
    std::optional<int> halfBarPitch;
    int nextBarPitch;
    bool reverted;
};

void PrintTo(const ReelLimitCase& c, std::ostream* out) { *out << c.name; }

class HarmonyReelLimitTest : public ::testing::TestWithParam<ReelLimitCase> {};

TEST_P(HarmonyReelLimitTest, SecondBarAnticipationNeedsTheSameOpeningPitch) {
    const auto& c = GetParam();
    std::vector<Slot> slotList{slot(4.0, 6.0, 1), slot(6.0, 8.0, 1), slot(8.0, 12.0, 2)};
    // The limit looks at this flag; the bar number alone does not trigger it.
    slotList[1].secondOfPair = true;
    if (c.halfBarPitch) slotList[1].notes = {note(6.0, 1.0, *c.halfBarPitch, 0.75)};
    slotList[2].notes = {note(8.0, 1.0, c.nextBarPitch, 1.0)};
    // Stands for the outcome of the smoothing step: G was kept at slot 1 for its melody, with a
    // nonzero margin so that a reset can be seen.
    BoundarySmoothing result{{0, 1, 1},
                             {std::nullopt, QStringLiteral("strong-midbar-evidence"), std::nullopt},
                             {0.0, 0.7, 0.0}};
    limitReelAnticipations(slotList, reelChords, result);
    if (c.reverted) {
        // Reverting copies the chord of the slot before, so D lasts to the barline. Pitches are
        // compared as full note numbers: 67 against 79 is the same G an octave apart and still
        // reverts.
        EXPECT_EQ(result.choices, (std::vector<int>{0, 0, 1}));
        EXPECT_EQ(result.reasons[1], QStringLiteral("reel-second-bar-note-mismatch"));
        EXPECT_EQ(result.margins[1], 0.0);
    } else {
        EXPECT_EQ(result.choices, (std::vector<int>{0, 1, 1}));
        EXPECT_EQ(result.reasons[1], QStringLiteral("strong-midbar-evidence"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReelLimit, HarmonyReelLimitTest,
    ::testing::Values(ReelLimitCase{"same_pitch", 67, 67, false},
                      ReelLimitCase{"same_pitch_class_an_octave_up", 67, 79, true},
                      ReelLimitCase{"other_pitch", 71, 67, true},
                      ReelLimitCase{"silent_half_bar", std::nullopt, 67, true}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyReelLimitFirstBarTest, TheFirstBarOfAPairIsLeftAlone) {
    // The chords and half-bar layout match the case above, but secondOfPair is not set here, so
    // the early G stays without any look at the opening pitches.
    const std::vector<Slot> slotList{slot(0.0, 2.0, 0), slot(2.0, 4.0, 0), slot(4.0, 8.0, 1)};
    BoundarySmoothing result{
        {0, 1, 1}, std::vector<std::optional<QString>>(3), std::vector<double>(3)};
    limitReelAnticipations(slotList, reelChords, result);
    EXPECT_EQ(result.choices, (std::vector<int>{0, 1, 1}));
}

}  // namespace
}  // namespace reelvane::harmony::detail
