/*
 * Tests the search for a chord per slot and two steps around it: the colour budget across a loop,
 * and the hold that delays an anticipated chord until the next downbeat. Most cases set up a fit
 * matrix that leaves one route open, so that a single rule decides the outcome. A fit of -20 rules
 * a chord out for a slot, and a rule that closes the last route shows up as a StateError whose
 * text names the stage that failed. Choices are indexes into the candidate list, so the order of
 * candidates in a test gives its expected numbers their meaning.
 */
#include "core/harmony/phrase_harmony_planner.h"

#include "core/foundation/errors.h"
#include "core/harmony/route_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

using testing::chord;
using testing::fullBars;
using testing::note;
using testing::singleGroups;
using testing::slot;

// Everything the planner takes, with the common defaults: normal profile, a sure mode, no
// pickup, not a reel, one group per slot.
struct Plan {
    // The results refer to these by position, so 0 means the first candidate listed.
    std::vector<Candidate> candidates;
    std::vector<Slot> slotList;
    // One row per slot and one value per candidate, in the order of the two lists above.
    FitMatrix fits;
    // Slots in one group have to share a chord. Left empty, it stands for a group per slot, made
    // in run() once the number of slots is known.
    std::vector<std::vector<int>> groups;
    HarmonyProfile profile = HarmonyProfile::normal;
    bool pairRestart = false;
    bool pickup = false;
    bool reel = false;
    double modeConfidence = 0.8;

    // Changes nothing in the plan, so a test can run it, alter one field and run it again to see
    // the effect of that field alone.
    BoundarySmoothing run() const {
        const auto groupList =
            groups.empty() ? singleGroups(static_cast<int>(slotList.size())) : groups;
        return PhraseHarmonyPlanner::optimize(candidates, pairRestart, pickup, profile, reel,
                                              groupList, modeConfidence, fits, slotList);
    }
};

// Returns the message so that tests can tell the failures apart. Exceptions of other types pass
// through and fail the test.
std::string stateErrorOf(const Plan& plan) {
    try {
        plan.run();
    } catch (const StateError& error) {
        return error.what();
    }
    // Matches none of the expected messages, so a plan that runs when it should fail gives a
    // readable mismatch.
    return "no error";
}

// One-bar slots in 4/4 from bar 0, the first opening a phrase.
std::vector<Slot> barSlots(int count) {
    std::vector<Slot> result;
    for (int i = 0; i < count; ++i) result.push_back(slot(4.0 * i, 4.0 * (i + 1), i));
    // front() needs at least one slot, so count must not be 0.
    result.front().phraseStart = true;
    return result;
}

// Places the pitches half a quarter apart from the slot's start. The last argument of 1.0 puts
// them on strong positions, which is where a chord has to be carried by the melody.
void addStrongNotes(Slot& s, std::initializer_list<int> pitches) {
    double at = s.start;
    for (const int pitch : pitches) {
        s.notes.push_back(note(at, 0.5, pitch, 1.0));
        at += 0.5;
    }
}

// A slot without candidates and candidates without a slot both end in the same error, not in an
// empty result.
TEST(PhraseHarmonyPlannerTest, EmptyInputHasNoRoute) {
    Plan plan;
    plan.slotList = barSlots(1);
    plan.fits = {{}};
    EXPECT_EQ(stateErrorOf(plan), "No route");
    plan.candidates = {chord("major", {0, 4, 7})};
    plan.slotList.clear();
    plan.fits.clear();
    EXPECT_EQ(stateErrorOf(plan), "No route");
}

// A single candidate on a single slot: admitted or "No supported candidate".
struct AdmissionCase {
    std::string name;
    Candidate candidate;
    std::vector<int> structure;  // pitches sounded on strong positions
    double modeConfidence;
    double fit;
    bool admitted;
};

void PrintTo(const AdmissionCase& c, std::ostream* out) { *out << c.name; }

class PhraseHarmonyAdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

