/*
 * Checks how PianoGuitarAvoidance thins the piano's left hand around the guitar: which written
 * chords stay, and where downbeats and chord changes get new ones. Harmony frames, bars and guitar
 * attacks are given in quarters from the start of the passage, while piano notes and texture
 * events lie 32 quarters later. The fixture holds the bar grid, piano frames and texture plan; a
 * test may replace them before it calls thin, which passes them on. The attack list that the
 * constructor takes has the form returned by guitarAttacks, tested last.
 */
#include "core/accompaniment/piano_guitar_avoidance.h"

#include "core/accompaniment/piano_part.h"
#include "core/accompaniment/piano_voicing.h"
#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using arrangement::TexturePlan;
using nlohmann::ordered_json;

RuntimeNote pianoNote(double start, std::vector<int> pitches, bool right, double duration,
                      std::int64_t serial) {
    RuntimeNote::Fields fields;
    fields.start = start;
    fields.duration = duration;
    fields.pitches = std::move(pitches);
    fields.kind = right ? QStringLiteral("c") : QStringLiteral("n");
    fields.pianoRightHand = right;
    fields.serial = serial;
    return RuntimeNote(std::move(fields));
}

ordered_json bar(double start, double end, double origin, int number) {
    return {{"start", start},   {"end", end},    {"origin", origin},
            {"number", number}, {"length", 4.0}, {"meter", "4/4"}};
}

// The numbers are start, end, root and pitch classes, with names giving chord and start. kG0 and
// kG6 list the same tones in different order on purpose, for the sameChord check.
const HarmonyFrame kG0(0.0, 5.0, 7, {7, 11, 2});
const HarmonyFrame kD5(5.0, 6.0, 2, {2, 6, 9});
const HarmonyFrame kG6(6.0, 9.0, 7, {2, 7, 11});
const HarmonyFrame kC9(9.0, 13.0, 0, {0, 4, 7});
const HarmonyFrame kD13(13.0, 16.0, 2, {2, 6, 9});

class PianoGuitarAvoidanceTest : public ::testing::Test {
protected:
    // The inputs point at the fixture's members, so a grid or plan assigned earlier in a test
    // takes effect here. The offset of 32 moves results to 32 and later, and serialStart makes new
    // serials begin at 50.
    std::vector<RuntimeNote> thin(const PianoGuitarAvoidance& avoidance,
                                  const std::vector<RuntimeNote>& notes) {
        PianoPartInputs inputs;
        inputs.barGrid = &grid_;
        inputs.end = 16.0;
        inputs.offset = 32.0;
        inputs.rhythm = QStringLiteral("reel");
        inputs.serialStart = 50;
        inputs.texturePlan = &plan_;
        return avoidance.thinLeftHand(notes, inputs, frames_);
    }

    ordered_json grid_ = {bar(0, 4, 0, 0), bar(4, 8, 4, 1), bar(8, 12, 8, 2), bar(12, 16, 12, 3)};
    // The new chord at a change is expected to carry this frame's 80 as velocity and 2 as accent.
    std::vector<PianoFrame> frames_{PianoFrame{0.0, 43, {55, 59, 62}, 80, 70, 2, 1}};
    TexturePlan plan_{{}, 11, QStringLiteral("session")};
};

TEST_F(PianoGuitarAvoidanceTest, DownbeatsAndUnstruckOffPulseChangesInOddBars) {
    // Of the changes at 5, 6, 9 and 13, the guitar strikes just the last.
    const PianoGuitarAvoidance avoidance({kG0, kD5, kG6, kC9, kD13}, {0.0, 4.0, 8.0, 13.0});
    const std::vector<RuntimeNote> notes{
        pianoNote(32.0, {36, 43}, false, 1.8, 0), pianoNote(32.0, {62}, true, 1.0, 1),
        pianoNote(34.0, {38, 45}, false, 1.8, 2), pianoNote(37.0, {66}, true, 1.0, 3)};
    const auto result = thin(avoidance, notes);

    // Kept and added notes are renumbered together in result order, so the input serials 0 to 3 do
    // not survive.
    for (std::size_t i = 0; i < result.size(); ++i)
        EXPECT_EQ(result[i].serial(), 50 + static_cast<std::int64_t>(i));
    std::vector<double> leftStarts;
    for (const RuntimeNote& note : result) {
        if (!note.pianoRightHand()) leftStarts.push_back(note.start() - 32.0);
    }
    // Beat 3 of bar 0 is dropped; bar 1 gains the change at quarter 1; the change at 6 lies on
    // a pulse, bar 2 is even, and the guitar strikes the change at 13 itself.
    EXPECT_EQ(leftStarts, (std::vector<double>{0.0, 4.0, 5.0, 8.0, 12.0}));
    // The existing downbeat chord is that very note.
    EXPECT_EQ(result[0].pitches(), (std::vector<int>{36, 43}));
    EXPECT_DOUBLE_EQ(result[0].duration(), 1.8);
    EXPECT_TRUE(result[1].pianoRightHand());
    // The new downbeat chord of bar 1 ends at the change; the change's chord lasts 0.9 of the
    // time to the next change.
    const auto at = [&](double start) {
        for (const RuntimeNote& note : result) {
            if (!note.pianoRightHand() && note.start() == start + 32.0) return note;
        }
        // The failure is recorded without ending the test, because the lambda still has to return
        // a note. The fallback needs a result that is not empty.
        ADD_FAILURE() << start;
        return result.front();
    };
    // The chord gets 0.9 of the quarter from 4 to the change at 5.
    EXPECT_DOUBLE_EQ(at(4.0).duration(), 0.9);
    EXPECT_DOUBLE_EQ(at(4.0).beatStrength(), 1.0);
    const RuntimeNote change = at(5.0);
    EXPECT_DOUBLE_EQ(change.duration(), 0.9);
    EXPECT_DOUBLE_EQ(change.beatStrength(), 0.25);
    EXPECT_TRUE(change.structuralAttack());
    // 32 + 5 + 0.9 = 37.9, the end of the change's chord on the shifted time line.
    EXPECT_DOUBLE_EQ(*change.pianoChordSustainEnd(), 37.9);
    for (int key : change.pitches()) EXPECT_TRUE(key % 12 == 2 || key % 12 == 6 || key % 12 == 9);
    EXPECT_EQ(change.velocity(), 80);
    EXPECT_EQ(change.accent(), 2);
}

