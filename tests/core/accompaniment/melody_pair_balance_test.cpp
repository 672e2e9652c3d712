/*
 * Checks how the loudness of fiddle and accordion is balanced when both carry the melody. One
 * function picks a mode from the set's lead, accompaniment and mix. Another takes that mode, a
 * channel map, a texture plan and a timeline, and returns a timeline with controller 102 values
 * written for the two instruments. Helpers build notes, gains and a plan with a single span, and
 * the results are compared event by event with exact times. The notes themselves must come through
 * unchanged, and where no balance applies the timeline must come back equal.
 */
#include "core/accompaniment/melody_pair_balance.h"

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/texture_plan.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::TradSet;

constexpr int kAccordion = 21;
constexpr int kWhistle = 78;
constexpr int kFiddle = 110;
constexpr int kFiddleChannel = 0;
constexpr int kAccordionChannel = 1;
constexpr int kWhistleChannel = 2;
constexpr std::int64_t kDuration = 5000;

// Volume 0 is how the mode cases mute an instrument.
InstrumentMix withVolume(int volume) {
    return InstrumentMix(InstrumentMix::Fields{.volume = volume});
}

// One set-up and the mode it must select. The mix is keyed by the program number written as text,
// such as "110" for the fiddle, not by channel.
struct ModeCase {
    const char* name;
    int lead;
    std::vector<int> accompaniment;
    InstrumentMixMap mix;
    MelodyPairBalance expected;
};

TEST(MelodyPairBalanceFor, FirstRuleThatApplies) {
    // Order matters where several rules fit. With the accordion in the lead and a whistle beside
    // it, the guide mode wins over the whistle mode. Muting the leading whistle leaves plain dual,
    // since it no longer has to be heard above the pair.
    const std::vector<ModeCase> cases = {
        {"fiddle lead", kFiddle, {kAccordion}, {}, MelodyPairBalance::off},
        {"fiddle muted",
         kWhistle,
         {kFiddle, kAccordion},
         {{QStringLiteral("110"), withVolume(0)}},
         MelodyPairBalance::off},
        {"accordion muted",
         kWhistle,
         {kFiddle, kAccordion},
         {{QStringLiteral("21"), withVolume(0)}},
         MelodyPairBalance::off},
        {"accordion lead beside a whistle",
         kAccordion,
         {kFiddle, kWhistle},
         {},
         MelodyPairBalance::accordionGuide},
        {"muted whistle lead",
         kWhistle,
         {kFiddle, kAccordion},
         {{QStringLiteral("78"), withVolume(0)}},
         MelodyPairBalance::dual},
        {"whistle lead", kWhistle, {kFiddle, kAccordion}, {}, MelodyPairBalance::dualUnderWhistle},
    };
    for (const ModeCase& c : cases) {
        const TradSet set(TradSet::Fields{.leadInstrumentProgram = c.lead,
                                          .accompanimentPrograms = c.accompaniment,
                                          .instrumentMix = c.mix});
        EXPECT_EQ(melodyPairBalanceFor(set), c.expected) << c.name;
    }
    EXPECT_EQ(melodyPairBalanceText(MelodyPairBalance::dualUnderWhistle),
              QStringLiteral("MelodyPairBalance.dualUnderWhistle"));
}

// The map is built once and shared read-only, so each balance call sees the same three channels.
const ChannelProgramMap& channels() {
    static const ChannelProgramMap map(
        {{kFiddleChannel, kFiddle}, {kAccordionChannel, kAccordion}, {kWhistleChannel, kWhistle}});
    return map;
}

/// One span over quarters 0..8 (0..4000 ms at 120 bpm) with the given supports.
TexturePlan planWith(std::vector<int> supports) {
    return TexturePlan({TextureEvent(TextureEvent::Fields{
                           .start = 0, .end = 8, .melodySupportPrograms = std::move(supports)})},
                       5, QStringLiteral("natural"));
}

// Converts quarters to milliseconds at 500 ms a quarter, which puts the end of the 8-quarter span
// at 4000.
double at120(double quarter) { return quarter * 500.0; }

void addNote(std::vector<MidiAction>& actions, int channel, int key, std::int64_t on,
             std::int64_t off) {
    actions.emplace_back(on, channel, key, true, 80);
    actions.emplace_back(off, channel, key, false, 0);
    // Sorting after each pair keeps the list in order when notes overlap, so it can be compared
    // directly with the actions of the result.
    arrangement::sortActions(actions);
}