// The candidate under test is the only one its first bar could take; seven bars of F after it
// keep a one-bar colour span within every budget.
TEST_P(PhraseHarmonyAdmissionTest, AdmitsChordsTheMelodyCarries) {
    const auto& c = GetParam();
    Plan plan;
    // The candidate under test is index 0 and F major is index 1.
    plan.candidates = {c.candidate, chord("major", {5, 9, 0}, 3)};
    plan.slotList = barSlots(8);
    for (std::size_t k = 0; k < c.structure.size(); ++k) {
        plan.slotList[0].notes.push_back(
            note(0.5 * static_cast<double>(k), 0.5, c.structure[k], 1.0));
    }
    // At -20 the tested chord is out for the later bars and F is out for the first. The first bar
    // can therefore take index 0 or nothing, which turns admission into either a route or an
    // error.
    plan.fits.assign(8, {-20.0, 0.0});
    plan.fits[0] = {c.fit, -20.0};
    plan.modeConfidence = c.modeConfidence;
    if (c.admitted) {
        EXPECT_EQ(plan.run().choices[0], 0);
    } else {
        EXPECT_EQ(stateErrorOf(plan), "No supported candidate");
    }
}

const Candidate cSus4 = chord("sus4", {0, 5, 7});
// Pitch class 5, the F, is the seventh here. The cases sound it as 65 and combine it with the root
// 55 or the third 59.
const Candidate g7 = chord("dominant7", {7, 11, 2, 5}, 4);
const Candidate cMajor = chord("major", {0, 4, 7});

// The limits are tested from both sides. A sus4 passes at a mode confidence of 0.55 and fails at
// 0.54, and a basic chord passes with a fit of -11.99 and fails at exactly -12, so the floor
// itself is excluded. Colour chords also need the right tones: a seventh chord needs its seventh
// together with the root or the third.
INSTANTIATE_TEST_SUITE_P(
    Admission, PhraseHarmonyAdmissionTest,
    ::testing::Values(
        AdmissionCase{"sus4_with_root_and_fifth", cSus4, {60, 67}, 0.8, 1.0, true},
        AdmissionCase{"sus4_with_fourth_and_fifth", cSus4, {65, 67}, 0.55, 1.0, true},
        AdmissionCase{"sus4_in_an_unsure_mode", cSus4, {60, 65, 67}, 0.54, 1.0, false},
        AdmissionCase{"sus4_without_its_fifth", cSus4, {60, 65}, 0.8, 1.0, false},
        AdmissionCase{"seventh_with_root", g7, {55, 65}, 0.8, 1.0, true},
        AdmissionCase{"seventh_with_third", g7, {59, 65}, 0.8, 1.0, true},
        AdmissionCase{"seventh_without_its_seventh", g7, {55, 59, 62}, 0.8, 1.0, false},
        AdmissionCase{"seventh_alone", g7, {65}, 0.8, 1.0, false},
        AdmissionCase{"basic_chord_without_melody", cMajor, {}, 0.3, 0.0, true},
        AdmissionCase{"basic_chord_just_above_the_floor", cMajor, {61}, 0.8, -11.99, true},
        AdmissionCase{"basic_chord_at_the_floor", cMajor, {61}, 0.8, -12.0, false}),
    [](const auto& info) { return info.param.name; });

// Four one-bar slots whose melody carries C, F and G; the sus4 fits best everywhere.
Plan susFriendly(HarmonyProfile profile) {
    Plan plan;
    plan.profile = profile;
    plan.candidates = {chord("major", {0, 4, 7}), chord("sus4", {0, 5, 7}),
                       chord("major", {7, 11, 2}, 4)};
    plan.slotList = barSlots(4);
    for (Slot& s : plan.slotList) addStrongNotes(s, {60, 65, 67});
    // The sus4 leads C major by 2.0 in each bar, so without a limit on colour it would be chosen
    // throughout.
    plan.fits.assign(4, {1.0, 3.0, 0.5});
    return plan;
}

