/*
 * Tests how the maps of a set's tunes become one score document with sections, events, chords and
 * a tempo map. Tunes are either compiled from short ABC texts or given as hand-made maps, filed
 * under their asset path, and loaded through fromPcSources. Each repeat of an entry becomes a
 * section, and times in the map are shifted to where that section starts. Most checks concern what
 * happens at the joins: pickups, short bars, meter changes and ties. Lengths are in quarters, and
 * with L:1/8 a plain letter is worth 0.5.
 */
#include "features/score/services/score_document_loader.h"

#include "core/audio/tempo_map.h"
#include "core/foundation/errors.h"
#include "core/harmony/harmony_models.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/numbered_notation.h"
#include "features/score/domain/score_document.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::score::score_document_loader_tests {
namespace {

using Json = nlohmann::ordered_json;
using library::Tune;
using set_builder::SetEntry;
using set_builder::TradSet;

// The name becomes both title and asset path, so tunes used together in one set need different
// names. Headers and fields are filled from the same values, so the ABC text and the tune agree.
Tune tuneOf(const QString& name, const QString& abcBody, const QString& meter = "4/4",
            const QString& key = "G") {
    Tune::Fields f;
    f.assetPath = "user-abc/" + name + ".abc";
    f.title = name;
    f.rhythm = QStringLiteral("Reel");
    f.meter = meter;
    f.key = key;
    f.abc = "X:1\nT:" + name + "\nR:Reel\nM:" + meter + "\nL:1/8\nK:" + key + "\n" + abcBody;
    f.playbackPath = f.assetPath + ".playback";
    return Tune(f);
}

// Runs the real compiler with the meter read from the tune's field, so these tests cover compiler
// and loader together.
ScoreSource compiled(const Tune& tune) {
    const audio::Meter meter = library::AbcTextPreparation::parseMeter(tune.meter());
    return std::make_shared<const Json>(
        library::AbcScoreCompiler::compileScore(tune, meter.numerator, meter.denominator));
}

SetEntry entryOf(const Tune& tune, int repeats, const QString& basis = "G") {
    return SetEntry(SetEntry::Fields{.tune = tune, .repeats = repeats, .numberedBasis = basis});
}

TradSet setOf(std::vector<SetEntry> entries) {
    return TradSet(TradSet::Fields{.entries = std::move(entries)});
}

// Checks the rule that sections follow each other without gap or overlap, that each event in a
// section's range names that section, and that the last end is the document's length.
void expectContiguous(const ScoreDocument& doc) {
    double end = 0.0;
    for (std::size_t k = 0; k < doc.sections().size(); ++k) {
        const ScoreSection& s = doc.sections()[k];
        EXPECT_DOUBLE_EQ(s.startQuarter, end) << "section " << k;
        end = s.endQuarter();
        // The event range is half open: endEventIndex is the first event after the section.
        for (int e = s.firstEventIndex; e < s.endEventIndex; ++e) {
            EXPECT_EQ(doc.events()[static_cast<std::size_t>(e)].sectionIndex, static_cast<int>(k));
        }
    }
    EXPECT_DOUBLE_EQ(doc.totalQuarters(), end);
}

// A pickup of 0.5, three bars of 4 and a last bar of 3.5 make 16 quarters.
const QString kShortLastBar = "D|G2 BG dGBG|A2 cA eAcA|G2 BG dGBd|edcA G3|\n";
// The same tune with a last bar of 4, so pickup and bars make 16.5.
const QString kFullLastBar = "D|G2 BG dGBG|A2 cA eAcA|G2 BG dGBd|edcA G4|\n";

// The last bar lacks exactly the half quarter that the pickup brings, so nothing has to be cut
// when the tune comes round again.
TEST(ScoreDocumentLoaderTest, APickupThatFitsTheShortLastBarPlaysEveryRepeat) {
    const Tune reel = tuneOf("short", kShortLastBar);
    ScoreSourcesByPath maps;
    maps.set(reel.assetPath(), compiled(reel));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(reel, 2)}), maps);
    ASSERT_EQ(doc->sections().size(), 2u);
    const ScoreSection& first = doc->sections()[0];
    const ScoreSection& second = doc->sections()[1];
    EXPECT_DOUBLE_EQ(first.durationQuarter, 16);
    EXPECT_EQ(second.leadingSkipQuarters, 0);
    EXPECT_EQ(second.endEventIndex - second.firstEventIndex,
              first.endEventIndex - first.firstEventIndex);
    // The second pickup sits in the first repeat's last bar; only the final bar is completed.
    EXPECT_DOUBLE_EQ(doc->events()[static_cast<std::size_t>(second.firstEventIndex)].startQuarter,
                     16);
    // Pickup and bars give 16 again, and the half quarter missing from the final bar is added as
    // silence.
    EXPECT_DOUBLE_EQ(second.durationQuarter, 16.5);
    expectContiguous(*doc);
}

