/*
 * Checks how rendered notes are made playable: mergeTies joins tied notes into single ones, and
 * legalizeNoteLifetimes splits chords and keeps strikes of one key on one channel from
 * overlapping. Notes come from the note() helper, and whole-record equality then covers the fields
 * a test does not name. Ties are optional strings, "start", "continue" or "stop", and an absent
 * tie means the note stands alone.
 */
#include "core/arrangement/note_lifetimes.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace reelvane::arrangement {
namespace {

// By default the note is untied and on channel 0. Passing std::nullopt as the channel gives a note
// with none assigned, which legalization refuses.
RenderedNote note(double start, double duration, std::vector<int> pitches, std::int64_t serial,
                  std::optional<QString> tie = std::nullopt, std::optional<int> channel = 0) {
    return RenderedNote({.start = start,
                         .duration = duration,
                         .pitches = std::move(pitches),
                         .velocity = 80,
                         .serial = serial,
                         .tie = std::move(tie),
                         .outputChannel = channel});
}

// Leaving the tie out of a copy is not possible: std::nullopt clears it, and keeping it means
// passing tied.tie(). The single-field copy for the output channel keeps the tie by itself.
TEST(RenderedNoteTest, CopyWithAlwaysTakesTheTieFromItsArgument) {
    const RenderedNote tied = note(0, 1, {62}, 1, "start");
    const RenderedNote shorter = tied.copyWith({.duration = 0.5}, std::nullopt);
    EXPECT_EQ(shorter.duration(), 0.5);
    EXPECT_FALSE(shorter.tie().has_value());
    EXPECT_EQ(tied.copyWith({}, tied.tie()), tied);
    EXPECT_EQ(tied.copyWithVelocity(99).velocity(), 99);
    EXPECT_EQ(tied.copyWithOutputProgram(178).outputProgram(), 178);
    EXPECT_EQ(tied.copyWithOutputChannel(16).outputChannel(), 16);
    EXPECT_EQ(tied.copyWithOutputChannel(16).tie(), tied.tie());
}

// The pieces are given last to first, so the merge has to order them by start. The result runs
// from 0 to 2, as 0.5 + 0.5 + 1, and keeps serial 1 from the piece that starts the chain.
TEST(MergeTiesTest, JoinsAChainIntoItsFirstNote) {
    const auto merged = mergeTies({note(1, 1, {62}, 3, "stop"), note(0.5, 0.5, {62}, 2, "continue"),
                                   note(0, 0.5, {62}, 1, "start")});
    ASSERT_EQ(merged.size(), 1U);
    EXPECT_EQ(merged[0].start(), 0.0);
    EXPECT_EQ(merged[0].duration(), 2.0);
    EXPECT_EQ(merged[0].serial(), 1);
    EXPECT_FALSE(merged[0].tie().has_value());
}

// A stop with no open chain is passed on at once, untied. The unclosed start is held until the
// input ends, so the output starts run 0.5, 1, 0: the merged list is not sorted by start.
TEST(MergeTiesTest, LoneStopLosesItsTieAndUnclosedStartComesLast) {
    const auto merged = mergeTies(
        {note(0, 1, {60}, 1, "start"), note(0.5, 0.5, {64}, 2, "stop"), note(1, 1, {67}, 3)});
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged[0], note(0.5, 0.5, {64}, 2));
    EXPECT_EQ(merged[1], note(1, 1, {67}, 3));
    EXPECT_EQ(merged[2], note(0, 1, {60}, 1));
}

// The stop has the same pitch but program 178, so it cannot close the chain. It counts as a lone
// stop, and the start is released last.
TEST(MergeTiesTest, ChainsAreKeyedByOutputProgramAndPitches) {
    const RenderedNote other = note(1, 1, {62}, 2, "stop").copyWithOutputProgram(178);
    const auto merged = mergeTies({note(0, 1, {62}, 1, "start"), other});
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_EQ(merged[0], other.copyWith({}, std::nullopt));
    EXPECT_EQ(merged[1], note(0, 1, {62}, 1));
}

// The second 62 pushes out the first. The continue extends the 64, which began at 0.5, to 1.5 + 1
// = 2.5, giving duration 2.
TEST(MergeTiesTest, ASecondStartClosesTheOpenChainAndOpenChainsKeepTheirOrder) {
    const auto merged =
        mergeTies({note(0, 1, {62}, 1, "start"), note(0.5, 1, {64}, 2, "start"),
                   note(1, 1, {62}, 3, "start"), note(1.5, 1, {64}, 4, "continue")});
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged[0], note(0, 1, {62}, 1));
    EXPECT_EQ(merged[1], note(0.5, 2, {64}, 2));  // opened before the second 62
    EXPECT_EQ(merged[2], note(1, 1, {62}, 3));
}