TEST(PhraseHarmonyPlannerTest, ColourChordsAreRationedByProfile) {
    const auto colourSlots = [](const BoundarySmoothing& result) {
        // Index 1 is the sus4, the one colour chord in the list.
        return std::count(result.choices.begin(), result.choices.end(), 1);
    };
    // Budget 2: one one-bar colour span in a 4-bar region meets two copies of itself in an
    // 8-bar window across the loop, which two allow and three would not.
    EXPECT_EQ(colourSlots(susFriendly(HarmonyProfile::rich).run()), 1);
    // Budget 1 refuses even that one span; budget 0 any colour chord at all.
    EXPECT_EQ(colourSlots(susFriendly(HarmonyProfile::normal).run()), 0);
    // Same fits and melody as above, so the profile alone removes the colour chord.
    EXPECT_EQ(colourSlots(susFriendly(HarmonyProfile::conservative).run()), 0);
}

TEST(PhraseHarmonyPlannerTest, PickupHoldsItsChordIntoTheFirstFullBar) {
    Plan plan;
    plan.candidates = {chord("major", {0, 4, 7}), chord("major", {7, 11, 2}, 4)};
    // A one-quarter pickup bar, then full bars from quarter 1.
    plan.slotList = {slot(0.0, 1.0, 0), slot(1.0, 5.0, 1), slot(5.0, 9.0, 2)};
    // The pickup's single quarter lies at offset 3.0, the last quarter of a 4.0-quarter bar.
    plan.slotList[0].barOffset = 3.0;
    for (Slot& s : plan.slotList) s.barStart = true;
    // The pickup favours C by 6 and both full bars favour G by 5, so a free route changes at the
    // first barline.
    plan.fits = {{6.0, 0.0}, {0.0, 5.0}, {0.0, 5.0}};
    const BoundarySmoothing free = plan.run();
    EXPECT_NE(free.choices[1], free.choices[0]);
    plan.pickup = true;
    const BoundarySmoothing held = plan.run();
    // Compares the two slots with each other and not with a fixed chord, since the rule ties them
    // together without saying which chord wins.
    EXPECT_EQ(held.choices[1], held.choices[0]);
}

// A bar cut into its first half, a strong third quarter and a fourth quarter that is a thin
// cadential tail (no change allowed there with the pair restart): the change from C to G must
// happen on the third quarter, where it needs a fit gain of half the mid-bar margin.
struct MidBarCase {
    // gain is the lead of G over C on the third quarter, the place where the change would have to
    // happen.
    std::string name;
    bool strong;
    double gain;
    bool changes;
};

void PrintTo(const MidBarCase& c, std::ostream* out) { *out << c.name; }

class PhraseHarmonyMidBarTest : public ::testing::TestWithParam<MidBarCase> {};

TEST_P(PhraseHarmonyMidBarTest, ChangesInsideABarOnlyOnWellSupportedStrongBeats) {
    const auto& c = GetParam();
    Plan plan;
    // Closes the way round the rule: without the restart the change could wait for the fourth
    // quarter and would not need the gain.
    plan.pairRestart = true;
    plan.candidates = {chord("major", {0, 4, 7}), chord("major", {7, 11, 2}, 4)};
    Slot first = slot(0.0, 2.0, 0);
    first.phraseStart = true;
    Slot third = slot(2.0, 3.0, 0);
    third.strongInBar = c.strong;
    Slot tail = slot(3.0, 4.0, 0);
    tail.phraseEnd = true;
    plan.slotList = {first, third, tail};
    // The first slot can only take C and the last only G. The tail may not change, so G has to
    // start on the middle slot, where its lead over C is gain - 0.0.
    plan.fits = {{1.0, -20.0}, {0.0, c.gain}, {-20.0, 1.0}};
    if (c.changes) {
        const BoundarySmoothing result = plan.run();
        EXPECT_EQ(result.choices, (std::vector<int>{0, 1, 1}));
        EXPECT_EQ(result.reasons[2], QStringLiteral("hold-through-cadential-tail"));
    } else {
        // All slots have a chord above the floor, so admission succeeds; what is lacking is an
        // allowed change between them.
        EXPECT_EQ(stateErrorOf(plan), "No route through repeat constraints");
    }
}

