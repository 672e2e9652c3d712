#include "mixer_state.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <emmintrin.h>
#include <span>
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

// Dry and reverb balanced by the group's send, plus chorus.
void BalanceSends(const MixerState& state, int group, int count, float* x) {
    const double reverb = ReverbSendGain(state, group);
    const double dryShare = 1.0 - reverb;
    const double wetGain = state.reverbWetGain;
    const float* dryLeft = state.dryBuffers[2 * group].data();
    const float* dryRight = state.dryBuffers[2 * group + 1].data();
    if (state.sharedEffects) {
        // The group's reverb and chorus are in the shared units, added after the groups.
        for (int i = 0; i < count; ++i) {
            x[2 * i] = static_cast<float>(dryLeft[i] * dryShare);
            x[2 * i + 1] = static_cast<float>(dryRight[i] * dryShare);
        }
        return;
    }
    const float* wetLeft = state.effectBuffers[4 * group].data();
    const float* wetRight = state.effectBuffers[4 * group + 1].data();
    const float* chorusLeft = state.effectBuffers[4 * group + 2].data();
    const float* chorusRight = state.effectBuffers[4 * group + 3].data();
    for (int i = 0; i < count; ++i) {
        x[2 * i] = static_cast<float>(dryLeft[i] * dryShare + wetLeft[i] * reverb * wetGain) +
                   chorusLeft[i];
        x[2 * i + 1] =
            static_cast<float>(dryRight[i] * dryShare + wetRight[i] * reverb * wetGain) +
            chorusRight[i];
    }
}

float HostGainSample(HostGainStage& stage, int side, float in, float shelf, float level) {
    const float highPass =
        (in - stage.previousInput[side]) * stage.b + stage.a * stage.highPassOutput[side];
    stage.previousInput[side] = in;
    stage.highPassOutput[side] = highPass;
    return ((shelf - 1.0f) * highPass + in) * level;
}

// Level and high shelf while a ramp moves, frame by frame, until the stage is inactive: a
// stage at unity with no ramp passes its input and keeps its memory as it is.
void ApplyRampingHostGain(HostGainStage& stage, int count, float* x) {
    for (int i = 0; i < count && HostGainActive(stage); ++i) {
        AdvanceRamp(stage.level);
        AdvanceRamp(stage.shelf);
        for (int side = 0; side < 2; ++side) {
            x[2 * i + side] = HostGainSample(stage, side, x[2 * i + side], stage.shelf.current,
                                             stage.level.current);
        }
    }
}

// Four single-precision samples: both sides of two groups' frames.
using FloatQuad = float __attribute__((vector_size(16)));

// One steady host gain stage, or two, as the lanes of a quad: left and right of the first
// stage, then of the second (a copy of the first when there is none).
struct SteadyGainQuad {
    FloatQuad b, a, shelfLess1, level, previousInput, highPassOutput;
    float* frames[2];
};

// Frame `i` of two groups' frames as one quad, and back.
FloatQuad LoadFramePair(float* const (&frames)[2], int i) {
    const __m128 low =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(frames[0] + 2 * i));
    return FloatQuad(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(frames[1] + 2 * i)));
}

void StoreFramePair(float* const (&frames)[2], int i, FloatQuad quad) {
    _mm_storel_pi(reinterpret_cast<__m64*>(frames[0] + 2 * i), __m128(quad));
    _mm_storeh_pi(reinterpret_cast<__m64*>(frames[1] + 2 * i), __m128(quad));
}

// Runs steady host gain stages side by side over the block: each lane's arithmetic is
// `HostGainSample`'s, operation for operation, so the samples are the same, while the
// stages' recursions overlap instead of following one another.
template <int kQuads>
void RunSteadyHostGains(SteadyGainQuad* quads, int count) {
    FloatQuad previous[kQuads];
    FloatQuad highPass[kQuads];
    for (int q = 0; q < kQuads; ++q) {
        previous[q] = quads[q].previousInput;
        highPass[q] = quads[q].highPassOutput;
    }
    for (int i = 0; i < count; ++i) {
        for (int q = 0; q < kQuads; ++q) {
            const SteadyGainQuad& quad = quads[q];
            const FloatQuad in = LoadFramePair(quad.frames, i);
            highPass[q] = (in - previous[q]) * quad.b + quad.a * highPass[q];
            previous[q] = in;
            StoreFramePair(quad.frames, i, (quad.shelfLess1 * highPass[q] + in) * quad.level);
        }
    }
    for (int q = 0; q < kQuads; ++q) {
        quads[q].previousInput = previous[q];
        quads[q].highPassOutput = highPass[q];
    }
}

