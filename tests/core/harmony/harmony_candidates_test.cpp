/*
 * Checks which chords are offered for a key region and how well each one fits the melody of a
 * slot. candidates() turns a region and a profile into a list ordered by scale degree, and fit()
 * scores one entry of it against one slot. The region's mode confidence matters to both: at 0.3
 * the mode counts as undecided, which removes chords from the list and changes the score of bare
 * fifths. The fit tests mostly compare two scores that differ in one input, so that the unrelated
 * terms cancel out.
 */
#include "core/audio/harmony_key.h"
#include "core/harmony/harmony_engine_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

using audio::HarmonyKey;
using audio::HarmonyMode;

// Passes the same key for both key arguments, so written and effective key can't differ in these
// tests.
TonalRegion region(int tonic, HarmonyMode mode, double confidence, double end = 16.0) {
    return TonalRegion(0.0, end, HarmonyKey(tonic, mode), HarmonyKey(tonic, mode), confidence);
}

// Keeps the order of the list, so comparisons with the result also pin the order in which
// qualities are offered within a degree. Degrees count from 0 for the tonic.
std::vector<std::string> qualitiesOfDegree(const std::vector<Candidate>& list, int degree) {
    std::vector<std::string> qualities;
    for (const Candidate& candidate : list) {
        if (candidate.degree == degree) qualities.push_back(candidate.quality.toStdString());
    }
    return qualities;
}

// Returns a reference into the list, so the list has to outlive it; don't pass a temporary. A
// missing chord throws, which fails the test at once instead of reading past the end.
const Candidate& find(const std::vector<Candidate>& list, int degree, const char* quality) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const Candidate& c) {
        return c.degree == degree && c.quality == QString::fromLatin1(quality);
    });
    if (found == list.end()) throw std::runtime_error(std::string("no candidate ") + quality);
    return *found;
}

