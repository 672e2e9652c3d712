/*
 * Checks how a melody note is given what its players need: companion pitches for fiddle and
 * concertina, scale neighbours, tonic, rhythm and the pitch classes of the chord. The note, a
 * style, a source and a position in quarters go into one function, which returns a new note. The
 * chord is looked up at that position in the source's harmony, then in the style's piano part, and
 * finally falls back to tonic and fifth. The key comes from the key text, then the ending, then C
 * major. Rests skip the whole process.
 */
#include "core/accompaniment/melody_note_preparation.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using nlohmann::ordered_json;

// The start kept in the note is separate from the position passed to prepareMelodyNote; the tests
// leave it at 0 and move the lookup with the last argument.
RuntimeNote noteOf(std::vector<int> pitches, double start = 0.0) {
    return RuntimeNote(RuntimeNote::Fields{.start = start,
                                           .duration = 0.5,
                                           .pitches = std::move(pitches),
                                           .kind = QStringLiteral("n"),
                                           .velocity = 80});
}

// The first class doubles as the root, so the list must not be empty: front() on an empty vector
// is undefined.
ordered_json chordEvent(double start, double end, std::vector<int> classes) {
    return {{"startQuarter", start},
            {"endQuarter", end},
            {"rootPitchClass", classes.front()},
            {"pitchClasses", classes}};
}

// With no parts in the style, the chord lookup cannot find piano notes and depends on the source
// alone.
const ordered_json kNoStyle = ordered_json::object();

TEST(MelodyNotePreparation, RestComesBackUnchanged) {
    // Existing companions are filled in so that clearing or recomputing them for a rest would make
    // the comparison fail.
    RuntimeNote::Fields fields = noteOf({}).fields();
    fields.fiddlePrimary = 62;
    fields.concertinaTwo = {57};
    const RuntimeNote rest(fields);
    // Even a key text that names no key is not read for a rest.
    EXPECT_EQ(prepareMelodyNote(rest, kNoStyle, {{"key", "?"}}, 0.0), rest);
}

TEST(MelodyNotePreparation, DMajorCompanionsOverTheTonicChord) {
    const ordered_json source = {
        {"key", "D"},
        {"runtime",
         {{"rhythm", "reel"}, {"harmony", {{"events", {chordEvent(0, 8, {2, 6, 9})}}}}}}};
    const RuntimeNote prepared = prepareMelodyNote(noteOf({66}), kNoStyle, source, 1.0);
    // 55 has pitch class 7, which is not in the chord {2, 6, 9}, so a fiddle companion need not be
    // a chord tone. The concertina values 62 and 57 have classes 2 and 9 and do belong to it.
    EXPECT_EQ(prepared.fiddlePrimary(), 55);
    EXPECT_EQ(prepared.fiddleSecondary(), 62);
    EXPECT_EQ(prepared.concertinaTwo(), std::vector<int>{62});
    EXPECT_EQ(prepared.concertinaThree(), (std::vector<int>{62, 57}));
    EXPECT_EQ(prepared.harmonyPitchClasses(), (std::vector<int>{2, 6, 9}));
    EXPECT_EQ(prepared.tonicPitchClass(), 2);
    // In D major the scale steps around F sharp (66) are G (67) and E (64), so the neighbours can
    // lie one or two semitones away.
    EXPECT_EQ(prepared.upper(), 67);
    EXPECT_EQ(prepared.lower(), 64);
    EXPECT_EQ(prepared.rhythm(), QStringLiteral("reel"));
    // Everything else is kept.
    EXPECT_EQ(prepared.velocity(), 80);
    EXPECT_EQ(prepared.pitches(), std::vector<int>{66});
}

TEST(MelodyNotePreparation, ChordSourcesInOrder) {
    const ordered_json harmony = {
        {"events", {chordEvent(0, 4, {7, 11, 2}), chordEvent(4, 8, {2, 6, 9})}}};
    const ordered_json source = {{"key", "D"}, {"runtime", {{"harmony", harmony}}}};
    // 3.9995 is not below 4 - 0.001: the second chord.
    EXPECT_EQ(prepareMelodyNote(noteOf({66}), kNoStyle, source, 3.9995).harmonyPitchClasses(),
              (std::vector<int>{2, 6, 9}));
    // 3.998 is below 3.999, so the first chord still holds. Its classes were written as 7, 11, 2
    // and come back in ascending order.
    EXPECT_EQ(prepareMelodyNote(noteOf({66}), kNoStyle, source, 3.998).harmonyPitchClasses(),
              (std::vector<int>{2, 7, 11}));

    // Without harmony: the piano chord sounding there, its window reaching 0.001 past its end.
    const ordered_json style = {{"parts",
                                 {{"0",
                                   {{{"o", 0.0}, {"d", 2.0}, {"p", {43}}, {"k", "n"}},
                                    {{"o", 0.0}, {"d", 2.0}, {"p", {55, 59, 62}}, {"k", "c"}}}}}}};
    // The chord ends at 2.0, so its window reaches 2.001 and still covers 2.0005. Pitches 55, 59
    // and 62 reduce to 7, 11 and 2; the single 43 is also class 7 and adds nothing.
    EXPECT_EQ(prepareMelodyNote(noteOf({66}), style, {{"key", "D"}}, 2.0005).harmonyPitchClasses(),
              (std::vector<int>{2, 7, 11}));
    // Nothing there: tonic and fifth.
    EXPECT_EQ(prepareMelodyNote(noteOf({66}), style, {{"key", "D"}}, 2.5).harmonyPitchClasses(),
              (std::vector<int>{2, 9}));
}