// The last bar is already full, so the pickup has no room before the repeat and the second section
// starts at the first whole bar.
TEST(ScoreDocumentLoaderTest, APickupAfterAFullLastBarIsCutWithItsChordsAndParts) {
    const Tune reel = tuneOf("full", kFullLastBar);
    Json map = *compiled(reel);
    // Written by hand so that the first chord covers just the pickup, which makes its removal
    // visible.
    map["runtime"]["harmony"] = {
        {"events",
         {{{"startQuarter", 0}, {"endQuarter", 0.5}, {"rootPitchClass", 2}, {"quality", "major"}},
          {{"startQuarter", 0.5}, {"endQuarter", 8.5}, {"rootPitchClass", 7}, {"quality", ""}},
          {{"startQuarter", 8.5},
           {"endQuarter", 16.5},
           {"rootPitchClass", 2},
           {"quality", "dominant7"}}}}};
    ScoreSourcesByPath maps;
    maps.set(reel.assetPath(), std::make_shared<const Json>(std::move(map)));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(reel, 2)}), maps);
    ASSERT_EQ(doc->sections().size(), 2u);
    const ScoreSection& first = doc->sections()[0];
    const ScoreSection& second = doc->sections()[1];
    EXPECT_DOUBLE_EQ(first.durationQuarter, 16.5);
    // 16.5 less the pickup of 0.5.
    EXPECT_DOUBLE_EQ(second.durationQuarter, 16);
    EXPECT_DOUBLE_EQ(second.leadingSkipQuarters, 0.5);
    // The pickup is a single note, so the second repeat has one event fewer.
    EXPECT_EQ(second.endEventIndex - second.firstEventIndex,
              first.endEventIndex - first.firstEventIndex - 1);
    EXPECT_DOUBLE_EQ(doc->events()[static_cast<std::size_t>(second.firstEventIndex)].startQuarter,
                     16.5);

    std::vector<ScoreChord> secondChords;
    for (const ScoreChord& c : doc->chords()) {
        if (c.sectionIndex == 1) secondChords.push_back(c);
    }
    // Times move by 16.5 - 0.5 = 16: the chord at 0.5 to 8.5 lands on 16.5 to 24.5. The pickup's
    // own chord is gone, and root 7 reads G.
    EXPECT_EQ(secondChords, (std::vector<ScoreChord>{{16.5, 24.5, "G", 1}, {24.5, 32.5, "D7", 1}}));
    ASSERT_FALSE(second.partSpans.empty());
    // The part spans must lose the pickup too, or the first would begin before its section.
    EXPECT_DOUBLE_EQ(second.partSpans.front().start(), 16.5);
    EXPECT_DOUBLE_EQ(doc->totalQuarters(), 32.5);
    expectContiguous(*doc);
}

