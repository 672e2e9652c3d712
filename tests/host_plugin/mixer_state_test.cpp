/*
 * Feeds known signals into the buffers of a MixerState, runs MixBlock and checks the sound that
 * comes out and the state it leaves. Each group has a strip of host gain stage, equaliser, sway,
 * fade and channel gain; the strips are summed with the effects, and the sum passes the look-ahead
 * limiter and the transport gain. The limiter delays everything, so input frame n is looked for at
 * output frame n + kDelay. Expected values come from short sums worked out by hand or, where the
 * match has to be exact, from plain per-sample versions of the filters written here.
 */
#include "mixer_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace reelvane::host {
namespace {

constexpr int kDelay = kLimiterDelayFrames;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Holds one fresh state per test. Buffers set by a helper keep their content between blocks, so a
// signal that should last for one block or one frame has to be cleared by the test itself.
class MixerStateMix : public ::testing::Test {
protected:
    // Sets a constant signal into a group's dry (or effect) buffers for every later block.
    void SetDry(int group, float left, float right) {
        // Dry buffers come in pairs, left then right, so group 3 owns buffers 6 and 7.
        state->dryBuffers[2 * group].fill(left);
        state->dryBuffers[2 * group + 1].fill(right);
    }
    void SetReverb(int group, float left, float right) {
        // Effect buffers come in fours: reverb left and right, then chorus left and right. Group 3
        // owns 12 and 13 for reverb, 14 and 15 for chorus.
        state->effectBuffers[4 * group].fill(left);
        state->effectBuffers[4 * group + 1].fill(right);
    }
    void SetChorus(int group, float left, float right) {
        state->effectBuffers[4 * group + 2].fill(left);
        state->effectBuffers[4 * group + 3].fill(right);
    }

    // Mixes `frames` frames in blocks of at most 512; `fill(firstFrame, count)` may set the
    // buffers before each block.
    Stereo Mix(int frames, const std::function<void(int, int)>& fill = {}) {
        // 1200 frames, for example, are mixed as blocks of 512, 512 and 176. The state carries on
        // from one call to the next, so the first kDelay frames returned by a second call still
        // belong to the input of the first.
        Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
        for (int done = 0; done < frames;) {
            const int count = std::min(kMixerBlockFrames, frames - done);
            if (fill) {
                fill(done, count);
            }
            MixBlock(*state, count, out.left.data() + done, out.right.data() + done);
            done += count;
        }
        return out;
    }

    // Mixes a sine of `hz` at `amplitude` into both dry sides of `group`.
    Stereo MixSine(int group, double hz, double amplitude, int frames) {
        return Mix(frames, [&](int first, int count) {
            for (int i = 0; i < count; ++i) {
                const auto value = static_cast<float>(
                    amplitude * std::sin(2.0 * std::numbers::pi * hz * (first + i) / kSampleRate));
                state->dryBuffers[2 * group][i] = value;
                state->dryBuffers[2 * group + 1][i] = value;
            }
        });
    }

    // Starting later than frame 0 leaves out the look-ahead and the settling of filters. A NaN
    // never raises the peak, because std::max keeps its first argument when the comparison is
    // false; infinity does show.
    static float PeakFrom(const std::vector<float>& samples, int first) {
        float peak = 0.0f;
        for (std::size_t i = static_cast<std::size_t>(first); i < samples.size(); ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
        }
        return peak;
    }

    // Lands a host gain stage's ramps on their targets, as one mixed frame would.
    static void AdvanceRampsForTest(HostGainStage& stage) {
        stage.level.current = stage.level.target;
        stage.shelf.current = stage.shelf.target;
        stage.level.framesRemaining = 0;
        stage.shelf.framesRemaining = 0;
    }