// A stage whose memory a sample that was not finite reached starts again from zero after
// the block, so that one bad value does not silence its group, and with it the mix, for good.
void RestartIfNotFinite(HostGainStage& stage) {
    for (int side = 0; side < 2; ++side) {
        if (!std::isfinite(stage.previousInput[side]) ||
            !std::isfinite(stage.highPassOutput[side])) {
            stage.previousInput[side] = 0.0f;
            stage.highPassOutput[side] = 0.0f;
        }
    }
}

// The host gain stages of the groups in `groups`: those whose ramps move run frame by frame
// on their own, the steady active ones side by side, the inactive ones not at all.
void ApplyHostGains(MixerState& state, std::span<const int> groups, int count) {
    constexpr int kMaxQuads = 2;
    std::array<int, kGroupCount> steady{};
    int steadyCount = 0;
    for (const int group : groups) {
        HostGainStage& stage = state.hostGain[group];
        if (!HostGainActive(stage)) continue;
        if (stage.level.framesRemaining > 0 || stage.shelf.framesRemaining > 0) {
            ApplyRampingHostGain(stage, count, state.stripFrames[group].data());
            RestartIfNotFinite(stage);
        } else {
            steady[steadyCount++] = group;
        }
    }
    for (int first = 0; first < steadyCount; first += 2 * kMaxQuads) {
        const int stages = std::min(2 * kMaxQuads, steadyCount - first);
        std::array<SteadyGainQuad, kMaxQuads> quads{};
        const int quadCount = (stages + 1) / 2;
        for (int lane = 0; lane < 2 * quadCount; ++lane) {
            // An odd stage out shares its quad with a copy of itself that runs on silence
            // from zero memory (so it stays exactly silent) in the spare frames.
            const bool filler = lane == stages;
            const int group = steady[first + std::min(lane, stages - 1)];
            HostGainStage& stage = state.hostGain[group];
            SteadyGainQuad& quad = quads[lane / 2];
            const int half = 2 * (lane % 2);
            for (int side = 0; side < 2; ++side) {
                quad.b[half + side] = stage.b;
                quad.a[half + side] = stage.a;
                quad.shelfLess1[half + side] = stage.shelf.current - 1.0f;
                quad.level[half + side] = stage.level.current;
                quad.previousInput[half + side] = filler ? 0.0f : stage.previousInput[side];
                quad.highPassOutput[half + side] = filler ? 0.0f : stage.highPassOutput[side];
            }
            quad.frames[lane % 2] =
                filler ? state.stripSpare.data() : state.stripFrames[group].data();
        }
        if (quadCount == 2) {
            RunSteadyHostGains<2>(quads.data(), count);
        } else {
            RunSteadyHostGains<1>(quads.data(), count);
        }
        for (int lane = 0; lane < stages; ++lane) {
            HostGainStage& stage = state.hostGain[steady[first + lane]];
            const SteadyGainQuad& quad = quads[lane / 2];
            const int half = 2 * (lane % 2);
            for (int side = 0; side < 2; ++side) {
                stage.previousInput[side] = quad.previousInput[half + side];
                stage.highPassOutput[side] = quad.highPassOutput[half + side];
            }
            RestartIfNotFinite(stage);
        }
    }
}

// Left and right of one frame, or of one section's coefficients or state, in one register.
using SidePair = double __attribute__((vector_size(16)));
using SidePairFloat = float __attribute__((vector_size(8)));
using SidePairMask = std::int64_t __attribute__((vector_size(16)));

// One equaliser section of one group for a block: its two sides' coefficients and memory,
// the group's frames in, and where its output goes.
struct SectionRun {
    SidePair b0, b1, b2, a1, a2, z1, z2;
    const float* in;
    float* out;
};