TEST(ScoreDocumentLoaderTest, AChordOverACutPickupStaysOnTheFirstBarAndAKeptPickupKeepsAll) {
    // The pickup shares the first bar's chord, as the harmony often writes it.
    const Tune reel = tuneOf("full", kFullLastBar);
    Json map = *compiled(reel);
    map["runtime"]["harmony"] = {
        {"events",
         {{{"startQuarter", 0}, {"endQuarter", 8.5}, {"rootPitchClass", 7}, {"quality", ""}},
          {{"startQuarter", 8.5}, {"endQuarter", 16.5}, {"rootPitchClass", 2}, {"quality", ""}}}}};
    ScoreSourcesByPath maps;
    maps.set(reel.assetPath(), std::make_shared<const Json>(std::move(map)));
    const auto secondChords = [](const ScoreDocument& doc) {
        std::vector<ScoreChord> found;
        for (const ScoreChord& c : doc.chords()) {
            if (c.sectionIndex == 1) found.push_back(c);
        }
        return found;
    };
    const auto played = ScoreDocumentLoader::fromPcSources(setOf({entryOf(reel, 2)}), maps);
    // The chord from 0 to 8.5 loses its first half quarter with the pickup but is not dropped: 0.5
    // to 8.5 becomes 16.5 to 24.5.
    EXPECT_EQ(secondChords(*played),
              (std::vector<ScoreChord>{{16.5, 24.5, "G", 1}, {24.5, 32.5, "D", 1}}));

    // Kept: the second repeat opens with its pickup, its events and chords whole.
    const auto kept = ScoreDocumentLoader::fromPcSources(setOf({entryOf(reel, 2)}), maps,
                                                         ScoreDocumentLoader::Pickups::kept);
    ASSERT_EQ(kept->sections().size(), 2u);
    const ScoreSection& first = kept->sections()[0];
    const ScoreSection& second = kept->sections()[1];
    EXPECT_EQ(second.leadingSkipQuarters, 0);
    EXPECT_EQ(second.endEventIndex - second.firstEventIndex,
              first.endEventIndex - first.firstEventIndex);
    EXPECT_DOUBLE_EQ(kept->events()[static_cast<std::size_t>(second.firstEventIndex)].startQuarter,
                     16.5);
    // A kept pickup stays a measure of its own, half a quarter long.
    EXPECT_DOUBLE_EQ(kept->events()[static_cast<std::size_t>(second.firstEventIndex)]
                         .measureDurationQuarter,
                     0.5);
    // Nothing is cut, so the shift is the full 16.5: 0 to 8.5 becomes 16.5 to 25, and the second
    // chord ends at 33.
    EXPECT_EQ(secondChords(*kept),
              (std::vector<ScoreChord>{{16.5, 25.0, "G", 1}, {25.0, 33.0, "D", 1}}));
    EXPECT_DOUBLE_EQ(kept->totalQuarters(), 33.0);
    expectContiguous(*kept);
}

TEST(ScoreDocumentLoaderTest, AShortFinalBarLengthensTheLastSection) {
    // Four bars of 4 and a closing bar of 3 make 19 quarters, with no pickup to fill the last one.
    const Tune reel = tuneOf("end", "G2 BG dGBG|A2 cA eAcA|G2 BG dGBd|edcA G2 B2|G2 B2 G2|\n");
    ScoreSourcesByPath maps;
    maps.set(reel.assetPath(), compiled(reel));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(reel, 2)}), maps);
    ASSERT_EQ(doc->sections().size(), 2u);
    // Silence completes the short bar between the repeats and at the end.
    EXPECT_DOUBLE_EQ(doc->sections()[0].durationQuarter, 20);
    EXPECT_DOUBLE_EQ(doc->sections()[1].durationQuarter, 20);
    EXPECT_DOUBLE_EQ(doc->totalQuarters(), 40);
    expectContiguous(*doc);
    // The tempo map covers the document, so progress 1 is its end.
    const TradSet set = setOf({entryOf(reel, 2)});
    // Progress outside 0 to 1 is clamped: 1.5 gives the end at 40 and -0.5 gives the start.
    EXPECT_NEAR(doc->quarterForProgress(set, 1.5), 40, 1e-9);
    EXPECT_NEAR(doc->quarterForProgress(set, -0.5), 0, 1e-9);
}

// A hand-made event: start, length, meter, measure start and pitch as (step, octave).
Json event(double start, std::optional<std::string> meter, double measureStart = 0,
           const std::string& step = "D", int octave = 4) {
    // One quarter long with midi pitch 62 whatever step and octave are passed, so tests of the
    // written pitch must not look at the midi value.
    Json e{{"start_quarter", start},
           {"duration_quarter", 1.0},
           {"midi_pitches", {62}},
           {"pitch_steps", {step}},
           {"pitch_octaves", {octave}},
           {"pitch_alters", {0.0}},
           {"accidental_symbols", {""}},
           {"abc_text", step},
           {"is_rest", false},
           {"abc_repaired", false},
           {"measure_number", 1},
           {"measure_start_quarter", measureStart},
           {"measure_duration_quarter", 4.0}};
    // Without a meter the key is left out altogether and not set to null.
    if (meter) e["meter"] = *meter;
    return e;
}

ScoreSource mapOf(double duration, Json events, Json extra = Json::object()) {
    Json map{
        {"duration", duration}, {"basis", "D"}, {"meter", "4/4"}, {"events", std::move(events)}};
    // Values in extra replace the defaults above, as a test does with the meter.
    map.update(extra);
    return std::make_shared<const Json>(std::move(map));
}

