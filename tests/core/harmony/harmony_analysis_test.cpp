/*
 * Feeds small hand-built playback maps to analyzeTune and checks which bar each note falls in,
 * where phrases and sections end, how bars pair up, what each note weighs and which phrases share
 * a shape. A PlaybackMapBuilder chain lays down bars and notes, build() yields the JSON map, and
 * analyzeTune turns the map and a policy into a TuneAnalysis. Its bar flags are indexed by grid
 * bar from 0, with a pickup as bar 0. Times and lengths are in quarters, so a full 4/4 bar spans
 * 4.0.
 */
#include "core/foundation/errors.h"
#include "core/harmony/harmony_engine_detail.h"

#include "core/harmony/playback_map_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

using reelvane::harmony::testing::PlaybackMapBuilder;

// Starts with neither bars nor notes, so a test can leave out either one; 4.0 is the bar length
// used when a bar brings none of its own.
PlaybackMapBuilder reel() { return PlaybackMapBuilder("D", "4/4", "reel", 4.0); }

// Lists the indices of the set flags in rising order, so {false, true, false, true} becomes {1, 3}
// and a failure names the bars.
std::vector<int> marked(const std::vector<bool>& flags) {
    std::vector<int> bars;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i]) bars.push_back(static_cast<int>(i));
    }
    return bars;
}

// Gives one entry for each note, in the order of the notes, so a bar with two notes appears twice.
std::vector<int> barsOf(const TuneAnalysis& tune) {
    std::vector<int> bars;
    for (const Note& note : tune.notes) bars.push_back(note.bar);
    return bars;
}

TEST(HarmonyTuneAnalysisTest, EmptyMelodyOrGridHasNoMelodyGrid) {
    auto noEvents = reel().bars(2);
    // The inner handler checks the message and then rethrows, because EXPECT_THROW has to see the
    // exception itself to check its type.
    EXPECT_THROW(
        {
            try {
                analyzeTune(noEvents.build(), HarmonyPolicy::legacy151);
            } catch (const StateError& error) {
                EXPECT_STREQ(error.what(), "No melody grid");
                throw;
            }
        },
        StateError);
    // The opposite case: a note, but no bar to put it in.
    auto noBars = reel().note(0.0, 1.0, 62);
    EXPECT_THROW(analyzeTune(noBars.build(), HarmonyPolicy::phraseRouteV1), StateError);
}

TEST(HarmonyTuneAnalysisTest, MissingGridIsATypeErrorNotAFallbackReason) {
    auto map = reel().bars(1).note(0.0, 1.0, 62).build();
    // An absent grid means a malformed map and gives TypeError, whereas a grid that is present but
    // empty gives the StateError tested above. Removing the whole "runtime" object must end the
    // same way.
    map["runtime"].erase("guitars");
    EXPECT_THROW(analyzeTune(map, HarmonyPolicy::legacy151), TypeError);
    map.erase("runtime");
    EXPECT_THROW(analyzeTune(map, HarmonyPolicy::legacy151), TypeError);
}

// A bar of length 0 would make every position measured in bars NaN, which breaks the sorting
// and comparisons of the later stages.
TEST(HarmonyTuneAnalysisTest, BarOfNoLengthIsAFormatError) {
    // The last argument is the bar's own length. With nullopt, as in the second case, the length
    // given to the builder applies, so a zero has to be caught from either source.
    auto ownLength = reel().bar(0.0, 4.0, 0.0, 0.0).note(0.0, 1.0, 62);
    EXPECT_THROW(analyzeTune(ownLength.build(), HarmonyPolicy::legacy151), FormatException);
    auto styleLength = PlaybackMapBuilder("D", "4/4", "reel", 0.0).bar(0.0, 4.0, 0.0, std::nullopt);
    styleLength.note(0.0, 1.0, 62);
    EXPECT_THROW(analyzeTune(styleLength.build(), HarmonyPolicy::legacy151), FormatException);
    auto negative = reel().bar(0.0, 4.0, 0.0, -4.0).note(0.0, 1.0, 62);
    EXPECT_THROW(analyzeTune(negative.build(), HarmonyPolicy::legacy151), FormatException);
}

