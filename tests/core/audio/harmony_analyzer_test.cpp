/*
 * Exercises chord analysis of a melody at two levels: complete runs of HarmonyAnalyzer::analyze,
 * and the detail functions that list candidate chords, score one against a window, price a change
 * and smooth the path bar by bar. Small helpers build note sequences from pitch lists and reduce
 * the returned chords to plain values that can be compared and printed. The order of a mode's
 * candidates is shared by several tests: the vocabulary table pins it, the penalty cases address
 * candidates by index, and the fit tests take the first or last entry. Reordering a list therefore
 * means updating these together.
 */
#include "core/audio/harmony_analyzer.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace reelvane::audio {
namespace {

using detail::ChordCandidate;
using detail::WindowEvidence;

// Pitch classes, counted in semitones from C. A MIDI pitch maps to one by its remainder modulo 12,
// so 62 gives 2 and 57 gives 9.
constexpr int D = 2;
constexpr int A = 9;

// Notes of equal length filling [start, start + length) in the given order.
void fill(std::vector<MidiNote>& notes, int start, int length, const std::vector<int>& pitches) {
    // Integer division: 960 ticks over 3 pitches gives 320 each, but a length that is no multiple
    // of the count leaves silence at the end. An empty pitch list would divide by zero.
    const int each = length / static_cast<int>(pitches.size());
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const int at = start + each * static_cast<int>(i);
        notes.emplace_back(at, at + each, pitches[i]);
    }
}

// Takes the list by value, so a temporary is moved through while a named list stays intact for a
// second run, as the reel bar test needs.
MidiSequence melody(std::vector<MidiNote> notes) {
    return MidiSequence(MidiSequence::standardTicksPerQuarter, std::move(notes), false, 4, 4);
}

// (start, end, root, minor) of every chord.
struct Chord {
    int start;
    int end;
    int root;
    bool minor;
    bool operator==(const Chord&) const = default;
};

// GoogleTest uses this to show a chord when a comparison fails; A minor over the first 480 ticks
// prints as {0..480 9m}.
std::ostream& operator<<(std::ostream& out, const Chord& c) {
    return out << "{" << c.start << ".." << c.end << " " << c.root << (c.minor ? "m}" : "}");
}

std::vector<Chord> chords(const std::vector<HarmonyChord>& result) {
    std::vector<Chord> out;
    for (const auto& c : result) out.push_back({c.startTick(), c.endTick(), c.root(), c.minor()});
    return out;
}

std::vector<int> roots(const std::vector<HarmonyChord>& result) {
    std::vector<int> out;
    // The extra one keeps C minor apart from C major: root 0 becomes -1, where plain negation
    // would leave it at 0. A minor, root 9, becomes -10.
    for (const auto& c : result) out.push_back(c.minor() ? -c.root() - 1 : c.root());
    return out;
}

TEST(HarmonyAnalyzerTest, NoSoundingNotesGiveNoChords) {
    const HarmonyKey key(D, HarmonyMode::major);
    EXPECT_TRUE(HarmonyAnalyzer::analyze(melody({}), {0, 1920}, {0, 960}, key).empty());
    // A note that starts and ends on the same tick has no length and counts as silence, so even a
    // boundary at 960 yields no chord.
    EXPECT_TRUE(HarmonyAnalyzer::analyze(melody({MidiNote(480, 480, 62)}), {}, {960}, key).empty());
}

TEST(HarmonyAnalyzerTest, WindowsRunFromZeroToTheLastBoundaryAndEmptyOnesKeepTheChord) {
    // The boundaries come unsorted, with a duplicate and a negative value. What counts is 0, 480,
    // 960 and 1440, which makes three windows. Only the first holds a note; the other two carry
    // its D chord on, and equal neighbours stay separate entries instead of being merged.
    const auto result =
        HarmonyAnalyzer::analyze(melody({MidiNote(0, 480, 62)}), {}, {960, 480, 480, -5, 0, 1440},
                                 HarmonyKey(D, HarmonyMode::major));
    EXPECT_EQ(
        chords(result),
        (std::vector<Chord>{{0, 480, D, false}, {480, 960, D, false}, {960, 1440, D, false}}));
}