// The limit lies between 0.47 and 0.48. Strength is a condition of its own: on a weak position
// even a lead of 5.0 does not allow the change.
INSTANTIATE_TEST_SUITE_P(MidBar, PhraseHarmonyMidBarTest,
                         ::testing::Values(MidBarCase{"strong_beat_clear_gain", true, 0.48, true},
                                           MidBarCase{"strong_beat_small_gain", true, 0.47, false},
                                           MidBarCase{"weak_position_any_gain", false, 5.0, false}),
                         [](const auto& info) { return info.param.name; });

TEST(PhraseHarmonyPlannerTest, RepeatsTakeTheirRepresentativesChord) {
    Plan plan;
    plan.candidates = {chord("major", {0, 4, 7}), chord("major", {7, 11, 2}, 4)};
    plan.slotList = barSlots(4);
    // Slots 0 and 2 form a repeat, and slot 0, the first in its group, is the representative.
    plan.groups = {{0, 2}, {1}, {3}};
    plan.fits = {{2.0, -20.0}, {1.0, 1.0}, {0.0, 3.0}, {1.0, 1.0}};
    const BoundarySmoothing result = plan.run();
    // On its own fits slot 2 would take G, 3.0 against 0.0, but slot 0 cannot play G and the group
    // has to agree.
    EXPECT_EQ(result.choices[2], 0);
    // The repeat reason marks slots whose group has more than one member; slot 1 stands alone and
    // gets the plain one.
    EXPECT_EQ(result.reasons[0], QStringLiteral("phrase-route-repeat"));
    EXPECT_EQ(result.reasons[1], QStringLiteral("phrase-route"));

    // The repeat's melody rules out the representative's only chord.
    plan.fits[2][0] = -20.0;
    // Slot 0 allows only C and slot 2 now only G, so no chord is left that the group could share.
    EXPECT_EQ(stateErrorOf(plan), "No route through repeat constraints");
}

TEST(PhraseHarmonyPlannerTest, CadencesAndThinTailsNameTheirReasons) {
    Plan plan;
    plan.candidates = {chord("major", {0, 4, 7}), chord("major", {7, 11, 2}, 4)};
    Slot head = slot(0.0, 2.0, 0);
    head.phraseStart = true;
    Slot tail = slot(2.0, 4.0, 0);
    tail.strongInBar = true;
    tail.phraseEnd = true;
    tail.notes = {note(2.0, 1.0, 67, 0.75)};  // sounds for half the slot
    plan.slotList = {head, tail};
    plan.groups = {{0}, {1}};
    // The head can only take C while the tail prefers G by 4.0, so a change at the cadence is what
    // the fits ask for.
    plan.fits = {{1.0, -20.0}, {0.0, 4.0}};

    const BoundarySmoothing plain = plan.run();
    EXPECT_EQ(plain.choices, (std::vector<int>{0, 1}));
    EXPECT_EQ(plain.reasons[1], QStringLiteral("phrase-route-cadence"));
    // One margin per slot, in step with choices and reasons.
    EXPECT_EQ(plain.margins, (std::vector<double>{0.0, 0.0}));

    plan.pairRestart = true;
    // With the restart, a thin phrase end keeps the chord before it, and the lead of 4.0 for G no
    // longer matters.
    const BoundarySmoothing paired = plan.run();
    EXPECT_EQ(paired.choices, (std::vector<int>{0, 0}));
    EXPECT_EQ(paired.reasons[1], QStringLiteral("hold-through-cadential-tail"));
}

// A minor for a bar and a half, then a half-bar anticipation of D in the second bar of a pair,
// D in the next bar.
struct ReelGuardCase {
    std::string name;
    bool pairRestart;
    std::vector<Note> halfBarNotes;
    int nextBarPitch;
    bool anticipates;
};

void PrintTo(const ReelGuardCase& c, std::ostream* out) { *out << c.name; }

class PhraseHarmonyReelGuardTest : public ::testing::TestWithParam<ReelGuardCase> {};

