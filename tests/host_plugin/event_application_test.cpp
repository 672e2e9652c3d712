/*
 * Feeds single events to ApplyEvent and checks where each one lands: in a real FluidSynth
 * instance, in the MixerState, or nowhere. The fixture owns one synth and one mixer, and gtest
 * builds a new pair for each test, so a starting value such as a reverb send of 30.0 proves that
 * nothing was touched. Notes, pitch bend and ordinary controllers are read back from the synth,
 * while reverb send, host gain and stage sway are read back from the mixer.
 */
#include "event_application.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "host_plugin/test_synth.h"
#include "mixer_state.h"
#include "scheduled_event_queue.h"

namespace reelvane::host {
namespace {

using testing::kAccordionPresetProgram;
using testing::TestSynth;

struct CurveCase {
    const char* name;
    std::int32_t velocity;
    std::int32_t expected;
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class ApplyEventAccordionCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(ApplyEventAccordionCurve, SoftensVelocities) {
    EXPECT_EQ(detail::AccordionVelocity(GetParam().velocity), GetParam().expected);
}

// The listed values fit 127 * (v / 127)^2.5 rounded: 64 gives 22.9, so 23. Velocity 1 would round
// to 0, which ends a note, so the curve holds it at 1.
INSTANTIATE_TEST_SUITE_P(Velocities, ApplyEventAccordionCurve,
                         ::testing::Values(CurveCase{"zero_ends_the_note", 0, 0},
                                           CurveCase{"negative_ends_the_note", -5, 0},
                                           CurveCase{"one_stays_audible", 1, 1},
                                           CurveCase{"v30", 30, 3}, CurveCase{"v64", 64, 23},
                                           CurveCase{"v100", 100, 70}, CurveCase{"v120", 120, 110},
                                           CurveCase{"v127", 127, 127},
                                           CurveCase{"above_range_limited", 200, 127}),
                         [](const auto& info) { return std::string(info.param.name); });

class ApplyEventTest : public ::testing::Test {
protected:
    void Apply(std::int32_t type, std::int32_t channel, std::int32_t data1, std::int32_t data2) {
        ApplyEvent(synth.get(), type, channel, data1, data2, *mixer);
    }
    int Cc(int channel, int controller) {
        int value = -1;
        fluid_synth_get_cc(synth.get(), channel, controller, &value);
        return value;
    }

