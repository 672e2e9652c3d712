/*
 * These tests build the layout of a one-tune set, hand it rendered notes and check the timed MIDI
 * actions that come back: their times, keys, velocities, channels and audio advance. The helpers
 * follow that path: reelLayout makes the layout, steady fixes its tempo so expected times can be
 * worked out by hand, note or asWritten supplies the rendered notes, and convert runs the
 * conversion. A rendered note and its runtime note share a serial, so tests that replace the
 * layout's runtime notes use the same serials in both lists. Changes to the layout must come
 * before convert, which reads it.
 */
#include "core/arrangement/set_midi_conversion.h"

#include "core/accompaniment/guitar_chord_variants.h"
#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/abc_fixture.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/errors.h"
#include "core/melody/fiddle_up_bow_plan.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace reelvane::arrangement::detail::set_midi_conversion_tests {
namespace {

using Json = nlohmann::ordered_json;
using audio::TempoMap;
using audio::TempoSpan;
using set_builder::TradSet;

using Adjust = std::function<void(TradSet::Fields&)>;

/// The plain reel played once by `lead` with `accompaniment`.
SetLayout reelLayout(int lead, std::vector<int> accompaniment, const Adjust& adjust = {},
                     ArrangementOptions options = {}) {
    // The set has one entry and one compiled map, both made from the same tune; the maps are
    // passed as a list in the order of the set's entries.
    const library::Tune tune = testing::fixtureTune(QStringLiteral("plain_reel.abc"));
    TradSet::Fields f;
    set_builder::SetEntry::Fields entry;
    entry.tune = tune;
    entry.repeats = 1;
    f.entries.emplace_back(entry);
    f.leadInstrumentProgram = lead;
    f.accompanimentPrograms = std::move(accompaniment);
    // The adjustment runs after the defaults are filled in, so it can override them, and before
    // the set is built, so the layout sees the result. An empty std::function throws when called,
    // hence the test.
    if (adjust) adjust(f);
    return layOutSet({std::make_shared<const Json>(testing::compiledMap(tune))}, TradSet(f), 7,
                     options);
}

/// The layout on a steady 120 quarters a minute (500 ms a quarter), 20 s long.
void steady(SetLayout& layout) {
    // The tempo span covers 64 quarters, or 32 s, so every time up to the 20 s limit falls inside
    // it. Quarter 2 is at 1000 ms, and the expected values below follow from that factor.
    layout.tempoMap = TempoMap({TempoSpan(0, 64, 120, 1, 4)}, 0);
    layout.durationMilliseconds = 20'000;
}

RenderedNote note(std::int64_t serial, double start, double duration, std::vector<int> pitches,
                  int velocity = 80) {
    return RenderedNote({.start = start,
                         .duration = duration,
                         .pitches = std::move(pitches),
                         .velocity = velocity,
                         .serial = serial});
}

/// Every runtime note of a program as it was written.
std::vector<RenderedNote> asWritten(const SetLayout& layout, int program) {
    // The velocity is set to 80 for every note, so a differing velocity in the result comes from
    // the conversion. The call to at throws if the layout holds no notes for the program.
    std::vector<RenderedNote> notes;
    for (const RuntimeNote& n : layout.runtimeNotes.at(program)) {
        notes.push_back(RenderedNote({.start = n.start(),
                                      .duration = n.duration(),
                                      .pitches = n.pitches(),
                                      .velocity = 80,
                                      .serial = n.serial(),
                                      .rhythm = n.rhythm(),
                                      .outputProgram = n.outputProgram()}));
    }
    return notes;
}

// The notes come in by value: a test's own vector is copied into the map and stays intact, so
// pointers into it remain valid after the call.
SetMidi convert(SetLayout& layout, std::map<int, std::vector<RenderedNote>> notes,
                const ArrangementOptions& options = {}) {
    SetRendering rendering;
    rendering.notes = std::move(notes);
    return convertSetToMidi(layout, rendering, options);
}

// Note-offs are dropped and the order of the rest is kept. The result is a copy, so a loop may run
// over onsOf(convert(...).actions) although the converted set is a temporary.
std::vector<MidiAction> onsOf(const std::vector<MidiAction>& actions) {
    std::vector<MidiAction> ons;
    for (const MidiAction& action : actions) {
        if (action.isOn()) ons.push_back(action);
    }
    return ons;
}

TEST(SetMidiConversionTest, MillisecondsRoundHalvesAwayAndRefuseWhatIsNotATime) {
    // Rounding is symmetric about zero: adding a half and taking the floor would also turn 2.5
    // into 3, but would turn -2.5 into -2.
    EXPECT_EQ(roundMilliseconds(2.5), 3);
    EXPECT_EQ(roundMilliseconds(-2.5), -3);
    EXPECT_EQ(roundMilliseconds(1000.49), 1000);
    // 1e300 is finite, yet far beyond a 64-bit count of milliseconds, so a check for NaN and
    // infinity alone would let it through.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_THROW(roundMilliseconds(bad), StateError) << bad;
    }
    try {
        // The error text has to name the rejected value, here with its sign.
        roundMilliseconds(-std::numeric_limits<double>::infinity());
    } catch (const StateError& error) {
        EXPECT_NE(std::string(error.what()).find("-inf"), std::string::npos) << error.what();
    }
}