// An anticipation in a reel has to be heard in the melody; otherwise the half bar keeps the chord
// before it, even if the fits prefer the new one.
TEST_P(PhraseHarmonyReelGuardTest, ReelAnticipationMustBeAudible) {
    const auto& c = GetParam();
    Plan plan;
    plan.reel = true;
    plan.pairRestart = c.pairRestart;
    plan.candidates = {chord("minor", {9, 0, 4}), chord("major", {2, 6, 9}, 3)};
    Slot first = slot(0.0, 4.0, 0);
    first.phraseStart = true;
    Slot second = slot(4.0, 6.0, 1);
    second.secondOfPair = true;
    Slot half = slot(6.0, 8.0, 1);
    half.secondOfPair = true;
    half.strongInBar = true;
    half.notes = c.halfBarNotes;
    Slot next = slot(8.0, 12.0, 2);
    next.notes = {note(8.0, 1.0, c.nextBarPitch, 1.0)};
    plan.slotList = {first, second, half, next};
    // The fits fix A minor for the first two slots and D for the last. The half bar prefers D by
    // 4.0, so a result of A minor there can only come from the guard.
    plan.fits = {{3.0, -20.0}, {3.0, -20.0}, {0.0, 4.0}, {-20.0, 3.0}};
    EXPECT_EQ(plan.run().choices[2], c.anticipates ? 1 : 0);
}

// Without the restart the opening pitches must be identical: 62 against 74 fails although both are
// D. With it, D held for 2.0 quarters is enough, and so are D and F sharp, both foreign to A
// minor. D for 0.5 followed by E is not, as E belongs to A minor.
INSTANTIATE_TEST_SUITE_P(
    ReelGuard, PhraseHarmonyReelGuardTest,
    ::testing::Values(
        ReelGuardCase{"same_opening_pitch", false, {note(6.0, 0.5, 62, 0.75)}, 62, true},
        ReelGuardCase{"octave_apart", false, {note(6.0, 0.5, 62, 0.75)}, 74, false},
        ReelGuardCase{"silent_half_bar", false, {}, 62, false},
        ReelGuardCase{"restart_long_strong_root", true, {note(6.0, 2.0, 62, 0.75)}, 62, true},
        ReelGuardCase{"restart_two_new_tones",
                      true,
                      {note(6.0, 0.5, 62, 0.75), note(6.5, 0.5, 66), note(7.0, 0.5, 69)},
                      62,
                      true},
        ReelGuardCase{"restart_root_too_short",
                      true,
                      {note(6.0, 0.5, 62, 0.75), note(6.5, 1.5, 64)},
                      62,
                      false}),
    [](const auto& info) { return info.param.name; });

TEST(PhraseHarmonyPlannerTest, LongHeldRootGivesWayToAChordThatCarriesTheMelody) {
    // E and G on every downbeat: C major and E minor both carry them.
    Plan plan;
    plan.candidates = {chord("major", {0, 4, 7}), chord("minor", {4, 7, 11}, 2)};
    plan.slotList = barSlots(8);
    for (Slot& s : plan.slotList) addStrongNotes(s, {64, 67});
    // C leads by 0.1 per bar, 0.8 over eight bars, so by fit alone it would hold throughout. The
    // pressure on a root held this long has to outweigh that.
    plan.fits.assign(8, {1.0, 0.9});
    const std::vector<int> allC(8, 0);
    EXPECT_NE(plan.run().choices, allC);
    // In an undecided mode a held root is never pressed to move.
    plan.modeConfidence = 0.3;
    EXPECT_EQ(plan.run().choices, allC);
}

// Slots, candidates and fits equal those of the test above; only the melody differs. It sounds C
// and G, and E minor does not contain C, so the held root has no alternative that carries the
// tune.
TEST(PhraseHarmonyPlannerTest, ABareRootAndFifthMelodyKeepsItsDrone) {
    Plan plan;
    plan.candidates = {chord("major", {0, 4, 7}), chord("minor", {4, 7, 11}, 2)};
    plan.slotList = barSlots(8);
    for (Slot& s : plan.slotList) addStrongNotes(s, {60, 67});
    plan.fits.assign(8, {1.0, 0.9});
    EXPECT_EQ(plan.run().choices, std::vector<int>(8, 0));
}

