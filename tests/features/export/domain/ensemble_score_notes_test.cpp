// The ensemble score's notes and staves: pairing a take's actions, moving the first repeats
// onto the score, and the parts that show them.
#include "features/export/domain/ensemble_score_notes.h"

#include "features/score/domain/score_document.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace reelvane::exports {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::PcArrangement;
using arrangement::PcPlaybackSegment;

/// A take at 120 quarters a minute (500 ms a quarter) with the given actions and segments.
PcArrangement take(std::vector<MidiAction> actions, ChannelProgramMap programs,
                   std::vector<PcPlaybackSegment> segments = {},
                   std::optional<double> scoreEndBeforeCadence = std::nullopt) {
    arrangement::sortActions(actions);
    return PcArrangement(std::move(actions), std::move(programs), 60000, {}, {},
                         audio::PerformanceTimingMap({}), std::move(segments),
                         audio::TempoMap({audio::TempoSpan(0, 120, 120, 1, 4)}, 0),
                         arrangement::TexturePlan({}, 0, QStringLiteral("natural")), 1,
                         {.scoreEndBeforeCadence = scoreEndBeforeCadence});
}

set_builder::TradSet ensemble(int lead, std::vector<int> accompaniment) {
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = lead;
    fields.accompanimentPrograms = std::move(accompaniment);
    return set_builder::TradSet(fields);
}

TEST(EnsembleScoreNotesTest, ActionsPairOldestFirstAndSkipWhatHasNoLength) {
    const PcArrangement played = take(
        {
            MidiAction(0, 2, 60, false, 0),     // a note-off without its note-on
            MidiAction(500, 2, 62, true, 80),   // a pair of no length
            MidiAction(500, 2, 62, false, 0),
            MidiAction(1000, 2, 64, true, 80),  // two overlapping notes of one key
            MidiAction(1250, 2, 64, true, 80),
            MidiAction(1500, 2, 64, false, 0),
            MidiAction(2000, 2, 64, false, 0),
            MidiAction(3000, 7, 50, true, 80),  // a channel without a program
            MidiAction(3500, 7, 50, false, 0),
        },
        ChannelProgramMap({{2, 110}}));
    const std::vector<PdfNote> notes =
        detail::pairActions(played.actions(), played, played.programs(), false);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (PdfNote{2, 3.0, false, 64, 110, 2.0})) << "the older note-on ends first";
    EXPECT_EQ(notes[1], (PdfNote{2, 4.0, false, 64, 110, 2.5}));
    EXPECT_EQ(notes[2], (PdfNote{7, 7.0, false, 50, -999, 6.0}));
}

TEST(EnsembleScoreNotesTest, ASimplifiedGuitarNoteIsRootAndFifthBelowMiddleC) {
    const PcArrangement played =
        take({MidiAction(0, 1, 55, true, 80), MidiAction(500, 1, 55, false, 0)},
             ChannelProgramMap({{1, 24}}));
    const std::vector<PdfNote> notes =
        detail::pairActions(played.actions(), played, played.programs(), true);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 55);
    EXPECT_EQ(notes[1].pitch, 62);
    EXPECT_EQ(detail::pairActions(played.actions(), played, played.programs(), false).size(), 1u);
}