// A meter is marked on events when it changes within a tune. The plain tune has one meter, so its
// event carries none.
TEST(ScoreDocumentLoaderTest, OnlyATuneThatChangesMeterMarksItsMeters) {
    const Tune plain = tuneOf("plain", "", "6/8");
    const Tune changing = tuneOf("changing", "", "2/4");
    ScoreSourcesByPath maps;
    maps.set(plain.assetPath(), mapOf(3, {event(0, "6/8")}));
    maps.set(changing.assetPath(),
             mapOf(7, {event(0, "4/4"), event(1, "4/4"), event(4, "3/4", 4), event(5, "3/4", 4)}));
    const auto doc =
        ScoreDocumentLoader::fromPcSources(setOf({entryOf(plain, 1), entryOf(changing, 2)}), maps);
    // One event from the plain tune and four from each of the two repeats.
    ASSERT_EQ(doc->events().size(), 9u);
    EXPECT_EQ(doc->events()[0].meter, std::nullopt);
    // Each section shows the meter of its first event: here not the map's 4/4, and in the next
    // section not the tune's 2/4.
    EXPECT_EQ(doc->sections()[0].meter, "6/8");
    EXPECT_EQ(doc->sections()[1].meter, "4/4");
    std::vector<bool> changed;
    for (const ScoreEvent& e : doc->events()) changed.push_back(e.meterChanged);
    // Events 3 and 7 turn to 3/4 in each repeat, and event 5 turns back to 4/4 where the second
    // repeat begins. Event 1 opens the tune and counts as no change.
    EXPECT_EQ(changed,
              (std::vector<bool>{false, false, false, true, false, true, false, true, false}));
    EXPECT_EQ(doc->events()[3].meter, "3/4");
    // The plain tune takes 3 quarters and the first repeat 7, and the measure starts 4 into the
    // tune: 3 + 7 + 4 = 14.
    EXPECT_DOUBLE_EQ(doc->events()[7].measureStartQuarter, 14);
    expectContiguous(*doc);
}

TEST(ScoreDocumentLoaderTest, SectionsCarryBasisRepairAndTuneFields) {
    const Tune tune = tuneOf("fields", "");
    ScoreSourcesByPath maps;
    // The map's meter differs from the tune's 4/4, which shows that the section follows the map.
    maps.set(tune.assetPath(), mapOf(4, {event(0, "3/4"), event(1, "3/4", 0, "E", 5)},
                                     {{"abc_repairs", {"meter_signature"}}, {"meter", "3/4"}}));
    const auto autoBasis =
        ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1, "auto")}), maps);
    const ScoreSection& s = autoBasis->sections()[0];
    // "auto" resolves to the basis stored in the map, here D.
    EXPECT_EQ(s.numberedBasis, "D");
    EXPECT_TRUE(s.meterRepaired);
    EXPECT_EQ(s.meter, "3/4");
    EXPECT_EQ(s.title, "fields");
    EXPECT_EQ(s.sourceTuneId, tune.importedTuneId());
    EXPECT_FALSE(s.transposed);
    EXPECT_EQ(autoBasis->events()[0].numberedText, "1");
    // The number comes from step and octave, not from the midi pitch: E5 counted from D is 2, an
    // octave up.
    EXPECT_EQ(autoBasis->events()[1].numberedText,
              QString("2") + QChar(NumberedNotation::dotAbove));

    const auto gBasis = ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1, "G")}), maps);
    // Counted from G, the D below G4 is a 5 in the lower octave, so the same event gets other
    // digits than with the basis D.
    EXPECT_EQ(gBasis->events()[0].numberedText, QString("5") + QChar(NumberedNotation::dotBelow));
}