TEST(PhraseHarmonyPlannerTest, SameInputGivesTheSameRoute) {
    const Plan plan = susFriendly(HarmonyProfile::rich);
    // Compares the complete results, so reasons and margins have to be repeatable too. The rich
    // profile brings the colour rules into the run.
    EXPECT_EQ(plan.run(), plan.run());
}

// Slot boundaries in bars for slots of the given lengths.
std::vector<double> positionsOf(const std::vector<double>& lengths) {
    std::vector<double> positions{0.0};
    for (const double length : lengths) positions.push_back(positions.back() + length);
    return positions;
}

struct LoopCase {
    std::string name;
    std::vector<double> lengths;
    std::vector<int> choices;
    int budget;
    bool fits;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class PhraseHarmonyLoopColourTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(PhraseHarmonyLoopColourTest, ColourBudgetHoldsAcrossTheLoop) {
    const auto& c = GetParam();
    // The sus2 on C and the sus4 on G hold the same pitch classes 0, 2 and 7 but are different
    // chords, which the seam cases rely on.
    const std::vector<Candidate> list{chord("major", {0, 4, 7}), chord("sus2", {0, 2, 7}),
                                      chord("sus4", {7, 0, 2}, 4)};
    EXPECT_EQ(
        PhraseHarmonyPlanner::loopColourFits(c.choices, list, positionsOf(c.lengths), c.budget),
        c.fits);
}

// Counts half bars, so 8 is a loop of four bars and 16 one of eight.
std::vector<double> halves(int count) { return std::vector<double>(count, 0.5); }

// at counts from 0 and must be less than count.
std::vector<int> oneColour(int count, int at) {
    std::vector<int> choices(count, 0);
    choices[at] = 1;
    return choices;
}

// 16 bars: a first slot of 0.75 bar, fourteen one-bar slots, then 0.75 and a last slot of 0.5.
std::vector<double> seamLengths() {
    // The lengths add up to 0.75 + 14 + 0.75 + 0.5 = 16 bars in 17 slots.
    std::vector<double> lengths{0.75};
    for (int i = 0; i < 14; ++i) lengths.push_back(1.0);
    lengths.push_back(0.75);
    lengths.push_back(0.5);
    return lengths;
}

// Has 17 entries to match seamLengths. The first slot has the sus2 and last names the chord of the
// final slot, its neighbour when the loop starts over.
std::vector<int> seamChoices(int last) {
    std::vector<int> choices(17, 0);
    choices.front() = 1;
    choices.back() = last;
    return choices;
}

// At the seam, the same chord joins 0.5 and 0.75 into one span of 1.25 bars, which budget 2
// refuses; two different chords stay separate spans and pass. A budget of 0 passes even a loop
// full of colour, so this check does not enforce that limit; in the planner a conservative profile
// still gets no colour chord.
INSTANTIATE_TEST_SUITE_P(
    Loop, PhraseHarmonyLoopColourTest,
    ::testing::Values(
        LoopCase{"four_bars_one_half_bar_span_budget_1", halves(8), oneColour(8, 3), 1, false},
        LoopCase{"four_bars_one_half_bar_span_budget_2", halves(8), oneColour(8, 3), 2, true},
        LoopCase{"eight_bars_one_half_bar_span_budget_1", halves(16), oneColour(16, 5), 1, true},
        LoopCase{"no_colour", halves(8), std::vector<int>(8, 0), 1, true},
        LoopCase{"budget_0_passes_everything", halves(8), std::vector<int>(8, 1), 0, true},
        LoopCase{"seam_joins_same_colour_chord", seamLengths(), seamChoices(1), 2, false},
        LoopCase{"seam_with_another_colour_chord", seamLengths(), seamChoices(2), 2, true}),
    [](const auto& info) { return info.param.name; });

// Melody-timed hold: a bar of C whose second half anticipates the next bar's chord.
struct TimingCase {
    // The choices are indexes into timingChords, and held tells whether the second half falls back
    // to the chord of the first.
    std::string name;
    std::vector<int> choices;  // slots: first half, second half, next bar
    std::vector<Note> halfBarNotes;
    int nextBarPitch;
    bool held;
};

void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

class PhraseHarmonyTimingTest : public ::testing::TestWithParam<TimingCase> {};

// C major, D major, D power, C sus2 (a colour chord), G major.
const std::vector<Candidate> timingChords{chord("major", {0, 4, 7}), chord("major", {2, 6, 9}, 1),
                                          chord("power", {2, 9}, 1), chord("sus2", {0, 2, 7}),
                                          chord("major", {7, 11, 2}, 4)};

// The three slots cover two bars of four quarters: a bar split at its middle and the whole bar
// after it.
std::vector<Slot> halfBarSlots(const std::vector<Note>& halfBarNotes, int nextBarPitch) {
    Slot half = slot(2.0, 4.0, 0);
    half.strongInBar = true;
    half.notes = halfBarNotes;
    Slot next = slot(4.0, 8.0, 1);
    next.notes = {note(4.0, 1.0, nextBarPitch, 1.0)};
    return {slot(0.0, 2.0, 0), half, next};
}

TEST_P(PhraseHarmonyTimingTest, HoldsAnticipationsTheMelodyDoesNotCarry) {
    const auto& c = GetParam();
    // The middle slot starts with a known reason, so the test can see whether the call replaced
    // it. The result is edited in place.
    BoundarySmoothing result{
        c.choices, {std::nullopt, QStringLiteral("phrase-route"), std::nullopt}, {0, 0, 0}};
    PhraseHarmonyPlanner::timeAnticipations(halfBarSlots(c.halfBarNotes, c.nextBarPitch),
                                            timingChords, singleGroups(3), fullBars(2), result);
    if (c.held) {
        EXPECT_EQ(result.choices[1], c.choices[0]);
        EXPECT_EQ(result.reasons[1], QStringLiteral("hold-until-next-downbeat"));
    } else {
        EXPECT_EQ(result.choices, c.choices);
        EXPECT_EQ(result.reasons[1], QStringLiteral("phrase-route"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timing, PhraseHarmonyTimingTest,
    ::testing::Values(
        TimingCase{
            "long_new_root_on_the_half_bar", {0, 1, 1}, {note(2.0, 2.0, 62, 0.75)}, 62, false},
        TimingCase{"only_tones_of_the_held_chord",
                   {0, 1, 1},
                   {note(2.0, 1.0, 60, 0.75), note(3.0, 1.0, 64)},
                   62,
                   true},
        TimingCase{
            "common_tone_root_is_no_evidence", {0, 4, 4}, {note(2.0, 2.0, 67, 0.75)}, 67, true},
        TimingCase{"two_new_chord_tones",
                   {0, 1, 1},
                   {note(2.0, 1.0, 66, 0.75), note(3.0, 1.0, 69)},
                   62,
                   false},
        TimingCase{"new_tones_outweigh_old",
                   {0, 1, 1},
                   {note(2.0, 0.5, 64, 0.75), note(2.5, 1.5, 66)},
                   62,
                   false},
        TimingCase{
            "bare_fifth_with_third_leading_on", {0, 2, 2}, {note(2.0, 2.0, 66, 0.75)}, 66, false},
        TimingCase{"bare_fifth_with_third_leading_to_a_chord_tone",
                   {0, 2, 2},
                   {note(2.0, 2.0, 66, 0.75)},
                   69,
                   false},
        TimingCase{"bare_fifth_with_third_leading_elsewhere",
                   {0, 2, 2},
                   {note(2.0, 2.0, 66, 0.75)},
                   64,
                   true},
        TimingCase{
            "colour_chord_before_is_never_held", {3, 1, 1}, {note(2.0, 2.0, 60, 0.75)}, 62, false},
        TimingCase{"next_bar_on_another_root", {0, 1, 4}, {note(2.0, 2.0, 60, 0.75)}, 67, false}),
    [](const auto& info) { return info.param.name; });

TEST(PhraseHarmonyTimingGridTest, ShortBarsAndSectionEndsAreNeverHeld) {
    // C belongs to the held chord, so by the melody alone the hold applies; whatever stops it
    // below comes from the bars or the section end.
    const std::vector<Note> heldTones{note(2.0, 2.0, 60, 0.75)};
    const auto timed = [&](std::vector<Slot> slotList, std::vector<GridBar> bars) {
        BoundarySmoothing result{{0, 1, 1}, {std::nullopt, std::nullopt, std::nullopt}, {0, 0, 0}};
        PhraseHarmonyPlanner::timeAnticipations(slotList, timingChords, singleGroups(3), bars,
                                                result);
        return result.choices[1];
    };
    // The base case: with full bars the second half goes back to chord 0. The changed inputs below
    // must leave it at 1.
    EXPECT_EQ(timed(halfBarSlots(heldTones, 62), fullBars(2)), 0);

    std::vector<GridBar> shortFirst = fullBars(2);
    // The bar's own length no longer agrees with the four quarters it covers here.
    shortFirst[0].ownLength = 6.0;
    EXPECT_EQ(timed(halfBarSlots(heldTones, 62), shortFirst), 1);
    std::vector<GridBar> shortNext = fullBars(2);
    // The next bar now runs from 4.0 to 7.0, one quarter short.
    shortNext[1].end = 7.0;
    EXPECT_EQ(timed(halfBarSlots(heldTones, 62), shortNext), 1);

    std::vector<Slot> sectionEnd = halfBarSlots(heldTones, 62);
    sectionEnd[1].sectionEnd = true;
    EXPECT_EQ(timed(sectionEnd, fullBars(2)), 1);
}

// Two repeated bars (slots 1 and 4 in one group), each anticipating the next bar's G.
struct GroupHoldCase {
    // Carried means that the melody sounds the root of the new chord in that half bar.
    std::string name;
    bool firstCarried;
    bool secondCarried;
    bool held;
};

void PrintTo(const GroupHoldCase& c, std::ostream* out) { *out << c.name; }

class PhraseHarmonyGroupHoldTest : public ::testing::TestWithParam<GroupHoldCase> {};

TEST_P(PhraseHarmonyGroupHoldTest, HoldsWholeRepeatGroupsOrNone) {
    const auto& c = GetParam();
    const auto halfBar = [](double start, bool carried) {
        Slot half = slot(start, start + 2.0, static_cast<int>(start / 4.0));
        // 62 is D, the root of candidate 1, held for the whole half bar, which is enough evidence
        // on its own. 60 is C, a tone of the chord before, and gives none.
        half.notes = {note(start, 2.0, carried ? 62 : 60, 0.75)};
        return half;
    };
    const std::vector<Slot> slotList{
        slot(0.0, 2.0, 0),  halfBar(2.0, c.firstCarried),   slot(4.0, 8.0, 1),
        slot(8.0, 10.0, 2), halfBar(10.0, c.secondCarried), slot(12.0, 16.0, 3)};
    BoundarySmoothing result{
        {0, 1, 1, 0, 1, 1}, std::vector<std::optional<QString>>(6), std::vector<double>(6)};
    // Slots 1 and 4 are tied together and the others stand alone, so a hold may apply to both of
    // them or to neither.
    PhraseHarmonyPlanner::timeAnticipations(slotList, timingChords, {{0}, {1, 4}, {2}, {3}, {5}},
                                            fullBars(4), result);
    const int expected = c.held ? 0 : 1;
    EXPECT_EQ(result.choices[1], expected);
    EXPECT_EQ(result.choices[4], expected);
}

// One carried member is enough to keep the anticipation in both bars, whichever of the two it is;
// otherwise the repeats would end up with different chords.
INSTANTIATE_TEST_SUITE_P(
    GroupHold, PhraseHarmonyGroupHoldTest,
    ::testing::Values(GroupHoldCase{"both_uncarried", false, false, true},
                      GroupHoldCase{"only_first_uncarried", false, true, false},
                      GroupHoldCase{"only_second_uncarried", true, false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::harmony::detail