TEST(EnsembleScoreNotesTest, OnlyFirstRepeatsReachTheScoreAndTheEndingFollowsIt) {
    // One tune of 8 quarters played three times, its ending cadence from quarter 24.
    const library::Tune tune;
    const PcArrangement played = take(
        {}, ChannelProgramMap({{2, 110}}),
        {PcPlaybackSegment(tune, 0, 1, 3, 0, 8, 0), PcPlaybackSegment(tune, 0, 2, 3, 8, 16, 0),
         PcPlaybackSegment(tune, 0, 3, 3, 16, 24, 0)},
        24.0);
    score::ScoreSection section;
    section.startQuarter = 0.0;
    section.durationQuarter = 8.0;
    const score::ScoreDocument document({}, {section}, {}, 8.0, {});
    const std::vector<PdfNote> notes = {
        {2, 2.0, false, 62, 110, 1.0},    // first repeat
        {2, 8.5, false, 64, 110, 7.5},    // crosses the segment's end
        {2, 10.0, false, 66, 110, 9.0},   // second repeat
        {2, 18.0, false, 67, 110, 17.0},  // third repeat
        {2, 26.0, false, 62, 110, 24.5},  // the ending
    };
    const std::vector<PdfNote> moved = detail::firstRepeatNotes(notes, played, document);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0], notes[0]);
    EXPECT_EQ(moved[1], (PdfNote{2, 8.0, false, 64, 110, 7.5})) << "cut at the segment's end";
    EXPECT_EQ(moved[2], (PdfNote{2, 10.0, false, 62, 110, 8.5})) << "after the document, uncut";
}

TEST(EnsembleScoreNotesTest, TheLeadIsWrittenFromTheScoreInTheOctaveItPlays) {
    // Two tunes of 4 quarters: D5 E5 as written halves; the whistle leads the first an octave
    // up, swung, shortened and with a cut, and is silent in the second.
    std::vector<score::ScoreEvent> events;
    for (int i = 0; i < 4; ++i) {
        score::ScoreEvent event;
        event.startQuarter = 2.0 * i;
        event.durationQuarter = 2.0;
        event.pitches = {score::ScorePitch{i % 2 == 0 ? 74 : 76, i % 2 == 0 ? "D" : "E", 5, 0, ""}};
        event.sectionIndex = i / 2;
        events.push_back(event);
    }
    // The first D has a written cut, an F sharp.
    events[0].graceNotes = {score::ScoreGraceNote{score::ScorePitch{78, "F", 5, 1, "♯"}, 0.5}};
    score::ScoreSection first;
    first.durationQuarter = 4.0;
    first.endEventIndex = 2;
    score::ScoreSection second = first;
    second.startQuarter = 4.0;
    second.firstEventIndex = 2;
    second.endEventIndex = 4;
    const score::ScoreDocument document(events, {first, second}, {}, 8.0, {});
    const PdfPart lead{"Lead Whistle", "treble", {3}, true};
    const std::vector<PdfNote> performed = {
        {3, 1.7, false, 86, 78, 0.05},   // D6, late and short
        {3, 2.15, false, 89, 78, 2.1},   // a cut
        {3, 3.8, false, 88, 78, 2.15},   // E6
        {2, 4.0, false, 50, 110, 0.0},   // the fiddle's
        {3, 9.0, false, 86, 78, 8.5},    // the ending
    };
    const std::vector<PdfNote> written = detail::writtenLead(performed, lead, document);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], (PdfNote{3, 2.0, false, 86, 78, 0.0, {{90, true, PdfSpelling{3, 1}}}, true,
                                   std::nullopt, std::nullopt, PdfSpelling{1, 0}}))
        << "the written half and its grace note, an octave up, at its written times and spellings";
    EXPECT_EQ(written[1], (PdfNote{3, 4.0, false, 88, 78, 2.0, {}, true, std::nullopt, std::nullopt,
                                   PdfSpelling{2, 0}}));
    EXPECT_EQ(written[2], performed[3]) << "other parts stay";
    EXPECT_EQ(written[3], performed[4]) << "the ending stays; the silent second tune gets nothing";

    // A lead piano plays the tune as performed: the written grace note goes on the right-hand
    // note that plays its D, in its octave, and on nothing else.
    const PdfPart rightHand{"Lead Piano RH", "treble", {0}, true, true};
    const std::vector<PdfNote> piano = {
        {0, 0.5, false, 74, 0, 0.1},   // the D, a little late
        {0, 0.5, false, 50, 0, 0.0},   // the left hand's D
        {0, 2.0, false, 86, 0, 0.6},   // another D, too late to be the written one
        {3, 1.0, false, 86, 78, 0.0},  // another part
    };
    const std::vector<PdfNote> graced = detail::withWrittenGraces(piano, rightHand, document);
    ASSERT_EQ(graced.size(), piano.size());
    EXPECT_EQ(graced[0].graceNotes, (std::vector<PdfGraceNote>{{78, true, PdfSpelling{3, 1}}}));
    for (std::size_t i = 1; i < graced.size(); ++i) EXPECT_EQ(graced[i], piano[i]) << i;
}

