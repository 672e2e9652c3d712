/*
 * Checks when an accordion that accompanies a fiddle gets gain events on its channel, and which
 * times and values those events carry. Each test builds note actions with addNote, passes them
 * with a channel map and a TradSet to buildAccordionSupportGain, and compares the result with
 * events made by gain(). In these expectations 64 is the resting value and lower values duck the
 * accordion. The last test pins two supporting rules instead: which programs count as fiddle
 * voices, and how far notes may be advanced.
 */
#include "core/accompaniment/accordion_support_gain.h"

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/audio/soundfont_identity.h"
#include "core/performance/sample_onset_lookahead.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: this file's helpers share a unity build unit with other test files.
namespace reelvane::accompaniment::support_gain_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::TradSet;

constexpr int kAccordion = 21;
constexpr int kWhistle = 78;
constexpr int kFiddle = 110;
constexpr int kFiddleChannel = 0;
constexpr int kAccordionChannel = 1;

// Leaving out the mix gives an empty map, and the tests rely on a program without an entry
// counting as audible.
TradSet setOf(int lead, std::vector<int> accompaniment, InstrumentMixMap mix = {}) {
    return TradSet(TradSet::Fields{.leadInstrumentProgram = lead,
                                   .accompanimentPrograms = std::move(accompaniment),
                                   .instrumentMix = std::move(mix)});
}

const ChannelProgramMap& channels() {
    static const ChannelProgramMap map(
        {{kFiddleChannel, kFiddle}, {kAccordionChannel, kAccordion}});
    return map;
}

// Sorts after each note because notes overlap: in the first test the accordion's start at 500 is
// appended after the fiddle's end at 3000.
void addNote(std::vector<MidiAction>& actions, int channel, int key, int velocity, std::int64_t on,
             std::int64_t off, std::int64_t advance = 0) {
    actions.emplace_back(on, channel, key, true, velocity, advance);
    // The release carries the same advance as the attack, so both ends move together and the note
    // keeps its length.
    actions.emplace_back(off, channel, key, false, 0, advance);
    arrangement::sortActions(actions);
}

MidiPerformanceEvent gain(std::int64_t time, int value) {
    return MidiPerformanceEvent(time, MidiPerformanceEventType::controlChange, kAccordionChannel,
                                102, value);
}

TEST(AccordionSupportGain, OnlyAFiddleLedPairWithBothSoundingGetsGain) {
    std::vector<MidiAction> both;
    addNote(both, kFiddleChannel, 76, 84, 0, 3000);
    addNote(both, kAccordionChannel, 72, 84, 500, 2500);
    const TradSet fiddleLead = setOf(kFiddle, {kAccordion});
    // This is the positive control: the same notes do produce gain here, so the empty results
    // below come from the one thing each case changes.
    ASSERT_FALSE(buildAccordionSupportGain(both, channels(), fiddleLead, 5000).empty());

    // Mix entries are keyed by the program number as decimal text, so "21" must stay in step with
    // kAccordion and "110" with kFiddle.
    const InstrumentMixMap muted = {
        {QStringLiteral("21"), InstrumentMix(InstrumentMix::Fields{.volume = 0})}};
    const InstrumentMixMap silentFiddle = {
        {QStringLiteral("110"), InstrumentMix(InstrumentMix::Fields{.volume = 0})}};
    struct Case {
        const char* name;
        TradSet set;
    };
    for (const Case& c :
         {Case{"whistle lead, fiddle supports", setOf(kWhistle, {kFiddle, kAccordion})},
          Case{"accordion muted", setOf(kFiddle, {kAccordion}, muted)},
          Case{"fiddle muted", setOf(kFiddle, {kAccordion}, silentFiddle)},
          Case{"accordion lead", setOf(kAccordion, {kFiddle})}})
        EXPECT_TRUE(buildAccordionSupportGain(both, channels(), c.set, 5000).empty()) << c.name;

    std::vector<MidiAction> fiddleOnly;
    addNote(fiddleOnly, kFiddleChannel, 76, 84, 0, 3000);
    std::vector<MidiAction> accordionOnly;
    addNote(accordionOnly, kAccordionChannel, 72, 84, 0, 3000);
    EXPECT_TRUE(buildAccordionSupportGain(fiddleOnly, channels(), fiddleLead, 5000).empty());
    EXPECT_TRUE(buildAccordionSupportGain(accordionOnly, channels(), fiddleLead, 5000).empty());
    // The accordion notes are still present, but channel 1 has no program in this map, so nothing
    // identifies them as accordion.
    EXPECT_TRUE(buildAccordionSupportGain(both, ChannelProgramMap({{kFiddleChannel, kFiddle}}),
                                          fiddleLead, 5000)
                    .empty());
}