struct CountCase {
    std::string name;
    HarmonyMode mode;
    double confidence;
    HarmonyProfile profile;
    // For major at profile normal the degrees give 4 + 4 + 3 + 3 + 4 + 4 + 1 = 23. The four modes
    // share one pattern of steps begun at different places, so the rich vocabulary has 36 chords
    // in each.
    std::size_t count;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class HarmonyCandidateCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(HarmonyCandidateCountTest, OffersTheProfilesVocabularyWithinTheMode) {
    const auto& c = GetParam();
    EXPECT_EQ(candidates(region(2, c.mode, c.confidence), c.profile).size(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Vocabularies, HarmonyCandidateCountTest,
    ::testing::Values(CountCase{"major_normal", HarmonyMode::major, 0.8, HarmonyProfile::normal, 23},
                      CountCase{"major_legacy_as_normal", HarmonyMode::major, 0.8, HarmonyProfile::legacy, 23},
                      CountCase{"major_conservative", HarmonyMode::major, 0.8, HarmonyProfile::conservative, 10},
                      CountCase{"major_rich", HarmonyMode::major, 0.8, HarmonyProfile::rich, 36},
                      CountCase{"dorian_rich", HarmonyMode::dorian, 0.8, HarmonyProfile::rich, 36},
                      CountCase{"mixolydian_rich", HarmonyMode::mixolydian, 0.8, HarmonyProfile::rich, 36},
                      CountCase{"aeolian_rich", HarmonyMode::aeolian, 0.8, HarmonyProfile::rich, 36}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyCandidatesTest, CMajorNormalKeepsOnlyDiatonicChords) {
    const auto list = candidates(region(0, HarmonyMode::major, 0.8), HarmonyProfile::normal);
    EXPECT_EQ(qualitiesOfDegree(list, 0), (std::vector<std::string>{"major", "power", "sus2", "sus4"}));
    // E-F#-B, F-Bb-C and B-F# leave the scale.
    EXPECT_EQ(qualitiesOfDegree(list, 2), (std::vector<std::string>{"minor", "power", "sus4"}));
    // F loses sus4 because it needs B flat, while its sus2 (F G C) stays inside C major.
    EXPECT_EQ(qualitiesOfDegree(list, 3), (std::vector<std::string>{"major", "power", "sus2"}));
    EXPECT_EQ(qualitiesOfDegree(list, 6), (std::vector<std::string>{"diminished"}));
    const Candidate& diminished = find(list, 6, "diminished");
    EXPECT_EQ(diminished.root, 11);
    // Pitch classes are stacked from the root and not sorted: B, D, F is 11, 2, 5.
    EXPECT_EQ(diminished.pitchClasses, (std::vector<int>{11, 2, 5}));
    EXPECT_DOUBLE_EQ(diminished.penalty, 0.8);
    // A negative degree weight is also the whole score of this chord in a slot without melody, so
    // it loses there to degrees with a positive weight.
    EXPECT_DOUBLE_EQ(diminished.degreeWeight, -0.6);
    EXPECT_EQ(find(list, 0, "sus2").pitchClasses, (std::vector<int>{0, 2, 7}));
    EXPECT_DOUBLE_EQ(find(list, 1, "power").penalty, 0.1);
    // Ordered by degree.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const Candidate& a, const Candidate& b) { return a.degree < b.degree; }));
}

TEST(HarmonyCandidatesTest, ConservativeMajorSkipsWeakDegreesAndSuspensions) {
    const auto list = candidates(region(0, HarmonyMode::major, 0.8), HarmonyProfile::conservative);
    for (const int degree : {0, 1, 3, 4, 5}) {
        // Five degrees with two chords each make the 10 of the major_conservative count.
        EXPECT_EQ(qualitiesOfDegree(list, degree).size(), 2u) << "degree " << degree;
    }
    EXPECT_TRUE(qualitiesOfDegree(list, 2).empty());
    EXPECT_TRUE(qualitiesOfDegree(list, 6).empty());
}

TEST(HarmonyCandidatesTest, RichAddsSeventhsSixthsAndSecondsInThatOrder) {
    const auto major = candidates(region(0, HarmonyMode::major, 0.8), HarmonyProfile::rich);
    EXPECT_EQ(qualitiesOfDegree(major, 4),
              (std::vector<std::string>{"major", "power", "sus2", "sus4", "dominant7", "major6", "add2"}));
    // The extra tone is appended after the triad G B D: F (5) for the seventh, E (4) for the
    // sixth, A (9) for the second. The order is not by pitch.
    EXPECT_EQ(find(major, 4, "dominant7").pitchClasses, (std::vector<int>{7, 11, 2, 5}));
    EXPECT_EQ(find(major, 4, "major6").pitchClasses, (std::vector<int>{7, 11, 2, 4}));
    EXPECT_EQ(find(major, 4, "add2").pitchClasses, (std::vector<int>{7, 11, 2, 9}));
    EXPECT_DOUBLE_EQ(find(major, 4, "add2").penalty, 0.5);
    const auto aeolian = candidates(region(9, HarmonyMode::aeolian, 0.8), HarmonyProfile::rich);
    EXPECT_EQ(qualitiesOfDegree(aeolian, 0),
              (std::vector<std::string>{"minor", "power", "sus2", "sus4", "minor7", "minorAdd2"}));
}

TEST(HarmonyCandidatesTest, AnUndecidedMinorModeOffersNoChordWithASixth) {
    // Aeolian and dorian differ only in the sixth above the tonic, 8 or 9 semitones. While the
    // mode is undecided, neither may be implied.
    const auto list = candidates(region(9, HarmonyMode::aeolian, 0.3), HarmonyProfile::normal);
    ASSERT_FALSE(list.empty());
    for (const Candidate& candidate : list) {
        for (const int pc : candidate.pitchClasses) {
            // The remainder of a negative number is negative in C++, so 12 is added before the
            // second remainder. For C, pc 0 gives -9, then 3: a minor third above A.
            const int aboveTonic = ((pc - 9) % 12 + 12) % 12;
            EXPECT_NE(aboveTonic, 8) << candidate.quality.toStdString() << " on " << candidate.root;
            EXPECT_NE(aboveTonic, 9) << candidate.quality.toStdString() << " on " << candidate.root;
        }
    }
    // Neither the subdominant minor triad (D F A) nor the submediant triad (F A C) is offered.
    EXPECT_EQ(qualitiesOfDegree(list, 3), (std::vector<std::string>{"power", "sus2", "sus4"}));
    // Any chord on this degree has the sixth itself as its root, so nothing can remain.
    EXPECT_TRUE(qualitiesOfDegree(list, 5).empty());
}

// One slot of C major melody for the fit.
Note melodyNote(double start, double duration, std::optional<int> pitch, double metricWeight, double weight = 1.0) {
    Note note;
    note.start = start;
    note.duration = duration;
    note.pitch = pitch;
    note.metric = metricWeight;
    // A rest carries no weight, whatever weight is passed.
    note.weight = pitch ? weight : 0.0;
    return note;
}

Slot slotOf(double start, double end, std::vector<Note> notes) {
    Slot slot;
    slot.start = start;
    slot.end = end;
    slot.barLength = 4.0;
    slot.notes = std::move(notes);
    return slot;
}

class HarmonyFitTest : public ::testing::Test {
protected:
    // Has to be declared before the two lists: members are initialised in declaration order and
    // both lists are built from it. References returned by find() stay valid for the whole test
    // because the lists live in the fixture.
    TonalRegion cMajor = region(0, HarmonyMode::major, 0.8);
    std::vector<Candidate> normal = candidates(cMajor, HarmonyProfile::normal);
    std::vector<Candidate> rich = candidates(cMajor, HarmonyProfile::rich);
};

TEST_F(HarmonyFitTest, ASlotWithoutSoundingMelodyGetsTheDegreeWeight) {
    const Slot rests = slotOf(0.0, 2.0, {melodyNote(0.0, 2.0, std::nullopt, 1.0)});
    // The first note ends exactly where the slot starts and the second starts exactly where it
    // ends. Touching the edge is not sounding inside.
    const Slot outside = slotOf(2.0, 4.0, {melodyNote(0.0, 2.0, 60, 1.0), melodyNote(4.0, 1.0, 60, 1.0)});
    for (const Candidate& candidate : rich) {
        // With no melody to judge, the result is the bare degree weight: the chord's own penalty
        // is left out, even for the seventh and sixth chords of the rich list.
        EXPECT_DOUBLE_EQ(fit(rests, candidate, cMajor, HarmonyProfile::rich, u""), candidate.degreeWeight);
        EXPECT_DOUBLE_EQ(fit(outside, candidate, cMajor, HarmonyProfile::rich, u""), candidate.degreeWeight);
    }
}

TEST_F(HarmonyFitTest, ChordTonesFitAndStrongNeighboursClash) {
    const Candidate& tonic = find(normal, 0, "major");
    const Slot onRoot = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 60, 1.0)});
    const Slot onThird = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 64, 1.0)});
    const Slot onSecond = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 62, 1.0)});
    const Slot onLeadingTone = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 71, 1.0)});
    const Slot weakLeadingTone = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 71, 0.3)});
    const double root = fit(onRoot, tonic, cMajor, HarmonyProfile::normal, u"reel");
    // The melody part is scaled by 6 and the remaining 1.5 is the same for all five slots. A root
    // counts 1.0 and gives 7.5, a third counts 0.88 and gives 6.78.
    EXPECT_NEAR(root, 6.0 + 1.5, 1e-9);
    EXPECT_NEAR(fit(onThird, tonic, cMajor, HarmonyProfile::normal, u"reel"), 6.0 * 0.88 + 1.5, 1e-9);
    EXPECT_NEAR(fit(onSecond, tonic, cMajor, HarmonyProfile::normal, u"reel"), 6.0 * -0.65 + 1.5, 1e-9);
    // B lies a semitone below the root C. With metric weight 1.0 it counts -1.65, which gives
    // -8.4; with 0.3 it counts just -0.3, which gives -0.3.
    EXPECT_NEAR(fit(onLeadingTone, tonic, cMajor, HarmonyProfile::normal, u"reel"), 6.0 * -1.65 + 1.5, 1e-9);
    EXPECT_NEAR(fit(weakLeadingTone, tonic, cMajor, HarmonyProfile::normal, u"reel"), 6.0 * -0.3 + 1.5, 1e-9);
}