TEST(EnsembleScoreNotesTest, PerformedNotesAreSpelledAsTheTuneWritesThem) {
    // A tune moved to B flat writes A flat, then G sharp as a passing note: d _a =g ^g.
    const std::vector<std::pair<int, score::ScorePitch>> tune = {
        {0, {74, "D", 5, 0, ""}}, {1, {68, "A", 4, -1, "♭"}}, {2, {67, "G", 4, 0, "♮"}}, {3, {68, "G", 4, 1, "♯"}}};
    std::vector<score::ScoreEvent> events;
    for (const auto& [start, pitch] : tune) {
        score::ScoreEvent event;
        event.startQuarter = start;
        event.durationQuarter = 1.0;
        event.pitches = {pitch};
        events.push_back(event);
    }
    score::ScoreSection section;
    section.durationQuarter = 4.0;
    section.endEventIndex = 4;
    const score::ScoreDocument document(events, {section}, {}, 4.0, {});
    const std::vector<PdfNote> performed = {
        {4, 2.0, false, 56, 21, 1.02},  // the accordion's A flat, an octave down, a little late
        {4, 4.0, false, 80, 21, 3.0},   // its G sharp, an octave up
        {4, 2.0, false, 61, 21, 1.0},   // a note the tune does not write there
        {4, 4.0, false, 68, 21, 3.0, {}, false, std::nullopt, std::nullopt, PdfSpelling{5, -1}},
    };
    const std::vector<PdfNote> spelled = detail::withWrittenSpellings(performed, document);
    ASSERT_EQ(spelled.size(), performed.size());
    EXPECT_EQ(spelled[0].spelling, (PdfSpelling{5, -1})) << "A flat, as written";
    EXPECT_EQ(spelled[1].spelling, (PdfSpelling{4, 1})) << "G sharp, as written";
    EXPECT_EQ(spelled[2].spelling, std::nullopt) << "spelled in the key";
    EXPECT_EQ(spelled[3].spelling, (PdfSpelling{5, -1})) << "a note's own spelling stays";
    // The tune's own melody carries the written spelling of every note.
    std::vector<std::optional<PdfSpelling>> melody;
    for (const PdfNote& note : detail::melodyNotes(document).notes) melody.push_back(note.spelling);
    EXPECT_EQ(melody, (std::vector<std::optional<PdfSpelling>>{
                          PdfSpelling{1, 0}, PdfSpelling{5, -1}, PdfSpelling{4, 0}, PdfSpelling{4, 1}}));
}

TEST(EnsembleScoreNotesTest, ALeadPianoSplitsAtMiddleCOnTheSameChannels) {
    const std::vector<PdfPart> parts =
        detail::parts(ensemble(0, {24, 110}), ChannelProgramMap({{0, 0}, {1, 24}, {5, 100}}));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (PdfPart{"Lead Piano RH", "treble", {0, 5}, true}));
    EXPECT_EQ(parts[1], (PdfPart{"Lead Piano LH", "bass", {0, 5}, true}));
    EXPECT_EQ(parts[2], (PdfPart{"Guitar rhythm", "guitar", {1}, true}))
        << "the fiddle has no channel, so no staff";
    EXPECT_TRUE(detail::noteBelongs({0, 1, false, 60, 0, 0}, parts[0]));
    EXPECT_FALSE(detail::noteBelongs({0, 1, false, 59, 0, 0}, parts[0]));
    EXPECT_TRUE(detail::noteBelongs({5, 1, false, 59, 0, 0}, parts[1]));
    EXPECT_FALSE(detail::noteBelongs({1, 1, false, 59, 0, 0}, parts[1])) << "another channel";
}

