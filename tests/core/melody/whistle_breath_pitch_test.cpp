/*
 * Checks how breath controller events become pitch bends while whistle voices sound. The tests
 * build events and voices, given as start, end and channel, pass them to couple, and compare event
 * lists, so order, duplicates and resets count as much as values. A bend of 8192 is the centre,
 * and a bend stays in force on its channel until the next one, so the closing reset matters. The
 * last two tests cover the envelope that smooths the breath and the step that leaves one event per
 * time.
 */
#include "core/melody/whistle_breath_pitch.h"

#include "core/performance/ensemble_timing_humanizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using performance::EnsembleHumanFeel;
using Events = std::vector<MidiPerformanceEvent>;

// Controller 11 is MIDI expression, which carries the breath here.
MidiPerformanceEvent breath(std::int64_t time, int value, int channel = 0) {
    return {time, MidiPerformanceEventType::controlChange, channel, 11, value};
}

MidiPerformanceEvent bend(std::int64_t time, int value, int channel = 0) {
    return {time, MidiPerformanceEventType::pitchBend, channel, 0, value};
}

Events bendsOf(const Events& events, int channel = 0) {
    Events out;
    for (const auto& e : events) {
        if (e.type() == MidiPerformanceEventType::pitchBend && e.channel() == channel) {
            out.push_back(e);
        }
    }
    return out;
}

struct CouplingCase {
    const char* name;
    int breathValue;
    EnsembleHumanFeel feel;
    int bendValue;
};

class BreathCouplingTest : public ::testing::TestWithParam<CouplingCase> {};

TEST_P(BreathCouplingTest, BendFollowsTheBreathAndResetsAfterTheVoice) {
    const CouplingCase& c = GetParam();
    // The voice ends at 200 but the reset comes at 229, so the bend stays in force for 29 ms of
    // ringing after the note.
    const Events result =
        WhistleBreathPitch::couple({breath(0, c.breathValue)}, {{0, 200, 0}}, c.feel);
    EXPECT_EQ(result, (Events{breath(0, c.breathValue), bend(0, c.bendValue), bend(229, 8192)}));
}

// At breath 127 the offsets from 8192 are 205, 410 and 614 for tight, session and loose, about 1
// to 2 to 3. Below the neutral 110, breath 86 gives -410 and breath 40 gives no more, so the flat
// side is limited.
INSTANTIATE_TEST_SUITE_P(
    Feels, BreathCouplingTest,
    ::testing::Values(CouplingCase{"session", 127, EnsembleHumanFeel::session, 8602},
                      CouplingCase{"tight", 127, EnsembleHumanFeel::tight, 8397},
                      CouplingCase{"loose", 127, EnsembleHumanFeel::loose, 8806},
                      CouplingCase{"flat", 86, EnsembleHumanFeel::session, 7782},
                      CouplingCase{"beyondFlat", 40, EnsembleHumanFeel::session, 7782},
                      CouplingCase{"neutral", 110, EnsembleHumanFeel::session, 8192}),
    [](const auto& info) { return std::string(info.param.name); });

// The bend at 5 stands before the breath at 0, so equality also shows that this path does not
// sort.
TEST(WhistleBreathPitchTest, WithoutVoicesTheEventsComeBackAsGiven) {
    const Events events{bend(5, 9000), breath(0, 100)};
    EXPECT_EQ(WhistleBreathPitch::couple(events, {}, EnsembleHumanFeel::session), events);
}

TEST(WhistleBreathPitchTest, ChannelWithoutBreathKeepsItsOwnBends) {
    const Events events{breath(0, 127, 1), bend(10, 9000, 0), bend(20, 8192, 0)};
    // Channel 0 has a voice but no breath, so it gets neither a bend at the voice start nor a
    // reset at 129. Channel 1 gets both.
    const Events result =
        WhistleBreathPitch::couple(events, {{0, 100, 0}, {0, 100, 1}}, EnsembleHumanFeel::session);
    EXPECT_EQ(bendsOf(result, 0), (Events{bend(10, 9000), bend(20, 8192)}));
    EXPECT_EQ(bendsOf(result, 1), (Events{bend(0, 8602, 1), bend(129, 8192, 1)}));
}

TEST(WhistleBreathPitchTest, NeutralBreathRepeatsTheFingerBendsOnTopOfTheSamples) {
    // Breath 110 adds nothing, so the coupled bends are the old ones, re-sent at voice starts.
    const Events events{breath(0, 110), bend(30, 9000), bend(50, 9000), bend(90, 8192),
                        bend(90, 8500)};
    // The bend at 50 repeats 9000 and is dropped, while the voice start at 60 sends 9000 again. Of
    // the two bends at 90 the later one, 8500, counts. The reset at 129 returns to the centre even
    // though a finger bend is still in force.
    const Events result =
        WhistleBreathPitch::couple(events, {{0, 100, 0}, {60, 100, 0}}, EnsembleHumanFeel::loose);
    EXPECT_EQ(bendsOf(result), (Events{bend(0, 8192), bend(30, 9000), bend(60, 9000),
                                       bend(90, 8500), bend(129, 8192)}));
}