TEST(SetMidiConversionTest, EmptyAndLateNotesYieldNothingAndOrnamentsSpanAtLeast350Ms) {
    SetLayout layout = reelLayout(78, {24});
    steady(layout);
    // The shorter limit makes the note at quarter 10, which is 5000 ms, start after the end.
    layout.durationMilliseconds = 4000;
    const auto ornament = [](std::int64_t serial, double start, double duration) {
        RenderedNote::Fields f = note(serial, start, duration, {52}).fields();
        f.autoOrnament = true;
        return RenderedNote(f);
    };
    // At 500 ms a quarter, note 1 lasts 0.25 ms, so both its ends round to 500 and it gives
    // neither actions nor a range. Note 2 starts past the limit. Note 3 sounds from 1000 to 1120,
    // but its range is widened to 1350. Note 4 lasts 500 ms, more than the minimum, so its range
    // ends with the note at 2500.
    const SetMidi midi = convert(layout, {{24,
                                           {ornament(1, 1.0, 0.0005), ornament(2, 10, 1),
                                            ornament(3, 2, 0.24), ornament(4, 4, 1)}}});
    const int channel = *layout.channels.firstChannelFor(24);
    EXPECT_EQ(midi.actions, (std::vector<MidiAction>{MidiAction(1000, channel, 52, true, 80),
                                                     MidiAction(1120, channel, 52, false, 0),
                                                     MidiAction(2000, channel, 52, true, 80),
                                                     MidiAction(2500, channel, 52, false, 0)}));
    EXPECT_EQ(midi.ornamentRanges, (std::vector<OrnamentRange>{OrnamentRange(24, 1000, 1350),
                                                               OrnamentRange(24, 2000, 2500)}));
}