TEST(MelodyNotePreparation, OpenStringMelodyNeverTakesItsOwnString) {
    const ordered_json source = {{"key", "D"}};
    for (const int open : {55, 62, 69, 76}) {
        const RuntimeNote prepared = prepareMelodyNote(noteOf({open}), kNoStyle, source, 0.0);
        // A companion that is absent also passes these two checks; they exclude the melody's own
        // pitch but do not demand a companion.
        EXPECT_NE(prepared.fiddlePrimary(), open);
        EXPECT_NE(prepared.fiddleSecondary(), open);
    }
}

TEST(MelodyNotePreparation, NeighboursStayWithinMidi) {
    const ordered_json source = {{"key", "C"}};
    EXPECT_EQ(prepareMelodyNote(noteOf({126}), kNoStyle, source, 0.0).upper(), 127);
    // The next C major note below 0 would be -1, outside the MIDI range, so the lower neighbour
    // stays on the note itself.
    EXPECT_EQ(prepareMelodyNote(noteOf({0}), kNoStyle, source, 0.0).lower(), 0);
    // Without companions in reach the fiddle companions are none.
    const RuntimeNote high = prepareMelodyNote(noteOf({120}), kNoStyle, source, 0.0);
    EXPECT_FALSE(high.fiddlePrimary());
    EXPECT_FALSE(high.fiddleSecondary());
    EXPECT_TRUE(high.concertinaThree().empty());
}

TEST(MelodyNotePreparation, KeyFromTheEndingWithoutAKeyText) {
    // G dorian from the ending: F natural is in the scale, so 66's upper neighbour is 67 and
    // its lower 65.
    const ordered_json dorian = {
        {"runtime", {{"ending", {{"tonic_pitch_class", 7}, {"mode", "dorian"}}}}}};
    const RuntimeNote prepared = prepareMelodyNote(noteOf({66}), kNoStyle, dorian, 0.0);
    EXPECT_EQ(prepared.tonicPitchClass(), 7);
    EXPECT_EQ(prepared.lower(), 65);
    // With no chord in reach the fallback is built on the ending's tonic: 7 and 7 + 7 = 14, which
    // reduces to 2, then sorted.
    EXPECT_EQ(prepared.harmonyPitchClasses(), (std::vector<int>{2, 7}));
    // An unknown mode name is major: F sharp is in G major, so 66 steps to 64 and 67.
    const ordered_json unknown = {
        {"runtime", {{"ending", {{"tonic_pitch_class", 7}, {"mode", "ionian"}}}}}};
    const RuntimeNote major = prepareMelodyNote(noteOf({66}), kNoStyle, unknown, 0.0);
    EXPECT_EQ(major.lower(), 64);
    EXPECT_EQ(major.upper(), 67);
    // No key and no ending: C major.
    EXPECT_EQ(
        prepareMelodyNote(noteOf({66}), kNoStyle, ordered_json::object(), 0.0).tonicPitchClass(),
        0);
}

TEST(MelodyNotePreparation, MalformedInputRaises) {
    // The same key text is ignored for a rest but must be parsed for a sounding note. Text that
    // names no key is a FormatException, while a key of another JSON type is a TypeError.
    EXPECT_THROW(prepareMelodyNote(noteOf({66}), kNoStyle, {{"key", "?"}}, 0.0), FormatException);
    EXPECT_THROW(prepareMelodyNote(noteOf({66}), kNoStyle, {{"key", 2}}, 0.0), TypeError);
    EXPECT_THROW(
        prepareMelodyNote(noteOf({66}), kNoStyle,
                          {{"key", "D"}, {"runtime", {{"harmony", {{"events", 3}}}}}}, 0.0),
        TypeError);
}

}  // namespace
}  // namespace reelvane::accompaniment