TEST_F(HarmonyFitTest, MelodyCountsByWeightAndOverlap) {
    // Half of a long root note lies in the slot, with twice the weight of a whole third.
    const Slot slot = slotOf(2.0, 4.0, {melodyNote(0.0, 4.0, 60, 1.0, 4.0), melodyNote(2.0, 2.0, 64, 0.3, 1.0)});
    // The long note brings 4.0 * 2 / 4 = 2.0 of its weight into the slot, the third brings 1.0.
    // Dividing by the sum of 3.0 makes the melody part an average: 2.88 / 3 = 0.96, so the score
    // is 5.76 + 1.5 = 7.26. The low metric weight of the third does not reduce its 0.88.
    const double expected = 6.0 * (2.0 * 1.0 + 1.0 * 0.88) / 3.0 + 1.5;
    EXPECT_NEAR(fit(slot, find(normal, 0, "major"), cMajor, HarmonyProfile::normal, u""), expected, 1e-9);
}

TEST_F(HarmonyFitTest, AddedTonesAndSuspensionsMustBeHeard) {
    const Candidate& seventh = find(rich, 1, "minor7");  // D F A C
    const Candidate& sus4 = find(rich, 0, "sus4");       // C F G
    // The C is both short (0.5) and metrically weak (0.3). The next two slots change one of these
    // each, and either change is enough for the seventh to count as heard.
    const Slot weakSeventh = slotOf(0.0, 4.0, {melodyNote(0.0, 2.0, 62, 1.0), melodyNote(2.5, 0.5, 72, 0.3)});
    const Slot strongSeventh = slotOf(0.0, 4.0, {melodyNote(0.0, 2.0, 62, 1.0), melodyNote(2.0, 0.5, 72, 0.75)});
    const Slot longSeventh = slotOf(0.0, 4.0, {melodyNote(0.0, 2.0, 62, 1.0), melodyNote(2.5, 1.0, 72, 0.3)});
    // An unheard added tone replaces the whole score with -100, an unheard suspension with -20.
    // Both are fixed values, hence the exact comparison, and lie far below the -8.4 of a strong
    // clash.
    EXPECT_EQ(fit(weakSeventh, seventh, cMajor, HarmonyProfile::rich, u""), -100.0);
    EXPECT_GT(fit(strongSeventh, seventh, cMajor, HarmonyProfile::rich, u""), 0.0);
    EXPECT_GT(fit(longSeventh, seventh, cMajor, HarmonyProfile::rich, u""), 0.0);
    const Slot weakFourth = slotOf(0.0, 4.0, {melodyNote(0.0, 2.0, 60, 1.0), melodyNote(2.5, 0.5, 65, 0.3)});
    const Slot strongFourth = slotOf(0.0, 4.0, {melodyNote(0.0, 2.0, 60, 1.0), melodyNote(2.0, 0.5, 65, 1.0)});
    EXPECT_EQ(fit(weakFourth, sus4, cMajor, HarmonyProfile::rich, u""), -20.0);
    EXPECT_GT(fit(strongFourth, sus4, cMajor, HarmonyProfile::rich, u""), 0.0);
}

