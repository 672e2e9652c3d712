#include "mixer_state.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>

namespace reelvane::host {

namespace {

constexpr double kHostGainCornerHz = 2250.0;
constexpr double kHostGainRampSeconds = 0.005;
constexpr double kMaxSwayOffset = 0.06;
constexpr double kMaxReverbSendGain = 0.95;

// Limiter: threshold -3 dBFS, ratio 10:1, knee 3 dB wide, attack 5 ms, release 100 ms.
constexpr double kLimiterThresholdDb = -3.0;
constexpr double kLimiterSlope = 0.9;  // 1 - 1/ratio
constexpr double kLimiterHalfKneeDb = 1.5;
constexpr double kLimiterAttackSeconds = 0.005;
constexpr double kLimiterReleaseSeconds = 0.1;
// Linear level where the knee begins, 1.5 dB below the threshold.
const double kLimiterKneeStart = std::pow(10.0, (kLimiterThresholdDb - kLimiterHalfKneeDb) / 20.0);
// Smoothing coefficients, fixed at load time so the audio thread never initialises them.
const double kLimiterAttack = std::exp(-1.0 / (kLimiterAttackSeconds * kSampleRate));
const double kLimiterRelease = std::exp(-1.0 / (kLimiterReleaseSeconds * kSampleRate));

HostGainStage InitialHostGainStage() {
    const double k = std::tan(std::numbers::pi * kHostGainCornerHz / kSampleRate);
    HostGainStage stage;
    stage.b = static_cast<float>(1.0 / (1.0 + k));
    stage.a = static_cast<float>((1.0 - k) / (1.0 + k));
    stage.rampLength =
        std::max(1, static_cast<std::int32_t>(std::lround(kSampleRate * kHostGainRampSeconds)));
    return stage;
}

// One step of a linear ramp; it lands exactly on its target on the last frame.
template <typename Ramp>
void AdvanceRamp(Ramp& ramp) {
    if (ramp.framesRemaining > 0) {
        --ramp.framesRemaining;
        ramp.current = ramp.framesRemaining == 0 ? ramp.target : ramp.current + ramp.step;
    }
}

void AdvanceSway(StageSwayRamp& sway) {
    if (sway.framesRemaining > 0) {
        --sway.framesRemaining;
        if (sway.framesRemaining == 0) {
            sway.currentLeft = sway.targetLeft;
            sway.currentRight = sway.targetRight;
        } else {
            sway.currentLeft += sway.stepLeft;
            sway.currentRight += sway.stepRight;
        }
    }
}

// Fade factor of the frame about to be mixed: 0, 1/n, ..., (n - 1)/n, then 1.
float NextFadeFactor(GroupFade& fade) {
    if (fade.framesRemaining == 0) {
        return 1.0f;
    }
    const float factor =
        static_cast<float>(fade.length - fade.framesRemaining) / static_cast<float>(fade.length);
    --fade.framesRemaining;
    return factor;
}

bool HostGainActive(const HostGainStage& stage) {
    return stage.level.framesRemaining > 0 || stage.shelf.framesRemaining > 0 ||
           stage.level.current != 1.0f || stage.shelf.current != 1.0f;
}

// A group's signal of one side for the block, between the stages of its strip.
using SideBlock = std::array<float, kMixerBlockFrames>;

// Dry and reverb balanced by the group's send, plus chorus.
void BalanceSends(const MixerState& state, int group, int count, SideBlock (&x)[2]) {
    const double reverb = ReverbSendGain(state, group);
    const double dryShare = 1.0 - reverb;
    const double wetGain = state.reverbWetGain;
    if (state.sharedEffects) {
        // The group's reverb and chorus are in the shared units, added after the groups.
        for (int side = 0; side < 2; ++side) {
            const float* dry = state.dryBuffers[2 * group + side].data();
            for (int i = 0; i < count; ++i) {
                x[side][i] = static_cast<float>(dry[i] * dryShare);
            }
        }
        return;
    }
    for (int side = 0; side < 2; ++side) {
        const float* dry = state.dryBuffers[2 * group + side].data();
        const float* wet = state.effectBuffers[4 * group + side].data();
        const float* chorus = state.effectBuffers[4 * group + 2 + side].data();
        for (int i = 0; i < count; ++i) {
            x[side][i] =
                static_cast<float>(dry[i] * dryShare + wet[i] * reverb * wetGain) + chorus[i];
        }
    }
}

float HostGainSample(HostGainStage& stage, int side, float in, float shelf, float level) {
    const float highPass =
        (in - stage.previousInput[side]) * stage.b + stage.a * stage.highPassOutput[side];
    stage.previousInput[side] = in;
    stage.highPassOutput[side] = highPass;
    return ((shelf - 1.0f) * highPass + in) * level;
}

// Level and high shelf, frame by frame while the stage is active. A stage at unity with no
// ramp stays inactive for the whole block, since only its ramps change it here.
void ApplyHostGain(HostGainStage& stage, int count, SideBlock (&x)[2]) {
    if (stage.level.framesRemaining == 0 && stage.shelf.framesRemaining == 0) {
        // Active with steady gains: it stays so for the whole block.
        const float shelf = stage.shelf.current;
        const float level = stage.level.current;
        for (int i = 0; i < count; ++i) {
            x[0][i] = HostGainSample(stage, 0, x[0][i], shelf, level);
            x[1][i] = HostGainSample(stage, 1, x[1][i], shelf, level);
        }
        return;
    }
    for (int i = 0; i < count && HostGainActive(stage); ++i) {
        AdvanceRamp(stage.level);
        AdvanceRamp(stage.shelf);
        for (int side = 0; side < 2; ++side) {
            x[side][i] =
                HostGainSample(stage, side, x[side][i], stage.shelf.current, stage.level.current);
        }
    }
}

// One step of a section; an output that is not finite restarts the section from zero state
// and passes silence on, so one bad value never spreads through the group.
inline float RunSection(Biquad& section, float input) {
    const double in = input;
    const double y = in * section.b0 + section.z1;
    section.z1 = in * section.b1 - y * section.a1 + section.z2;
    section.z2 = in * section.b2 - y * section.a2;
    if (std::isfinite(y)) {
        return static_cast<float>(y);
    }
    section.z1 = 0.0;
    section.z2 = 0.0;
    return 0.0f;
}

// Runs each side's sections in band order, each over the whole block: the same as frame by
// frame, as every section only feeds the next. The two sides run side by side so that their
// independent recursions overlap.
void ApplyEqualizerBySection(GroupEqualizer& equalizer, int count, SideBlock (&x)[2]) {
    const std::size_t paired = std::min(equalizer[0].size(), equalizer[1].size());
    for (std::size_t k = 0; k < paired; ++k) {
        Biquad& left = equalizer[0][k];
        Biquad& right = equalizer[1][k];
        for (int i = 0; i < count; ++i) {
            x[0][i] = RunSection(left, x[0][i]);
            x[1][i] = RunSection(right, x[1][i]);
        }
    }
    for (int side = 0; side < 2; ++side) {
        for (std::size_t k = paired; k < equalizer[side].size(); ++k) {
            for (int i = 0; i < count; ++i) {
                x[side][i] = RunSection(equalizer[side][k], x[side][i]);
            }
        }
    }
}

// Left and right of one frame, or of one section's coefficients or state, in one register.
using SidePair = double __attribute__((vector_size(16)));
using SidePairFloat = float __attribute__((vector_size(8)));

// A section pair whose two sides share their coefficients, run on both sides at once. The
// arithmetic is `RunSection`'s, operation for operation, so the samples are the same.
struct SectionPair {
    SidePair b0, b1, b2, a1, a2, z1, z2;
    // A band of 0 dB with its memory at zero: b0 is exactly 1 and b1, b2 equal a1, a2, so
    // y = x and both memories stay exactly zero. It passes every finite sample through and
    // turns anything else into silence, as `RunSection` does.
    bool passesThrough = false;
};

// Band counts up to this run frame by frame over all sections at once; more run by section.
constexpr std::size_t kMaxSectionPairs = 12;

bool SameCoefficients(const Biquad& a, const Biquad& b) {
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

bool PassesThrough(const Biquad& section) {
    return section.b0 == 1.0 && section.b1 == section.a1 && section.b2 == section.a2 &&
           section.z1 == 0.0 && section.z2 == 0.0;
}

// A finite sample as it is (a negative zero as zero), anything else as silence.
inline double FiniteOrSilence(double sample) { return std::isfinite(sample) ? sample + 0.0 : 0.0; }

// One frame of both sides through one section pair; `in` holds single-precision samples.
inline SidePair RunSectionPair(SectionPair& section, SidePair in) {
    if (section.passesThrough) {
        return SidePair{FiniteOrSilence(in[0]), FiniteOrSilence(in[1])};
    }
    const SidePair y = in * section.b0 + section.z1;
    section.z1 = in * section.b1 - y * section.a1 + section.z2;
    section.z2 = in * section.b2 - y * section.a2;
    const SidePair rounded =
        __builtin_convertvector(__builtin_convertvector(y, SidePairFloat), SidePair);
    // y - y is exactly zero on both sides when both are finite, and not a number otherwise.
    const auto finite = (y - y) == SidePair{0.0, 0.0};
    if ((finite[0] & finite[1]) != 0) {
        return rounded;
    }
    SidePair out = rounded;
    for (int side = 0; side < 2; ++side) {
        if (!std::isfinite(y[side])) {
            section.z1[side] = 0.0;
            section.z2[side] = 0.0;
            out[side] = 0.0;
        }
    }
    return out;
}

// Frame by frame through all sections, both sides at once: the sections of a frame depend
// on each other only through the samples, so their recursions overlap instead of following
// one another over the block. Bands of 0 dB cost no filter arithmetic. The result equals
// `ApplyEqualizerBySection`, which runs equalisers whose sides differ.
void ApplyEqualizer(GroupEqualizer& equalizer, int count, SideBlock (&x)[2]) {
    std::vector<Biquad>& left = equalizer[0];
    std::vector<Biquad>& right = equalizer[1];
    const std::size_t sections = left.size();
    if (sections == 0 && right.empty()) {
        return;
    }
    if (sections != right.size() || sections > kMaxSectionPairs) {
        ApplyEqualizerBySection(equalizer, count, x);
        return;
    }
    std::array<SectionPair, kMaxSectionPairs> pairs;
    bool filters = false;
    for (std::size_t k = 0; k < sections; ++k) {
        const Biquad& l = left[k];
        const Biquad& r = right[k];
        if (!SameCoefficients(l, r)) {
            ApplyEqualizerBySection(equalizer, count, x);
            return;
        }
        SectionPair& pair = pairs[k];
        pair.passesThrough = PassesThrough(l) && PassesThrough(r);
        filters = filters || !pair.passesThrough;
        pair.b0 = SidePair{l.b0, l.b0};
        pair.b1 = SidePair{l.b1, l.b1};
        pair.b2 = SidePair{l.b2, l.b2};
        pair.a1 = SidePair{l.a1, l.a1};
        pair.a2 = SidePair{l.a2, l.a2};
        pair.z1 = SidePair{l.z1, r.z1};
        pair.z2 = SidePair{l.z2, r.z2};
    }
    if (!filters) {
        // Only bands of 0 dB: the block passes unchanged but for samples that are not finite.
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < count; ++i) {
                if (!std::isfinite(x[side][i])) x[side][i] = 0.0f;
            }
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        SidePair value{x[0][i], x[1][i]};
        for (std::size_t k = 0; k < sections; ++k) {
            value = RunSectionPair(pairs[k], value);
        }
        x[0][i] = static_cast<float>(value[0]);
        x[1][i] = static_cast<float>(value[1]);
    }
    for (std::size_t k = 0; k < sections; ++k) {
        left[k].z1 = pairs[k].z1[0];
        left[k].z2 = pairs[k].z2[0];
        right[k].z1 = pairs[k].z1[1];
        right[k].z2 = pairs[k].z2[1];
    }
}

// Sway, gain and fade-in, added into the frame sums.
void AddToSums(MixerState& state, int group, int count, const SideBlock (&x)[2], float* sumLeft,
               float* sumRight) {
    const double channelGain = state.channelGains[group];
    StageSwayRamp& sway = state.sway[group];
    GroupFade& fade = state.fades[group];
    if (sway.framesRemaining == 0 && fade.framesRemaining == 0) {
        // Steady gains and no fade (a factor of exactly 1) for the whole block.
        const float gainLeft = static_cast<float>(sway.currentLeft * channelGain);
        const float gainRight = static_cast<float>(sway.currentRight * channelGain);
        for (int i = 0; i < count; ++i) {
            sumLeft[i] += gainLeft * x[0][i];
            sumRight[i] += gainRight * x[1][i];
        }
        return;
    }
    int i = 0;
    if (fade.framesRemaining == 0) {
        // Only the sway glides (a fade factor of exactly 1): its steps, its landing frame, then
        // steady gains for the rest of the block, frame for frame as `AdvanceSway` moves it.
        double currentLeft = sway.currentLeft;
        double currentRight = sway.currentRight;
        const int gliding = std::min(count, sway.framesRemaining - 1);
        for (; i < gliding; ++i) {
            currentLeft += sway.stepLeft;
            currentRight += sway.stepRight;
            sumLeft[i] += static_cast<float>(currentLeft * channelGain) * x[0][i];
            sumRight[i] += static_cast<float>(currentRight * channelGain) * x[1][i];
        }
        sway.currentLeft = currentLeft;
        sway.currentRight = currentRight;
        sway.framesRemaining -= gliding;
        if (i == count) {
            return;
        }
        AdvanceSway(sway);  // lands on the targets
        const float gainLeft = static_cast<float>(sway.currentLeft * channelGain);
        const float gainRight = static_cast<float>(sway.currentRight * channelGain);
        for (; i < count; ++i) {
            sumLeft[i] += gainLeft * x[0][i];
            sumRight[i] += gainRight * x[1][i];
        }
        return;
    }
    for (; i < count; ++i) {
        AdvanceSway(sway);
        const float fadeFactor = NextFadeFactor(fade);
        sumLeft[i] += static_cast<float>(sway.currentLeft * channelGain) * (x[0][i] * fadeFactor);
        sumRight[i] += static_cast<float>(sway.currentRight * channelGain) * (x[1][i] * fadeFactor);
    }
}

// Filter memory this small is far below anything a float sample can carry; clearing it lets
// a group come to rest instead of running subnormal arithmetic for seconds.
constexpr double kRestingState = 1e-30;

// Whether every sample is zero. Chunk by chunk without a branch per sample, so that the
// compiler can vectorise the test: a group that rests is read whole every block.
bool Silent(const float* samples, int count) {
    constexpr int kChunk = 64;
    for (int first = 0; first < count; first += kChunk) {
        const int end = std::min(count, first + kChunk);
        std::uint32_t bits = 0;
        for (int i = first; i < end; ++i) {
            // Either zero has no bit set but the sign; anything else, NaN included, has one.
            bits |= std::bit_cast<std::uint32_t>(samples[i]) & 0x7FFFFFFFu;
        }
        if (bits != 0) {
            return false;
        }
    }
    return true;
}

// Whether nothing was rendered into any of a group's buffers this block.
bool InputSilent(const MixerState& state, int group, int count) {
    for (int buffer = 2 * group; buffer < 2 * group + 2; ++buffer) {
        if (!Silent(state.dryBuffers[buffer].data(), count)) {
            return false;
        }
    }
    if (state.sharedEffects) {
        return true;  // the effect buffers belong to the shared units
    }
    for (int buffer = 4 * group; buffer < 4 * group + 4; ++buffer) {
        if (!Silent(state.effectBuffers[buffer].data(), count)) {
            return false;
        }
    }
    return true;
}

// Whether the memory of a group's host gain stage and equaliser is at zero: with silent input
// its stages then turn silence into silence, and only its ramps move.
bool FiltersAtRest(const MixerState& state, int group) {
    const HostGainStage& stage = state.hostGain[group];
    for (int side = 0; side < 2; ++side) {
        if (stage.previousInput[side] != 0.0f || stage.highPassOutput[side] != 0.0f) {
            return false;
        }
        for (const Biquad& section : state.equalizers[group][side]) {
            if (section.z1 != 0.0 || section.z2 != 0.0) {
                return false;
            }
        }
    }
    return true;
}

// The ramps of a resting group move on frame by frame exactly as mixing would move them.
void AdvanceRestingGroup(MixerState& state, int group, int count) {
    HostGainStage& stage = state.hostGain[group];
    for (int i = 0;
         i < count && (stage.level.framesRemaining > 0 || stage.shelf.framesRemaining > 0); ++i) {
        AdvanceRamp(stage.level);
        AdvanceRamp(stage.shelf);
    }
    StageSwayRamp& sway = state.sway[group];
    for (int i = 0; i < count && sway.framesRemaining > 0; ++i) {
        AdvanceSway(sway);
    }
    GroupFade& fade = state.fades[group];
    for (int i = 0; i < count && fade.framesRemaining > 0; ++i) {
        NextFadeFactor(fade);
    }
}

// After a block without input, filter memory that has died away to nothing is cleared.
void SettleGroup(MixerState& state, int group) {
    HostGainStage& stage = state.hostGain[group];
    for (int side = 0; side < 2; ++side) {
        if (std::fabs(stage.previousInput[side]) < kRestingState &&
            std::fabs(stage.highPassOutput[side]) < kRestingState) {
            stage.previousInput[side] = 0.0f;
            stage.highPassOutput[side] = 0.0f;
        }
        for (Biquad& section : state.equalizers[group][side]) {
            if (std::fabs(section.z1) < kRestingState && std::fabs(section.z2) < kRestingState) {
                section.z1 = 0.0;
                section.z2 = 0.0;
            }
        }
    }
}

// Adds one group's contribution to the frame sums of the block. The stages run one after the
// other over the block; each frame still sees them in the order send balance, host gain
// stage, equaliser, then sway, gain and fade, so the result equals a frame-by-frame mix.
void MixGroup(MixerState& state, int group, int count, float* sumLeft, float* sumRight) {
    const bool silent =
        (state.silentGroups & ChannelBit(group)) != 0 || InputSilent(state, group, count);
    if (silent && FiltersAtRest(state, group)) {
        AdvanceRestingGroup(state, group, count);
        return;
    }
    SideBlock x[2];
    BalanceSends(state, group, count, x);
    if (HostGainActive(state.hostGain[group])) {
        ApplyHostGain(state.hostGain[group], count, x);
    }
    ApplyEqualizer(state.equalizers[group], count, x);
    AddToSums(state, group, count, x, sumLeft, sumRight);
    if (silent) {
        SettleGroup(state, group);
    }
}

// The shared reverb (its sends already weighted per group) at the wet gain, and the shared
// chorus, added into the frame sums.
void AddSharedEffects(const MixerState& state, int count, float* sumLeft, float* sumRight) {
    float* sums[2] = {sumLeft, sumRight};
    const double wetGain = state.reverbEnabled ? state.reverbWetGain : 0.0;
    for (int side = 0; side < 2; ++side) {
        const float* wet = state.effectBuffers[side].data();
        const float* chorus = state.effectBuffers[2 + side].data();
        float* sum = sums[side];
        for (int i = 0; i < count; ++i) {
            sum[i] += static_cast<float>(wet[i] * wetGain) + chorus[i];
        }
    }
}

double LimiterReductionDb(double peak) {
    if (peak <= kLimiterKneeStart) {
        return 0.0;  // below the knee; spares the logarithm for nearly every frame
    }
    const double over = 20.0 * std::log10(std::max(peak, 1e-12)) - kLimiterThresholdDb;
    if (over > kLimiterHalfKneeDb) {
        return kLimiterSlope * over;
    }
    if (over > -kLimiterHalfKneeDb) {
        const double into = over + kLimiterHalfKneeDb;
        return kLimiterSlope * into * into / (4.0 * kLimiterHalfKneeDb);
    }
    return 0.0;
}

// Limits, delays and fades the summed frames into the output.
void LimitBlock(MixerState& state, int count, const float* sumLeft, const float* sumRight,
                float* left, float* right) {
    TransportGain& transport = state.transportGain;
    for (int i = 0; i < count; ++i) {
        AdvanceRamp(transport);
        float in[2] = {sumLeft[i], sumRight[i]};
        // A frame that is not finite would poison the smoothed gain for good: it mixes as
        // silence instead.
        if (!std::isfinite(in[0]) || !std::isfinite(in[1])) {
            in[0] = 0.0f;
            in[1] = 0.0f;
        }
        const double peak = std::max(std::fabs(in[0]), std::fabs(in[1]));
        const double reduction = LimiterReductionDb(peak);
        const double target = reduction == 0.0 ? 1.0 : std::pow(10.0, -reduction / 20.0);
        const double c = state.limiterGain > target ? kLimiterAttack : kLimiterRelease;
        state.limiterGain = c * (state.limiterGain - target) + target;

        const auto slot = static_cast<std::size_t>(state.limiterWriteIndex);
        float* out[2] = {left, right};
        for (int side = 0; side < 2; ++side) {
            const float delayed = state.limiterDelay[side][slot];
            state.limiterDelay[side][slot] = in[side];
            const double limited =
                std::clamp(delayed * state.limiterGain, -kLimiterCeiling, kLimiterCeiling);
            out[side][i] = static_cast<float>(limited * transport.current);
        }
        state.limiterWriteIndex = (state.limiterWriteIndex + 1) % kLimiterDelayFrames;
    }
}

}  // namespace

MixerState::MixerState() { InitMixerState(*this); }

void InitMixerState(MixerState& state) {
    for (GroupEqualizer& equalizer : state.equalizers) {
        for (std::vector<Biquad>& side : equalizer) {
            std::vector<Biquad>().swap(side);
        }
    }
    state.groupCount = kGroupCount;
    state.channelGains.fill(1.0);
    state.reverbSends.fill(30.0);
    state.sway.fill(StageSwayRamp{});
    state.hostGain.fill(InitialHostGainStage());
    state.fades.fill(GroupFade{});
    state.reverbLevel = 0.0;
    state.reverbWetGain = 1.0;
    state.reverbEnabled = false;
    for (auto& buffer : state.dryBuffers) {
        buffer.fill(0.0f);
    }
    for (auto& buffer : state.effectBuffers) {
        buffer.fill(0.0f);
    }
    for (int i = 0; i < kDryBufferCount; ++i) {
        state.dryBufferTable[i] = state.dryBuffers[i].data();
    }
    for (int i = 0; i < kEffectBufferCount; ++i) {
        state.effectBufferTable[i] = state.effectBuffers[i].data();
    }
    state.sharedEffects = false;
    state.silentGroups = 0;
    state.renderDryTable = state.dryBufferTable;
    state.renderEffectTable = state.effectBufferTable;
    for (auto& ring : state.limiterDelay) {
        ring.fill(0.0f);
    }
    state.limiterWriteIndex = 0;
    state.limiterGain = 1.0;
    state.transportGain = TransportGain{};
    state.transportHold = TransportHold{};
    state.effectUnits.Reset();
}

void SetSilentGroups(MixerState& state, std::int32_t mask) {
    state.silentGroups = mask & ((std::int32_t{1} << kGroupCount) - 1);
    for (int group = 0; group < kGroupCount; ++group) {
        const bool silent = (state.silentGroups & ChannelBit(group)) != 0;
        for (int buffer = 2 * group; buffer < 2 * group + 2; ++buffer) {
            if (silent) state.dryBuffers[buffer].fill(0.0f);
            state.renderDryTable[buffer] = silent ? nullptr : state.dryBufferTable[buffer];
        }
        for (int buffer = 4 * group; buffer < 4 * group + 4; ++buffer) {
            // The shared units render into the buffers of group 0 whichever group sounds.
            const bool unused = state.sharedEffects ? group > 0 : silent;
            if (unused) state.effectBuffers[buffer].fill(0.0f);
            state.renderEffectTable[buffer] = unused ? nullptr : state.effectBufferTable[buffer];
        }
    }
}

void SetStageSwayTarget(MixerState& state, int group, double offset, std::int32_t frames) {
    if (!IsGroupChannel(group)) {
        return;
    }
    if (!std::isfinite(offset)) {
        offset = 0.0;
    }
    offset = std::clamp(offset, -kMaxSwayOffset, kMaxSwayOffset);
    // Constant-power pan law scaled so that the centre is unity on both sides.
    const double angle = (offset + 1.0) * std::numbers::pi * 0.25;
    StageSwayRamp& sway = state.sway[group];
    sway.targetLeft = std::numbers::sqrt2 * std::cos(angle);
    sway.targetRight = std::numbers::sqrt2 * std::sin(angle);
    sway.framesRemaining = std::max(frames, 0);
    if (sway.framesRemaining == 0) {
        sway.currentLeft = sway.targetLeft;
        sway.currentRight = sway.targetRight;
        sway.stepLeft = 0.0;
        sway.stepRight = 0.0;
    } else {
        sway.stepLeft = (sway.targetLeft - sway.currentLeft) / sway.framesRemaining;
        sway.stepRight = (sway.targetRight - sway.currentRight) / sway.framesRemaining;
    }
}

void SetTransportGainTarget(MixerState& state, double gain, std::int32_t frames) {
    TransportGain& transport = state.transportGain;
    transport.target = std::isnan(gain) ? 1.0 : std::clamp(gain, 0.0, 1.0);
    transport.framesRemaining = std::max(frames, 1);
    transport.step = (transport.target - transport.current) / transport.framesRemaining;
}

void StartGroupFades(MixerState& state, std::int32_t frames, std::int32_t mask) {
    if (frames < 1) {
        return;
    }
    for (int group = 0; group < kGroupCount; ++group) {
        if ((mask & ChannelBit(group)) != 0) {
            state.fades[group] = GroupFade{frames, frames};
        }
    }
}

void SetHostGainRampTarget(HostGainRamp& ramp, float target, std::int32_t rampLength) {
    if (target == ramp.target) {
        return;
    }
    ramp.target = target;
    ramp.framesRemaining = rampLength;
    ramp.step = (target - ramp.current) / static_cast<float>(rampLength);
}

double ReverbSendGain(const MixerState& state, int group) {
    if (!state.reverbEnabled || !IsGroupChannel(group)) {
        return 0.0;
    }
    return std::clamp(state.reverbSends[group] * state.reverbLevel / 30.0, 0.0, kMaxReverbSendGain);
}

void SwapGroupEqualizer(MixerState& state, int group, GroupEqualizer& equalizer) {
    if (IsGroupChannel(group)) {
        state.equalizers[group].swap(equalizer);
    }
}

void MixBlock(MixerState& state, int count, float* left, float* right) {
    if (count < 1) {
        return;
    }
    count = std::min(count, kMixerBlockFrames);
    // Group by group into per-frame sums: each frame still adds the groups in order 0..16,
    // so the result equals mixing frame by frame, and each group's state stays in cache.
    float sumLeft[kMixerBlockFrames];
    float sumRight[kMixerBlockFrames];
    std::fill_n(sumLeft, count, 0.0f);
    std::fill_n(sumRight, count, 0.0f);
    for (int group = 0; group < std::clamp(state.groupCount, 1, kGroupCount); ++group) {
        MixGroup(state, group, count, sumLeft, sumRight);
    }
    if (state.sharedEffects) {
        AddSharedEffects(state, count, sumLeft, sumRight);
    }
    LimitBlock(state, count, sumLeft, sumRight, left, right);
}

}  // namespace reelvane::host