TEST(HarmonyAnalyzerTest, WindowsEndAtTheLastNoteWhenItOutlastsTheBoundaries) {
    // The only boundary is at 480 while the second note sounds until 2000, so a closing window
    // from 480 to 2000 has to be added or that note would go unanalyzed.
    const auto result =
        HarmonyAnalyzer::analyze(melody({MidiNote(0, 480, 62), MidiNote(480, 2000, 66)}), {}, {480},
                                 HarmonyKey(D, HarmonyMode::major));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.back().endTick(), 2000);
}

TEST(HarmonyAnalyzerTest, AeolianTakesTheMajorDominantOnlyWithTheRaisedSeventh) {
    const HarmonyKey aMinor(A, HarmonyMode::aeolian);
    // The argument decides the three middle windows. Between E (64) and B (71), 68 is G sharp and
    // completes E major, while 67 is G natural and completes E minor.
    const auto tune = [](int seventh) {
        std::vector<MidiNote> notes;
        fill(notes, 0, 480, {57, 60, 64});
        for (int w = 1; w <= 3; ++w) fill(notes, 480 * w, 480, {64, seventh, 71});
        fill(notes, 1920, 480, {57, 60, 64});
        return melody(notes);
    };
    const std::vector<int> windows{480, 960, 1440, 1920, 2400};
    // Negative numbers mark minor chords: -(root + 1).
    EXPECT_EQ(roots(HarmonyAnalyzer::analyze(tune(68), {}, windows, aMinor)),
              (std::vector<int>{-A - 1, 4, 4, 4, -A - 1}));
    // A minor chord on E would appear as -5, so this excludes just the major dominant and leaves
    // open which other chord is found.
    for (const int root : roots(HarmonyAnalyzer::analyze(tune(67), {}, windows, aMinor))) {
        EXPECT_NE(root, 4);
    }
}

TEST(HarmonyAnalyzerTest, ReelBarKeepsItsFirstChordWhenTheChangeGainsLittle) {
    // Bar 1: a clear D chord, then D D G (G fits 0.49 better); bar 2: a clear G chord.
    std::vector<MidiNote> notes;
    fill(notes, 0, 960, {62, 66, 69, 74});
    fill(notes, 960, 960, {62, 62, 67});
    fill(notes, 1920, 960, {67, 71, 74, 79});
    fill(notes, 2880, 960, {67, 71, 74, 79});
    const std::vector<int> bars{0, 1920, 3840};
    const std::vector<int> windows{0, 960, 1920, 2880, 3840};
    const HarmonyKey key(D, HarmonyMode::major);
    // Without the last argument the change to G comes in the second window. The step from D to G
    // is paid once whether it falls there or at the bar line, so the better fit decides the place.
    EXPECT_EQ(roots(HarmonyAnalyzer::analyze(melody(notes), bars, windows, key)),
              (std::vector<int>{D, 7, 7, 7}));
    // Smoothing is on here. A gain of 0.49 is under the margin, which the stabilize test places
    // above 0.7 and no higher than 0.75, so the second window returns to D. Bar 2 has G throughout
    // and does not change.
    EXPECT_EQ(roots(HarmonyAnalyzer::analyze(melody(notes), bars, windows, key, true)),
              (std::vector<int>{D, D, 7, 7}));

    // D then G in halves: G fits 1.43 better, so the bar keeps its change.
    std::vector<MidiNote> clearer;
    fill(clearer, 0, 960, {62, 66, 69, 74});
    fill(clearer, 960, 960, {62, 67});
    // One call covers both windows of bar 2 with notes of 480 ticks: G and B fall in the first
    // window, D and G in the second.
    fill(clearer, 1920, 1920, {67, 71, 74, 79});
    EXPECT_EQ(roots(HarmonyAnalyzer::analyze(melody(clearer), bars, windows, key, true)),
              (std::vector<int>{D, 7, 7, 7}));
}