TEST_F(HarmonyFitTest, PowerChordsPayWhileTheModeIsKnown) {
    const Slot slot = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 60, 1.0)});
    const Candidate& power = find(normal, 0, "power");
    const double known = fit(slot, power, cMajor, HarmonyProfile::normal, u"");
    // Same region as cMajor except for the confidence, so the difference of the scores is the
    // charge for leaving out the third: 0.7 at profile normal, 0.2 at conservative.
    const TonalRegion undecided(0.0, 16.0, HarmonyKey(0, HarmonyMode::major), HarmonyKey(0, HarmonyMode::major), 0.3);
    EXPECT_NEAR(fit(slot, power, undecided, HarmonyProfile::normal, u"") - known, 0.7, 1e-9);
    const double conservative = fit(slot, power, cMajor, HarmonyProfile::conservative, u"");
    const double conservativeUndecided = fit(slot, power, undecided, HarmonyProfile::conservative, u"");
    EXPECT_NEAR(conservativeUndecided - conservative, 0.2, 1e-9);
    // The vocabulary penalty weighs 3, 2 and 1 times by profile.
    EXPECT_NEAR(fit(slot, power, undecided, HarmonyProfile::rich, u"") -
                    fit(slot, power, undecided, HarmonyProfile::conservative, u""),
                0.2, 1e-9);
}