TEST_F(PianoGuitarAvoidanceTest, ChangeAfterTheGuitarsLastAttackOnAnotherChordAddsAChord) {
    const PianoGuitarAvoidance struck({kG0, kD5, kG6}, {0.0, 5.0});
    // A change is covered when the guitar's latest attack falls on the same chord. An attack at 5
    // does; with the last one at 0, under kG0, or with none at all, the piano has to sound the
    // change.
    EXPECT_TRUE(struck.covered(kD5));
    const PianoGuitarAvoidance silent({kG0, kD5, kG6}, {});
    EXPECT_FALSE(silent.covered(kD5));
    const PianoGuitarAvoidance earlier({kG0, kD5, kG6}, {0.0});
    EXPECT_FALSE(earlier.covered(kD5));
    // Order of tones does not matter, but a missing tone or another root makes the chords differ.
    EXPECT_TRUE(PianoGuitarAvoidance::sameChord(kG0, kG6));
    EXPECT_FALSE(PianoGuitarAvoidance::sameChord(kG0, HarmonyFrame(0, 1, 7, {7, 11})));
    EXPECT_FALSE(PianoGuitarAvoidance::sameChord(kD5, HarmonyFrame(0, 1, 9, {2, 6, 9})));

    // With no input notes, whatever comes back was added by the avoidance itself.
    const auto notes = thin(struck, {});
    for (const RuntimeNote& note : notes) EXPECT_NE(note.start(), 37.0);
    bool added = false;
    for (const RuntimeNote& note : thin(earlier, {})) added = added || note.start() == 37.0;
    EXPECT_TRUE(added);
}

TEST_F(PianoGuitarAvoidanceTest, SilentBarKeepsOnlyItsRightHand) {
    arrangement::TextureEvent::Fields silent;
    // 36 to 40 is bar 1 on the shifted time line.
    silent.start = 36.0;
    silent.end = 40.0;
    silent.origin = 36.0;
    silent.densities = {{0, 0.0}};
    plan_ = TexturePlan({arrangement::TextureEvent(silent)}, 11, QStringLiteral("session"));
    // Without guitar attacks the change at 5 is uncovered and would call for a chord at 37, so
    // this also shows that silence wins over an added chord.
    const PianoGuitarAvoidance avoidance({kG0, kD5, kG6}, {});
    const auto result = thin(
        avoidance, {pianoNote(36.0, {36, 43}, false, 1.8, 0), pianoNote(37.0, {66}, true, 1.0, 1)});
    std::vector<double> starts;
    for (const RuntimeNote& note : result) {
        if (note.start() >= 36.0 && note.start() < 40.0) starts.push_back(note.start());
    }
    EXPECT_EQ(starts, (std::vector<double>{37.0}));
    // Index 0 is taken by the new downbeat chord of bar 0, which is not silent.
    EXPECT_TRUE(result[1].pianoRightHand());
}

TEST_F(PianoGuitarAvoidanceTest, PickupBarGetsNoDownbeatChord) {
    // The first bar starts at 0 but counts from -3, so it opens in mid-bar and has no downbeat;
    // the first one falls at 1, or 33 after the shift.
    grid_ = {bar(0, 1, -3, 0), bar(1, 5, 1, 1)};
    const PianoGuitarAvoidance avoidance({HarmonyFrame(0.0, 5.0, 7, {7, 11, 2})}, {0.0});
    const auto notes = thin(avoidance, {});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_DOUBLE_EQ(notes[0].start(), 33.0);
    EXPECT_EQ(notes[0].serial(), 50);
}

TEST(PianoGuitarAttacksTest, ColourVoiceAndEarlierNotesAreLeftOut) {
    RuntimeNote::Fields a;
    a.start = 10.0;
    a.attackAnchor = 10.05;
    RuntimeNote::Fields colour = a;
    // The copy differs from a in the program alone, so its absence below is due to 126.
    colour.outputProgram = 126;
    RuntimeNote::Fields early;
    early.start = 7.0;
    RuntimeNote::Fields plain;
    plain.start = 9.0;
    const std::vector<RuntimeNote> guitar{RuntimeNote(a), RuntimeNote(colour), RuntimeNote(early),
                                          RuntimeNote(plain)};
    // Times come back in ascending order and relative to 8, although the input is not sorted: 9
    // gives 1.0, and the anchor 10.05 is used in place of the start 10, giving 2.05. The note at 7
    // lies before the passage and is dropped.
    const auto attacks = PianoGuitarAvoidance::guitarAttacks(guitar, 8.0, 8.0);
    ASSERT_EQ(attacks.size(), 2u);
    EXPECT_DOUBLE_EQ(attacks[0], 1.0);
    EXPECT_NEAR(attacks[1], 2.05, 1e-12);
}

}  // namespace
}  // namespace reelvane::accompaniment