TEST(HarmonyAnalyzerTest, EqualTotalsGoToTheCandidateListedFirst) {
    // Locrian on B has no tonic chord, so no bonus; C# fits none of its chords equally badly.
    const auto result = HarmonyAnalyzer::analyze(melody({MidiNote(0, 480, 61)}), {}, {},
                                                 HarmonyKey(11, HarmonyMode::locrian));
    // Pitch class 1 is in none of the six triads and all six weigh -0.25, so their totals tie. The
    // first entry has offset 1, and (11 + 1) % 12 gives root 0, C major. With no bars or windows
    // passed, a single window runs from 0 to the end of the note.
    EXPECT_EQ(chords(result), (std::vector<Chord>{{0, 480, 0, false}}));
}

// One expected candidate. The offset counts semitones above the tonic, and the weight is the
// mode's leaning for or against the chord, which enters the score once a window has sound.
struct Definition {
    int offset;
    bool minor;
    double weight;
};

struct CandidatesCase {
    std::string name;
    HarmonyMode mode;
    std::vector<Definition> expected;
};

// Makes GoogleTest print the case name for a parameter instead of its raw bytes. It is found by
// argument-dependent lookup, so it has to stay in the namespace of its struct.
void PrintTo(const CandidatesCase& c, std::ostream* out) { *out << c.name; }

class HarmonyAnalyzerCandidatesTest : public ::testing::TestWithParam<CandidatesCase> {};

TEST_P(HarmonyAnalyzerCandidatesTest, VocabularyFollowsTheMode) {
    const auto& c = GetParam();
    // A tonic other than 0 makes root and offset differ and exercises the wrap: offset 10 gives (7
    // + 10) % 12 = 5. With 0, a root computed without the tonic would still pass.
    const int tonic = 7;
    const auto list = detail::candidates(tonic, c.mode);
    // Has to be an ASSERT, because the loop below indexes the expected list with positions from
    // the actual one.
    ASSERT_EQ(list.size(), c.expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& e = c.expected[i];
        EXPECT_EQ(list[i].offset, e.offset) << i;
        EXPECT_EQ(list[i].root, (tonic + e.offset) % 12) << i;
        EXPECT_EQ(list[i].minor, e.minor) << i;
        EXPECT_EQ(list[i].weight, e.weight) << i;
        // Aeolian has two chords on offset 7: the minor one at index 5 is free, and the major one
        // at index 6 depends on the raised seventh.
        EXPECT_EQ(list[i].needsLeadingTone, c.mode == HarmonyMode::aeolian && i == 6) << i;
    }
}

