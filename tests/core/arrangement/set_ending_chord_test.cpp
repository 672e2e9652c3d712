/*
 * Tests the chord that is added after the last tune of a set, using one compiled reel and a few
 * hand-made notes. The Ending fixture holds the note lists and the serial counter, and both are
 * changed by the call under test. A test builds the set, places notes that sound at the end, calls
 * append, and then picks out the notes flagged as ending. That order matters, because append also
 * creates the note lists that endingOf reads.
 */
#include "core/arrangement/set_ending_chord.h"

#include "core/accompaniment/ending_sonority.h"
#include "core/accompaniment/guitar_voicing.h"
#include "core/arrangement/abc_fixture.h"
#include "core/arrangement/set_ending_plan.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <vector>

namespace reelvane::arrangement::detail {
namespace {

using Json = nlohmann::ordered_json;
using set_builder::TradSet;

// The plain reel ends on D major at quarter 32; the chord starts there.
constexpr double kEnd = 32.0;

struct Ending {
    library::Tune tune = testing::fixtureTune("plain_reel.abc");
    // Members initialise in declaration order, so this must stay below the tune it is compiled
    // from.
    Json source = testing::compiledMap(tune);
    std::vector<TextureEvent> spans;
    std::map<int, std::vector<RuntimeNote>> notes;
    // A start other than zero shows that new serials continue from the caller's counter.
    std::int64_t serial = 1000;

    // The default soundfont name differs from the one append compares with, so a test gets the
    // built-in behaviour by passing that name.
    TradSet set(int lead, std::vector<int> accompaniment,
                const char* soundfont = "GeneralUser.sf2") {
        TradSet::Fields f;
        f.entries.emplace_back(tune);
        f.leadInstrumentProgram = lead;
        f.accompanimentPrograms = std::move(accompaniment);
        f.soundfontName = QString::fromLatin1(soundfont);
        return TradSet(f);
    }

    /// A note sounding through the last bar.
    void sound(int program, std::vector<int> pitches, std::optional<int> outputProgram = {}) {
        // The note runs from quarter 30 to 32, so it stops exactly where the chord begins.
        notes[program].emplace_back(RuntimeNote::Fields{.start = kEnd - 2.0,
                                                        .duration = 2.0,
                                                        .pitches = std::move(pitches),
                                                        .kind = "n",
                                                        .outputProgram = outputProgram});
    }

    std::optional<EndingChord> append(const TradSet& set) {
        const std::vector<int> programs = set.enabledMusicalPrograms();
        // Indexing creates an empty list for an enabled program that has no notes yet; without it,
        // endingOf would throw from at().
        for (const int program : programs) notes[program];
        return appendEndingChord({.lastSource = source,
                                  .set = set,
                                  .programs = programs,
                                  .textureEvents = spans,
                                  .builtInSoundFont = set.soundfontName() == "reelvane.sf2",
                                  .start = kEnd,
                                  .lastEntryIndex = 0},
                                 notes, serial);
    }