// Grace notes are attached to the note after them, and a group with no note after it goes to the
// last note. They add neither events nor time.
TEST(ScoreDocumentLoaderTest, GraceNotesLoadWithTheEventTheyLeadInto) {
    const Tune tune = tuneOf("graced", "{g}A2 {/a^f}B2 c4 {ed}|\n", "4/4", "D");
    ScoreSourcesByPath maps;
    maps.set(tune.assetPath(), compiled(tune));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1, "D")}), maps);
    ASSERT_EQ(doc->events().size(), 3u);
    const ScoreEvent& single = doc->events()[0];
    ASSERT_EQ(single.graceNotes.size(), 1u);
    EXPECT_EQ(single.graceNotes[0].pitch, (ScorePitch{79, "G", 5, 0, ""}));
    EXPECT_DOUBLE_EQ(single.graceNotes[0].durationQuarter, 0.5);
    EXPECT_EQ(single.graceAbcText, "{g}");
    // G5 counted from D is the fourth step, one octave up.
    EXPECT_EQ(single.graceNumberedText, QString("4") + QChar(NumberedNotation::dotAbove));
    const ScoreEvent& pair = doc->events()[1];
    ASSERT_EQ(pair.graceNotes.size(), 2u);
    // The sharp written in the grace group is kept as a symbol and also raises the midi pitch to
    // 78.
    EXPECT_EQ(pair.graceNotes[1].pitch, (ScorePitch{78, "F", 5, 1, "♯"}));
    EXPECT_EQ(pair.graceAbcText, "{/a^f}");
    EXPECT_DOUBLE_EQ(pair.startQuarter, 1.0);  // grace notes take no time
    // The group that ends the tune stays with the last note, after it.
    const ScoreEvent& last = doc->events()[2];
    EXPECT_TRUE(last.graceNotes.empty());
    EXPECT_TRUE(last.graceAbcText.isEmpty());
    ASSERT_EQ(last.graceNotesAfter.size(), 2u);
    EXPECT_EQ(last.graceNotesAfter[1].pitch, (ScorePitch{74, "D", 5, 0, ""}));
    EXPECT_EQ(last.graceAbcTextAfter, "{ed}");
    // Several grace numbers are joined by a slash: E5 gives 2 and D5 gives 1, each with its dot
    // above.
    EXPECT_EQ(last.graceNumberedTextAfter, QString("2") + QChar(NumberedNotation::dotAbove) +
                                               u'/' + QString("1") +
                                               QChar(NumberedNotation::dotAbove));
    // The closing group belongs to the last event and must not appear on the one before it.
    EXPECT_TRUE(doc->events()[1].graceNotesAfter.empty());
}

/// The lengths and ties a one-bar-or-two tune is drawn with.
struct DrawnValuesCase {
    const char* name;
    const char* meter;
    const char* body;
    // In quarters, one for each loaded event, which can be more than the notes written.
    std::vector<double> durations;
    // Whether each event is tied to the next; it must have as many entries as durations.
    std::vector<bool> tied;
};

// Written lengths that no single note can show are split, and notes are tied over the split. B5/2
// lasts 2.5 eighths, or 1.25 quarters, and becomes 1.0 tied to 0.25. Rests are split in the same
// way but never tied.
TEST(ScoreDocumentLoaderTest, EveryEventIsAValueOneNoteShowsAndStaysInItsBar) {
    const std::vector<DrawnValuesCase> cases = {
        // A quarter and a sixteenth: a quarter tied to a sixteenth.
        {"quarter-and-sixteenth", "2/4", "B5/2 A/2 G|\n", {1.0, 0.25, 0.25, 0.5}, {true, false, false, false}},
        // Five eighths: a half tied to an eighth.
        {"five-eighths", "6/8", "A5 B|\n", {2.0, 0.5, 0.5}, {true, false, false}},
        // A note held over the bar line is drawn to it and tied into the next bar.
        {"over-the-bar", "2/4", "A2 B2-|B2 c2|\n", {1.0, 1.0, 1.0, 1.0}, {false, true, false, false}},
        // A rest that no one rest shows is two rests, untied.
        {"long-rest", "2/4", "z5/2 A3/2|\n", {1.0, 0.25, 0.75}, {false, false, false}},
        // A short closing bar, then a pickup into the next bar: the pickup is a bar of its own,
        // not held over a line into a sliver of a bar.
        {"pickup-after-short-bar", "C|", "A8|B6 z|c2|d8|e8|\n", {4.0, 3.0, 0.5, 1.0, 4.0, 4.0},
         {false, false, false, false, false, false}},
        // A bar the tune writes an eighth longer than its meter stays one bar with its notes.
        {"bar-written-longer", "9/8", "d3 dAG FED|d2 d dAF G2 E2|ABc dAG FGA|\n",
         {1.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 0.5, 0.5, 1.0, 1.0,
          0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
         std::vector<bool>(23, false)},
        // A triplet's values stay as written.
        {"triplet", "2/4", "(3ABc d2|\n", {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1.0}, {false, false, false, false}},
        // A two-bar rest ("Z2") written after notes inside a bar: a rest to the bar line, a
        // bar's rest, and the rest of it in the bar the next one begins after.
        {"bar-rest-inside-a-bar", "3/4", "G4 Z2|A6|\n", {2.0, 1.0, 3.0, 2.0, 3.0}, {false, false, false, false, false}},
    };
    // In the last case Z2 lasts 6 quarters and starts 2 into a bar of 3, so it is drawn as 1 + 3 +
    // 2, and A6 begins in a new bar after that.
    for (const DrawnValuesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Tune tune = tuneOf(c.name, c.body, c.meter);
        ScoreSourcesByPath maps;
        maps.set(tune.assetPath(), compiled(tune));
        const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1)}), maps);
        // Must stop the test on a mismatch, since the loop below indexes events by the expected
        // lengths.
        ASSERT_EQ(doc->events().size(), c.durations.size());
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            const ScoreEvent& event = doc->events()[i];
            // A tolerance is needed because a triplet note lasts a third of a quarter.
            EXPECT_NEAR(event.durationQuarter, c.durations[i], 1e-5) << "event " << i;
            EXPECT_EQ(event.tieToNext, c.tied[i]) << "event " << i;
            // No event may cross its bar line. The limit is the measure's own length, so the 9/8
            // bar written with ten eighths may run to 5 quarters.
            EXPECT_LE(event.startQuarter + event.durationQuarter,
                      event.measureStartQuarter + event.measureDurationQuarter + 1e-5)
                << "event " << i;
        }
    }
}

