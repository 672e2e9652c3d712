/*
 * Sends method calls to the host as an application would and checks what they leave in its mixer
 * and in its FluidSynth instance. A test first starts the synth with init or StartWithTinyFont,
 * then issues a configuration call, checks the answer and reads the state back through the host.
 * Ramped values are checked by their target and the frames still to run. Parameter tables cover
 * limits and unusable values such as text or NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "biquad.h"
#include "host.h"
#include "host_plugin/host_fixture.h"
#include "program_selection.h"
#include "reverb_preset.h"

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::Args;
using testing::HostTest;
using testing::IntList;

int ControllerValue(fluid_synth_t* synth, int channel, int controller) {
    int value = -1;
    fluid_synth_get_cc(synth, channel, controller, &value);
    return value;
}

TEST_F(HostTest, ConfigureAudioProgramsSetsEachListedChannel) {
    const std::int32_t sfId = StartWithTinyFont();
    // Only the first entry is usable. The second is not a map and the third names channel 17, one
    // past the last, yet both are skipped and the call still answers applied.
    const EncodableList setup{
        Args({{"channel", 2},
              {"program", testing::kAccordionPresetProgram},
              {"cc10", 40},
              {"cc91", 60},
              {"cc93", 20},
              {"cue", true},
              {"fiddle", true},
              {"pitchRange", 12},
              {"gainDb", -6.0},
              {"frequencies", IntList({1000})},
              {"gains", IntList({6})},
              {"bandwidths", IntList({1})}}),
        EncodableValue("not a map"),
        Args({{"channel", 17}, {"program", 0}}),
    };
    const MethodResponse response =
        Call("configureAudioPrograms",
             Args({{"sfId", sfId}, {"channels", setup}, {"enabled", true}, {"level", 0.5}}));
    EXPECT_EQ(response, MethodResponse::success(EncodableMap{{"applied", true}}));

    fluid_synth_t* synth = host->synth();
    int font = -1, bank = -1, program = -1;
    fluid_synth_get_program(synth, 2, &font, &bank, &program);
    EXPECT_EQ(program, testing::kAccordionPresetProgram);
    EXPECT_EQ(ControllerValue(synth, 2, 7), 0) << "a missing cc7 sends volume 0";
    EXPECT_EQ(ControllerValue(synth, 2, 10), 40);
    EXPECT_EQ(ControllerValue(synth, 2, 93), 20);
    // The entry has no keys for controllers 1, 11 and 72, so the call supplies these values
    // itself. 72 is the telling one, because FluidSynth resets that controller to 64.
    EXPECT_EQ(ControllerValue(synth, 2, 1), 0);
    EXPECT_EQ(ControllerValue(synth, 2, 11), 127);
    EXPECT_EQ(ControllerValue(synth, 2, 72), 72);
    int range = 0;
    fluid_synth_get_pitch_wheel_sens(synth, 2, &range);
    EXPECT_EQ(range, 12);
    const MixerState& mixer = host->mixer();
    // cc91 goes to the mixer's send for the channel, while cc10 and cc93 go to the synth.
    EXPECT_DOUBLE_EQ(mixer.reverbSends[2], 60.0);
    EXPECT_NEAR(mixer.channelGains[2], 0.5012, 1e-4);  // -6 dB
    EXPECT_EQ(mixer.equalizers[2][0].size(), 1u);
    EXPECT_EQ(mixer.equalizers[2][1].size(), 1u);
    EXPECT_TRUE(mixer.reverbEnabled);
    EXPECT_DOUBLE_EQ(mixer.reverbLevel, 0.5);
    // Channels the list does not name keep what they had.
    EXPECT_EQ(ControllerValue(synth, 3, 7), 100);
    EXPECT_DOUBLE_EQ(mixer.channelGains[3], 1.0);
    // The whole map is kept for the export, the channel list included.
    EXPECT_NE(host->reverbSettings().find(EncodableValue("channels")),
              host->reverbSettings().end());
}

TEST_F(HostTest, ConfigureAudioProgramsWithoutAChannelListChangesNothing) {
    StartWithTinyFont();
    // Here channels is a map instead of a list. The check comes before anything is applied, so
    // neither the enabled flag nor the stored settings change.
    EXPECT_EQ(Call("configureAudioPrograms",
                   Args({{"channels", Args({{"channel", 0}})}, {"enabled", true}})),
              MethodResponse::error("channels", "Missing channel configuration"));
    EXPECT_FALSE(host->mixer().reverbEnabled);
    EXPECT_TRUE(host->reverbSettings().empty());
}

TEST_F(HostTest, ConfigureAudioProgramsRecentresTheSwayAndFlattensAMissingEqualizer) {
    const std::int32_t sfId = StartWithTinyFont();
    // The channel is first moved off centre and given a band, otherwise the defaults would already
    // satisfy the checks below.
    ASSERT_TRUE(Call("setStageSway", Args({{"channel", 4}, {"value", 60000}})).isSuccess());
    ASSERT_TRUE(Call("setChannelEqualizer", Args({{"channel", 4},
                                                  {"frequencies", IntList({500})},
                                                  {"gains", IntList({3})},
                                                  {"bandwidths", IntList({1})}}))
                    .isSuccess());
    const EncodableList setup{Args({{"channel", 4}})};
    ASSERT_TRUE(
        Call("configureAudioPrograms", Args({{"sfId", sfId}, {"channels", setup}})).isSuccess());
    const StageSwayRamp& sway = host->mixer().sway[4];
    // The sway glides home over 30 ms (0.03 * 44,100 = 1323 frames) rather than jumping; a target
    // of 1.0 on both sides is the centre.
    EXPECT_EQ(sway.framesRemaining, 1323);
    EXPECT_DOUBLE_EQ(sway.targetLeft, 1.0);
    EXPECT_DOUBLE_EQ(sway.targetRight, 1.0);
    EXPECT_TRUE(host->mixer().equalizers[4][0].empty());
}

TEST_F(HostTest, ProgramAlreadyPlayingIsNotSelectedAgain) {
    const std::int32_t sfId = StartWithTinyFont();
    const EncodableList setup{
        Args({{"channel", 0}, {"program", testing::kAccordionPresetProgram}})};
    ASSERT_TRUE(
        Call("configureAudioPrograms", Args({{"sfId", sfId}, {"channels", setup}})).isSuccess());
    ASSERT_TRUE(
        Call("configureAudioPrograms", Args({{"sfId", sfId}, {"channels", setup}})).isSuccess());
    // After the two calls the channel plays the program; a third selection would be the
    // first that finds something to change.
    EXPECT_FALSE(
        SelectProgramIfChanged(host->synth(), 0, sfId, 0, testing::kAccordionPresetProgram));
    // True here shows that the false above came from the comparison and not from a selection that
    // failed; the repeat then finds nothing to change.
    EXPECT_TRUE(SelectProgramIfChanged(host->synth(), 0, sfId, 0, testing::kSinePresetProgram));
    EXPECT_FALSE(SelectProgramIfChanged(host->synth(), 0, sfId, 0, testing::kSinePresetProgram));
}

// gainDb is an EncodableValue so that one table can hold integers, doubles, text and NaN just as a
// sender might pass them.
struct GainCase {
    std::string name;
    EncodableValue gainDb;
    double expected;
};
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

// HostTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second, ambiguous Test base.
class HostChannelGain : public HostTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(HostChannelGain, StoresTheLimitedLinearGain) {
    ASSERT_TRUE(Call("init").isSuccess());
    ASSERT_TRUE(
        Call("setChannelGain", Args({{"channel", 6}, {"gainDb", GetParam().gainDb}})).isSuccess());
    EXPECT_NEAR(host->mixer().channelGains[6], GetParam().expected, 1e-4);
}

// The gain is 10^(dB / 20) after limiting dB to -60 through 36: 50 becomes 36 and gives 63.0957,
// -100 becomes -60 and gives 0.001. Text and NaN count as 0 dB, so an unusable value leaves the
// channel at unity.
INSTANTIATE_TEST_SUITE_P(
    Mixer, HostChannelGain,
    ::testing::Values(GainCase{"FiftyIsLimitedTo36Decibels", EncodableValue(50.0), 63.0957},
                      GainCase{"MinusHundredIsLimitedToMinus60", EncodableValue(-100), 0.001},
                      GainCase{"MinusTwentyIsATenth", EncodableValue(-20), 0.1},
                      GainCase{"ZeroIsUnity", EncodableValue(0.0), 1.0},
                      GainCase{"TextCountsAsMissing", EncodableValue("loud"), 1.0},
                      GainCase{"NotANumberCountsAsMissing",
                               EncodableValue(std::numeric_limits<double>::quiet_NaN()), 1.0}),
    [](const auto& info) { return info.param.name; });

struct RoomCase {
    std::string name;
    double roomSize;
    // The room size of the chosen preset, not the requested one: a request for 0.2 picks the
    // preset with 0.0.
    double expectedRoomSize;
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class HostReverbRoom : public HostTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(HostReverbRoom, PicksThePresetOfTheRoomSize) {
    ASSERT_TRUE(Call("init").isSuccess());
    ASSERT_TRUE(Call("setReverb", Args({{"enabled", true},
                                        {"roomSize", GetParam().roomSize},
                                        {"level", 3.0},
                                        {"damping", 0.0}}))
                    .isSuccess());
    // The expectation uses the same lookup as the host, so the table's fixed room size is checked
    // as well; without that, a wrong boundary would agree with itself.
    const ReverbPreset expected = ReverbPresetForRoomSize(GetParam().roomSize);
    EXPECT_DOUBLE_EQ(expected.roomSize, GetParam().expectedRoomSize);
    EXPECT_DOUBLE_EQ(host->mixer().reverbWetGain, expected.wetGain);
    EXPECT_DOUBLE_EQ(host->mixer().reverbLevel, 1.0);
    double roomSize = -1.0, damping = -1.0, level = -1.0;
    fluid_synth_get_reverb_group_roomsize(host->synth(), 0, &roomSize);
    fluid_synth_get_reverb_group_damp(host->synth(), 0, &damping);
    fluid_synth_get_reverb_group_level(host->synth(), 0, &level);
    EXPECT_NEAR(roomSize, expected.roomSize, 1e-6);
    EXPECT_NEAR(damping, expected.damping, 1e-6) << "damping comes from the preset only";
    EXPECT_NEAR(level, 1.0, 1e-6);
}

// A boundary belongs to the larger room: 0.2125 itself already picks 0.65, and 0.4375 picks 0.7.
// NaN, which compares false with both, ends in the large room too.
INSTANTIATE_TEST_SUITE_P(Reverb, HostReverbRoom,
                         ::testing::Values(RoomCase{"JustBelowTheMiddleRoomIsSmall", 0.2, 0.0},
                                           RoomCase{"MiddleRoomStartsAt02125", 0.2125, 0.65},
                                           RoomCase{"LargeRoomStartsAt04375", 0.4375, 0.7},
                                           RoomCase{"NotANumberIsLarge",
                                                    std::numeric_limits<double>::quiet_NaN(), 0.7}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HostTest, ReverbDefaultsAreOffAtTheMiddleRoom) {
    ASSERT_TRUE(Call("init").isSuccess());
    // With no arguments reverb is off, the level is 0.2 and the room size is 0.325, which lies
    // between the limits 0.2125 and 0.4375 and so picks the middle preset.
    ASSERT_TRUE(Call("setReverb").isSuccess());
    EXPECT_FALSE(host->mixer().reverbEnabled);
    EXPECT_DOUBLE_EQ(host->mixer().reverbLevel, 0.2);
    EXPECT_DOUBLE_EQ(host->mixer().reverbWetGain, ReverbPresetForRoomSize(0.325).wetGain);
}

TEST_F(HostTest, StageSwayGlidesToItsLimitOverTheRamp) {
    ASSERT_TRUE(Call("init").isSuccess());
    // value is in millionths: 100000 asks for 0.1 and is cut to 0.06. 100 ms at 44.1 kHz is 4410
    // frames.
    ASSERT_TRUE(
        Call("setStageSway", Args({{"channel", 5}, {"value", 100000}, {"rampMilliseconds", 100}}))
            .isSuccess());
    const StageSwayRamp& sway = host->mixer().sway[5];
    EXPECT_EQ(sway.framesRemaining, 4410);
    // The pan law at the 0.06 limit, not at 0.1.
    EXPECT_NEAR(sway.targetLeft, 0.9518, 1e-4);
    // With a = 0.06 * pi / 4 the left gain is cos a - sin a = 0.9518 and the right is cos a + sin
    // a = 1.0460, so the centre gives 1.0 on both sides and the summed power stays at 2.
    EXPECT_NEAR(sway.targetRight, 1.0460, 1e-4);
}

TEST_F(HostTest, RestoreStageSwayJumpsThenGlides) {
    ASSERT_TRUE(Call("init").isSuccess());
    ASSERT_TRUE(
        Call("restoreStageSway",
             Args({{"channel", 5}, {"value", -60000}, {"target", 0}, {"rampMilliseconds", 9000}}))
            .isSuccess());
    const StageSwayRamp& sway = host->mixer().sway[5];
    // value is taken at once as the current position, and only target is approached over the ramp.
    // The negative sign swaps the two gains.
    EXPECT_NEAR(sway.currentLeft, 1.0460, 1e-4);
    EXPECT_NEAR(sway.currentRight, 0.9518, 1e-4);
    EXPECT_DOUBLE_EQ(sway.targetLeft, 1.0);
    EXPECT_EQ(sway.framesRemaining, 220500);  // the ramp is limited to 5 s
}

TEST_F(HostTest, TransportGainRampsOverAtLeastOneFrame) {
    ASSERT_TRUE(Call("init").isSuccess());
    // Zero frames becomes one, so a ramp has at least one step in which to reach its target.
    ASSERT_TRUE(Call("setTransportGain", Args({{"gain", 0.5}, {"frames", 0}})).isSuccess());
    EXPECT_EQ(host->mixer().transportGain.framesRemaining, 1);
    ASSERT_TRUE(Call("setTransportGain", Args({{"gain", 1.0}})).isSuccess());
    // Without frames the ramp is 25 ms: 0.025 * 44,100 = 1102.5, rounded up to 1103.
    EXPECT_EQ(host->mixer().transportGain.framesRemaining, 1103);
    EXPECT_DOUBLE_EQ(host->mixer().transportGain.target, 1.0);
}

TEST_F(HostTest, ChannelEqualizerTakesTheShortestListsBands) {
    ASSERT_TRUE(Call("init").isSuccess());
    // Two gains against three frequencies and bandwidths give two bands. The text entry is not a
    // number but still counts towards the length of its list.
    const EncodableList gains{EncodableValue(3.0), EncodableValue("x")};
    ASSERT_TRUE(Call("setChannelEqualizer", Args({{"channel", 8},
                                                  {"frequencies", IntList({200, 1000, 4000})},
                                                  {"gains", gains},
                                                  {"bandwidths", IntList({1, 1, 1})}}))
                    .isSuccess());
    EXPECT_EQ(host->mixer().equalizers[8][0].size(), 2u);
    EXPECT_EQ(host->mixer().equalizers[8][1].size(), 2u);
    // With frequencies and bandwidths absent the shortest list has length 0, so the bands set just
    // above are removed.
    ASSERT_TRUE(Call("setChannelEqualizer", Args({{"channel", 8}, {"gains", gains}})).isSuccess());
    EXPECT_TRUE(host->mixer().equalizers[8][0].empty()) << "missing lists flatten the group";
}

// A sender may carry the bands in typed lists (doubles, integers) or plain ones, mixed: both
// the one-call configuration and the equaliser call build the same sections from them.
TEST_F(HostTest, EqualizerBandsArriveInEveryListForm) {
    const std::int32_t sfId = StartWithTinyFont();
    const EncodableMap typed{{"frequencies", std::vector<double>{150.0, 8000.0}},
                             {"gains", std::vector<std::int32_t>{2, -2}},
                             {"bandwidths", EncodableList{EncodableValue(1.0), EncodableValue(2)}}};
    // A band is frequency, gain, bandwidth. These are plain doubles, so a list form that is read
    // wrongly shows up as different coefficients.
    const GroupEqualizer expected = BuildGroupEqualizer(
        std::vector<EqualizerBand>{{150.0, 2.0, 1.0}, {8000.0, -2.0, 2.0}});
    EncodableMap entry = typed;
    entry.emplace("channel", 5);
    ASSERT_TRUE(Call("configureAudioPrograms",
                     Args({{"sfId", sfId}, {"channels", EncodableList{EncodableValue(entry)}}}))
                    .isSuccess());
    EncodableMap direct = typed;
    direct.emplace("channel", 6);
    ASSERT_TRUE(Call("setChannelEqualizer", EncodableValue(direct)).isSuccess());
    for (const int channel : {5, 6}) {
        const std::vector<Biquad>& sections = host->mixer().equalizers[channel][1];
        ASSERT_EQ(sections.size(), 2u) << channel;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_DOUBLE_EQ(sections[i].b0, expected[1][i].b0) << channel;
            EXPECT_DOUBLE_EQ(sections[i].a2, expected[1][i].a2) << channel;
        }
    }
}

TEST_F(HostTest, MasterGainIsLimitedAndKept) {
    ASSERT_TRUE(Call("init").isSuccess());
    // The integer 20 is read as a number and cut to 10.0, and the host's copy and the synth's gain
    // must agree. Below zero the limit is 0.0.
    ASSERT_TRUE(Call("setMasterGain", Args({{"gain", 20}})).isSuccess());
    EXPECT_DOUBLE_EQ(host->masterGain(), 10.0);
    EXPECT_FLOAT_EQ(fluid_synth_get_gain(host->synth()), 10.0f);
    ASSERT_TRUE(Call("setMasterGain", Args({{"gain", -1.0}})).isSuccess());
    EXPECT_DOUBLE_EQ(host->masterGain(), 0.0);
}

TEST_F(HostTest, ChorusSetsEveryGroup) {
    ASSERT_TRUE(Call("init").isSuccess());
    ASSERT_TRUE(Call("setChorus", Args({{"enabled", true},
                                        {"voiceCount", 5},
                                        {"depth", 4},
                                        {"level", std::numeric_limits<double>::quiet_NaN()}}))
                    .isSuccess());
    int voices = 0;
    double depth = 0.0, level = 0.0;
    // Voices and depth are read from the last group and the level from the first, so settings that
    // reached only one group would be noticed.
    fluid_synth_get_chorus_group_nr(host->synth(), 16, &voices);
    fluid_synth_get_chorus_group_depth(host->synth(), 16, &depth);
    fluid_synth_get_chorus_group_level(host->synth(), 0, &level);
    EXPECT_EQ(voices, 5);
    EXPECT_DOUBLE_EQ(depth, 4.0);
    EXPECT_DOUBLE_EQ(level, 0.5) << "NaN takes the default";
}

}  // namespace
}  // namespace reelvane::host