    std::vector<RuntimeNote> endingOf(int program) const {
        std::vector<RuntimeNote> out;
        for (const RuntimeNote& note : notes.at(program)) {
            if (note.ending()) out.push_back(note);
        }
        return out;
    }
};

TEST(SetEndingChordTest, TheBuiltInGuitarTriggersItsChordSampleWithColourTones) {
    Ending ending;
    const TradSet set = ending.set(78, {24}, "reelvane.sf2");
    ending.sound(78, {74});
    ending.sound(24, {62}, 24);
    const std::optional<EndingChord> chord = ending.append(set);
    ASSERT_TRUE(chord.has_value());
    EXPECT_EQ(chord->length, 8.0);
    // Pitch classes count semitones from C, so D, F sharp and A are 2, 6 and 9.
    EXPECT_EQ(chord->pitchClasses, (std::set<int>{2, 6, 9}));

    const std::vector<RuntimeNote> guitar = ending.endingOf(24);
    // At least the trigger and one colour tone must exist, or the loop below would check nothing.
    ASSERT_GE(guitar.size(), 2u);
    EXPECT_EQ(guitar[0].pitches(), std::vector<int>{accompaniment::guitarChordTrigger(2)});
    EXPECT_EQ(guitar[0].outputProgram(), 24);
    // The 14 ms guitar attack becomes quarters at 500 ms each, 0.028, whereas the colour tones
    // below are spaced at the tune's own tempo.
    EXPECT_DOUBLE_EQ(guitar[0].start(), kEnd + 14.0 / 500.0);
    // Colour tones play at three quarters of the trigger's velocity, rounded to the nearest
    // integer.
    const int colourVelocity = static_cast<int>(std::lround(guitar[0].velocity() * 0.75));
    for (std::size_t k = 1; k < guitar.size(); ++k) {
        EXPECT_EQ(guitar[k].outputProgram(), 26);
        EXPECT_EQ(guitar[k].kind(), "c");
        EXPECT_EQ(guitar[k].velocity(), colourVelocity);
        // 6 ms, 12 ms, ... after the anchor at the tune's 150 quarters a minute.
        EXPECT_NEAR(guitar[k].start() - guitar[0].start(), (6.0 * k) * 150.0 / 60000.0, 1e-9);
    }
    // Serials run on from the counter: the whistle's note, the trigger, the colours.
    EXPECT_EQ(ending.serial, 1000 + 1 + static_cast<std::int64_t>(guitar.size()));
}

TEST(SetEndingChordTest, APitchlessPartVoicesFromTheSourceNoteAtItsPlainVelocity) {
    Ending ending;
    // Gives program 21 a known plain ending velocity, from which the expected 94 is worked out. It
    // must be set before append reads the source.
    ending.source["runtime"]["guitars"]["strum"]["ending_plain"]["21"] = 100;
    const TradSet set = ending.set(78, {21});
    ending.sound(78, {74});
    // The part sounds at the end but has no pitch of its own, so the voicing has to start from the
    // source's note.
    ending.sound(21, {});
    ASSERT_TRUE(ending.append(set).has_value());

    const auto sonority = accompaniment::EndingSonority::fromSource(
        ending.source, ending.source["runtime"]["guitars"]["strum"]);
    const std::vector<RuntimeNote> accordion = ending.endingOf(21);
    ASSERT_EQ(accordion.size(), 1u);
    EXPECT_EQ(accordion[0].pitches(),
              accompaniment::EndingSonority::voice(sonority, false, 21, sonority.sourceMidi()));
    // Support: 100 - 6 at the gain of the chord's voices; 0.9 of two bars less the attack.
    const int voices = 1 + static_cast<int>(accordion[0].pitches().size());
    EXPECT_EQ(accordion[0].velocity(),
              EndingPlan::applyGain(94, EndingPlan::groupGainDbFor(voices)));
    // That is 7.2 - 0.014 = 7.186 quarters.
    EXPECT_DOUBLE_EQ(accordion[0].duration(), 0.9 * 8.0 - 7.0 / 500.0);
}

TEST(SetEndingChordTest, NothingSoundingAtTheEndMakesNoChord) {
    Ending ending;
    const TradSet set = ending.set(78, {24});
    // This note ends at quarter 11, far from the chord's start at 32, so it does not count as
    // sounding.
    ending.notes[78].emplace_back(
        RuntimeNote::Fields{.start = 10.0, .duration = 1.0, .pitches = {74}, .kind = "n"});
    EXPECT_FALSE(ending.append(set).has_value());
    // A call that makes no chord must not use up serials either.
    EXPECT_EQ(ending.serial, 1000);
    EXPECT_TRUE(ending.endingOf(78).empty());
    EXPECT_TRUE(ending.endingOf(24).empty());
}

}  // namespace
}  // namespace reelvane::arrangement::detail