// Triplets are marked by their own field and other groups by tuplet, so an event of one kind must
// not carry the other's mark.
TEST(ScoreDocumentLoaderTest, TupletsKeepTheMarksTheTuneWritesThemWith) {
    // A triplet of mixed values, then a quintuplet with a chord, and a plain note.
    const Tune tune = tuneOf("tuplets", "(3d/e/f (5ABc[ce]d e|\n", "2/4");
    ScoreSourcesByPath maps;
    maps.set(tune.assetPath(), compiled(tune));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1)}), maps);
    const std::vector<ScoreEvent>& events = doc->events();
    // Three triplet notes, five in the quintuplet with its chord counted once, and the plain note.
    ASSERT_EQ(events.size(), 9U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[static_cast<std::size_t>(i)].triplet, events[0].triplet) << i;
        EXPECT_FALSE(events[static_cast<std::size_t>(i)].tuplet) << i;
    }
    EXPECT_TRUE(events[0].triplet);
    for (int i = 3; i < 8; ++i) {
        ASSERT_TRUE(events[static_cast<std::size_t>(i)].tuplet) << i;
        // Every member carries the same record, which lets a run be told from its neighbours.
        EXPECT_EQ(*events[static_cast<std::size_t>(i)].tuplet, (ScoreTuplet{1, 5, 2.0, 5})) << i;
    }
    EXPECT_FALSE(events[8].triplet || events[8].tuplet);
    // The staff draws both under their numbers at their written values.
    const std::vector<TupletRun> runs = tupletRuns(events, 0, 9);
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0].events, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runs[1].events, (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(runs[1].number, 5);
    // Event 2 is written as an eighth, so it is drawn as 0.5 although it sounds for a third of a
    // quarter.
    EXPECT_NEAR(drawnValue(events, runs, 2), 0.5, 1e-4);
    EXPECT_NEAR(drawnValue(events, runs, 6), 0.5, 1e-4);
}

TEST(ScoreDocumentLoaderTest, AChordCarriesEveryWrittenNoteAndPlaysItsFirst) {
    // A double stop, a chord with its own sharp (which holds for the bar), a second, and a chord
    // led in by a grace note.
    const Tune tune = tuneOf("stops", "[Ac]2 [DA]2 [^FA]2 F2|[Bc]2 {g}[GB]2 G4|\n", "4/4", "D");
    // Kept beside the document, because the end of the test looks at the compiled records as well.
    const Json map = *compiled(tune);
    ScoreSourcesByPath maps;
    maps.set(tune.assetPath(), std::make_shared<const Json>(map));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1, "D")}), maps);
    const auto& events = doc->events();
    ASSERT_EQ(events.size(), 7u);
    const auto midis = [](const ScoreEvent& event) {
        std::vector<int> out;
        for (const ScorePitch& pitch : event.pitches) out.push_back(pitch.midi);
        return out;
    };
    EXPECT_EQ(midis(events[0]), (std::vector<int>{69, 73}));  // c is sharp in D
    // Pitches keep the order in which the chord is written, so the first one is the note played.
    EXPECT_EQ(midis(events[1]), (std::vector<int>{62, 69}));
    // The key already makes this F sharp, but the tune writes the sign, so the symbol is shown as
    // well.
    EXPECT_EQ(events[2].pitches[0], (ScorePitch{66, "F", 4, 1, "♯"}));
    EXPECT_EQ(midis(events[3]), (std::vector<int>{66}));
    EXPECT_EQ(midis(events[4]), (std::vector<int>{71, 73}));
    EXPECT_EQ(midis(events[5]), (std::vector<int>{67, 71}));
    EXPECT_EQ(events[5].graceNotes.size(), 1u);
    // The grace note has a text of its own, so it must not turn up in the chord's text too.
    EXPECT_EQ(events[5].abcText, "[GB]2");
    EXPECT_EQ(events[5].graceAbcText, "{g}");
    // Numbers: the note played, and the others stacked above it.
    EXPECT_EQ(events[0].numberedText, QString("5"));
    // In D, A is 5 and C sharp is 7; the list holds the chord's other notes without the one
    // played.
    EXPECT_EQ(events[0].chordNumberedTexts, (std::vector<QString>{QString("7")}));
    EXPECT_EQ(events[1].numberedText, QString("1"));
    EXPECT_EQ(events[1].chordNumberedTexts, (std::vector<QString>{QString("5")}));
    EXPECT_TRUE(events[3].chordNumberedTexts.empty());
    // Playback keeps one pitch per event: the chord's first note.
    const Json& records = map.at("events");
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].at("midi_pitches"), Json::array({69}));
    EXPECT_EQ(records[1].at("midi_pitches"), Json::array({62}));
    // A single note has no chord_notes field, so readers of the map must not expect one.
    EXPECT_FALSE(records[3].contains("chord_notes"));
}

