// The 17-group channel mixer: FluidSynth's per-group dry, reverb and chorus buffers in, one
// limited stereo pair out. The live host owns one state, every offline export another.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "biquad.h"
#include "effect_unit_gate.h"
#include "frame_time.h"

namespace reelvane::host {

/// Frames of one render block: the length of every FluidSynth buffer of the mixer.
inline constexpr int kMixerBlockFrames = 512;
/// Dry buffers (left, right per group) and effect buffers (reverb and chorus pairs per group).
inline constexpr int kDryBufferCount = 2 * kGroupCount;
inline constexpr int kEffectBufferCount = 4 * kGroupCount;
/// Look-ahead of the limiter in frames (about 3 ms).
inline constexpr int kLimiterDelayFrames = 132;
/// Output ceiling after the limiter: -1 dBFS.
inline constexpr double kLimiterCeiling = 0.891250938;

/// Stage-sway pan gains of one group, gliding linearly to their targets.
struct StageSwayRamp {
    double currentLeft = 1.0;
    double currentRight = 1.0;
    double targetLeft = 1.0;
    double targetRight = 1.0;
    double stepLeft = 0.0;
    double stepRight = 0.0;
    std::int32_t framesRemaining = 0;
};

/// One linear ramp of the host gain stage, in single precision as the stage runs.
struct HostGainRamp {
    float current = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    std::int32_t framesRemaining = 0;
};

/// Per-group level and first-order high shelf (corner 2250 Hz), driven by controllers 102
/// (level) and 103 (shelf), each step 1/8 dB, gliding over 5 ms.
struct HostGainStage {
    HostGainRamp level;
    HostGainRamp shelf;
    std::array<float, 2> previousInput{};
    std::array<float, 2> highPassOutput{};
    float b = 0.0f;  // 1 / (1 + K), K = tan(pi * 2250 / 44100)
    float a = 0.0f;  // (1 - K) / (1 + K)
    std::int32_t rampLength = 1;
};

/// A linear fade-in of one group.
struct GroupFade {
    std::int32_t length = 0;
    std::int32_t framesRemaining = 0;
};

/// The transport fade applied after the limiter's ceiling.
struct TransportGain {
    double current = 1.0;
    double step = 0.0;
    double target = 1.0;
    std::int32_t framesRemaining = 0;
};

/// How the live transport's stop holds the sound off. A fade to silence ends with the
/// synthesizer silenced (every voice off, the effects' memory cleared), and nothing is heard
/// again until the next note: a rise of the gain asked for meanwhile waits for it. The output
/// keeps far more sound queued than the stop's fade lasts, so the order of the calls that fade,
/// stop and restore says nothing about what has been rendered when each arrives; the renderer
/// itself silences once it has rendered the whole fade. See `transport_hold.h`.
struct TransportHold {
    /// A fade to silence runs: once it has ended, the renderer silences the synthesizer.
    bool silenceWhenFaded = false;
    /// Faded out and silenced: the gain stays at 0 until a note.
    bool silenced = false;
    /// The gain a rise asked for while fading or silenced (below 0: none); it comes back at
    /// once with the next note, the way to it being silent.
    double pendingGain = -1.0;
    /// Frames rendered since the synthesizer was silenced (counted up to a block of its own).
    std::int32_t silentFrames = 0;
};

/// All state of one mixer, including the buffers FluidSynth renders into, so that mixing
/// allocates nothing. About 350 KiB: keep it on the heap. It holds pointers into itself and
/// therefore is neither copied nor moved.
struct MixerState {
    MixerState();
    MixerState(const MixerState&) = delete;
    MixerState& operator=(const MixerState&) = delete;

