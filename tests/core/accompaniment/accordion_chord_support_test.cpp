/*
 * Checks how an accordion that merely supports the melody gets chords added to its part. The work
 * has three stages: eligible judges the set, spans turns the bar grid and harmony JSON into
 * ChordSpan pulses, and apply turns those into RenderedNote chords with a diagnostics entry each.
 * The ChordApply tests build their spans by hand, so they do not depend on the span stage. Spans
 * are in set quarters, which are the tune's own quarters plus an offset.
 */
#include "core/accompaniment/accordion_chord_support.h"

#include "core/audio/performance_timing_map.h"
#include "core/foundation/errors.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::InstrumentRole;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using nlohmann::ordered_json;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::MelodyRole;
using set_builder::TradSet;

// General MIDI programs counted from 0. The instrument mix uses the same numbers as text keys, so
// "21" below is the accordion and "110" the fiddle.
constexpr int kPiano = 0;
constexpr int kAccordion = 21;
constexpr int kWhistle = 78;
constexpr int kFiddle = 110;

// With no mix given, the set has no entry that silences a program or changes its melody role.
TradSet setOf(int lead, std::vector<int> accompaniment, InstrumentMixMap mix = {}) {
    return TradSet(TradSet::Fields{.leadInstrumentProgram = lead,
                                   .accompanimentPrograms = std::move(accompaniment),
                                   .instrumentMix = std::move(mix)});
}