SectionRun MakeSectionRun(const Biquad& left, const Biquad& right, const float* in, float* out) {
    return {SidePair{left.b0, right.b0}, SidePair{left.b1, right.b1},
            SidePair{left.b2, right.b2}, SidePair{left.a1, right.a1},
            SidePair{left.a2, right.a2}, SidePair{left.z1, right.z1},
            SidePair{left.z2, right.z2}, in,   out};
}

// One section over one side of a block as the plain cascade runs it: the output in double
// precision, rounded to single precision for the next section; an output that is not finite
// restarts the section from zero memory and passes silence on, so one bad value never
// spreads through the group.
void RunSectionSide(Biquad& section, const float* in, float* out, int side, int count) {
    for (int i = 0; i < count; ++i) {
        const double x = in[2 * i + side];
        const double y = x * section.b0 + section.z1;
        section.z1 = x * section.b1 - y * section.a1 + section.z2;
        section.z2 = x * section.b2 - y * section.a2;
        if (std::isfinite(y)) {
            out[2 * i + side] = static_cast<float>(y);
        } else {
            section.z1 = 0.0;
            section.z2 = 0.0;
            out[2 * i + side] = 0.0f;
        }
    }
}

// Runs sections of different groups side by side over the block, both sides of each at once,
// so that their recursions overlap instead of following one another. A lane's arithmetic is
// `RunSectionSide`'s, operation for operation, but for the restart: an output that is not
// finite leaves the memory not finite (y * a1 is then not a number) to the block's end, where
// the caller finds it and runs the section again the plain way from its input.
template <int kRuns>
void RunSections(SectionRun* runs, int count) {
    SidePair z1[kRuns];
    SidePair z2[kRuns];
    for (int r = 0; r < kRuns; ++r) {
        z1[r] = runs[r].z1;
        z2[r] = runs[r].z2;
    }
    for (int i = 0; i < count; ++i) {
        for (int r = 0; r < kRuns; ++r) {
            const SectionRun& run = runs[r];
            const __m128 sample =
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(run.in + 2 * i));
            const SidePair x = SidePair(_mm_cvtps_pd(sample));
            const SidePair y = x * run.b0 + z1[r];
            z1[r] = x * run.b1 - y * run.a1 + z2[r];
            z2[r] = x * run.b2 - y * run.a2;
            _mm_storel_pi(reinterpret_cast<__m64*>(run.out + 2 * i), _mm_cvtpd_ps(__m128d(y)));
        }
    }
    for (int r = 0; r < kRuns; ++r) {
        runs[r].z1 = z1[r];
        runs[r].z2 = z2[r];
    }
}

bool PassesThrough(const Biquad& section) {
    return section.b0 == 1.0 && section.b1 == section.a1 && section.b2 == section.a2 &&
           section.z1 == 0.0 && section.z2 == 0.0;
}

// What a band of 0 dB with its memory at zero does: b0 is exactly 1 and b1, b2 equal a1, a2,
// so y = x and both memories stay exactly zero. Every finite sample passes (a negative zero
// as zero), anything else becomes silence; no filter arithmetic is needed.
void PassFiniteFrames(const float* in, float* out, int count) {
    for (int i = 0; i < 2 * count; ++i) {
        out[i] = std::isfinite(in[i]) ? in[i] + 0.0f : 0.0f;
    }
}

bool Finite(SidePair pair) { return std::isfinite(pair[0]) && std::isfinite(pair[1]); }