TEST(SetMidiConversionTest, PianoRightHandAndTheEndingsUpperKeysPlayOnTheRightHandChannel) {
    SetLayout layout = reelLayout(78, {0});
    steady(layout);
    // The hand is marked on the runtime note, not on the rendered one, so the conversion has to
    // find the mark through serial 1.
    RuntimeNote::Fields hand;
    hand.serial = 1;
    hand.pitches = {72};
    hand.pianoRightHand = true;
    // The ending is not marked as right hand. Its two keys must still part: 40 stays on the left
    // channel and 52 moves to the right.
    RuntimeNote::Fields ending;
    ending.serial = 2;
    ending.start = 2;
    ending.pitches = {40, 52};
    ending.ending = true;
    layout.runtimeNotes[0] = {RuntimeNote(hand), RuntimeNote(ending)};
    const SetMidi midi =
        convert(layout, {{0, {note(1, 0, 1, {72}, 80), note(2, 2, 1, {40, 52}, 80)}}});
    const int left = *layout.channels.firstChannelFor(0);
    // The right hand has a channel of its own, found under program 100 although the notes belong
    // to program 0.
    const int right = *layout.channels.firstChannelFor(100);
    // If both hands shared a channel, the comparison below could not show which hand a key went
    // to.
    ASSERT_NE(left, right);
    // The three keys differ, so none overwrites another. Both right-hand keys fall from velocity
    // 80 to 75, while the left one keeps 80.
    std::map<int, std::pair<int, int>> channelAndVelocityByKey;
    for (const MidiAction& on : onsOf(midi.actions)) {
        channelAndVelocityByKey[on.key()] = {on.channel(), on.velocity()};
    }
    EXPECT_EQ(channelAndVelocityByKey,
              (std::map<int, std::pair<int, int>>{
                  {40, {left, 80}}, {52, {right, 75}}, {72, {right, 75}}}));
}

TEST(SetMidiConversionTest, ThePianoSpreadsAChordUnlessItPlaysPlainly) {
    // A three-key chord at 500 ms a quarter spreads over half a quarter (250 ms) in 250 steps:
    // the first key sounds on time, the middle one 4..8 ms late, the last 8..15 ms. Keys become
    // single notes before the actions are made, and the spread must survive that.
    const auto onsets = [](const Adjust& adjust) {
        // The adjustment changes the set itself, so each call needs a layout of its own.
        SetLayout layout = reelLayout(78, {0}, adjust);
        steady(layout);
        RuntimeNote::Fields chord;
        chord.serial = 5;
        chord.start = 2;
        chord.duration = 1;
        chord.pitches = {40, 47, 52};
        layout.runtimeNotes[0] = {RuntimeNote(chord)};
        const SetMidi midi = convert(layout, {{0, {note(5, 2, 1, {40, 47, 52}, 80)}}});
        std::vector<std::int64_t> times;
        for (const MidiAction& on : onsOf(midi.actions)) times.push_back(on.timeMilliseconds());
        // The checks below read the times by position as first, middle and last key, so they are
        // put in time order whatever order the actions have.
        std::ranges::sort(times);
        return times;
    };
    const std::vector<std::int64_t> spread = onsets({});
    ASSERT_EQ(spread.size(), 3u);
    EXPECT_EQ(spread[0], 1000);
    // The spread is checked as ranges, not exact times. The middle and last ranges meet at 8 ms,
    // so the two keys may coincide there but never swap.
    EXPECT_GE(spread[1] - 1000, 4);
    EXPECT_LE(spread[1] - 1000, 8);
    EXPECT_GE(spread[2] - 1000, 8);
    EXPECT_LE(spread[2] - 1000, 15);
    // In the plain style, the same chord puts all three keys exactly on quarter 2, at 1000 ms.
    EXPECT_EQ(onsets([](TradSet::Fields& f) { f.performanceStyle = QStringLiteral("plain"); }),
              (std::vector<std::int64_t>{1000, 1000, 1000}));
}