    // The buffer tables inside the state point at its own buffers, so it is held by pointer and
    // stays at one address.
    std::unique_ptr<MixerState> state = std::make_unique<MixerState>();
    // Raw input by group and side for the test of many strips, kept apart from the gained and
    // equalised copies used as its reference.
    std::array<std::array<std::vector<float>, 2>, kGroupCount> inputs_;
};

// Left is 0.1 dry + 0.05 chorus = 0.15 and right is 0.2 dry alone. The 0.3 in the reverb buffers
// must not be heard, and the frame before kDelay is still exactly zero.
TEST_F(MixerStateMix, FreshStateMixesDryPlusChorusAtUnityAfterTheLookAhead) {
    SetDry(3, 0.1f, 0.2f);
    SetChorus(3, 0.05f, 0.0f);
    SetReverb(3, 0.3f, 0.3f);  // reverb is off in a fresh state
    const Stereo out = Mix(kDelay + 10);
    EXPECT_EQ(out.left[kDelay - 1], 0.0f);
    EXPECT_NEAR(out.left[kDelay], 0.15f, 1e-6);
    EXPECT_NEAR(out.right[kDelay], 0.2f, 1e-6);
    EXPECT_NEAR(out.left[kDelay + 9], 0.15f, 1e-6);
}

// Checks one entry of each table by its layout: 2 × 5 + 1 = 11 is the right side of group 5, and 4
// × 16 + 3 = 67 is the chorus right of group 16, the last effect buffer of 17 groups.
TEST_F(MixerStateMix, BuffersPointWhereFluidSynthWritesThem) {
    EXPECT_EQ(state->dryBufferTable[2 * 5 + 1], state->dryBuffers[11].data());
    EXPECT_EQ(state->effectBufferTable[4 * 16 + 3], state->effectBuffers[67].data());
}

struct ReverbCase {
    const char* name;
    bool enabled;
    double level;
    double send;
    double expected;
};

void PrintTo(const ReverbCase& c, std::ostream* os) { *os << c.name; }

class MixerReverbShare : public ::testing::TestWithParam<ReverbCase> {};

// The rows follow level × send / 30, capped at 0.95. Level 0.2 with send 60 gives 0.4, while level
// 1.0 with send 127 would give 4.23 and is held at 0.95, so some dry signal always remains.
TEST_P(MixerReverbShare, FollowsSendAndLevel) {
    auto state = std::make_unique<MixerState>();
    state->reverbEnabled = GetParam().enabled;
    state->reverbLevel = GetParam().level;
    state->reverbSends[4] = GetParam().send;
    EXPECT_NEAR(ReverbSendGain(*state, 4), GetParam().expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, MixerReverbShare,
    ::testing::Values(ReverbCase{"disabled_is_dry", false, 0.5, 127, 0.0},
                      ReverbCase{"initial_send_gives_the_level", true, 0.2, 30, 0.2},
                      ReverbCase{"full_send_and_level_capped", true, 1.0, 127, 0.95},
                      ReverbCase{"no_send_no_reverb", true, 0.8, 0, 0.0},
                      ReverbCase{"double_send_doubles", true, 0.2, 60, 0.4}),
    [](const auto& info) { return std::string(info.param.name); });

// Group 0 still has its initial send of 30, so its reverb share equals the level, 0.2. Left is
// 0.08 dry + 0.04 wet = 0.12. Right has an empty reverb buffer and yet drops to 0.08, since the
// dry share is cut whatever the reverb returns.
TEST_F(MixerStateMix, MixerReverbShareBalancesDryAgainstWetTimesWetGain) {
    state->reverbEnabled = true;
    state->reverbLevel = 0.2;
    state->reverbWetGain = 0.5;
    SetDry(0, 0.1f, 0.1f);
    SetReverb(0, 0.4f, 0.0f);
    const Stereo out = Mix(kDelay + 1);
    EXPECT_NEAR(out.left[kDelay], 0.8 * 0.1 + 0.2 * 0.5 * 0.4, 1e-6);
    EXPECT_NEAR(out.right[kDelay], 0.8 * 0.1, 1e-6);
}

// With shared effect units the groups keep their dry share, and the one reverb (in group 0's
// effect buffers, its sends already weighted) comes in once at the wet gain with the chorus;
// the effect buffers of other groups are not read, and a group's gain no longer scales them.
TEST_F(MixerStateMix, SharedEffectsComeInOnceAfterTheGroups) {
    state->sharedEffects = true;
    // Called after sharedEffects is set, because the render tables it fills depend on that flag.
    SetSilentGroups(*state, 0);
    state->reverbEnabled = true;
    state->reverbLevel = 0.2;
    state->reverbWetGain = 0.5;
    state->channelGains[4] = 2.0;
    SetDry(4, 0.1f, 0.05f);
    SetDry(7, 0.02f, 0.02f);
    SetReverb(0, 0.4f, 0.2f);
    SetChorus(0, 0.01f, 0.0f);
    SetReverb(4, 0.3f, 0.3f);  // not a buffer of the shared units
    const Stereo out = Mix(kDelay + 1);
    // Left is 0.8 × 0.22 = 0.176 dry, 0.2 reverb and 0.01 chorus, 0.386 in all. The level of 0.2
    // appears only in the dry share: the reverb is multiplied by the wet gain alone, since its
    // sends were weighted on the way in.
    EXPECT_NEAR(out.left[kDelay], 0.8 * (2.0 * 0.1 + 0.02) + 0.5 * 0.4 + 0.01, 1e-6);
    EXPECT_NEAR(out.right[kDelay], 0.8 * (2.0 * 0.05 + 0.02) + 0.5 * 0.2, 1e-6);

    state->reverbEnabled = false;  // what the reverb buffers hold is then no reverb
    // The delay line still holds frames of the first mix, so the first frame mixed without reverb
    // is again found at kDelay. The dry share is back at 1: 0.2 + 0.02 + 0.01 = 0.23.
    const Stereo dry = Mix(kDelay + 1);
    EXPECT_NEAR(dry.left[kDelay], 2.0 * 0.1 + 0.02 + 0.01, 1e-6);
}

// Silent groups keep no buffers for FluidSynth, but the shared units always render into
// group 0's, silent or not.
TEST(MixerSilentGroups, TheSharedUnitsKeepTheirBuffers) {
    auto state = std::make_unique<MixerState>();
    // Old sound is put into buffers of both groups, effect buffer 1 of group 0 and dry buffer 3 of
    // group 1. Nothing renders into a silent group's buffers, so stale content would go on being
    // mixed if it were not cleared.
    state->effectBuffers[1].fill(0.5f);
    state->dryBuffers[3].fill(0.5f);
    SetSilentGroups(*state, ChannelBit(0) | ChannelBit(1));
    EXPECT_EQ(state->renderDryTable[0], nullptr);
    EXPECT_EQ(state->renderEffectTable[0], nullptr);
    EXPECT_EQ(state->dryBuffers[3][0], 0.0f) << "a silent group's buffers are cleared";
    EXPECT_EQ(state->effectBuffers[1][0], 0.0f);
    EXPECT_EQ(state->renderDryTable[4], state->dryBufferTable[4]);

    state->sharedEffects = true;
    // The same mask is passed again on purpose: changing the flag alone does not rebuild the
    // tables.
    SetSilentGroups(*state, ChannelBit(0) | ChannelBit(1));
    EXPECT_EQ(state->renderDryTable[0], nullptr);
    for (int buffer = 0; buffer < 4; ++buffer) {
        EXPECT_EQ(state->renderEffectTable[buffer], state->effectBufferTable[buffer]);
    }
    EXPECT_EQ(state->renderEffectTable[8], nullptr) << "group 2 has no effect units of its own";
}

// Frame i of the fade has gain i / 4, so the first frame is silent and full gain comes at frame 4.
// Group 6 is outside the mask and adds its steady 0.1, so the output rises from 0.1 through 0.2,
// 0.3 and 0.4 to 0.5.
TEST_F(MixerStateMix, FadeOfFourFramesRisesInQuarters) {
    SetDry(5, 0.4f, 0.4f);
    SetDry(6, 0.1f, 0.1f);
    StartGroupFades(*state, 4, ChannelBit(5));
    const Stereo out = Mix(kDelay + 6);
    const float fades[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(out.left[kDelay + i], 0.4f * fades[i] + 0.1f, 1e-6) << "frame " << i;
    }
}

// Two of the four frames have passed when the new fade starts, and group 2 must then have the full
// 8 ahead of it, not the 2 that were left. A length of zero leaves group 4 without a fade.
TEST_F(MixerStateMix, FadeRestartsAndZeroFramesStartNone) {
    StartGroupFades(*state, 4, ChannelBit(2));
    Mix(2);
    StartGroupFades(*state, 8, ChannelBit(2) | ChannelBit(3));
    EXPECT_EQ(state->fades[2].framesRemaining, 8);
    EXPECT_EQ(state->fades[3].length, 8);
    StartGroupFades(*state, 0, ChannelBit(4));
    EXPECT_EQ(state->fades[4].framesRemaining, 0);
}

struct SwayCase {
    const char* name;
    double offset;
    double left;
    double right;
};

void PrintTo(const SwayCase& c, std::ostream* os) { *os << c.name; }

class MixerStageSway : public ::testing::TestWithParam<SwayCase> {};

// A glide of 0 frames takes effect in the setter itself, so the current gains can be read without
// mixing a block.
TEST_P(MixerStageSway, JumpsToItsPanGainsWithoutGlide) {
    auto state = std::make_unique<MixerState>();
    SetStageSwayTarget(*state, 7, GetParam().offset, 0);
    EXPECT_NEAR(state->sway[7].currentLeft, GetParam().left, 5e-5);
    EXPECT_NEAR(state->sway[7].currentRight, GetParam().right, 5e-5);
}

// The gains fit cos a - sin a on the left and cos a + sin a on the right, with a = offset × π / 4.
// At 0.06 that is 0.9518 and 1.0460, whose squares add up to 2 as they do at the centre, so the
// total power stays the same. Offsets stop at ±0.06, but infinity goes to the centre, not to the
// limit.
INSTANTIATE_TEST_SUITE_P(
    Offsets, MixerStageSway,
    ::testing::Values(
        SwayCase{"centre_is_unity", 0.0, 1.0, 1.0}, SwayCase{"full_right", 0.06, 0.9518, 1.0460},
        SwayCase{"full_left", -0.06, 1.0460, 0.9518}, SwayCase{"half_right", 0.03, 0.9762, 1.0233},
        SwayCase{"beyond_range_limited", 0.1, 0.9518, 1.0460},
        SwayCase{"not_a_number_centres", std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0},
        SwayCase{"infinite_centres", std::numeric_limits<double>::infinity(), 1.0, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a fade, a glide moves on its first frame: after one of four frames a quarter of the way
// is done, 0.1 becoming about 0.0988. The last check is for exact equality, so no rounding error
// from the steps may remain.
TEST_F(MixerStateMix, SwayGlidesLinearlyAndLandsOnItsTarget) {
    SetDry(1, 0.1f, 0.1f);
    SetStageSwayTarget(*state, 1, 0.06, 4);
    const Stereo out = Mix(kDelay + 6);
    const double targetLeft = 0.1 * 0.95179;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out.left[kDelay + i], 0.1 + (targetLeft - 0.1) * (i + 1) / 4.0, 2e-6);
    }
    EXPECT_EQ(state->sway[1].framesRemaining, 0);
    EXPECT_EQ(state->sway[1].currentLeft, state->sway[1].targetLeft);
}

TEST_F(MixerStateMix, ChannelGainScalesItsGroupOnly) {
    SetDry(0, 0.1f, 0.1f);
    SetDry(9, 0.1f, 0.1f);
    state->channelGains[9] = 0.5;
    const Stereo out = Mix(kDelay + 1);
    EXPECT_NEAR(out.left[kDelay], 0.15f, 1e-6);
}

TEST_F(MixerStateMix, SilenceInGivesSilenceOut) {
    const Stereo out = Mix(2000);
    EXPECT_EQ(PeakFrom(out.left, 0), 0.0f);
    EXPECT_EQ(PeakFrom(out.right, 0), 0.0f);
    EXPECT_EQ(state->limiterGain, 1.0);
}

// The loud frame is mixed on its own, so in the second run it comes out at kDelay - 1. The ceiling
// is 0.8913, or -1 dBFS, and the result is half of that: the transport gain acts after the
// limiter. Applied before it, the halving would already be used up in bringing 2.0 down to the
// ceiling.
TEST_F(MixerStateMix, SingleLoudFrameLeavesAtTheCeilingAfterTheLookAhead) {
    SetTransportGainTarget(*state, 0.5, 1);
    state->dryBuffers[0][0] = 2.0f;
    state->dryBuffers[1][0] = 2.0f;
    Stereo first = Mix(1);
    state->dryBuffers[0][0] = 0.0f;
    state->dryBuffers[1][0] = 0.0f;
    const Stereo rest = Mix(kDelay + 10);
    EXPECT_LT(state->limiterGain, 1.0);
    EXPECT_EQ(first.left[0], 0.0f);
    EXPECT_EQ(PeakFrom(std::vector<float>(rest.left.begin(), rest.left.begin() + kDelay - 1), 0),
              0.0f);
    EXPECT_FLOAT_EQ(rest.left[kDelay - 1], 0.891250938f * 0.5f);
    EXPECT_FLOAT_EQ(rest.right[kDelay - 1], 0.891250938f * 0.5f);
    EXPECT_EQ(rest.left[kDelay], 0.0f);
}

// A full second gives the limiter time to settle before the last frame is read. At ten to one the
// 3 dB of excess shrink to 0.3 dB, so the level is -3 + 0.3 = -2.7 dBFS, a factor of about 0.733.
// The peak check covers the start as well, where the gain is still falling.
TEST_F(MixerStateMix, SteadyLevelThreeDecibelsOverThresholdIsCompressedTenToOne) {
    SetDry(0, 1.0f, 1.0f);  // 0 dBFS: 3 dB over the -3 dBFS threshold, beyond the knee
    const Stereo out = Mix(kSampleRate);
    const double expected = std::pow(10.0, -2.7 / 20.0);  // 0.3 dB over the threshold remains
    EXPECT_NEAR(out.left.back(), expected, 1e-4);
    EXPECT_LE(PeakFrom(out.left, 0), 0.891250938f);
}

TEST_F(MixerStateMix, TransportFadeReachesSilenceWhileTheMixerRuns) {
    SetDry(0, 0.2f, 0.2f);
    // Fills the delay line with the steady signal first, so the fade is audible from its first
    // frame and the strict fall can be checked from frame 1.
    Mix(kDelay);
    SetTransportGainTarget(*state, 0.0, 1103);
    const Stereo out = Mix(1200);
    for (int i = 1; i < 1103; ++i) {
        ASSERT_LT(out.left[i], out.left[i - 1]) << "frame " << i;
    }
    EXPECT_EQ(out.left[1102], 0.0f);
    EXPECT_EQ(PeakFrom(out.left, 1102), 0.0f);
    EXPECT_EQ(state->transportGain.current, 0.0);
    // The write index moves one place per frame and wraps at kDelay. It has to keep moving at zero
    // gain too, or old frames would come out when the transport opens again.
    EXPECT_EQ(state->limiterWriteIndex, (kDelay + 1200) % kDelay);
}

// Targets are held between 0 and 1, and NaN becomes 1. A ramp of 0 frames is stored as 1, so the
// change happens in the next mixed frame and not in the setter.
TEST_F(MixerStateMix, TransportTargetIsLimitedAndNeverNotANumber) {
    SetTransportGainTarget(*state, 3.0, 0);
    EXPECT_EQ(state->transportGain.target, 1.0);
    EXPECT_EQ(state->transportGain.framesRemaining, 1);
    SetTransportGainTarget(*state, -1.0, 10);
    EXPECT_EQ(state->transportGain.target, 0.0);
    SetTransportGainTarget(*state, std::numeric_limits<double>::quiet_NaN(), 10);
    EXPECT_EQ(state->transportGain.target, 1.0);
}

// 6 dB is a factor of 1.995, so a sine of 0.1 at the band's centre peaks near 0.1995. The first
// part of each run is left out while the filter settles. The second half shows that a band at 8000
// Hz leaves a tone at 100 Hz as it was.
TEST_F(MixerStateMix, PeakingBandRaisesItsFrequencyBySixDecibels) {
    GroupEqualizer equalizer = BuildGroupEqualizer(std::vector<EqualizerBand>{{1000.0, 6.0, 1.0}});
    // The call exchanges the two equalisers: the state takes the new one and the caller's variable
    // receives the old one.
    SwapGroupEqualizer(*state, 2, equalizer);
    EXPECT_TRUE(equalizer[0].empty());  // the flat equaliser came back to be freed
    const Stereo atCentre = MixSine(2, 1000.0, 0.1, kSampleRate / 4);
    EXPECT_NEAR(PeakFrom(atCentre.left, kSampleRate / 8), 0.1 * std::pow(10.0, 6.0 / 20.0), 1e-3);
    EXPECT_NEAR(PeakFrom(atCentre.right, kSampleRate / 8), 0.1 * std::pow(10.0, 6.0 / 20.0), 1e-3);

    InitMixerState(*state);
    equalizer = BuildGroupEqualizer(std::vector<EqualizerBand>{{8000.0, 6.0, 1.0}});
    SwapGroupEqualizer(*state, 2, equalizer);
    const Stereo farAway = MixSine(2, 100.0, 0.1, kSampleRate / 2);
    EXPECT_NEAR(PeakFrom(farAway.left, kSampleRate / 4), 0.1, 1e-3);
}

// The equaliser as a plain cascade: each section in double precision, its output rounded to
// single precision for the next, a result that is not finite restarting it as silence.
std::vector<float> CascadeReference(std::vector<Biquad> sections, const std::vector<float>& in) {
    std::vector<float> out;
    for (float sample : in) {
        for (Biquad& s : sections) {
            const double x = sample;
            const double y = x * s.b0 + s.z1;
            // z1 must be updated before z2, because it needs the value z2 held from the previous
            // sample. The mixer is compared bit for bit, so the order of these operations counts
            // as well.
            s.z1 = x * s.b1 - y * s.a1 + s.z2;
            s.z2 = x * s.b2 - y * s.a2;
            sample = std::isfinite(y) ? static_cast<float>(y) : 0.0f;
            if (!std::isfinite(y)) s.z1 = s.z2 = 0.0;
        }
        out.push_back(sample);
    }
    return out;
}

// Bands of 0 dB among real ones, sides with their own state, blocks of odd lengths: below the
// limiter's knee the mix is the equalised input delayed, and it matches the plain cascade
// exactly, the side that meets an infinite sample restarting on its own.
TEST_F(MixerStateMix, EqualiserMatchesThePlainCascadeSampleForSample) {
    const std::vector<EqualizerBand> bands{
        {180.0, 0.0, 1.0}, {350.0, 3.0, 1.0}, {600.0, -1.5, 1.2}, {1200.0, 0.0, 1.0},
        {2500.0, 2.0, 0.5}, {5000.0, 0.0, 1.0}};
    GroupEqualizer equalizer = BuildGroupEqualizer(bands);
    // Copied before the swap, since afterwards the variable holds the state's former equaliser.
    const GroupEqualizer reference = equalizer;
    SwapGroupEqualizer(*state, 6, equalizer);
    constexpr int kFrames = 3000;
    std::vector<float> inLeft(kFrames), inRight(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        inLeft[i] = static_cast<float>(0.3 * std::sin(0.05 * i) + 0.1 * std::sin(0.9 * i));
        inRight[i] = static_cast<float>(0.25 * std::cos(0.021 * i));
    }
    inRight[1700] = std::numeric_limits<float>::infinity();
    Stereo out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (int done = 0, block = 0; done < kFrames; ++block) {
        // The remainder is taken before the 1 is added, giving blocks of 1, 98, 195, 292 and so
        // on, never 0 and at most 509. Filter memory is thus carried over at many different places
        // in the signal.
        const int count = std::min({kFrames - done, kMixerBlockFrames, 1 + block * 97 % 509});
        std::copy_n(inLeft.begin() + done, count, state->dryBuffers[12].begin());
        std::copy_n(inRight.begin() + done, count, state->dryBuffers[13].begin());
        MixBlock(*state, count, out.left.data() + done, out.right.data() + done);
        done += count;
    }
    const std::vector<float> left = CascadeReference(reference[0], inLeft);
    const std::vector<float> right = CascadeReference(reference[1], inRight);
    ASSERT_LT(PeakFrom(out.left, 0), 0.5f);  // below the knee: the limiter passes it as it is
    for (int i = 0; i + kDelay < kFrames; ++i) {
        ASSERT_EQ(out.left[i + kDelay], left[i]) << "frame " << i;
        ASSERT_EQ(out.right[i + kDelay], right[i]) << "frame " << i;
    }
}

// The host gain stage as a plain per-frame recursion, both sides, at steady gains.
std::vector<float> SteadyHostGainReference(const HostGainStage& stage,
                                           const std::vector<float>& in) {
    std::vector<float> out;
    float previous = 0.0f;
    float highPass = 0.0f;
    for (float sample : in) {
        highPass = (sample - previous) * stage.b + stage.a * highPass;
        previous = sample;
        out.push_back(((stage.shelf.current - 1.0f) * highPass + sample) * stage.level.current);
    }
    return out;
}

// Many groups at once, as a band plays: gain stages and equalisers of different lengths run
// side by side (an odd number of steady stages, more cascades than run in one pass, one
// group's sides with different band counts, one group meeting a sample that is not finite
// mid-block), and every group's strip still matches its plain stages sample for sample.
TEST_F(MixerStateMix, ManyGroupsMatchTheirPlainStripsSampleForSample) {
    struct Strip {
        int group;
        int bands;
        bool gainStage;
    };
    const std::vector<Strip> strips{{1, 3, true},  {2, 5, true}, {3, 6, false}, {5, 1, true},
                                    {7, 0, false}, {8, 4, false}, {10, 2, true}, {12, 6, false}};
    constexpr int kFrames = 2500;
    std::vector<std::vector<float>> expected[2];
    for (const Strip& strip : strips) {
        std::vector<EqualizerBand> bands;
        for (int band = 0; band < strip.bands; ++band) {
            // Centre frequencies differ from group to group, so a strip run with another group's
            // filters would be noticed. Group 1 starts at 240 Hz; the highest, band 5 of group 12,
            // is at 120 × 6 × 13 = 9360 Hz. The third band is always 0 dB.
            bands.push_back({120.0 * (band + 1) * (strip.group + 1),
                             band == 2 ? 0.0 : (band % 2 == 0 ? 3.0 : -2.0), 0.8});
        }
        GroupEqualizer equalizer = BuildGroupEqualizer(bands);
        // Done before the reference copy is taken, so both have four sections on the left and
        // three on the right.
        if (strip.group == 8) equalizer[1].pop_back();  // sides of different lengths
        const GroupEqualizer reference = equalizer;
        SwapGroupEqualizer(*state, strip.group, equalizer);
        HostGainStage& stage = state->hostGain[strip.group];
        if (strip.gainStage) {
            SetHostGainRampTarget(stage.level, 0.7f + 0.05f * strip.group, 1);
            SetHostGainRampTarget(stage.shelf, 1.5f, 1);
            AdvanceRampsForTest(stage);
        }
        for (int side = 0; side < 2; ++side) {
            std::vector<float> in(kFrames);
            for (int i = 0; i < kFrames; ++i) {
                in[i] = static_cast<float>(0.04 * std::sin(0.003 * (strip.group + 2) * i + side) +
                                           0.01 * std::sin(0.7 * i));
            }
            // Group 3 has no gain stage, so the NaN goes straight into the equaliser, whose
            // reference knows how to restart. SteadyHostGainReference has no such step.
            if (strip.group == 3 && side == 1) in[1300] = std::numeric_limits<float>::quiet_NaN();
            // The raw input is stored before the next line replaces it: the mixer applies the gain
            // stage itself, ahead of the equaliser.
            inputs_[strip.group][side] = in;
            if (strip.gainStage) in = SteadyHostGainReference(stage, in);
            expected[side].push_back(CascadeReference(reference[side], in));
        }
    }
    Stereo out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (int done = 0, block = 0; done < kFrames; ++block) {
        const int count = std::min({kFrames - done, kMixerBlockFrames, 1 + block * 131 % 509});
        for (const Strip& strip : strips) {
            for (int side = 0; side < 2; ++side) {
                std::copy_n(inputs_[strip.group][side].begin() + done, count,
                            state->dryBuffers[2 * strip.group + side].begin());
            }
        }
        MixBlock(*state, count, out.left.data() + done, out.right.data() + done);
        done += count;
    }
    ASSERT_LT(PeakFrom(out.left, 0), 0.5f);  // below the limiter's knee
    for (int i = 0; i + kDelay < kFrames; ++i) {
        float sum[2] = {0.0f, 0.0f};
        // Strips are listed by rising group number and summed in that order. Float addition
        // depends on its order, so another order could break the exact comparison below.
        for (std::size_t s = 0; s < strips.size(); ++s) {
            for (int side = 0; side < 2; ++side) sum[side] += 1.0f * expected[side][s][i];
        }
        ASSERT_EQ(out.left[i + kDelay], sum[0]) << "frame " << i;
        ASSERT_EQ(out.right[i + kDelay], sum[1]) << "frame " << i;
    }
}

// Frequency is held at 0.45 of the sample rate, just under the half at which a digital filter
// ends, gain at 24 dB and the third value at 0.1 or more. Out-of-range input thus gives the same
// section as the limits themselves.
TEST(MixerBiquadPeaking, LimitsBandsToAStableRange) {
    const Biquad extreme = Biquad::Peaking({50'000.0, 100.0, 0.0});
    const Biquad limited = Biquad::Peaking({0.45 * kSampleRate, 24.0, 0.1});
    EXPECT_EQ(extreme.b0, limited.b0);
    EXPECT_EQ(extreme.a2, limited.a2);
    EXPECT_TRUE(std::isfinite(extreme.b0));
}

// The NaN makes the first output of the left side zero and clears that section's memory. From the
// next frame on, the filter behaves like a new one, so the left side matches a clean mixer one
// frame late.
TEST_F(MixerStateMix, SectionGoingNotANumberRestartsInsteadOfSpreading) {
    GroupEqualizer bands =
        BuildGroupEqualizer(std::vector<EqualizerBand>{{500.0, 6.0, 1.0}, {3000.0, -6.0, 2.0}});
    // Copied before the memory is spoiled, so the reference mixer starts from the same bands with
    // clean memory.
    GroupEqualizer clean = bands;
    bands[0][0].z1 = std::numeric_limits<double>::quiet_NaN();
    SwapGroupEqualizer(*state, 0, bands);
    SetDry(0, 0.1f, 0.1f);
    const Stereo poisoned = Mix(kDelay + 50);

    auto reference = std::make_unique<MixerState>();
    SwapGroupEqualizer(*reference, 0, clean);
    reference->dryBuffers[0].fill(0.1f);
    reference->dryBuffers[1].fill(0.1f);
    std::vector<float> left(kDelay + 49), right(kDelay + 49);
    MixBlock(*reference, kDelay + 49, left.data(), right.data());

    EXPECT_EQ(poisoned.left[kDelay], 0.0f);
    for (int i = 1; i < 50; ++i) {
        ASSERT_FLOAT_EQ(poisoned.left[kDelay + i], left[kDelay + i - 1]) << "frame " << i;
        // The right side was never spoiled, so it is compared at equal frames, without the shift
        // used for the left.
        ASSERT_FLOAT_EQ(poisoned.right[kDelay + i - 1], right[kDelay + i - 1]);
    }
    EXPECT_EQ(state->limiterGain, 1.0);
}

TEST_F(MixerStateMix, NotFiniteFrameMixesAsSilenceWithoutHarmingTheLimiter) {
    SetDry(0, 0.1f, 0.1f);
    state->channelGains[5] = 10.0;
    // 3e38 still fits in a float, but ten times as much does not, so the overflow arises inside
    // the mixer. The whole frame then becomes silence, including the 0.1 of group 0, and the next
    // frame is normal again.
    state->dryBuffers[10][0] = 3e38f;  // group 5 left, one frame overflowing to infinity
    const Stereo out = Mix(kDelay + 3);
    EXPECT_EQ(out.left[kDelay], 0.0f);
    EXPECT_TRUE(std::isfinite(state->limiterGain));
    EXPECT_NEAR(out.left[kDelay + 1], 0.1f, 1e-6);
}

// A sample that is not finite mixes as silence; the gain stage it went through starts again
// from zero memory after that block instead of passing it on to every later frame.
TEST_F(MixerStateMix, GainStageRecoversFromASampleThatIsNotFinite) {
    SetHostGainRampTarget(state->hostGain[4].shelf, 1.5f, 1);
    SetDry(4, 0.1f, 0.1f);
    state->dryBuffers[8][5] = std::numeric_limits<float>::quiet_NaN();
    // Only the first block may contain the NaN. As buffers keep their content, the callback
    // overwrites it before every later block; the checks then look at frame 5 and at the middle of
    // the following block, after the memory was restarted.
    const Stereo out = Mix(kDelay + 2 * kMixerBlockFrames, [&](int first, int) {
        if (first > 0) state->dryBuffers[8][5] = 0.1f;
    });
    EXPECT_EQ(out.left[kDelay + 5], 0.0f);
    EXPECT_NEAR(out.left[kDelay + kMixerBlockFrames + 100], 0.1f, 1e-6);
    EXPECT_NEAR(out.right[kDelay + kMixerBlockFrames + 100], 0.1f, 1e-6);
}

// The level goes from 1 to 0.5 in 221 frames and arrives at frame 220, where 0.2 becomes 0.1; at
// frame 100 it must still be above that. With a shelf of 2, a tone at 11,025 Hz nearly doubles
// while one at 60 Hz stays within 5 percent.
TEST_F(MixerStateMix, HostGainStageRampsLevelAndRaisesHighsWithItsShelf) {
    HostGainStage& stage = state->hostGain[4];
    EXPECT_EQ(stage.rampLength, 221);
    SetHostGainRampTarget(stage.level, 0.5f, stage.rampLength);
    SetDry(4, 0.2f, 0.2f);
    const Stereo out = Mix(kDelay + 400);
    EXPECT_NEAR(out.left[kDelay + 220], 0.1f, 1e-6);
    EXPECT_NEAR(out.left[kDelay + 399], 0.1f, 1e-6);
    EXPECT_GT(out.left[kDelay + 100], 0.1f);

    InitMixerState(*state);
    SetHostGainRampTarget(state->hostGain[4].shelf, 2.0f, state->hostGain[4].rampLength);
    const float highs = PeakFrom(MixSine(4, 11025.0, 0.1, 8000).left, 4000);
    // The second tone needs a fresh state, or the memory and delay line of the first would run
    // into it. The shelf target is lost with it and has to be set again.
    InitMixerState(*state);
    SetHostGainRampTarget(state->hostGain[4].shelf, 2.0f, state->hostGain[4].rampLength);
    const float lows = PeakFrom(MixSine(4, 60.0, 0.1, 8000).left, 4000);
    EXPECT_GT(highs, 0.18f);
    EXPECT_NEAR(lows, 0.1f, 0.005f);
}

// Moves settings, ramps, equaliser, limiter and buffers away from their start before the reset, so
// a value that InitMixerState forgets shows up. The tables must still point at the state's own
// buffers afterwards.
TEST_F(MixerStateMix, InitRestoresEveryInitialValue) {
    state->channelGains[3] = 0.2;
    state->reverbSends[3] = 100;
    state->reverbEnabled = true;
    SetStageSwayTarget(*state, 3, 0.05, 0);
    StartGroupFades(*state, 10, ChannelBit(3));
    GroupEqualizer equalizer = BuildGroupEqualizer(std::vector<EqualizerBand>{{500.0, 3.0, 1.0}});
    SwapGroupEqualizer(*state, 3, equalizer);
    SetDry(3, 1.0f, 1.0f);
    Mix(600);
    InitMixerState(*state);
    EXPECT_EQ(state->channelGains[3], 1.0);
    EXPECT_EQ(state->reverbSends[3], 30.0);
    EXPECT_FALSE(state->reverbEnabled);
    EXPECT_EQ(state->sway[3].currentLeft, 1.0);
    EXPECT_EQ(state->fades[3].framesRemaining, 0);
    EXPECT_TRUE(state->equalizers[3][0].empty());
    EXPECT_EQ(state->limiterGain, 1.0);
    EXPECT_EQ(state->limiterWriteIndex, 0);
    EXPECT_EQ(state->dryBuffers[6][0], 0.0f);
    EXPECT_EQ(state->dryBufferTable[6], state->dryBuffers[6].data());
}

}  // namespace
}  // namespace reelvane::host

namespace reelvane::host {
namespace {

// A silent group is skipped while its filters rest, but its sway glide, fade-in and host gain
// ramp move on as if it had been mixed: a note entering mid-ramp sounds the same as when the
// group carried a signal far below hearing all along.
TEST(MixerRestingGroup, RampsMoveOnWhileTheGroupIsSilent) {
    auto mixWith = [](float quietLevel) {
        auto state = std::make_unique<MixerState>();
        SetStageSwayTarget(*state, 3, 0.05, 2000);
        StartGroupFades(*state, 1500, ChannelBit(3));
        SetHostGainRampTarget(state->hostGain[3].level, 0.5f, 1200);
        std::vector<float> left(3 * kMixerBlockFrames), right(3 * kMixerBlockFrames);
        for (int block = 0; block < 3; ++block) {
            const float level = block < 2 ? quietLevel : 0.25f;
            state->dryBuffers[6].fill(level);
            state->dryBuffers[7].fill(level);
            MixBlock(*state, kMixerBlockFrames, left.data() + block * kMixerBlockFrames,
                     right.data() + block * kMixerBlockFrames);
        }
        return std::make_pair(left, right);
    };
    const auto skipped = mixWith(0.0f);
    // 1e-20 is far too small to hear but is not zero, so this group is really mixed in every block
    // and serves as the reference.
    const auto mixed = mixWith(1e-20f);
    for (int frame = 2 * kMixerBlockFrames + kDelay; frame < 3 * kMixerBlockFrames; ++frame) {
        ASSERT_NEAR(skipped.first[frame], mixed.first[frame], 1e-6f) << "frame " << frame;
        ASSERT_NEAR(skipped.second[frame], mixed.second[frame], 1e-6f) << "frame " << frame;
    }
    // Guards against an empty success: two silent outputs would match each other as well.
    EXPECT_GT(std::fabs(skipped.first.back()), 0.01f);
}

// After the input stops, an equaliser's and a host gain stage's memory dies away and is
// cleared, so the group comes to rest instead of mixing subnormal numbers for ever.
TEST(MixerRestingGroup, FilterMemoryIsClearedOnceItHasDiedAway) {
    auto state = std::make_unique<MixerState>();
    GroupEqualizer equalizer = BuildGroupEqualizer(std::vector<EqualizerBand>{{100.0, 12.0, 0.2}});
    SwapGroupEqualizer(*state, 2, equalizer);
    SetHostGainRampTarget(state->hostGain[2].shelf, 2.0f, 1);
    std::vector<float> left(kMixerBlockFrames), right(kMixerBlockFrames);
    state->dryBuffers[4].fill(0.5f);
    state->dryBuffers[5].fill(-0.5f);
    MixBlock(*state, kMixerBlockFrames, left.data(), right.data());
    state->dryBuffers[4].fill(0.0f);
    state->dryBuffers[5].fill(0.0f);
    // About 1722 blocks, 20 seconds of silence. The checks below ask for exact zeros, which shows
    // that the memory was cleared and had not merely become small.
    for (int block = 0; block < 20 * kSampleRate / kMixerBlockFrames; ++block) {
        MixBlock(*state, kMixerBlockFrames, left.data(), right.data());
    }
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(state->equalizers[2][side].front().z1, 0.0);
        EXPECT_EQ(state->equalizers[2][side].front().z2, 0.0);
        EXPECT_EQ(state->hostGain[2].highPassOutput[side], 0.0f);
    }
    EXPECT_EQ(left.back(), 0.0f);
}

}  // namespace
}  // namespace reelvane::host