    TestSynth synth;
    std::unique_ptr<MixerState> mixer = std::make_unique<MixerState>();
};

TEST_F(ApplyEventTest, AccordionPresetPlaysItsCurveAndOthersPlayTheVelocity) {
    synth.SelectProgram(4, kAccordionPresetProgram);
    Apply(event_type::kNoteOn, 4, 60, 64);
    Apply(event_type::kNoteOn, 4, 62, 1);
    Apply(event_type::kNoteOn, 5, 60, 64);
    // Channel 6 has no accordion program, so the limits show alone: key -5 becomes 0 and velocity
    // 200 becomes 127.
    Apply(event_type::kNoteOn, 6, -5, 200);
    EXPECT_EQ(synth.PlayingVoices(4), (std::vector<std::pair<int, int>>{{60, 23}, {62, 1}}));
    EXPECT_EQ(synth.PlayingVoices(5), (std::vector<std::pair<int, int>>{{60, 64}}));
    EXPECT_EQ(synth.PlayingVoices(6), (std::vector<std::pair<int, int>>{{0, 127}}));
}

TEST_F(ApplyEventTest, VelocityZeroAndNoteOffEndNotes) {
    synth.SelectProgram(4, kAccordionPresetProgram);
    Apply(event_type::kNoteOn, 4, 60, 90);
    // The curve must keep 0 at 0; if its floor of 1 applied here, the note would be struck again
    // instead of ended.
    Apply(event_type::kNoteOn, 4, 60, 0);
    Apply(event_type::kNoteOn, 2, 70, 90);
    Apply(event_type::kNoteOff, 2, 70, 0);
    EXPECT_TRUE(synth.PlayingVoices(4).empty());
    EXPECT_TRUE(synth.PlayingVoices(2).empty());
}

TEST_F(ApplyEventTest, ReverbSendControllerStaysInTheMixer) {
    Apply(event_type::kController, 3, 91, 200);
    EXPECT_EQ(mixer->reverbSends[3], 127.0);
    Apply(event_type::kController, 3, 91, 10);
    EXPECT_EQ(mixer->reverbSends[3], 10.0);
    EXPECT_EQ(Cc(3, 91), 127);  // FluidSynth's send stays open as primed
    // Generator 16 is the SoundFont reverb send in tenths of a percent, so 1000 is fully open.
    EXPECT_EQ(fluid_synth_get_gen(synth.get(), 3, 16), 1000.0f);
}

TEST_F(ApplyEventTest, OtherControllersReachFluidSynthLimitedToMidiRange) {
    Apply(event_type::kController, 2, 7, 200);
    Apply(event_type::kController, 2, 11, -3);
    EXPECT_EQ(Cc(2, 7), 127);
    EXPECT_EQ(Cc(2, 11), 0);
}

TEST_F(ApplyEventTest, HostGainControllersGlideInEighthDecibels) {
    Apply(event_type::kController, 8, 102, 0);
    const HostGainRamp& level = mixer->hostGain[8].level;
    // The value counts eighths of a decibel from 64: 0 gives (0 - 64) / 8 = -8 dB and 127 gives 63
    // / 8 = 7.875 dB. The ramp of 221 frames is 5 ms at 44.1 kHz, rounded up from 220.5.
    EXPECT_NEAR(level.target, std::pow(10.0, -8.0 / 20.0), 1e-6);
    EXPECT_EQ(level.framesRemaining, 221);
    Apply(event_type::kController, 8, 103, 127);
    EXPECT_NEAR(mixer->hostGain[8].shelf.target, std::pow(10.0, 7.875 / 20.0), 1e-5);
    EXPECT_EQ(mixer->hostGain[8].shelf.framesRemaining, 221);
}

TEST_F(ApplyEventTest, HostGainControllerAtItsTargetStartsNoRamp) {
    Apply(event_type::kController, 8, 103, 64);
    EXPECT_EQ(mixer->hostGain[8].shelf.framesRemaining, 0);
    EXPECT_EQ(Cc(8, 103), 0);  // never passed to FluidSynth
}

TEST_F(ApplyEventTest, PitchBendIsLimitedToItsRange) {
    Apply(event_type::kPitchBend, 1, 999, 20000);
    int bend = -1;
    fluid_synth_get_pitch_bend(synth.get(), 1, &bend);
    EXPECT_EQ(bend, 16383);
}

TEST_F(ApplyEventTest, StageSwayGlidesAtMostFiveSeconds) {
    Apply(event_type::kStageSway, 9, 9000, 60000);
    // data1 is the glide time: 9000 ms is cut to 5000 ms, and 5 * 44,100 = 220,500 frames.
    EXPECT_EQ(mixer->sway[9].framesRemaining, 220'500);
    EXPECT_NEAR(mixer->sway[9].targetLeft, 0.9518, 5e-5);
    // A new sway replaces the glide still running: 100 ms is 4410 frames.
    Apply(event_type::kStageSway, 9, 100, -30000);
    EXPECT_EQ(mixer->sway[9].framesRemaining, 4410);
}

TEST_F(ApplyEventTest, ChannelsOutsideTheGroupsAndUnknownTypesDoNothing) {
    // The valid groups are 0 to 16, so 17 and -1 are the nearest values on either side; used
    // unchecked as an index, they would reach outside the mixer's arrays.
    for (const std::int32_t channel : {17, -1}) {
        Apply(event_type::kNoteOn, channel, 60, 100);
        Apply(event_type::kStageSway, channel, 0, 60000);
        Apply(event_type::kController, channel, 91, 0);
    }
    Apply(9, 0, 60, 100);
    for (int channel = 0; channel < 32; ++channel) {
        EXPECT_TRUE(synth.PlayingVoices(channel).empty()) << channel;
    }
    for (int group = 0; group < kGroupCount; ++group) {
        EXPECT_EQ(mixer->sway[group].currentLeft, 1.0);
        EXPECT_EQ(mixer->reverbSends[group], 30.0);
    }
}

TEST_F(ApplyEventTest, NoSynthesizerChangesNothing) {
    // Without a synth even an event that concerns the mixer alone is dropped, so the send keeps
    // its starting 30.0.
    ApplyEvent(nullptr, event_type::kController, 3, 91, 100, *mixer);
    EXPECT_EQ(mixer->reverbSends[3], 30.0);
}

}  // namespace
}  // namespace reelvane::host