TEST(ScoreDocumentLoaderTest, NumbersFollowAChangeOfTonicButNotOfModeAlone) {
    // Dmix to D keeps the tonic: the same numbers, no new 1=. Then G counts from G, and the
    // return to Dmix from D again.
    const Tune tune = tuneOf("modes", "d2 d2 d2 d2|[K:D] d2 d2 d2 d2|[K:G] d2 d2 d2 d2|[K:Dmix] d4 d4|\n",
                             "4/4", "Dmix");
    ScoreSourcesByPath maps;
    maps.set(tune.assetPath(), compiled(tune));
    const auto doc = ScoreDocumentLoader::fromPcSources(setOf({entryOf(tune, 1, "auto")}), maps);
    const auto& events = doc->events();
    // Three bars of four notes and a last bar of two: the third bar starts at event 8 and the
    // fourth at 12.
    ASSERT_EQ(events.size(), 14u);
    std::vector<std::pair<std::size_t, QString>> marks;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].numberedBasisChange) marks.emplace_back(i, *events[i].numberedBasisChange);
    // Event 4 is absent although the key field changes there, because Dmix and D share their
    // tonic.
    EXPECT_EQ(marks, (std::vector<std::pair<std::size_t, QString>>{{8, "G"}, {12, "D"}}));
    const QString one = QString("1") + QChar(NumberedNotation::dotAbove);
    EXPECT_EQ(events[4].numberedText, one);
    // The same D5 is 5 when counted from G, in the middle octave and so without a dot.
    EXPECT_EQ(events[8].numberedText, QString("5"));
    EXPECT_EQ(events[12].numberedText, one);
}

TEST(ScoreDocumentLoaderTest, MissingAndMalformedMapsFail) {
    const Tune tune = tuneOf("Lost Reel", "");
    const TradSet set = setOf({entryOf(tune, 1)});
    // Caught by hand because the text is shown to the user and has to name the tune.
    try {
        ScoreDocumentLoader::fromPcSources(set, ScoreSourcesByPath{});
        FAIL() << "no error";
    } catch (const StateError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral(u"找不到“Lost Reel”的谱面"));
    }

    // Each map below is wrong in one chosen place, and the loader must answer with a TypeError.
    // The map is printed with a failed check to tell the cases apart.
    const auto fails = [&](Json map) {
        ScoreSourcesByPath maps;
        maps.set(tune.assetPath(), std::make_shared<const Json>(std::move(map)));
        EXPECT_THROW(ScoreDocumentLoader::fromPcSources(set, maps), TypeError) << map.dump();
    };
    fails(Json{{"events", Json::array()}});
    // A number written as text is not converted.
    fails(Json{{"duration", "4"}, {"events", Json::array()}});
    fails(Json{{"duration", 4}});
    Json noMeasure = event(0, "4/4");
    noMeasure.erase("measure_number");
    fails(Json{{"duration", 4}, {"events", {noMeasure}}});
    Json realMeasure = event(0, "4/4");
    // A real number is refused for a measure number, even when its value is whole.
    realMeasure["measure_number"] = 1.0;
    fails(Json{{"duration", 4}, {"events", {realMeasure}}});
    Json badPitch = event(0, "4/4");
    badPitch["pitch_octaves"] = {"4"};
    fails(Json{{"duration", 4}, {"events", {badPitch}}});
    Json noText = event(0, "4/4");
    noText.erase("abc_text");
    fails(Json{{"duration", 4}, {"events", {noText}}});
    Json badGrace = event(0, "4/4");
    // The grace note lacks its octave, which shows that nested records are checked as strictly as
    // the event.
    badGrace["grace_notes"] = {{{"midi_pitch", 79}, {"pitch_step", "G"}}};
    fails(Json{{"duration", 4}, {"events", {badGrace}}});
}