TEST(HarmonyTuneAnalysisTest, AnEventJustBeforeTheBarEndBelongsToTheNextBar) {
    auto map = reel().bars(3);
    // The note at 3.9998 starts 0.0002 before the bar line and stays in bar 0, while the one at
    // 3.99995 starts only 0.00005 before it and moves to bar 1. The tolerance therefore lies
    // between those two distances.
    map.note(0.0, 3.9998, 62).note(3.9998, 0.00015, 64).note(3.99995, 4.0, 66).note(8.0, 4.0, 67);
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_EQ(barsOf(tune), (std::vector<int>{0, 0, 1, 2}));
}

TEST(HarmonyTuneAnalysisTest, EventsAfterTheGridStayOnItsLastBar) {
    // The grid covers 0 to 4, so the second note starts exactly at its end. It is kept on bar 0
    // and not given an index past the bar flags.
    auto map = reel().bars(1).note(0.0, 4.0, 62).note(4.0, 4.0, 64);
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_EQ(barsOf(tune), (std::vector<int>{0, 0}));
}

TEST(HarmonyTuneAnalysisTest, AOneBarTuneEndsAPhraseAndASection) {
    auto map = reel().bars(1).run(0.0, 1.0, {62, 64, 66, 67});
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_EQ(marked(tune.phraseEnd), std::vector<int>{0});
    EXPECT_EQ(marked(tune.sectionEnd), std::vector<int>{0});
    // The only bar is the first of its pair, so no second bar is marked.
    EXPECT_TRUE(marked(tune.secondOfPair).empty());
}

struct PhraseCase {
    std::string name;
    PlaybackMapBuilder map;
    // Grid bars counted from 0, not written bar numbers.
    std::vector<int> phraseEnds;
    std::vector<int> sectionEnds;
};

void PrintTo(const PhraseCase& c, std::ostream* out) { *out << c.name; }

class HarmonyPhraseEndTest : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(HarmonyPhraseEndTest, FindsPhraseAndSectionEnds) {
    const TuneAnalysis tune = analyzeTune(GetParam().map.build(), HarmonyPolicy::phraseRouteV1);
    EXPECT_EQ(marked(tune.phraseEnd), GetParam().phraseEnds);
    EXPECT_EQ(marked(tune.sectionEnd), GetParam().sectionEnds);
}