// The equalisers of the groups in `groups`, each a cascade of sections in band order, from
// `frames` (each group's frames) into the other of `frames` and `spare`, section by section;
// `frames` then points at each group's result. A section runs over the whole block before
// the next (each only feeds the next), and the sections of up to four groups run side by
// side, the groups with the most sections still to run first, so that the block takes about
// as few passes as the longest cascade.
void ApplyEqualizers(MixerState& state, std::span<const int> groups, int count,
                     std::array<float*, kGroupCount>& frames) {
    constexpr int kMaxRuns = 4;
    struct Cascade {
        int group;
        std::size_t next;
        std::size_t sections;
    };
    const auto turn = [&](int group) {
        float* out = frames[group] == state.stripFrames[group].data()
                         ? state.stripOutput[group].data()
                         : state.stripFrames[group].data();
        const float* in = frames[group];
        frames[group] = out;
        return in;
    };
    std::array<Cascade, kGroupCount> cascades{};
    int cascadeCount = 0;
    for (const int group : groups) {
        GroupEqualizer& equalizer = state.equalizers[group];
        if (equalizer[0].size() != equalizer[1].size()) {
            // Sides with different band counts: each side's cascade the plain way.
            const std::size_t deepest = std::max(equalizer[0].size(), equalizer[1].size());
            for (std::size_t k = 0; k < deepest; ++k) {
                const float* in = turn(group);
                std::copy_n(in, 2 * count, frames[group]);
                for (int side = 0; side < 2; ++side) {
                    if (k < equalizer[side].size()) {
                        RunSectionSide(equalizer[side][k], in, frames[group], side, count);
                    }
                }
            }
        } else if (!equalizer[0].empty()) {
            cascades[cascadeCount++] = {group, 0, equalizer[0].size()};
        }
    }
    while (true) {
        // Bands of 0 dB next in line pass the frames at once.
        for (int c = 0; c < cascadeCount; ++c) {
            Cascade& cascade = cascades[c];
            GroupEqualizer& equalizer = state.equalizers[cascade.group];
            while (cascade.next < cascade.sections &&
                   PassesThrough(equalizer[0][cascade.next]) &&
                   PassesThrough(equalizer[1][cascade.next])) {
                const float* in = turn(cascade.group);
                PassFiniteFrames(in, frames[cascade.group], count);
                ++cascade.next;
            }
        }
        // The cascades with the most sections left go first.
        std::array<Cascade*, kGroupCount> pending{};
        int pendingCount = 0;
        for (int c = 0; c < cascadeCount; ++c) {
            if (cascades[c].next < cascades[c].sections) pending[pendingCount++] = &cascades[c];
        }
        if (pendingCount == 0) return;
        const int chosenCount = std::min(pendingCount, kMaxRuns);
        std::partial_sort(pending.begin(), pending.begin() + chosenCount,
                          pending.begin() + pendingCount, [](const Cascade* a, const Cascade* b) {
                              return a->sections - a->next > b->sections - b->next;
                          });
        std::array<SectionRun, kMaxRuns> runs;
        for (int r = 0; r < chosenCount; ++r) {
            const Cascade& cascade = *pending[r];
            GroupEqualizer& equalizer = state.equalizers[cascade.group];
            const float* in = turn(cascade.group);
            runs[r] = MakeSectionRun(equalizer[0][cascade.next], equalizer[1][cascade.next], in,
                                     frames[cascade.group]);
        }
        switch (chosenCount) {
            case 1: RunSections<1>(runs.data(), count); break;
            case 2: RunSections<2>(runs.data(), count); break;
            case 3: RunSections<3>(runs.data(), count); break;
            default: RunSections<4>(runs.data(), count); break;
        }
        for (int r = 0; r < chosenCount; ++r) {
            Cascade& cascade = *pending[r];
            GroupEqualizer& equalizer = state.equalizers[cascade.group];
            Biquad& left = equalizer[0][cascade.next];
            Biquad& right = equalizer[1][cascade.next];
            if (Finite(runs[r].z1) && Finite(runs[r].z2)) {
                left.z1 = runs[r].z1[0];
                left.z2 = runs[r].z2[0];
                right.z1 = runs[r].z1[1];
                right.z2 = runs[r].z2[1];
            } else {
                // A value that was not finite went through: the block again, the plain way.
                RunSectionSide(left, runs[r].in, runs[r].out, 0, count);
                RunSectionSide(right, runs[r].in, runs[r].out, 1, count);
            }
            ++cascade.next;
        }
    }
}