    /// The groups the synthesizer renders, each channel 0..groupCount - 1 into its own: all 17
    /// live; an export only as many as its take's highest channel needs, so that FluidSynth
    /// and the mixer skip the buffers of groups nothing can sound on.
    int groupCount = kGroupCount;
    std::array<GroupEqualizer, kGroupCount> equalizers;
    std::array<double, kGroupCount> channelGains{};
    std::array<double, kGroupCount> reverbSends{};
    std::array<StageSwayRamp, kGroupCount> sway;
    std::array<HostGainStage, kGroupCount> hostGain;
    std::array<GroupFade, kGroupCount> fades;
    double reverbLevel = 0.0;
    double reverbWetGain = 1.0;
    bool reverbEnabled = false;
    std::array<std::array<float, kMixerBlockFrames>, kDryBufferCount> dryBuffers{};
    std::array<std::array<float, kMixerBlockFrames>, kEffectBufferCount> effectBuffers{};
    std::array<float*, kDryBufferCount> dryBufferTable{};
    std::array<float*, kEffectBufferCount> effectBufferTable{};
    /// Whether the synthesizer has one reverb and one chorus unit for all groups (an export;
    /// the live synthesizer has a pair per group): they render into the effect buffers of
    /// group 0, every voice sends its group's reverb share (`ReverbSendGain`) times the group's
    /// gain to the reverb (see `SetSharedReverbSends`), and the mixer adds the shared reverb
    /// at the wet gain and the chorus after the groups, whose strips then carry their dry share
    /// alone. Set before `SetSilentGroups`.
    bool sharedEffects = false;
    /// Groups nothing can sound on for as long as this state mixes (an export knows that its
    /// take plays no note on their channels), bit g for group g: FluidSynth gets no buffers for
    /// them, and their buffers stay silent without being cleared or read. Set with
    /// `SetSilentGroups`.
    std::int32_t silentGroups = 0;
    /// The buffer tables as FluidSynth gets them: null for the buffers of silent groups.
    std::array<float*, kDryBufferCount> renderDryTable{};
    std::array<float*, kEffectBufferCount> renderEffectTable{};
    std::array<std::array<float, kLimiterDelayFrames>, 2> limiterDelay{};
    std::int64_t limiterWriteIndex = 0;
    double limiterGain = 1.0;
    TransportGain transportGain;
    TransportHold transportHold;
    /// Which of FluidSynth's effect units run for the synthesizer rendering into this state.
    EffectUnitGate effectUnits;

    /// Working frames of `MixBlock`, no state: each sounding group's frames between the
    /// stages of its strip (left and right interleaved), a second set the equaliser's sections
    /// take turns writing into, and a spare for lanes that run beside them without a group.
    std::array<std::array<float, 2 * kMixerBlockFrames>, kGroupCount> stripFrames{};
    std::array<std::array<float, 2 * kMixerBlockFrames>, kGroupCount> stripOutput{};
    std::array<float, 2 * kMixerBlockFrames> stripSpare{};
};

/// Gives every field its initial value (all 17 groups rendering, unity gains, sends of 30, centred sway, no fades or
/// ramps, reverb off, flat equalisers, silent buffers and limiter, every effect unit running
/// until seen idle) and points the buffer tables at the buffers. Releases equaliser sections: not for the audio thread.
void InitMixerState(MixerState& state);

/// Marks the groups of `mask` (bit g for group g) as silent for good and silences their buffers;
/// every other group renders. Releases nothing: may run under the mixer's lock.
void SetSilentGroups(MixerState& state, std::int32_t mask);

/// New stage-sway pan offset of `group`: limited to -0.06..0.06 (not a number counts as 0),
/// reached over `frames` frames, or at once when `frames` is 0 or less.
void SetStageSwayTarget(MixerState& state, int group, double offset, std::int32_t frames);

/// Fades the transport gain to `gain` (limited to 0..1; not a number counts as 1) over
/// `frames` frames, at least one.
void SetTransportGainTarget(MixerState& state, double gain, std::int32_t frames);

/// Restarts a linear fade-in of `frames` frames on every group whose bit is set in `mask`;
/// nothing when `frames` is below 1.
void StartGroupFades(MixerState& state, std::int32_t frames, std::int32_t mask);

/// Glides one host gain ramp to `target` over the stage's ramp length; a ramp already aiming
/// at `target` is left alone.
void SetHostGainRampTarget(HostGainRamp& ramp, float target, std::int32_t rampLength);

/// Share of reverb in a group's mix: 0 with reverb off, else send x level / 30 in 0..0.95.
double ReverbSendGain(const MixerState& state, int group);

/// Exchanges the equaliser of `group` with `equalizer`, which then holds the old sections so
/// the caller frees them after releasing the lock. A group outside 0..16 changes nothing.
void SwapGroupEqualizer(MixerState& state, int group, GroupEqualizer& equalizer);

/// Moves the host gain ramps of the first `groupCount` groups on by `count` frames (at most a
/// block), exactly as `MixBlock` moves them: for a state that follows a mix's controls without
/// mixing. Allocates nothing.
void AdvanceHostGainRamps(MixerState& state, int count);
/// Mixes the first `count` samples of the render buffers of the first `groupCount` groups
/// into `count` output frames.
/// Audio thread: allocates nothing, takes no lock.
void MixBlock(MixerState& state, int count, float* left, float* right);

}  // namespace reelvane::host