// Controller 102 is the default because the balance is written there. Other numbers serve to show
// that foreign controllers pass through.
MidiPerformanceEvent gain(std::int64_t time, int channel, int value, int controller = 102) {
    return MidiPerformanceEvent(time, MidiPerformanceEventType::controlChange, channel, controller,
                                value);
}

// Keeps the timeline's order, so the comparisons check the sequence of gains as well as their
// values.
std::vector<MidiPerformanceEvent> gainsOn(const BodhranAudioTimeline& timeline, int channel) {
    std::vector<MidiPerformanceEvent> gains;
    for (const auto& event : timeline.performanceEvents())
        if (event.channel() == channel && event.controller() == 102) gains.push_back(event);
    return gains;
}

BodhranAudioTimeline balance(MelodyPairBalance mode, const TexturePlan& plan,
                             const BodhranAudioTimeline& timeline) {
    return balanceMelodyPair(mode, channels(), plan, at120, timeline);
}

TEST(MelodyPairBalance, HighAccordionDipsAfterEachHighFiddleAttack) {
    std::vector<MidiAction> actions;
    addNote(actions, kAccordionChannel, 64, 1000, 3000);
    addNote(actions, kFiddleChannel, 72, 1020, 1500);
    const BodhranAudioTimeline timeline(actions, kDuration, 0, {});
    const BodhranAudioTimeline result =
        balance(MelodyPairBalance::dual, planWith({kAccordion, kFiddle}), timeline);
    // The gain falls by 16 at the fiddle attack (1020), then climbs back after 40, 55 and 70 ms.
    // It is at the base of 64 again long before the fiddle note ends at 1500. Nothing is sent at
    // 1000, where the accordion starts at its base gain.
    EXPECT_EQ(gainsOn(result, kAccordionChannel),
              (std::vector{gain(1020, kAccordionChannel, 48), gain(1060, kAccordionChannel, 54),
                           gain(1075, kAccordionChannel, 59), gain(1090, kAccordionChannel, 64)}));
    EXPECT_TRUE(gainsOn(result, kFiddleChannel).empty());
    EXPECT_EQ(result.actions(), actions);

    // Only inside a span where both support, shifted by the lead-in with everything else.
    EXPECT_EQ(balance(MelodyPairBalance::dual, planWith({kFiddle}), timeline), timeline);
    // With no lead-in these notes start after the span has ended at 4000, so they must cause no
    // gain events.
    std::vector<MidiAction> late;
    addNote(late, kAccordionChannel, 64, 4100, 4900);
    addNote(late, kFiddleChannel, 72, 4120, 4600);
    const BodhranAudioTimeline pastSpan(late, kDuration, 0, {});
    EXPECT_EQ(balance(MelodyPairBalance::dual, planWith({kAccordion, kFiddle}), pastSpan),
              pastSpan);
    // A lead-in of 200 ms moves the span to 200 to 4200, and the fiddle attack at 4120 now falls
    // inside it.
    const BodhranAudioTimeline leadIn(late, kDuration, 200, {});
    EXPECT_EQ(gainsOn(balance(MelodyPairBalance::dual, planWith({kAccordion, kFiddle}), leadIn),
                      kAccordionChannel)
                  .front(),
              gain(4120, kAccordionChannel, 48));

    // A dip still sounding at the end returns to the base gain there.
    std::vector<MidiAction> atEnd;
    addNote(atEnd, kAccordionChannel, 64, 3900, 6000);
    addNote(atEnd, kFiddleChannel, 72, 3980, 6000);
    // The first recovery step would come at 3980 + 40 = 4020, past the timeline's end at 4000. The
    // steps are replaced by one event at the end, so the channel is not left at 48.
    EXPECT_EQ(gainsOn(balance(MelodyPairBalance::dual, planWith({kAccordion, kFiddle}),
                              BodhranAudioTimeline(atEnd, 4000, 0, {})),
                      kAccordionChannel),
              (std::vector{gain(3980, kAccordionChannel, 48), gain(4000, kAccordionChannel, 64)}));
}