// In every case the last bar ends both a phrase and a section, and each section end is also a
// phrase end. In "repeat_jump_ends_a_section" the written number falls from 2 to 1 between grid
// bars 1 and 2. In "new_written_section_ends_a_section" the numbers keep rising, 1, 5, 6, and only
// the written section changes after bar 0.
INSTANTIATE_TEST_SUITE_P(
    Tunes, HarmonyPhraseEndTest,
    ::testing::Values(
        // Bar 0 ends on a rest but the phrase is one bar long; bar 1 ends on a rest after two.
        PhraseCase{"rest_closes_from_the_second_bar",
                   reel().bars(4).run(0.0, 1.0, {62, 64, 66, std::nullopt})
                       .run(4.0, 1.0, {62, 64, 66, std::nullopt})
                       .run(8.0, 1.0, {62, 64, 66, 67})
                       .run(12.0, 1.0, {62, 64, 66, 67}),
                   {1, 3}, {3}},
        // An empty first bar still counts in the length of the first phrase.
        PhraseCase{"empty_first_bar_counts",
                   reel().bars(3).run(4.0, 1.0, {62, 64}).note(6.0, 2.0, 66).run(8.0, 1.0, {62, 64, 66, 67}),
                   {1, 2}, {2}},
        // A last note of a quarter bar closes a phrase of four bars, not of three.
        PhraseCase{"quarter_bar_note_after_four_bars",
                   reel().bars(5).run(0.0, 1.0, {62, 64, 66, 67})
                       .run(4.0, 1.0, {62, 64, 66, 67})
                       .run(8.0, 1.0, {62, 64, 66, 67})
                       .run(12.0, 1.0, {62, 64, 66, 67})
                       .run(16.0, 0.5, {62, 64, 66, 67, 62, 64, 66, 67}),
                   {3, 4}, {4}},
        // Written bar numbers jump back at the repeat: bar 1 ends the section.
        PhraseCase{"repeat_jump_ends_a_section",
                   reel().bars(4)
                       .note(0.0, 1.0, 62, "1:0").note(1.0, 1.0, 64, "1:1").note(2.0, 2.0, 66, "1:2")
                       .note(4.0, 4.0, 67, "2:0")
                       .note(8.0, 1.0, 62, "1:0").note(9.0, 1.0, 64, "1:1").note(10.0, 2.0, 66, "1:2")
                       .note(12.0, 4.0, 67, "2:0"),
                   {1, 3}, {1, 3}},
        PhraseCase{"new_written_section_ends_a_section",
                   reel().bars(3)
                       .note(0.0, 1.0, 62, "1:0", 0).note(1.0, 1.0, 64, "1:1", 0).note(2.0, 1.0, 66, "1:2", 0)
                       .note(4.0, 1.0, 67, "5:0", 1).note(8.0, 1.0, 69, "6:0", 1),
                   {0, 2}, {0, 2}},
        PhraseCase{"bar_before_an_empty_bar_ends_a_section",
                   reel().bars(3).run(0.0, 1.0, {62, 64, 66, 67}).run(8.0, 1.0, {62, 64, 66, 67}),
                   {0, 2}, {0, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyTuneAnalysisTest, AWrittenBarNumberThatIsNoIntegerIsAFormatError) {
    auto map = reel().bars(2).note(0.0, 4.0, 62, "A:0").note(4.0, 4.0, 64, "B:0");
    // The number is the part before the colon, here "A", which is no integer. "12:1.5" gives 12,
    // and an id without a colon is read whole.
    EXPECT_THROW(analyzeTune(map.build(), HarmonyPolicy::phraseRouteV1), FormatException);
    EXPECT_EQ(writtenBarNumber(QStringLiteral("12:1.5")), 12);
    EXPECT_EQ(writtenBarNumber(QStringLiteral("7")), 7);
}

// A reel with a one-beat pickup and three full bars before a repeat of them.
PlaybackMapBuilder repeatedReel(const char* rhythm) {
    PlaybackMapBuilder map("D", "4/4", rhythm, 4.0);
    map.pickup(1.0).bars(6).note(0.0, 1.0, 62, "0:0");
    for (int pass = 0; pass < 2; ++pass) {
        for (int bar = 1; bar <= 3; ++bar) {
            // Grid bar 3 * pass + bar starts here. For pass 1, bar 2 that is 1 + 4 * 4 = 17, the
            // start of grid bar 5. The written number is still 2, and the fall from 3 back to 1
            // between the passes is what ends the first section.
            const double start = 1.0 + 4.0 * (3 * pass + bar - 1);
            const std::string number = std::to_string(bar);
            map.note(start, 2.0, 62 + bar, number + ":0").note(start + 2.0, 2.0, 64 + bar, number + ":2");
        }
    }
    return map;
}

struct PairCase {
    std::string name;
    const char* rhythm;
    HarmonyPolicy policy;
    // Grid bars that come second in a pair of full bars; the pickup, bar 0, takes no part in the
    // pairing.
    std::vector<int> secondOfPair;
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class HarmonySecondOfPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(HarmonySecondOfPairTest, PairsFullBars) {
    const TuneAnalysis tune = analyzeTune(repeatedReel(GetParam().rhythm).build(), GetParam().policy);
    // The expected pairs rest on these section ends, so the test stops here if they differ.
    ASSERT_EQ(marked(tune.sectionEnd), (std::vector<int>{3, 6}));
    EXPECT_EQ(marked(tune.secondOfPair), GetParam().secondOfPair);
}

// Each section has three full bars, an odd number, so the two ways of pairing give different
// results. Restarting at the section pairs 1-2 and 4-5 and leaves 3 and 6 alone, while running on
// pairs 1-2, 3-4 and 5-6 across the boundary. The hornpipe case shows that phraseAwareReel
// restarts for a reel but not for every rhythm.
INSTANTIATE_TEST_SUITE_P(
    Routes, HarmonySecondOfPairTest,
    ::testing::Values(PairCase{"reel_phrase_aware_restarts", "reel", HarmonyPolicy::phraseAwareReel, {2, 5}},
                      PairCase{"reel_melody_timed_restarts", "reel", HarmonyPolicy::melodyTimed, {2, 5}},
                      PairCase{"reel_phrase_route_runs_on", "reel", HarmonyPolicy::phraseRouteV1, {2, 4, 6}},
                      PairCase{"reel_legacy_runs_on", "reel", HarmonyPolicy::legacy151, {2, 4, 6}},
                      PairCase{"hornpipe_phrase_aware_runs_on", "hornpipe", HarmonyPolicy::phraseAwareReel,
                               {2, 4, 6}}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyNoteWeightTest, AClosingDownbeatNoteOfTwoQuartersWeighsMost) {
    auto map = reel().bars(2).run(0.0, 1.0, {62, 64, 66, 67}).note(4.0, 2.0, 69);
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_DOUBLE_EQ(tune.notes[4].metric, 1.0);
    // Weights are products of factors, here 12.672 in all. The 2.2 appears again below on the last
    // note of another tune.
    EXPECT_DOUBLE_EQ(tune.notes[4].weight, 1.8 * 1.6 * 2.2 * 2.0);
    // The second beat of a bar (metric 0.55) and the strong half bar, each a quarter long.
    EXPECT_DOUBLE_EQ(tune.notes[1].weight, 1.3);
    EXPECT_DOUBLE_EQ(tune.notes[2].weight, 1.5 * 1.3);
}

TEST(HarmonyNoteWeightTest, AShortStepwiseOffbeatNoteIsAPassingTone) {
    // Eighths at 0, 0.5, 1 and so on. Note 1 moves 62, 64, 66 in steps of two semitones and lies
    // off the beat, so its 0.5 is cut by 0.35 to 0.175. Note 3 jumps from 74 down to 62 and keeps
    // its 0.5.
    auto map = reel().bars(1).run(0.0, 0.5, {62, 64, 66, 74, 62, std::nullopt, 62, 62});
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_DOUBLE_EQ(tune.notes[1].metric, 0.3);
    EXPECT_DOUBLE_EQ(tune.notes[1].weight, 0.35 * 0.5);
    // A leap after it, a rest before it or being the tune's last note keeps the full weight.
    EXPECT_DOUBLE_EQ(tune.notes[3].weight, 0.5);
    EXPECT_DOUBLE_EQ(tune.notes[6].weight, 0.5);
    EXPECT_DOUBLE_EQ(tune.notes[7].weight, 0.5 * 2.2);
    // A rest keeps its place in the notes, so indices still match the events, but it weighs
    // nothing.
    EXPECT_DOUBLE_EQ(tune.notes[5].weight, 0.0);
    EXPECT_DOUBLE_EQ(tune.notes[5].metric, 0.0);
}

TEST(HarmonyNoteWeightTest, PickupNotesAreWeighedFromTheFullBarOrigin) {
    // The pickup lasts one quarter of a four-quarter bar, so its note counts from 4 - 1 = 3
    // quarters into the bar. Counted from its own start it would pass for a downbeat with metric
    // 1.0.
    auto map = reel().pickup(1.0).bars(1).note(0.0, 1.0, 62).run(1.0, 1.0, {64, 66, 67, 69});
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    // The pickup beat is the fourth beat of a full bar.
    EXPECT_DOUBLE_EQ(tune.notes[0].metric, 0.55);
    EXPECT_DOUBLE_EQ(tune.notes[1].metric, 1.0);
}

TEST(HarmonyPhraseShapeTest, OctaveTranspositionsShareAShapeButStepTranspositionsDoNot) {
    auto map = reel().bars(6);
    const std::vector<std::optional<int>> phrase{62, 64, 66, 67};
    for (const int shift : {0, 12, 2}) {
        // Each phrase fills two bars, so the three shifts start at 0, 8 and 16 and add six notes
        // each: 0 to 5, 6 to 11 and 12 to 17.
        const double start = shift == 0 ? 0.0 : shift == 12 ? 8.0 : 16.0;
        std::vector<std::optional<int>> pitches;
        for (const auto& pitch : phrase) pitches.push_back(*pitch + shift);
        map.run(start, 1.0, pitches).note(start + 4.0, 2.0, 69 + shift).note(start + 6.0, 2.0, 74 + shift);
    }
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::phraseRouteV1);
    ASSERT_EQ(marked(tune.phraseEnd), (std::vector<int>{1, 3, 5}));
    // The id joins a shape number, given in order of first appearance, with the note's place in
    // its phrase. Note 6 opens the second phrase an octave higher and repeats "phrase0:0". The
    // third phrase has the same intervals but lies two semitones up, so it counts as a new shape:
    // shapes do not compare intervals alone.
    EXPECT_EQ(tune.notes[0].phraseId, QStringLiteral("phrase0:0"));
    EXPECT_EQ(tune.notes[5].phraseId, QStringLiteral("phrase0:5"));
    EXPECT_EQ(tune.notes[6].phraseId, QStringLiteral("phrase0:0"));
    EXPECT_EQ(tune.notes[12].phraseId, QStringLiteral("phrase1:0"));
    EXPECT_EQ(tune.notes[17].phraseId, QStringLiteral("phrase1:5"));
}

TEST(HarmonyPhraseShapeTest, RhythmAndKeyTakePartInTheShape) {
    auto map = reel().bars(4);
    map.run(0.0, 1.0, {62, 64, 66, 67}).note(4.0, 4.0, 69);
    // The pitches match the first phrase, but the whole note has become a half note and a rest,
    // and that alone makes a new shape.
    map.run(8.0, 1.0, {62, 64, 66, 67}).note(12.0, 2.0, 69).note(14.0, 2.0, std::nullopt);
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::phraseRouteV1);
    ASSERT_EQ(marked(tune.phraseEnd), (std::vector<int>{1, 3}));
    EXPECT_EQ(tune.notes[5].phraseId, QStringLiteral("phrase1:0"));

    auto keyed = reel().bars(4);
    keyed.run(0.0, 1.0, {62, 64, 66, 67}).note(4.0, 4.0, 69).run(8.0, 1.0, {62, 64, 66, 67}).note(12.0, 4.0, 69);
    // Event 5 is the first note of the second phrase. Pitches and rhythm are the same in both
    // phrases, so this one changed key is what separates the shapes.
    keyed.json()["events"][5]["key"] = "G";
    const TuneAnalysis changed = analyzeTune(keyed.build(), HarmonyPolicy::phraseRouteV1);
    EXPECT_EQ(changed.notes[5].key, QStringLiteral("G"));
    EXPECT_EQ(changed.notes[0].key, QStringLiteral("D"));
    EXPECT_EQ(changed.notes[5].phraseId, QStringLiteral("phrase1:0"));
}

TEST(HarmonyTuneAnalysisTest, NotesCarryTheirWrittenIdentityOrTheirIndex) {
    // The second event is a rest without a written id, so it falls back to its index, "1", and to
    // section 0. The meter set on it applies to that note alone, and the first keeps 4/4.
    auto map = reel().bars(1).note(0.0, 2.0, 62, "3:0", 2).note(2.0, 2.0, std::nullopt);
    map.json()["events"][1]["meter"] = "2/4";
    const TuneAnalysis tune = analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_EQ(tune.notes[0].writtenId, QStringLiteral("3:0"));
    EXPECT_EQ(tune.notes[0].writtenSection, 2);
    EXPECT_EQ(tune.notes[1].writtenId, QStringLiteral("1"));
    EXPECT_EQ(tune.notes[1].writtenSection, 0);
    EXPECT_EQ(tune.notes[0].meter, QStringLiteral("4/4"));
    EXPECT_EQ(tune.notes[1].meter, QStringLiteral("2/4"));
    EXPECT_FALSE(tune.notes[1].pitch.has_value());
    EXPECT_EQ(tune.rhythm, QStringLiteral("reel"));
    EXPECT_DOUBLE_EQ(tune.duration, 4.0);
}

}  // namespace
}  // namespace reelvane::harmony::detail