// Each mode lists the major and minor triads of its scale and leaves out the diminished one. In
// locrian that is the chord on the tonic itself, so no entry there has offset 0 or the 0.3 weight.
// Aeolian adds a seventh entry, the major dominant. The first four modes run from highest to
// lowest weight; where weights are equal, the entries go by rising offset, and that order settles
// ties.
INSTANTIATE_TEST_SUITE_P(Modes, HarmonyAnalyzerCandidatesTest,
                         ::testing::Values(CandidatesCase{"major",
                                                          HarmonyMode::major,
                                                          {{0, false, 0.3},
                                                           {5, false, 0.12},
                                                           {7, false, 0.1},
                                                           {9, true, -0.3},
                                                           {2, true, -0.4},
                                                           {4, true, -0.6}}},
                                           CandidatesCase{"dorian",
                                                          HarmonyMode::dorian,
                                                          {{0, true, 0.3},
                                                           {10, false, 0.18},
                                                           {5, false, 0.06},
                                                           {3, false, -0.2},
                                                           {7, true, -0.28},
                                                           {2, true, -0.45}}},
                                           CandidatesCase{"mixolydian",
                                                          HarmonyMode::mixolydian,
                                                          {{0, false, 0.3},
                                                           {10, false, 0.18},
                                                           {5, false, 0.1},
                                                           {7, true, -0.12},
                                                           {2, true, -0.36},
                                                           {9, true, -0.4}}},
                                           CandidatesCase{"aeolian",
                                                          HarmonyMode::aeolian,
                                                          {{0, true, 0.3},
                                                           {10, false, 0.16},
                                                           {8, false, 0.06},
                                                           {5, true, 0.02},
                                                           {3, false, -0.12},
                                                           {7, true, -0.22},
                                                           {7, false, -0.35}}},
                                           CandidatesCase{"phrygian",
                                                          HarmonyMode::phrygian,
                                                          {{0, true, 0.3},
                                                           {1, false, -0.25},
                                                           {3, false, -0.25},
                                                           {5, true, -0.25},
                                                           {8, false, -0.25},
                                                           {10, true, -0.25}}},
                                           CandidatesCase{"lydian",
                                                          HarmonyMode::lydian,
                                                          {{0, false, 0.3},
                                                           {2, false, -0.25},
                                                           {4, true, -0.25},
                                                           {7, false, -0.25},
                                                           {9, true, -0.25},
                                                           {11, true, -0.25}}},
                                           CandidatesCase{"locrian_has_no_tonic_chord",
                                                          HarmonyMode::locrian,
                                                          {{1, false, -0.25},
                                                           {3, true, -0.25},
                                                           {5, true, -0.25},
                                                           {6, false, -0.25},
                                                           {8, false, -0.25},
                                                           {10, true, -0.25}}}),
                         [](const auto& info) { return info.param.name; });

TEST(HarmonyAnalyzerFitTest, MajorDominantNeedsTheLeadingToneToOutweighTheSubtonic) {
    const auto dominant = detail::candidates(A, HarmonyMode::aeolian).back();
    // Only two pitch classes are filled in: (9 + 11) % 12 = 8, G sharp, and (9 + 10) % 12 = 7, G
    // natural. The outcome therefore hangs on their relation alone.
    const auto score = [&](double raised, double flat) {
        WindowEvidence evidence;
        evidence.pitchCoverage[(A + 11) % 12] = raised;
        evidence.pitchCoverage[(A + 10) % 12] = flat;
        return detail::fitScore(evidence, dominant, A);
    };
    // Two conditions show in these values: the raised seventh needs enough coverage, met at 0.25
    // but not at 0.24, and it must exceed the flat one, since a tie at 0.3 fails. Refusal is minus
    // infinity, which no finite bonus elsewhere on a path can make up for.
    EXPECT_TRUE(std::isfinite(score(0.25, 0.2)));
    EXPECT_EQ(score(0.24, 0.0), -INFINITY);
    EXPECT_EQ(score(0.3, 0.3), -INFINITY);
    EXPECT_EQ(score(0.0, 0.0), -INFINITY);
}

TEST(HarmonyAnalyzerFitTest, ChordTonesCountByOnsetAndTheWeightNeedsSound) {
    const ChordCandidate dMajor = detail::candidates(D, HarmonyMode::major).front();
    // A silent window scores 0 and not the tonic's 0.3. Otherwise silence would pull the path
    // toward the chords with high weights.
    EXPECT_EQ(detail::fitScore(WindowEvidence{}, dMajor, D), 0.0);
    WindowEvidence evidence;
    evidence.pitchCoverage[D] = 1.0;
    evidence.onsetCoverage[D] = 1.25;
    // D sounding adds 5.0 to the weight of 0.3. The C onset below then takes off 0.72, which
    // leaves 4.58, although C has no pitchCoverage of its own.
    EXPECT_DOUBLE_EQ(detail::fitScore(evidence, dMajor, D), 0.3 + 5.0);
    evidence.onsetCoverage[0] = 1.0;  // C, outside the chord
    EXPECT_DOUBLE_EQ(detail::fitScore(evidence, dMajor, D), 0.3 + 5.0 - 0.72);
}

struct PenaltyCase {
    std::string name;
    HarmonyMode mode;
    int from;  // candidate indices in the mode's list
    int to;
    double penalty;
};