TEST(SetMidiConversionTest, AGuitarChordsReferenceKeepsItsEarliestAttackWhenTheBodySoundsLate) {
    SetLayout layout = reelLayout(78, {24});
    steady(layout);
    // Both switches are set before the conversion, and the test then requires the optional
    // reference to be present.
    layout.builtInSoundFont = true;
    layout.guitarChordCapture = true;
    RuntimeNote::Fields early;
    early.serial = 1;
    early.start = 2;
    early.duration = 1;
    early.pitches = {40};
    // The second note copies the first and changes only serial, start and pitch. It keeps duration
    // 1, so it stops at quarter 3.06.
    RuntimeNote::Fields late = early;
    late.serial = 2;
    late.start = 2.06;
    late.pitches = {47};
    layout.runtimeNotes[24] = {RuntimeNote(early), RuntimeNote(late)};
    const accompaniment::GuitarStrokeRecord record(
        {.barEnd = 4, .barStart = 0, .root = 4, .scoreEnd = 3, .scoreStart = 2});
    SetRendering rendering;
    rendering.notes = {{24, {note(1, 2, 1, {40}), note(2, 2.06, 1, {47})}}};
    // Both serials carry the same stroke record, so the two notes are one chord and must give a
    // single entry.
    rendering.guitarChordsBySerial = {{1, record}, {2, record}};
    const SetMidi midi = convertSetToMidi(layout, rendering, {});
    ASSERT_TRUE(midi.guitarABReference.has_value());
    ASSERT_EQ(midi.guitarABReference->size(), 1u);
    const accompaniment::GuitarABEntry& entry = midi.guitarABReference->front();
    // The entry starts with the early note at quarter 2, or 1000 ms, while its body is the later
    // note at 2.06, or 1030 ms. It ends at quarter 3, or 1500 ms, and not at 1530, where the late
    // note stops.
    EXPECT_EQ(entry.at, 1000);
    ASSERT_TRUE(entry.body.has_value());
    EXPECT_EQ(entry.body->on.timeMilliseconds(), 1030);
    EXPECT_EQ(entry.end, 1500);
}

TEST(SetMidiConversionTest, CalibratedWhistleAndAccordionSendScoreAccentsEarly) {
    struct Case {
        int program;
        performance::EnsembleHumanFeel feel;
        int extra;
    };
    // The extra advance for an accent depends on both program and feel: loose gives 4 ms to
    // program 78 but 3 ms to program 21. Tight gives 0, so accented and other notes are then sent
    // alike.
    for (const Case& c : {Case{78, performance::EnsembleHumanFeel::session, 1},
                          Case{78, performance::EnsembleHumanFeel::loose, 4},
                          Case{78, performance::EnsembleHumanFeel::tight, 0},
                          Case{21, performance::EnsembleHumanFeel::loose, 3}}) {
        SetLayout layout =
            reelLayout(c.program, {}, [&](TradSet::Fields& f) { f.ensembleHumanFeel = c.feel; });
        // The expected values are for a layout with this flag off; the assertion stops the test if
        // the fixture changes that.
        ASSERT_FALSE(layout.accordionCalibration);
        std::vector<RenderedNote> notes = asWritten(layout, c.program);
        // Actions carry no serial, so notes are recognised by their onset in whole milliseconds.
        // This layout keeps its own tempo map, which has to be used for the keys.
        std::map<std::int64_t, bool> accentedAt;
        for (const RuntimeNote& n : layout.runtimeNotes.at(c.program)) {
            // Runtime notes lie in performed time and the texture plan is asked in score time, so
            // the start is mapped back first. Asking with the performed start could miss the
            // accent.
            const double score = layout.timingMap.performanceToScore(n.start());
            const TextureEvent* event = layout.texturePlan.at(score);
            // An accent on the score position is not enough: grace notes, ending notes and kinds
            // other than "n" get no extra advance even there.
            accentedAt[std::llround(layout.tempoMap.millisecondsAt(n.start()))] =
                event != nullptr && event->isScoreAccentAt(score) && n.kind() == u"n" &&
                !n.grace() && !n.ending();
        }
        std::set<bool> seen;
        for (const MidiAction& on : onsOf(convert(layout, {{c.program, notes}}).actions)) {
            const auto at = accentedAt.find(on.timeMilliseconds());
            // An onset moved away from its written time cannot be matched, so it is passed over.
            if (at == accentedAt.end()) continue;
            EXPECT_EQ(on.audioAdvanceMilliseconds(), at->second ? c.extra : 0)
                << c.program << " at " << on.timeMilliseconds();
            seen.insert(at->second);
        }
        // Both an accented and an unaccented note must have been compared, or the skipping above
        // could leave the loop with nothing tested.
        EXPECT_EQ(seen, (std::set<bool>{false, true})) << c.program;
    }
}