TEST_F(HarmonyFitTest, MarchLikeDancesFavourStrongDegrees) {
    const Slot slot = slotOf(0.0, 4.0, {melodyNote(0.0, 4.0, 60, 1.0)});
    const Candidate& tonic = find(normal, 0, "major");
    const Candidate& mediant = find(normal, 2, "minor");  // weight 0.05
    for (const char16_t* dance : {u"polka", u"single slide", u"march"}) {
        // Subtracting the reel score leaves only what the dance adds. The tonic gains 0.25, while
        // the mediant with its weight of 0.05 gains nothing.
        EXPECT_NEAR(fit(slot, tonic, cMajor, HarmonyProfile::normal, dance) -
                        fit(slot, tonic, cMajor, HarmonyProfile::normal, u"reel"),
                    0.25, 1e-9);
        EXPECT_DOUBLE_EQ(fit(slot, mediant, cMajor, HarmonyProfile::normal, dance),
                         fit(slot, mediant, cMajor, HarmonyProfile::normal, u"reel"));
    }
}

struct CadenceCase {
    std::string name;
    double slotEnd;
    bool sectionEnd;
    // Last note of the slot. It has to belong to the chord but need not be the root: 67, the fifth
    // of C, still earns the bonus, while 62 earns none.
    int lastPitch;
    int degree;
    // What the cadence flags add to the score: 1.3 where the slot ends with the region at 16, 0.7
    // at a section end before that, 0.3 inside a section. The chord on E gets nothing even though
    // the melody ends on its root.
    double bonus;
};

void PrintTo(const CadenceCase& c, std::ostream* out) { *out << c.name; }

class HarmonyCadenceFitTest : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(HarmonyCadenceFitTest, RewardsATonicCadence) {
    const auto& c = GetParam();
    const TonalRegion cMajor = region(0, HarmonyMode::major, 0.8, 16.0);
    const auto list = candidates(cMajor, HarmonyProfile::normal);
    const Candidate& candidate = find(list, c.degree, c.degree == 0 ? "major" : "minor");
    Slot slot = slotOf(c.slotEnd - 4.0, c.slotEnd,
                       {melodyNote(c.slotEnd - 4.0, 2.0, 64, 1.0), melodyNote(c.slotEnd - 2.0, 2.0, c.lastPitch, 0.75)});
    // Set before the first score, so it is the same in both and only the cadence and phrase end
    // flags make the difference.
    slot.sectionEnd = c.sectionEnd;
    const double plain = fit(slot, candidate, cMajor, HarmonyProfile::normal, u"reel");
    slot.cadence = true;
    slot.phraseEnd = true;
    EXPECT_NEAR(fit(slot, candidate, cMajor, HarmonyProfile::normal, u"reel") - plain, c.bonus, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cadences, HarmonyCadenceFitTest,
    ::testing::Values(CadenceCase{"at_the_region_end", 16.0, true, 60, 0, 1.3},
                      CadenceCase{"at_a_section_end", 8.0, true, 67, 0, 0.7},
                      CadenceCase{"inside_a_section", 8.0, false, 60, 0, 0.3},
                      CadenceCase{"ending_off_the_chord", 16.0, true, 62, 0, 0.0},
                      CadenceCase{"other_root", 16.0, true, 64, 2, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyFirstSoundingPitchTest, FindsTheFirstNoteThatSoundsInsideTheSlot) {
    Slot slot = slotOf(2.0, 4.0, {melodyNote(1.0, 1.001, 60, 1.0), melodyNote(2.0, 0.5, std::nullopt, 1.0),
                                  melodyNote(1.5, 0.502, 62, 1.0), melodyNote(3.0, 1.0, 64, 1.0)});
    // The first note reaches 0.001 into the slot and is ignored as too short an overlap, the rest
    // has no pitch, and the third note reaches 0.002 into it and counts.
    EXPECT_EQ(firstSoundingPitch(slot), 62);
    slot.notes[2].duration = 0.5;
    // The third note now ends at 2.0, exactly on the slot's start.
    EXPECT_EQ(firstSoundingPitch(slot), 64);
    slot.notes[3].start = 3.999;
    // The last note has just 0.001 left before the slot ends, so the same tolerance applies at
    // this edge.
    EXPECT_EQ(firstSoundingPitch(slot), std::nullopt);
}

}  // namespace
}  // namespace reelvane::harmony::detail