TEST(AccordionSupportGain, AccordionTooCloseToTheFiddleIsDuckedAndRestored) {
    const TradSet set = setOf(kFiddle, {kAccordion});
    std::vector<MidiAction> quiet;
    addNote(quiet, kFiddleChannel, 76, 84, 0, 3000);
    addNote(quiet, kAccordionChannel, 60, 44, 500, 2500);
    EXPECT_TRUE(buildAccordionSupportGain(quiet, channels(), set, 5000).empty());  // m = 9.4

    std::vector<MidiAction> loud;
    addNote(loud, kFiddleChannel, 76, 84, 0, 3000);
    addNote(loud, kAccordionChannel, 72, 84, 500, 2500);
    // The end time is 30 ms after the accordion's release at 2500, and the closing 64 is expected
    // exactly there.
    const auto events = buildAccordionSupportGain(loud, channels(), set, 2530);
    ASSERT_GE(events.size(), 3u);
    // From S = 0 towards -8 dB: S = -3.36, heard as -0.86 dB.
    EXPECT_EQ(events.front(), gain(495, 57));
    EXPECT_EQ(events.back(), gain(2530, 64));
    // Only the closing event may sit at the end time, and neighbouring events must differ in
    // value, so no event repeats the level already set.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_LT(events[i].timeMilliseconds(), 2530);
        EXPECT_NE(events[i].value(), events[i + 1].value());
    }
}

TEST(AccordionSupportGain, NotesStartingTogetherDipAroundTheAttack) {
    std::vector<MidiAction> actions;
    addNote(actions, kFiddleChannel, 76, 84, 1020, 3000);
    // These are the pitches and velocities of the quiet pair above, which got no events when the
    // accordion entered 500 ms later; the shared onset alone causes this dip.
    addNote(actions, kAccordionChannel, 60, 44, 1020, 2500);
    // The dip runs from 1005 to 1035: its first 2.5 dB are not applied.
    EXPECT_EQ(buildAccordionSupportGain(actions, channels(), setOf(kFiddle, {kAccordion}), 5000),
              (std::vector{gain(1020, 62), gain(1050, 64)}));

    // Advances move the notes earlier, capped at 100 ms once any advance passes 50.
    std::vector<MidiAction> advanced;
    // The advance of 200 is cut to 100, so the fiddle runs from 1020 to 3000. The accordion keeps
    // its 60 and runs from 1020 to 2500. Both match the first half of the test, hence the same
    // events.
    addNote(advanced, kFiddleChannel, 76, 84, 1120, 3100, 200);
    addNote(advanced, kAccordionChannel, 60, 44, 1080, 2560, 60);
    EXPECT_EQ(buildAccordionSupportGain(advanced, channels(), setOf(kFiddle, {kAccordion}), 5000),
              (std::vector{gain(1020, 62), gain(1050, 64)}));
}

TEST(AccordionSupportGain, FiddleVoicesAndLookaheadCap) {
    for (const int program : {110, 410, 411, 412})
        EXPECT_TRUE(audio::SoundfontIdentity::isFiddleVoice(program)) << program;
    // 109, 111 and 413 are direct neighbours of accepted numbers, so a widened range would fail
    // here.
    for (const int program : {-1, 0, 21, 78, 109, 111, 413})
        EXPECT_FALSE(audio::SoundfontIdentity::isFiddleVoice(program)) << program;
    // The limit is 50 without actions and for an advance of exactly 50; 51 is the first value that
    // raises it to 100.
    EXPECT_EQ(performance::sampleOnsetLookaheadLimit({}), 50);
    EXPECT_EQ(performance::sampleOnsetLookaheadLimit({MidiAction(0, 0, 60, true, 80, 50)}), 50);
    EXPECT_EQ(performance::sampleOnsetLookaheadLimit({MidiAction(0, 0, 60, true, 80, 51)}), 100);
}

}  // namespace
}  // namespace reelvane::accompaniment::support_gain_tests