TEST(SetMidiConversionTest, MonoBowsPutUpBowsOnTheirLanes) {
    SetLayout layout = reelLayout(110, {}, [](TradSet::Fields& f) {
        f.soundfontName = QStringLiteral("reelvane.sf2");
        f.fiddleComparison = set_builder::FiddleComparison::rr2FullAttack;
        f.fiddleMonoBows = true;
        f.instrumentMix = set_builder::InstrumentMixMap{
            {QStringLiteral("110"),
             set_builder::InstrumentMix(
                 {.fiddleLegatoStyle = set_builder::FiddleLegatoStyle::off})}};
    });
    // The tempo is fixed before the onsets are computed below, because those must match the times
    // convert produces from the same map.
    steady(layout);
    std::vector<RenderedNote> notes = asWritten(layout, 110);
    // A connected note keeps the bow's direction, so one after an up-bow is an up-bow too:
    // every third note from the third on is connected (strokes go down, up, then held up).
    for (std::size_t i = 2; i < notes.size(); i += 3) {
        notes[i] = notes[i].copyWithOutputProgram(410);
    }
    // The plan is made after the connected notes are marked, from the same notes that are
    // converted later; otherwise expectation and result would rest on different input.
    const std::set<std::int64_t> upBows =
        melody::FiddleUpBowPlan::planUpBows(layout.runtimeNotes.at(110), notes, layout.texturePlan);
    // The map points into the notes vector, which must not grow or shrink from here on. If two
    // notes share a millisecond, the later one is kept.
    std::map<std::int64_t, const RenderedNote*> byOnset;
    for (const RenderedNote& n : notes) {
        byOnset[std::llround(layout.tempoMap.millisecondsAt(n.start()))] = &n;
    }
    const int lane411 = *layout.channels.firstChannelFor(411);
    const int lane412 = *layout.channels.firstChannelFor(412);
    std::set<int> lanesHeard;
    for (const MidiAction& on : onsOf(convert(layout, {{110, notes}}).actions)) {
        const auto found = byOnset.find(on.timeMilliseconds());
        ASSERT_NE(found, byOnset.end());
        const RenderedNote& n = *found->second;
        if (upBows.contains(n.serial())) {
            // An up-bow on a connected note, marked by output program 410, goes to lane 412 and
            // any other up-bow to lane 411. Notes that are not up-bows must stay off both lanes.
            EXPECT_EQ(on.channel(), n.outputProgram() == 410 ? lane412 : lane411) << n;
            lanesHeard.insert(on.channel());
        } else {
            EXPECT_NE(on.channel(), lane411);
            EXPECT_NE(on.channel(), lane412);
        }
    }
    // Both lanes must have been used, since the loop would also pass if the plan held no up-bows.
    EXPECT_TRUE(lanesHeard.contains(lane411));
    EXPECT_TRUE(lanesHeard.contains(lane412));
}

TEST(SetMidiConversionTest, ANoteWithoutAChannelIsLeftOutAndTheRestPlays) {
    SetLayout layout = reelLayout(78, {24});
    steady(layout);
    const std::vector<RenderedNote> notes{note(1, 0, 1, {52}), note(2, 1, 1, {55})};
    std::vector<RenderedNote> withStray = notes;
    // The stray stands between the two good notes, so a conversion that stopped at it would lose
    // the note at quarter 1. No channel is laid out for its output program 99.
    withStray.insert(withStray.begin() + 1, note(3, 0.5, 1, {60}).copyWithOutputProgram(99));
    SetLayout again = reelLayout(78, {24});
    steady(again);
    // The actions must equal those of a conversion without the stray, each run on its own layout,
    // so the stray leaves no trace in the other notes.
    EXPECT_EQ(convert(layout, {{24, withStray}}).actions, convert(again, {{24, notes}}).actions);
}

}  // namespace
}  // namespace reelvane::arrangement::detail::set_midi_conversion_tests