TEST(WhistleBreathPitchTest, BeforeTheFirstBreathPointNothingIsAdded) {
    const Events result =
        WhistleBreathPitch::couple({breath(100, 127)}, {{0, 300, 0}}, EnsembleHumanFeel::session);
    const Events bends = bendsOf(result);
    ASSERT_GE(bends.size(), 2U);
    EXPECT_EQ(bends[0], bend(0, 8192));
    // The full offset of 410 is there at the first breath point, because the envelope starts on
    // that point's value and lags only from then on.
    EXPECT_EQ(bends[1], bend(100, 8602));
}

TEST(WhistleBreathPitchTest, TouchingVoicesShareOneSpan) {
    const Events events{breath(0, 127)};
    // 0..100 rings until 128; a voice at 129 touches it, one at 130 does not.
    const Events joined = bendsOf(WhistleBreathPitch::couple(events, {{0, 100, 0}, {129, 200, 0}},
                                                             EnsembleHumanFeel::session));
    EXPECT_EQ(joined, (Events{bend(0, 8602), bend(129, 8602), bend(229, 8192)}));
    // The voices are passed in reverse order, so grouping must not depend on it. The gap of 1 ms
    // leaves room for a reset at 129 before the next voice bends again at 130.
    const Events apart = bendsOf(WhistleBreathPitch::couple(events, {{130, 200, 0}, {0, 100, 0}},
                                                            EnsembleHumanFeel::session));
    EXPECT_EQ(apart, (Events{bend(0, 8602), bend(129, 8192), bend(130, 8602), bend(229, 8192)}));
}

TEST(WhistleBreathPitchTest, OutputIsSortedByTimeTypeAndChannel) {
    const Events events{breath(0, 127, 3), breath(0, 127, 1), bend(0, 8192, 2)};
    const Events result =
        WhistleBreathPitch::couple(events, {{0, 10, 3}, {0, 10, 1}}, EnsembleHumanFeel::session);
    // At one time controller changes come before bends, and within a type the channels ascend.
    // Channel 2 has no voice, yet its own bend is sorted in between. The resets fall at 10 + 29 =
    // 39.
    EXPECT_EQ(result,
              (Events{breath(0, 127, 1), breath(0, 127, 3), bend(0, 8602, 1), bend(0, 8192, 2),
                      bend(0, 8602, 3), bend(39, 8192, 1), bend(39, 8192, 3)}));
}

TEST(BreathEnvelopeTest, LagsARampByItsTimeConstant) {
    const BreathEnvelope envelope({breath(0, 110), breath(1000, 127)});
    EXPECT_EQ(envelope.valueAt(-1), 110.0);
    EXPECT_EQ(envelope.valueAt(0), 110.0);
    // A first-order lag follows a ramp of slope b from rest as v(t) - 180 b (1 - e^(-t/180)).
    const double slope = 17.0 / 1000.0;
    // The lag approaches 180 * 0.017 = 3.06, so the envelope is at about 123.95 when the ramp
    // reaches 127.
    const double atEnd = 127.0 - 180.0 * slope * (1.0 - std::exp(-1000.0 / 180.0));
    EXPECT_NEAR(envelope.valueAt(500), 118.5 - 180.0 * slope * (1.0 - std::exp(-500.0 / 180.0)),
                1e-9);
    EXPECT_NEAR(envelope.valueAt(1000), atEnd, 1e-9);
    // After the last point it settles towards it.
    EXPECT_NEAR(envelope.valueAt(1180), 127.0 - (127.0 - atEnd) * std::exp(-1.0), 1e-9);
}

TEST(BreathEnvelopeTest, LaterEventAtOneTimeDefinesThePoint) {
    const BreathEnvelope envelope({breath(0, 90), breath(0, 127)});
    EXPECT_EQ(envelope.valueAt(0), 127.0);
    // The result is also put in time order: 5, 0, 5 becomes 0, 5, with value 3 from the later
    // event at 5.
    EXPECT_EQ(WhistleBreathPitch::uniqueTimes({breath(5, 1), breath(0, 2), breath(5, 3)}),
              (Events{breath(0, 2), breath(5, 3)}));
}

}  // namespace
}  // namespace reelvane::melody