TEST(MelodyPairBalance, UnderAWhistleBothGoDownAndALowPairSwells) {
    std::vector<MidiAction> actions;
    addNote(actions, kAccordionChannel, 55, 1000, 3000);
    addNote(actions, kFiddleChannel, 62, 1000, 2000);
    addNote(actions, kWhistleChannel, 74, 1200, 1800);
    const BodhranAudioTimeline result =
        balance(MelodyPairBalance::dualUnderWhistle, planWith({kAccordion, kFiddle}),
                BodhranAudioTimeline(actions, kDuration, 0, {}));
    // The swell starts 60 ms after the attack and adds 4 every 10 ms, from 64 to 80. The whistle
    // then takes off 12 for as long as it sounds: 80 - 12 = 68 from 1200 to 1800. When the fiddle
    // stops at 2000 the swell ends too, although the accordion holds on until 3000.
    EXPECT_EQ(gainsOn(result, kAccordionChannel),
              (std::vector{gain(1060, kAccordionChannel, 68), gain(1070, kAccordionChannel, 72),
                           gain(1080, kAccordionChannel, 76), gain(1090, kAccordionChannel, 80),
                           gain(1200, kAccordionChannel, 68), gain(1800, kAccordionChannel, 80),
                           gain(2000, kAccordionChannel, 64)}));
    // The fiddle gets the whistle cut without the swell: 64 - 12 = 52, then back to 64.
    EXPECT_EQ(gainsOn(result, kFiddleChannel),
              (std::vector{gain(1200, kFiddleChannel, 52), gain(1800, kFiddleChannel, 64)}));
    EXPECT_TRUE(gainsOn(result, kWhistleChannel).empty());
}

TEST(MelodyPairBalance, GuideLiftsTheFiddleFromItsOwnGainAndReturnsAtTheEnd) {
    std::vector<MidiAction> actions;
    addNote(actions, kAccordionChannel, 64, 1000, 6000);
    addNote(actions, kFiddleChannel, 74, 1500, 6000);
    // The fiddle brings its own gain of 70, which replaces 64 as the value to lift from and return
    // to. The repeated 70 and the two other controllers test what is kept from the source.
    const std::vector<MidiPerformanceEvent> own = {
        gain(500, kFiddleChannel, 70), gain(500, kFiddleChannel, 60, 103),
        gain(600, kFiddleChannel, 70), gain(700, kAccordionChannel, 11, 7)};
    // The plan names no support programs, so the guide mode must work without them. The lift waits
    // for the fiddle at 1500, not the accordion at 1000, and adds 16: 70 + 16 = 86. Both notes
    // outlast the timeline, so the return to 70 is placed at its end, 5000.
    const BodhranAudioTimeline result = balance(MelodyPairBalance::accordionGuide, planWith({}),
                                                BodhranAudioTimeline(actions, kDuration, 0, own));
    // The source gains are re-issued even when repeated; 103 and the accordion's volume pass.
    EXPECT_EQ(result.performanceEvents(),
              (std::vector{gain(500, kFiddleChannel, 60, 103), gain(500, kFiddleChannel, 70),
                           gain(600, kFiddleChannel, 70), gain(700, kAccordionChannel, 11, 7),
                           gain(1500, kFiddleChannel, 86), gain(kDuration, kFiddleChannel, 70)}));
}

TEST(MelodyPairBalance, TimelineComesBackEqualWhenNothingMoves) {
    std::vector<MidiAction> actions;
    addNote(actions, kAccordionChannel, 55, 1000, 3000);
    addNote(actions, kFiddleChannel, 74, 1020, 1500);
    // The timeline carries a gain of its own, so equality also shows that existing events are
    // neither dropped nor duplicated.
    const BodhranAudioTimeline timeline(actions, kDuration, 0, {gain(500, kFiddleChannel, 70)});
    const TexturePlan both = planWith({kAccordion, kFiddle});
    EXPECT_EQ(balance(MelodyPairBalance::off, both, timeline), timeline);
    // A low accordion under a high fiddle neither dips nor swells.
    EXPECT_EQ(balance(MelodyPairBalance::dual, both, timeline), timeline);
    // No fiddle channel.
    EXPECT_EQ(balanceMelodyPair(MelodyPairBalance::dual,
                                ChannelProgramMap({{kAccordionChannel, kAccordion}}), both, at120,
                                timeline),
              timeline);
}

}  // namespace
}  // namespace reelvane::accompaniment
