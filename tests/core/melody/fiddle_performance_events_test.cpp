/*
 * Exercises buildNaturalFiddlePerformanceEvents, which turns notes into timed MIDI pitch bends and
 * controller changes. Notes start as plain field sets, are adjusted, wrapped in FiddleEventNote
 * and passed through build, whose tempo map lets quarters read as seconds. A simple note with an
 * intonation offset gets a bend 1 ms before its onset and a reset to the centre 1 ms before its
 * end; scoops, vibrato, slides and fingered figures add or replace events. Drawn values depend on
 * a seed, so several tests loop over seeds and check ranges.
 */
#include "core/melody/fiddle_performance_events.h"

#include "core/audio/tempo_map.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using set_builder::FiddleLegatoStyle;
using set_builder::OrnamentIntensity;

// One quarter lasts one second.
const audio::TempoMap kTempo({audio::TempoSpan(0, 1000, 60, 1, 4)}, 0);

// Returns the editable fields rather than a FiddleEventNote, so each test can set its flags before
// wrapping them.
FiddleEventNote::Fields note(double start, double duration, std::int64_t serial, int pitch) {
    return {.start = start,
            .duration = duration,
            .channel = 2,
            .serial = serial,
            .rhythm = QStringLiteral("Air"),
            .pitches = {pitch},
            .sourceStart = start};
}

// Legato and bow expression are off unless a test asks for them, which leaves the intensity and
// the note's own fields as the sources of events.
std::vector<MidiPerformanceEvent> build(const std::vector<FiddleEventNote>& notes,
                                        OrnamentIntensity intensity,
                                        FiddleLegatoStyle legato = FiddleLegatoStyle::off,
                                        bool bowExpression = false, std::int64_t seed = 7) {
    return buildNaturalFiddlePerformanceEvents(notes, legato, intensity, seed, kTempo,
                                               bowExpression);
}

std::vector<MidiPerformanceEvent> ofType(const std::vector<MidiPerformanceEvent>& events,
                                         MidiPerformanceEventType type) {
    std::vector<MidiPerformanceEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
                 [&](const MidiPerformanceEvent& event) { return event.type() == type; });
    return kept;
}

TEST(FiddlePerformanceEventsTest, SwitchesOffOrNothingToPlayGiveNothing) {
    EXPECT_TRUE(build({}, OrnamentIntensity::rich, FiddleLegatoStyle::expressive, true).empty());
    // A slurred, phrase-ending note with slide data still gives nothing at light intensity with
    // legato off; the same intensity with the session style does write a slide.
    auto longNote = note(0, 4, 1, 64);
    longNote.phraseEnd = true;
    longNote.slurred = true;
    longNote.slideLength = 40;
    longNote.slideCents = -60;
    EXPECT_TRUE(build({FiddleEventNote(longNote)}, OrnamentIntensity::light).empty());
}

TEST(FiddlePerformanceEventsTest, SessionNeverScoopsOrVibrates) {
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        auto air = note(1, 3, 5, 64);
        // Both phrase edges are set, so the two-event limit also rules out a scoop at the start
        // and vibrato at the end.
        air.phraseStart = true;
        air.phraseEnd = true;
        const auto events = build({FiddleEventNote(air)}, OrnamentIntensity::session,
                                  FiddleLegatoStyle::off, false, seed);
        ASSERT_EQ(events.size(), 2u) << seed;
        EXPECT_EQ(events[0].timeMilliseconds(), 999);
        // The bend covers 200 cents in 8192 steps, so 4 cents are 8192 * 4 / 200 = 163 steps, with
        // 1 more for rounding.
        EXPECT_NEAR(events[0].value(), 8192, 8192 * 4 / 200 + 1);  // within ±4 cents
        // The note ends at 4000 ms; the reset to the centre, 8192, comes 1 ms earlier so the bend
        // does not carry into what follows.
        EXPECT_EQ(events[1],
                  (MidiPerformanceEvent(3999, MidiPerformanceEventType::pitchBend, 2, 0, 8192)));
    }
}

TEST(FiddlePerformanceEventsTest, RichPhraseEndOfAnAirGetsALateVibrato) {
    auto air = note(1, 3, 5, 64);
    air.phraseEnd = true;
    const auto events = build({FiddleEventNote(air)}, OrnamentIntensity::rich);
    // d = 1000 and f = 3999, 1 ms before the end: the vibrato starts at 60..70 % of the span
    // and stops before f.
    const auto late = std::count_if(events.begin(), events.end(), [](const auto& event) {
        // 60 % of the way from 1000 to 3999 is 2799.4, about 2800; the strict upper bound keeps
        // the reset at 3999 out of the count.
        return event.timeMilliseconds() >= 2800 && event.timeMilliseconds() < 3999;
    });
    EXPECT_EQ(late, 24);
    EXPECT_EQ(events.back().timeMilliseconds(), 3999);
    EXPECT_EQ(events.back().value(), 8192);
}