TEST(EnsembleScoreNotesTest, AnAccompanyingPianoWithItsOwnRightHandSplitsByChannel) {
    const std::vector<PdfPart> parts =
        detail::parts(ensemble(-2, {0, -1}), ChannelProgramMap({{4, 0}, {9, -1}, {6, 100}}));
    ASSERT_EQ(parts.size(), 3u) << "no lead staff without a lead";
    EXPECT_EQ(parts[0], (PdfPart{"Piano RH", "treble", {6}, false}));
    EXPECT_EQ(parts[1], (PdfPart{"Piano LH", "bass", {4}, false}));
    EXPECT_EQ(parts[2], (PdfPart{"Bodhran", "percussion", {9}, true}));
    EXPECT_TRUE(detail::noteBelongs({6, 1, false, 40, 100, 0}, parts[0])) << "no pitch split";

    const std::vector<PdfPart> shared =
        detail::parts(ensemble(-2, {0}), ChannelProgramMap({{4, 0}}));
    EXPECT_EQ(shared[0], (PdfPart{"Piano RH", "treble", {4}, true}));
    EXPECT_EQ(shared[1], (PdfPart{"Piano LH", "bass", {4}, true}));
}

TEST(EnsembleScoreNotesTest, TheDefaultEnsembleAndItsVariantsGetNamedStaves) {
    const std::vector<PdfPart> parts = detail::parts(
        ensemble(78, {24, 110, 21, -1}),
        ChannelProgramMap({{0, 78}, {1, 24}, {2, 110}, {3, 21}, {9, -1}, {10, 26}, {11, 410},
                           {12, 278}}));
    std::vector<QString> names;
    for (const PdfPart& part : parts) names.push_back(part.name);
    EXPECT_EQ(names, (std::vector<QString>{"Lead Whistle", "Guitar rhythm", "Fiddle",
                                           "Button Accordion", "Bodhran"}));
    EXPECT_EQ(parts[0].channels, (std::vector<int>{0, 12}));
    EXPECT_EQ(parts[1].channels, (std::vector<int>{1, 10}));
    EXPECT_EQ(parts[2].channels, (std::vector<int>{2, 11}));
    EXPECT_EQ(detail::instrumentName(73), QStringLiteral("Flute"));
    EXPECT_EQ(detail::instrumentName(41), QStringLiteral("MIDI 41"));
}

TEST(EnsembleScoreNotesTest, TheDocumentSetPlaysEveryEntryOnceAndSeedsAreFresh) {
    set_builder::TradSet::Fields fields;
    set_builder::SetEntry::Fields entry;
    entry.repeats = 3;
    entry.entryId = QStringLiteral("e1");
    entry.tempoMultiplier = 1.1;
    fields.entries.emplace_back(entry);
    fields.leadInstrumentProgram = 110;
    const set_builder::TradSet once = detail::documentSet(set_builder::TradSet(fields));
    ASSERT_EQ(once.entries().size(), 1u);
    EXPECT_EQ(once.entries()[0].repeats(), 1);
    EXPECT_EQ(once.entries()[0].entryId(), QStringLiteral("e1"));
    EXPECT_DOUBLE_EQ(once.entries()[0].tempoMultiplier(), 1.1);
    EXPECT_EQ(once.leadInstrumentProgram(), 110);

    const std::int64_t seed = detail::freshSeed();
    EXPECT_GE(seed, 0);
    EXPECT_NE(seed, detail::freshSeed());
}

TEST(EnsembleScoreNotesTest, ATakeIsReusedOnlyWithOneSourcePerEntry) {
    set_builder::TradSet::Fields fields;
    fields.entries.emplace_back(set_builder::SetEntry::Fields{});
    const set_builder::TradSet set(fields);
    EXPECT_FALSE(detail::takeMatches(std::nullopt, set));
    EXPECT_FALSE(detail::takeMatches(take({}, {}), set)) << "a take without sources";
}

}  // namespace
}  // namespace reelvane::exports