// Sway, gain and fade-in, added into the frame sums.
void AddToSums(MixerState& state, int group, int count, const float* x, float* sumLeft,
               float* sumRight) {
    const double channelGain = state.channelGains[group];
    StageSwayRamp& sway = state.sway[group];
    GroupFade& fade = state.fades[group];
    if (sway.framesRemaining == 0 && fade.framesRemaining == 0) {
        // Steady gains and no fade (a factor of exactly 1) for the whole block.
        const float gainLeft = static_cast<float>(sway.currentLeft * channelGain);
        const float gainRight = static_cast<float>(sway.currentRight * channelGain);
        for (int i = 0; i < count; ++i) {
            sumLeft[i] += gainLeft * x[2 * i];
            sumRight[i] += gainRight * x[2 * i + 1];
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
            sumLeft[i] += static_cast<float>(currentLeft * channelGain) * x[2 * i];
            sumRight[i] += static_cast<float>(currentRight * channelGain) * x[2 * i + 1];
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
            sumLeft[i] += gainLeft * x[2 * i];
            sumRight[i] += gainRight * x[2 * i + 1];
        }
        return;
    }
    for (; i < count; ++i) {
        AdvanceSway(sway);
        const float fadeFactor = NextFadeFactor(fade);
        sumLeft[i] +=
            static_cast<float>(sway.currentLeft * channelGain) * (x[2 * i] * fadeFactor);
        sumRight[i] +=
            static_cast<float>(sway.currentRight * channelGain) * (x[2 * i + 1] * fadeFactor);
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

// A host gain stage's ramps moved on by `count` frames: mixing moves each one step a frame,
// whether the stage runs, rests or sits at unity.
void AdvanceHostGainStageRamps(HostGainStage& stage, int count) {
    for (int i = 0;
         i < count && (stage.level.framesRemaining > 0 || stage.shelf.framesRemaining > 0); ++i) {
        AdvanceRamp(stage.level);
        AdvanceRamp(stage.shelf);
    }
}

// The ramps of a resting group move on frame by frame exactly as mixing would move them.
void AdvanceRestingGroup(MixerState& state, int group, int count) {
    AdvanceHostGainStageRamps(state.hostGain[group], count);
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

void AdvanceHostGainRamps(MixerState& state, int count) {
    count = std::min(count, kMixerBlockFrames);
    for (int group = 0; group < std::clamp(state.groupCount, 1, kGroupCount); ++group) {
        AdvanceHostGainStageRamps(state.hostGain[group], count);
    }
}

void MixBlock(MixerState& state, int count, float* left, float* right) {
    if (count < 1) {
        return;
    }
    count = std::min(count, kMixerBlockFrames);
    float sumLeft[kMixerBlockFrames];
    float sumRight[kMixerBlockFrames];
    std::fill_n(sumLeft, count, 0.0f);
    std::fill_n(sumRight, count, 0.0f);
    // Each stage runs over the block for every group that sounds before the next stage; each
    // frame still sees its group's stages in the order send balance, host gain stage,
    // equaliser, then sway, gain and fade, and the groups are added in order 0..16, so the
    // result equals a frame-by-frame mix.
    std::array<int, kGroupCount> sounding{};
    std::array<bool, kGroupCount> inputSilent{};
    int soundingCount = 0;
    for (int group = 0; group < std::clamp(state.groupCount, 1, kGroupCount); ++group) {
        const bool silent =
            (state.silentGroups & ChannelBit(group)) != 0 || InputSilent(state, group, count);
        if (silent && FiltersAtRest(state, group)) {
            AdvanceRestingGroup(state, group, count);
            continue;
        }
        inputSilent[group] = silent;
        sounding[soundingCount++] = group;
        BalanceSends(state, group, count, state.stripFrames[group].data());
    }
    const std::span<const int> groups(sounding.data(), soundingCount);
    ApplyHostGains(state, groups, count);
    std::array<float*, kGroupCount> frames{};
    for (const int group : groups) {
        frames[group] = state.stripFrames[group].data();
    }
    ApplyEqualizers(state, groups, count, frames);
    for (const int group : groups) {
        AddToSums(state, group, count, frames[group], sumLeft, sumRight);
        if (inputSilent[group]) {
            SettleGroup(state, group);
        }
    }
    if (state.sharedEffects) {
        AddSharedEffects(state, count, sumLeft, sumRight);
    }
    LimitBlock(state, count, sumLeft, sumRight, left, right);
}

}  // namespace reelvane::host