TEST(FiddlePerformanceEventsTest, RichAirNotesSometimesScoopFromBelow) {
    int scoops = 0;
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        const auto events = build({FiddleEventNote(note(1, 3, 5, 64))}, OrnamentIntensity::rich,
                                  FiddleLegatoStyle::off, false, seed);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().timeMilliseconds(), 999);
        if (events.size() == 2) continue;  // the plain intonation and the reset
        ASSERT_EQ(events.size(), 3u);
        ++scoops;
        // From 8..15 cents below the note's intonation, back on it after 18 % of the span.
        EXPECT_EQ(events[1].timeMilliseconds(), 1000 + 540);
        // The intonation offset cancels in the subtraction. At 8192 steps per 200 cents, 8 cents
        // are 327 steps and 15 cents 614, and 1 step each way absorbs rounding.
        const int depth = events[1].value() - events[0].value();
        EXPECT_GE(depth, 8 * 8192 / 200 - 1);
        EXPECT_LE(depth, 15 * 8192 / 200 + 1);
    }
    EXPECT_GT(scoops, 5);
    EXPECT_LT(scoops, 35);
}

TEST(FiddlePerformanceEventsTest, SlideIntoASlurredNote) {
    auto slurred = note(1, 1, 5, 64);
    slurred.slurred = true;
    slurred.slideLength = 20;
    // 50 cents are 8192 * 50 / 200 = 2048 steps, so the bend starts at 8192 - 2048 = 6144, below
    // the note, and is back at the centre 100 ms after the onset.
    slurred.slideCents = -50;
    // Light ornaments: no intonation offset, so the slide lands on no bend.
    EXPECT_EQ(
        build({FiddleEventNote(slurred)}, OrnamentIntensity::light, FiddleLegatoStyle::session),
        (std::vector<MidiPerformanceEvent>{
            {999, MidiPerformanceEventType::pitchBend, 2, 0, 6144},
            {1100, MidiPerformanceEventType::pitchBend, 2, 0, 8192},
            {1999, MidiPerformanceEventType::pitchBend, 2, 0, 8192}}));
    slurred.pitches = {64, 69};  // a double stop never slides
    EXPECT_TRUE(
        build({FiddleEventNote(slurred)}, OrnamentIntensity::light, FiddleLegatoStyle::session)
            .empty());
}

TEST(FiddlePerformanceEventsTest, MelodyAndCompanionFormOneGroupLedByTheMelody) {
    // Starts 2 ms before the melody and ends at 2998 ms, against 3000 for the melody. The group
    // resets from the earlier end, while its first bend follows the melody's onset.
    auto companion = note(0.998, 2, 5, 57);
    companion.ornament = true;
    companion.companion = true;
    auto melody = note(1, 2, 5, 64);
    melody.phraseStart = true;
    melody.phraseEnd = true;
    for (std::int64_t seed = 0; seed < 20; ++seed) {
        const auto events =
            build({FiddleEventNote(melody), FiddleEventNote(companion)}, OrnamentIntensity::rich,
                  FiddleLegatoStyle::expressive, false, seed);
        // Exactly two events: phrase flags, rich intensity and expressive legato add neither scoop
        // nor vibrato to this pair.
        ASSERT_EQ(events.size(), 2u) << seed;
        EXPECT_EQ(events[0].timeMilliseconds(), 999);   // the melody's onset less 1
        EXPECT_EQ(events[1].timeMilliseconds(), 2997);  // 1 ms before the companion ends
        EXPECT_EQ(events[1].value(), 8192);
    }
}

TEST(FiddlePerformanceEventsTest, AGroupFollowedOneMillisecondLaterStillWrites) {
    const auto events =
        build({FiddleEventNote(note(0, 1, 1, 64)), FiddleEventNote(note(0.001, 1, 2, 66))},
              OrnamentIntensity::session);
    // The first group keeps f = d + 1: its intonation at 0 and its reset at 1.
    ASSERT_EQ(events.size(), 4u);
    // An onset of 0 less 1 ms would be negative, so the time is held at 0; the second group starts
    // at 1 ms and also lands on 0.
    EXPECT_EQ(events[0].timeMilliseconds(), 0);
    EXPECT_EQ(events[1].timeMilliseconds(), 0);
    EXPECT_EQ(events[2],
              (MidiPerformanceEvent(1, MidiPerformanceEventType::pitchBend, 2, 0, 8192)));
    EXPECT_EQ(events[3].timeMilliseconds(), 1000);
}

FiddleEventNote figureNote(double duration) {
    auto figure = note(0, duration, 9, 69);
    figure.rhythm = QStringLiteral("jig");
    figure.technique = QStringLiteral("fingeredTriplet");
    // The offsets are in quarters, so the second and third notes of the figure begin at 500 and
    // 1000 ms.
    figure.fingeredFigure = FingeredFigure{.cents = 200, .second = 0.5, .third = 1.0};
    return FiddleEventNote(figure);
}