void PrintTo(const PenaltyCase& c, std::ostream* out) { *out << c.name; }

class HarmonyAnalyzerPenaltyTest : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(HarmonyAnalyzerPenaltyTest, CostsOfChordChanges) {
    const auto& c = GetParam();
    const auto list = detail::candidates(0, c.mode);
    EXPECT_EQ(detail::transitionPenalty(list[c.from], list[c.to], c.mode), c.penalty);
}

// Cost depends on direction as well as on the pair: in aeolian, offset 8 to 10 costs 2.3 but the
// way back 2.6. Changing from the minor to the major chord on offset 7 keeps the root and still
// costs the full 2.6. Touching the tonic is not enough for the lower 2.15, as the move to the
// relative minor shows.
INSTANTIATE_TEST_SUITE_P(
    Moves, HarmonyAnalyzerPenaltyTest,
    ::testing::Values(PenaltyCase{"staying", HarmonyMode::major, 3, 3, 0.0},
                      PenaltyCase{"tonic_to_subdominant", HarmonyMode::major, 0, 1, 2.15},
                      PenaltyCase{"dominant_to_tonic", HarmonyMode::major, 2, 0, 2.15},
                      PenaltyCase{"tonic_to_relative_minor", HarmonyMode::major, 0, 3, 2.6},
                      PenaltyCase{"subdominant_to_dominant", HarmonyMode::major, 1, 2, 2.6},
                      PenaltyCase{"dorian_tonic_to_flat_seventh", HarmonyMode::dorian, 0, 1, 2.15},
                      PenaltyCase{"aeolian_sixth_to_seventh", HarmonyMode::aeolian, 2, 1, 2.3},
                      PenaltyCase{"aeolian_seventh_to_sixth", HarmonyMode::aeolian, 1, 2, 2.6},
                      PenaltyCase{"aeolian_minor_to_major_dominant", HarmonyMode::aeolian, 5, 6,
                                  2.6},
                      PenaltyCase{"locrian_any_change", HarmonyMode::locrian, 0, 3, 2.6}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyAnalyzerStabilizeTest, BarTakesItsFirstChordBelowTheMargin) {
    const std::vector<int> bounds{0, 960, 1920};
    // Rows of the score table are windows, columns are candidates. The path moves from candidate 0
    // to 1, so the change gains secondScore - 1.0 in the second window. The path is edited in
    // place, hence a fresh one for each run.
    const auto run = [&](double secondScore, const std::vector<int>& bars) {
        std::vector<int> path{0, 1};
        detail::stabilizeBars(path, {{1.0, 0.5}, {1.0, secondScore}}, bounds, bars);
        return path;
    };
    // A gain of 0.7 is too small and the second window takes over candidate 0; the next line's
    // 0.75 is enough to keep the change.
    EXPECT_EQ(run(1.7, {0, 1920}), (std::vector<int>{0, 0}));
    EXPECT_EQ(run(1.75, {0, 1920}), (std::vector<int>{0, 1}));
    // A bar holding only one whole window is left alone.
    EXPECT_EQ(run(1.7, {0, 1000, 1920}), (std::vector<int>{0, 1}));
    // Bar lines may arrive unsorted and repeated; the result equals that of {0, 1920}.
    EXPECT_EQ(run(1.7, {1920, 0, 1920}), (std::vector<int>{0, 0}));
}

TEST(HarmonyChordTest, JsonRoundTrips) {
    const HarmonyChord chord(960, 1920, 7, true);
    // Comparing the dumped text pins the order of the keys along with their names and values.
    EXPECT_EQ(chord.toJson().dump(), R"({"start_tick":960,"end_tick":1920,"root":7,"minor":true})");
    EXPECT_EQ(HarmonyChord::fromJson(chord.toJson()), chord);
    // Fields not named in the argument keep their values, so only the minor flag differs.
    EXPECT_EQ(chord.copyWith({.minor = false}), HarmonyChord(960, 1920, 7, false));
}

}  // namespace
}  // namespace reelvane::audio