// The doubled 62 yields one note, since a key can be struck only once at a time. Splitting clears
// `decorated` but keeps the tie.
TEST(LegalizeTest, SplitsChordsIntoDistinctKeys) {
    RenderedNote::Fields chord = note(0, 1, {62, 62, 66}, 1).fields();
    chord.decorated = true;
    chord.tie = "start";
    const auto notes = legalizeNoteLifetimes({RenderedNote(chord)});
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].pitches(), std::vector<int>{62});
    EXPECT_EQ(notes[1].pitches(), std::vector<int>{66});
    EXPECT_FALSE(notes[0].decorated());
    EXPECT_EQ(notes[0].tie(), QString("start"));
}

// Onsets 0.000005 apart count as one strike. The merged note takes the later onset and ends with
// the longer note, yet keeps velocity 100 and serial 4. One phrase end is enough to mark the
// result, but one companion is not.
TEST(LegalizeTest, MergesTwoStrikesOfOneKeyAtOneOnset) {
    RenderedNote::Fields first = note(1, 1, {62}, 4).fields();
    first.velocity = 100;
    first.companion = true;
    first.technique = "cut";
    first.rhythm = "reel";
    RenderedNote::Fields second = note(1.000005, 2, {62}, 7).fields();
    second.velocity = 60;
    second.phraseEnd = true;
    const auto notes = legalizeNoteLifetimes({RenderedNote(second), RenderedNote(first)});
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].start(), 1.000005);
    EXPECT_EQ(notes[0].duration(), 2.0);
    EXPECT_EQ(notes[0].velocity(), 100);
    EXPECT_EQ(notes[0].serial(), 4);
    EXPECT_TRUE(notes[0].phraseEnd());
    EXPECT_FALSE(notes[0].companion());
    EXPECT_EQ(notes[0].technique(), QString("cut"));
    EXPECT_EQ(notes[0].rhythm(), "reel");
}

// The first note is cut to the gap of 0.5 and loses its tie. With a gap of 0.0005 its duration
// stops at 0.001 instead of shrinking further, and the strikes are too far apart to merge.
TEST(LegalizeTest, CutsANoteStillSoundingAtTheNextStrike) {
    auto notes = legalizeNoteLifetimes({note(0, 1, {62}, 1, "start"), note(0.5, 1, {62}, 2)});
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0], note(0, 0.5, {62}, 1));
    notes = legalizeNoteLifetimes({note(0, 1, {62}, 1), note(0.0005, 1, {62}, 2)});
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].duration(), 0.001);
    EXPECT_EQ(notes[1].duration(), 1.0);
}

// Overlap matters per channel and key, so neither note is shortened.
TEST(LegalizeTest, KeepsOneKeyOnTwoChannelsWhole) {
    const auto notes = legalizeNoteLifetimes(
        {note(0, 1, {62}, 1, std::nullopt, 0), note(0.5, 1, {62}, 2, std::nullopt, 3)});
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].duration(), 1.0);
    EXPECT_EQ(notes[1].duration(), 1.0);
}

// -0.0 and 0.0 compare equal with <, which would leave serial 9 last. Expecting it first requires
// an order that tells signed zeros apart.
TEST(LegalizeTest, SortsByStartThenSerialWithNegativeZeroFirst) {
    const auto notes = legalizeNoteLifetimes(
        {note(0.0, 1, {60}, 1), note(-0.0, 1, {64}, 9), note(0.0, 1, {67}, 0)});
    ASSERT_EQ(notes.size(), 3U);
    EXPECT_EQ(notes[0].serial(), 9);
    EXPECT_EQ(notes[1].serial(), 0);
    EXPECT_EQ(notes[2].serial(), 1);
}

// One unassigned note makes the whole call throw, although the first note is valid.
TEST(LegalizeTest, RefusesANoteWithoutAChannel) {
    try {
        legalizeNoteLifetimes(
            {note(0, 1, {62}, 1), note(1, 1, {64}, 2, std::nullopt, std::nullopt)});
        FAIL() << "expected StateError";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "MIDI channel must be assigned before legalization");
    }
}

}  // namespace
}  // namespace reelvane::arrangement