TEST(FiddlePerformanceEventsTest, FingeredFigureDipsTwiceAndFlicksOnce) {
    for (std::int64_t seed = 0; seed < 10; ++seed) {
        // Even with every other switch off, the figure writes its articulation.
        const auto events =
            build({figureNote(1.5)}, OrnamentIntensity::light, FiddleLegatoStyle::off, false, seed);
        const auto dips = ofType(events, MidiPerformanceEventType::controlChange);
        // Nine controller values for each of two dips; events come in time order, so the first
        // nine belong to the second note.
        ASSERT_EQ(dips.size(), 18u);
        const auto second = std::vector(dips.begin(), dips.begin() + 9);
        const auto third = std::vector(dips.begin() + 9, dips.end());
        for (const auto& [articulation, at, lowest, highest] :
             {std::tuple{second, 500, 100, 105}, std::tuple{third, 1000, 91, 96}}) {
            EXPECT_EQ(articulation.front().value(), 127);
            EXPECT_EQ(articulation.back().value(), 127);
            // Index 4 is the middle of nine and the bottom of the dip, on the attack itself. The
            // dip opens 24 ms before and closes 28 ms after, so the one at 500 runs from 476 to
            // 528.
            EXPECT_EQ(articulation[4].timeMilliseconds(), at);
            EXPECT_GE(articulation[4].value(), lowest);
            EXPECT_LE(articulation[4].value(), highest);
            EXPECT_EQ(articulation.front().timeMilliseconds(), at - 24);
            EXPECT_EQ(articulation.back().timeMilliseconds(), at + 28);
            for (const auto& event : articulation) {
                EXPECT_EQ(event.controller(), 11);
                EXPECT_GE(event.value(), articulation[4].value());
            }
        }
        const auto blip = ofType(events, MidiPerformanceEventType::pitchBend);
        // The flick peaks 200 cents up, at 8192 + 8192 = 16384, one past the 14-bit limit, hence
        // 16383. The values 7 ms either side are halfway up, 8192 + 4096 = 12288.
        EXPECT_EQ(blip, (std::vector<MidiPerformanceEvent>{
                            {493, MidiPerformanceEventType::pitchBend, 2, 0, 12288},
                            {500, MidiPerformanceEventType::pitchBend, 2, 0, 16383},
                            {507, MidiPerformanceEventType::pitchBend, 2, 0, 12288},
                            {509, MidiPerformanceEventType::pitchBend, 2, 0, 8192}}));
    }
}

TEST(FiddlePerformanceEventsTest, ThirdArticulationAtTheVeryEndIsLeftOut) {
    // The note lasts 1004 ms, so the third attack at 1000 has only 4 ms left, less than the 28 its
    // dip needs to recover. The flick belongs to the second attack and stays.
    const auto events = build({figureNote(1.004)}, OrnamentIntensity::rich);
    const auto dips = ofType(events, MidiPerformanceEventType::controlChange);
    ASSERT_EQ(dips.size(), 9u);
    EXPECT_EQ(dips[4].timeMilliseconds(), 500);
    EXPECT_EQ(ofType(events, MidiPerformanceEventType::pitchBend).size(), 4u);
}

TEST(FiddlePerformanceEventsTest, DeterministicAndIndependentOfInputOrder) {
    std::vector<FiddleEventNote> notes;
    // Back-to-back eighths mix slurs, slides, phrase edges and one roll, so several sources of
    // events take part in the comparison.
    for (int i = 0; i < 16; ++i) {
        auto reel = note(0.5 * i, 0.5, i, 62 + (i * 5) % 12);
        reel.rhythm = QStringLiteral("Reel");
        reel.slurred = i % 2 == 1;
        reel.slideLength = i % 4 == 1 ? 30 : 0;
        reel.slideCents = -40;
        reel.phraseStart = i == 0;
        reel.phraseEnd = i == 15;
        reel.connected = i % 2 == 1;
        reel.technique = i == 6 ? std::optional(QStringLiteral("roll")) : std::nullopt;
        notes.emplace_back(reel);
    }
    const auto once =
        build(notes, OrnamentIntensity::rich, FiddleLegatoStyle::expressive, true, 99);
    EXPECT_FALSE(once.empty());
    EXPECT_EQ(build(notes, OrnamentIntensity::rich, FiddleLegatoStyle::expressive, true, 99), once);
    // Reversing and then rotating gives an order that is neither ascending nor descending, so
    // builds that merely undo a reversal would still be caught.
    std::reverse(notes.begin(), notes.end());
    std::rotate(notes.begin(), notes.begin() + 5, notes.end());
    EXPECT_EQ(build(notes, OrnamentIntensity::rich, FiddleLegatoStyle::expressive, true, 99), once);
    EXPECT_TRUE(std::is_sorted(once.begin(), once.end(), [](const auto& a, const auto& b) {
        return a.timeMilliseconds() < b.timeMilliseconds();
    }));
}

}  // namespace
}  // namespace reelvane::melody