TEST(ScoreDocumentLoaderTest, TheTempoMapFollowsTheSetAndIsPrimed) {
    const Tune a = tuneOf("a", "");
    const Tune b = tuneOf("b", "");
    ScoreSourcesByPath maps;
    maps.set(a.assetPath(), mapOf(8, {event(0, "4/4")}));
    maps.set(b.assetPath(), mapOf(8, {event(0, "4/4")}));
    const TradSet set = setOf({entryOf(a, 1), entryOf(b, 1)});
    const auto doc = ScoreDocumentLoader::fromPcSources(set, maps);
    const auto primed = doc->tempoMapFor(set);
    // The same pointer must come back, so an unchanged set does not have its tempo map built
    // again.
    EXPECT_EQ(doc->tempoMapFor(set), primed);
    ASSERT_EQ(doc->tuneBoundaryProgressFor(set).size(), 1u);
    // Two tunes have one boundary between them, and with equal lengths and tempo it lies halfway.
    EXPECT_NEAR(doc->tuneBoundaryProgressFor(set)[0], 0.5, 1e-9);

    // A copy is changed, so the original set still matches the map it was loaded with.
    std::vector<SetEntry> entries = set.entries();
    entries[1] = entries[1].copyWith(SetEntry::Changes{.tempoMultiplier = 1.25});
    const TradSet faster = set.copyWith(TradSet::Changes{.entries = entries});
    EXPECT_NE(doc->tempoMapFor(faster), primed);
    // The second tune plays 1.25 times as fast, so the first takes 1 / 1.8 of the time.
    EXPECT_NEAR(doc->tuneBoundaryProgressFor(faster)[0], 1 / 1.8, 1e-9);
}

// The signature tells whether a loaded document still fits, so equal input must give equal text
// and each input that shapes the document must change it.
TEST(ScoreDocumentLoaderTest, SignatureChangesWithEveryInputThatChangesTheDocument) {
    const Tune tune = tuneOf("sig", "GABc|\n");
    const TradSet set = setOf({entryOf(tune, 2)});
    const harmony::HarmonyRequest normal(harmony::HarmonyProfile::normal,
                                         harmony::HarmonyPolicy::legacy151);
    const harmony::HarmonyRequest rich(harmony::HarmonyProfile::rich,
                                       harmony::HarmonyPolicy::legacy151);
    const QString base = ScoreDocumentLoader::signature(set, false, normal);
    // A set built anew with the same content gives the same text, so it depends on values and not
    // on object identity.
    EXPECT_EQ(ScoreDocumentLoader::signature(setOf({entryOf(tune, 2)}), false, normal), base);
    // The harmony key and the flag come first, then for the entry its tune id, repeats, basis and
    // playback path.
    EXPECT_TRUE(base.startsWith("harmony:" + normal.cacheKey() + ":false::" + tune.id() +
                                "|2|G|user-abc/sig.abc.playback|false|"))
        << base.toStdString();

    Tune::Fields transposed = tune.fields();
    transposed.sourceVersionId = QStringLiteral("v1");
    Tune::Fields otherAbc = tune.fields();
    otherAbc.abc += "c2|\n";
    // Each entry changes one input: the flag, the harmony profile, the repeats, the basis, the
    // source version and the ABC text.
    const QString changed[] = {
        ScoreDocumentLoader::signature(set, true, normal),
        ScoreDocumentLoader::signature(set, false, rich),
        ScoreDocumentLoader::signature(setOf({entryOf(tune, 3)}), false, normal),
        ScoreDocumentLoader::signature(setOf({entryOf(tune, 2, "D")}), false, normal),
        ScoreDocumentLoader::signature(setOf({entryOf(Tune(transposed), 2)}), false, normal),
        ScoreDocumentLoader::signature(setOf({entryOf(Tune(otherAbc), 2)}), false, normal),
    };
    for (const QString& signature : changed) EXPECT_NE(signature, base);
    // An empty set gives an empty text, without even the harmony prefix.
    EXPECT_EQ(ScoreDocumentLoader::signature(setOf({}), false, normal), "");
}

}  // namespace
}  // namespace reelvane::score::score_document_loader_tests