TEST(AccordionChordSupport, EligibleOnlyForALoneSupportingAccordion) {
    // A program at volume 0 does not count as a supporter: a silent fiddle leaves the accordion
    // alone, and a silent accordion cannot play chords itself.
    const InstrumentMixMap silentFiddle = {
        {QStringLiteral("110"), InstrumentMix(InstrumentMix::Fields{.volume = 0})}};
    // Guiding takes an instrument out of the supporting role. For the accordion that rules chords
    // out; for the fiddle, below, it leaves the accordion as the lone supporter.
    const InstrumentMixMap guidingAccordion = {
        {QStringLiteral("21"),
         InstrumentMix(InstrumentMix::Fields{.melodyRole = MelodyRole::guide})}};
    const InstrumentMixMap guidingFiddle = {
        {QStringLiteral("110"),
         InstrumentMix(InstrumentMix::Fields{.melodyRole = MelodyRole::guide})}};
    const InstrumentMixMap silentAccordion = {
        {QStringLiteral("21"), InstrumentMix(InstrumentMix::Fields{.volume = 0})}};
    struct Case {
        const char* name;
        TradSet set;
        bool expected;
    };
    // A fiddle stands in the way only in the second row, where it is audible and supporting;
    // leading, silent or guiding, it does no harm.
    const std::vector<Case> cases = {
        {"accordion alone", setOf(kWhistle, {kAccordion}), true},
        {"fiddle also supports", setOf(kWhistle, {kFiddle, kAccordion}), false},
        {"fiddle leads", setOf(kFiddle, {kAccordion}), true},
        {"fiddle silent", setOf(kWhistle, {kFiddle, kAccordion}, silentFiddle), true},
        {"fiddle guides", setOf(kWhistle, {kFiddle, kAccordion}, guidingFiddle), true},
        {"accordion leads", setOf(kAccordion, {kFiddle}), false},
        {"accordion guides", setOf(kWhistle, {kAccordion}, guidingAccordion), false},
        {"accordion silent", setOf(kWhistle, {kAccordion}, silentAccordion), false},
        {"no accordion", setOf(kWhistle, {kPiano}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccordionChordSupport::eligible(c.set), c.expected) << c.name;
}

// A texture span per bar, the accordion supporting throughout; phrase 0 up to set quarter 23.
TexturePlan planOf(const std::vector<std::pair<double, double>>& bars, double offset) {
    // The phrase depends on the shifted start. With offset 10, the bars starting at 10, 11, 15 and
    // 19 get phrase 0 and those from 23 on get phrase 1; with offset 0 the last bar starts at 21,
    // so the whole tune is one phrase.
    std::vector<TextureEvent> events;
    int index = 0;
    for (const auto& [start, end] : bars) {
        events.emplace_back(TextureEvent::Fields{.start = offset + start,
                                                 .end = offset + end,
                                                 .origin = offset + start,
                                                 .barIndex = index,
                                                 .phrase = offset + start < 23 ? 0 : 1,
                                                 .melodySupportPrograms = {kAccordion}});
        ++index;
    }
    return TexturePlan(std::move(events), 3, QStringLiteral("natural"));
}

// Times are in the tune's own quarters. Pitch classes count semitones from C, so root 2 with {2,
// 6, 9} is D, F sharp and A.
ordered_json chord(double start, double end, int root, std::vector<int> classes) {
    return {{"startQuarter", start},
            {"endQuarter", end},
            {"rootPitchClass", root},
            {"pitchClasses", classes}};
}

struct ReelTune {
    // A pickup, five full bars of 4 and a short last bar of 3.
    std::vector<std::pair<double, double>> bars = {{0, 1},   {1, 5},   {5, 9},  {9, 13},
                                                   {13, 17}, {17, 21}, {21, 24}};
    ordered_json block() const {
        ordered_json grid = ordered_json::array();
        for (const auto& [start, end] : bars) {
            // The origin is where a full bar ending at this point would have begun. For the pickup
            // that is 1 - 4 = -3, which differs from its start, while a full bar has both at the
            // same place.
            grid.push_back({{"start", start}, {"end", end}, {"origin", end - 4}, {"length", 4}});
        }
        return {{"bar_grid", grid}};
    }
    // An event's position in the list ends up in the chord id, so the first becomes "plan7:0". The
    // middle chord covers exactly the second full bar, from 5 to 9.
    ordered_json source(const char* rhythm) const {
        const ordered_json harmony = {
            {"planId", "plan7"},
            {"events",
             {chord(0, 5, 2, {2, 6, 9}), chord(5, 9, 7, {7, 11, 2}), chord(9, 24, 2, {2, 6, 9})}}};
        return {{"runtime", {{"rhythm", rhythm}, {"harmony", harmony}}}};
    }
};

TEST(AccordionChordSupport, SpansOfFullBarsInFourBarGroups) {
    const ReelTune tune;
    const TexturePlan plan = planOf(tune.bars, 10.0);
    // The capital in "Reel" is deliberate input: the other tests pass "reel", and both forms
    // produce spans.
    const std::vector<ChordSpan> spans = AccordionChordSupport::spans(
        tune.block(), tune.source("Reel"), QStringLiteral("0:1"), plan, 10.0);
    // Two pulses in each of the five full bars; the pickup and the short last bar give none.
    ASSERT_EQ(spans.size(), 10U);
    // The first full bar starts at tune quarter 1, which is 10 + 1 = 11 in the set, and half of
    // its 4 quarters makes a pulse of 2. The phrase limits come from the texture plan: its phrase
    // 0 runs from 10 to 23.
    EXPECT_EQ(spans[0], (ChordSpan{.chordId = QStringLiteral("plan7:0"),
                                   .classes = {2, 6, 9},
                                   .start = 11.0,
                                   .end = 13.0,
                                   .group = 0,
                                   .phraseStart = 10.0,
                                   .phraseEnd = 23.0,
                                   .planId = QStringLiteral("plan7"),
                                   .pulse = 2.0,
                                   .root = 2,
                                   .take = QStringLiteral("0:1")}));
    // Index 2 is the first pulse of the second full bar, at tune quarter 5, where the second chord
    // takes over.
    EXPECT_EQ(spans[2].chordId, QStringLiteral("plan7:1"));
    EXPECT_EQ(spans[2].classes, (std::vector<int>{7, 11, 2}));
    // The pickup did not count: the fifth full bar opens the second group.
    EXPECT_EQ(spans[7].group, 0);
    EXPECT_EQ(spans[8].group, 1);
    // The fifth full bar starts at 17, so its second pulse is at 17 + 2 + 10 = 29, inside the
    // phrase that began at 23.
    EXPECT_DOUBLE_EQ(spans[9].start, 29.0);
    EXPECT_DOUBLE_EQ(spans[9].phraseStart, 23.0);

    // The grid, plan and harmony are those that gave ten spans above, so the rhythm alone is what
    // rules these out.
    for (const char* rhythm : {"hornpipe", "slip jig", "polka", "single jig"}) {
        EXPECT_TRUE(AccordionChordSupport::spans(tune.block(), tune.source(rhythm),
                                                 QStringLiteral("0:1"), plan, 10.0)
                        .empty())
            << rhythm;
    }
    // A jig needs bars of 3 quarters.
    EXPECT_TRUE(AccordionChordSupport::spans(tune.block(), tune.source("jig"),
                                             QStringLiteral("0:1"), plan, 10.0)
                    .empty());
    // Without a harmony block there is nothing to play.
    EXPECT_TRUE(AccordionChordSupport::spans(tune.block(), {{"runtime", {{"rhythm", "reel"}}}},
                                             QStringLiteral("0:1"), plan, 10.0)
                    .empty());
}

TEST(AccordionChordSupport, PulsesNeedAChordFromTheirStart) {
    const ReelTune tune;
    ordered_json source = tune.source("reel");
    // The first chord ends, and the second starts, in the middle of a pulse of the first bar:
    // each covers 1 of its pulse's 2 quarters, below 0.62 of it.
    source["runtime"]["harmony"]["events"] = {chord(0, 2, 2, {2, 6, 9}), chord(2, 4, 7, {7, 11, 2}),
                                              chord(4, 24, 2, {2, 6, 9})};
    // The first full bar has pulses 1 to 3 and 3 to 5. The chord changes at 2 and 4 split both in
    // half, and 1 / 2 = 0.5 is too little, so the first span comes from the next bar at 5, under
    // the third chord.
    const std::vector<ChordSpan> spans = AccordionChordSupport::spans(
        tune.block(), source, QStringLiteral("0:1"), planOf(tune.bars, 0.0), 0.0);
    ASSERT_FALSE(spans.empty());
    EXPECT_DOUBLE_EQ(spans[0].start, 5.0);
    EXPECT_EQ(spans[0].chordId, QStringLiteral("plan7:2"));
}

TEST(AccordionChordSupport, MalformedMapsRaise) {
    const ReelTune tune;
    const TexturePlan plan = planOf(tune.bars, 0.0);
    ordered_json block = tune.block();
    // Text in place of a number has to raise an error instead of making the bar quietly disappear
    // from the result.
    block["bar_grid"][1]["start"] = "one";
    EXPECT_THROW(
        AccordionChordSupport::spans(block, tune.source("reel"), QStringLiteral("0:1"), plan, 0.0),
        TypeError);
    ordered_json source = tune.source("reel");
    // A single number stands where the list of pitch classes belongs.
    source["runtime"]["harmony"]["events"][0]["pitchClasses"] = 2;
    EXPECT_THROW(
        AccordionChordSupport::spans(tune.block(), source, QStringLiteral("0:1"), plan, 0.0),
        TypeError);
}

// Holds what apply reads and changes as members, so that several runs within one test build on
// each other's results. GoogleTest makes a new fixture for each test, so nothing carries over
// between tests.
class ChordApply : public ::testing::Test {
protected:
    // By default a D major triad over a pulse of 2 quarters. Tests that pass several spans vary
    // the group, because a group gets at most one chord.
    ChordSpan span(double start, int group = 0, std::vector<int> classes = {2, 6, 9},
                   int root = 2) {
        return ChordSpan{.chordId = QStringLiteral("plan7:0"),
                         .classes = std::move(classes),
                         .start = start,
                         .end = start + 2.0,
                         .group = group,
                         .phraseStart = 0.0,
                         .phraseEnd = 16.0,
                         .planId = QStringLiteral("plan7"),
                         .pulse = 2.0,
                         .root = root,
                         .take = QStringLiteral("0:1")};
    }

    // An accordion note of one pitch held for `length`, with its runtime note and a companion.
    void hold(double start, double length, int pitch, std::int64_t serial, bool heldSupport = false,
              const char* rhythm = "reel") {
        // The runtime note and the rendered notes share a serial, which ties the score's view of a
        // note to what is played.
        RuntimeNote::Fields source{.start = start,
                                   .duration = length,
                                   .pitches = {pitch},
                                   .kind = QStringLiteral("n"),
                                   .serial = serial};
        source.heldSupportNote = heldSupport;
        source.rhythm = QString::fromLatin1(rhythm);
        runtime[kAccordion].emplace_back(source);
        rendered[kAccordion].push_back(note(start, length, {pitch}, serial, 70));
        // The companion lies 7 semitones below at a lower velocity and is flagged as such, giving
        // apply something to clear away when a chord takes its place.
        RenderedNote::Fields companion = note(start, length, {pitch - 7}, serial, 50).fields();
        companion.companion = true;
        companion.autoOrnament = true;
        rendered[kAccordion].emplace_back(companion);
    }

    // The advance of 12 ms is set on purpose: a chord that copies it from a held note can be told
    // from one that uses the default of 5.
    static RenderedNote note(double start, double length, std::vector<int> pitches,
                             std::int64_t serial, int velocity) {
        return RenderedNote(RenderedNote::Fields{.start = start,
                                                 .audioAdvanceMilliseconds = 12.0,
                                                 .duration = length,
                                                 .pitches = std::move(pitches),
                                                 .velocity = velocity,
                                                 .serial = serial});
    }

    // The chord notes (negative serials) of the accordion's part.
    std::vector<RenderedNote> chords() const {
        // The sign is enough to tell the notes apart, because the notes placed by the tests have
        // positive serials and nextSerial counts down from -1. Calling this before the accordion
        // has a part would throw, since at() creates no entry.
        std::vector<RenderedNote> result;
        for (const RenderedNote& n : rendered.at(kAccordion)) {
            if (n.serial() < 0) result.push_back(n);
        }
        return result;
    }

    void run(const std::vector<ChordSpan>& spans, bool defaultAdvance = false) {
        // The diagnostics, the rendered notes and nextSerial are changed in place, so a second run
        // goes on from where the first stopped unless the test resets them.
        AccordionChordSupport::apply(diagnostics, runtime, rendered, defaultAdvance, set, spans,
                                     timing, nextSerial);
    }

    TradSet set = setOf(kWhistle, {kAccordion});
    // The lead melody holds 74 throughout, high enough that its ceiling does not restrict the
    // chords unless a test adds a lower note.
    std::map<int, std::vector<RuntimeNote>> runtime = {
        {kWhistle,
         {RuntimeNote(
             RuntimeNote::Fields{.start = 0, .duration = 16, .pitches = {74}, .serial = 1})}}};
    std::map<int, std::vector<RenderedNote>> rendered;
    ChordSupportDiagnostics diagnostics;
    audio::PerformanceTimingMap timing{{}};
    std::int64_t nextSerial = -1;
};

TEST_F(ChordApply, ChordUnderAHeldNote) {
    hold(0.0, 2.0, 69, 5);
    hold(2.0, 2.0, 71, 6);
    run({span(0.0)});
    // Two held notes with companions make four. The chord replaces the companion of serial 5, so
    // the count stays at four: 5, 6, the companion of 6, and the chord.
    const std::vector<RenderedNote>& part = rendered.at(kAccordion);
    // The held note's companion gives way to the chord, which comes last.
    ASSERT_EQ(part.size(), 4U);
    EXPECT_EQ(part[0].serial(), 5);
    EXPECT_FALSE(part[0].companion());
    EXPECT_EQ(part[1].serial(), 6);
    const RenderedNote& added = part[3];
    EXPECT_EQ(added.serial(), -1);
    // The held 69 already sounds the A of the triad, so the chord supplies the other two: the
    // third, F sharp 66, and the root, D 62.
    EXPECT_EQ(added.pitches(), (std::vector<int>{66, 62}));
    // 0.8 x 70, the velocity of the held note.
    EXPECT_EQ(added.velocity(), 56);
    EXPECT_DOUBLE_EQ(added.start(), 0.0);
    EXPECT_DOUBLE_EQ(added.duration(), 2.0);
    EXPECT_DOUBLE_EQ(added.audioAdvanceMilliseconds(), 12.0);
    EXPECT_TRUE(added.companion());
    EXPECT_FALSE(added.autoOrnament());
    EXPECT_TRUE(added.rhythm().isEmpty());
    EXPECT_EQ(nextSerial, -2);

    ASSERT_EQ(diagnostics.size(), 1U);
    const ordered_json expected = {
        {"source", "accordion_chord_support"}, {"plan_id", "plan7"},
        {"chord_event_id", "plan7:0"},         {"attack_group", "0:1:0"},
        {"score_start_quarter", 0.0},          {"score_duration_quarter", 2.0}};
    // The chord's serial is the key into the diagnostics. The attack group joins the take "0:1"
    // and the span's group 0.
    EXPECT_EQ(diagnostics.at(-1), expected);
    // Guards the order of the keys, which ordered_json keeps as inserted, by checking that
    // "source" comes first.
    EXPECT_EQ(diagnostics.at(-1).begin().key(), "source");
}

TEST_F(ChordApply, OnePitchNeedsAHeldNote) {
    // D and A: with A held, the root alone is enough.
    hold(0.0, 2.0, 69, 5);
    run({span(0.0, 0, {2, 9})});
    ASSERT_EQ(chords().size(), 1U);
    EXPECT_EQ(chords()[0].pitches(), std::vector<int>{62});

    // Without a held note (the accordion rests) a lone root makes nothing; a full triad makes
    // a chord at 0.8 x 49 with the default advance.
    rendered[kAccordion] = {note(8.0, 1.0, {69}, 9, 70)};
    runtime[kAccordion].clear();
    // The first run left an entry under -1 and moved the counter on. Resetting both makes the next
    // chord -1 again, so the final lookup can find only the new entry.
    diagnostics.clear();
    nextSerial = -1;
    run({span(4.0, 1, {2})});
    EXPECT_TRUE(chords().empty());
    // Group 1 can be tried again because the lone root above made no chord. The one note in the
    // part, at 8, lies outside the pulse from 4 to 6 and so does not count as held.
    run({span(4.0, 1)}, true);
    ASSERT_EQ(chords().size(), 1U);
    EXPECT_EQ(chords()[0].pitches(), (std::vector<int>{66, 62}));
    EXPECT_EQ(chords()[0].velocity(), 39);
    EXPECT_DOUBLE_EQ(chords()[0].audioAdvanceMilliseconds(), 5.0);
    EXPECT_EQ(diagnostics.at(-1)["attack_group"], "0:1:1");
}

TEST_F(ChordApply, OneChordPerFourBarGroup) {
    hold(0.0, 2.0, 69, 5);
    hold(2.0, 2.0, 69, 6);
    hold(16.0, 2.0, 69, 7);
    // The span at 2 has a held note as good as the one at 0, but its group has been served by
    // then. The span at 16 opens group 1 and gets the next serial, -2.
    run({span(0.0, 0), span(2.0, 0), span(16.0, 1)});
    const std::vector<RenderedNote> made = chords();
    ASSERT_EQ(made.size(), 2U);
    EXPECT_EQ(made[0].serial(), -1);
    EXPECT_DOUBLE_EQ(made[0].start(), 0.0);
    EXPECT_EQ(made[1].serial(), -2);
    EXPECT_DOUBLE_EQ(made[1].start(), 16.0);
}

TEST_F(ChordApply, SpansThatGetNoChord) {
    // A held support note in a jig.
    hold(0.0, 2.0, 69, 5, true, "Jig");
    // Another accordion note inside the window of the next pulse.
    hold(4.0, 2.0, 69, 6);
    // It starts at 5, inside the pulse from 4 to 6, so the accordion is busy there even though a
    // long enough note is held.
    rendered[kAccordion].push_back(note(5.0, 0.5, {71}, 7, 60));
    // A held note shorter than 0.62 of the pulse.
    hold(8.0, 1.0, 69, 8);
    // The three spans are in different groups, so the limit of one chord per group cannot be what
    // stops them. The last held note covers 1 of 2 quarters, which is 0.5.
    run({span(0.0, 0), span(4.0, 1), span(8.0, 2)});
    EXPECT_TRUE(chords().empty());
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(nextSerial, -1);
    // Nothing was removed either.
    EXPECT_EQ(rendered[kAccordion].size(), 7U);
}

TEST_F(ChordApply, PianoAndCeilingNarrowTheCandidates) {
    hold(0.0, 2.0, 69, 5);
    // The piano's F sharp 65 crowds 66: the third drops to 54.
    rendered[kPiano] = {note(1.0, 2.0, {65}, 30, 60)};
    // The piano note sounds from 1 to 3 and so overlaps just half of the pulse, which is enough to
    // count. Its 65 is one semitone from 66, and an octave lower gives 54.
    run({span(0.0)});
    ASSERT_EQ(chords().size(), 1U);
    // The third is still listed before the root although it is now the lower note, so the order
    // follows the chord's parts and not the pitch.
    EXPECT_EQ(chords()[0].pitches(), (std::vector<int>{54, 62}));

    // A melody down to 60 sets the ceiling at 58: F sharp 54 and D 50.
    rendered.erase(kPiano);
    // The ceiling lies two semitones under the lowest melody note: 60 - 2 = 58. This note sounds
    // from 4 to 5, well before the pulse at 8, so the ceiling is drawn from more than the pulse
    // itself. The D at 62 is then too high and drops to 50.
    runtime[kWhistle].emplace_back(RuntimeNote::Fields{.start = 4, .duration = 1, .pitches = {60}});
    hold(8.0, 2.0, 69, 6);
    run({span(8.0, 1)});
    // The chord from the first run is still in the part, so the new one is at index 1.
    ASSERT_EQ(chords().size(), 2U);
    EXPECT_EQ(chords()[1].pitches(), (std::vector<int>{54, 50}));
}

TEST_F(ChordApply, NothingWithoutSpansOrAccordionNotes) {
    // There is no accordion part yet, and looking for one must not leave an empty entry in the
    // map.
    run({span(0.0)});
    EXPECT_TRUE(rendered.empty());
    hold(0.0, 2.0, 69, 5);
    // A full copy, so that the comparison would also notice a companion removed without a chord to
    // replace it.
    const auto before = rendered;
    run({});
    EXPECT_EQ(rendered, before);
}

}  // namespace
}  // namespace reelvane::accompaniment
