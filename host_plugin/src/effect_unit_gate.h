// Switches FluidSynth's per-group reverb and chorus units off while their group is idle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include <fluidsynth/types.h>

#include "frame_time.h"

namespace reelvane::host {

/// Output level below which an effect unit counts as silent: under the last bit of 24-bit audio.
inline constexpr float kEffectSilence = 1.0f / 16777216.0f;
/// How long a unit of an idle group has to stay silent before it is switched off (46 ms).
inline constexpr std::int32_t kEffectSleepFrames = 2048;

/// FluidSynth runs all 17 reverb and 17 chorus units for every block, whether or not anything
/// reaches them, and together they cost more than the voices of a dense take, while a take
/// rarely plays on more than a few of its 17 channels (and most of its instruments send nothing
/// to the chorus). The gate switches a unit off once no voice of its group feeds it (the
/// reverb: no voice sounds; the chorus: none sounds with a chorus send above 0) and its output
/// has died away below the last bit of 24-bit audio, and on again before the first block in
/// which a voice feeds it. A unit that sleeps receives nothing and holds nothing audible, so
/// the mix is unchanged.
///
/// `BeforeBlock` and `AfterBlock` belong to the thread that renders; the `Set…Wanted` switches
/// may be called from any thread.
class EffectUnitGate {
public:
    enum Effect { kReverb = 0, kChorus = 1 };

    /// What the host last asked FluidSynth for all groups: while an effect is switched off
    /// the gate never switches one of its units on. Call after FluidSynth's own switch.
    void SetWanted(Effect effect, bool wanted);

    /// Forgets which units run, for a new synthesizer: every unit runs until it is seen idle,
    /// with both effects wanted (FluidSynth's defaults).
    void Reset();

    /// Before a block is rendered by a synthesizer of `groups` groups (1 to 17): finds the
    /// groups that have voices and switches units accordingly. Allocates nothing.
    void BeforeBlock(fluid_synth_t* synth, int groups = kGroupCount);

    /// After a block of `count` frames: follows the output of each running unit of an idle
    /// group in the effect buffers (4g, 4g + 1 reverb and 4g + 2, 4g + 3 chorus of group g);
    /// a null buffer, one not rendered, counts as silent.
    void AfterBlock(const float* const* effectBuffers, int count, int groups = kGroupCount);

    /// Whether the gate has `effect` of `group` running in FluidSynth.
    bool Running(Effect effect, int group) const;

private:
    struct Unit {
        bool running = true;
        bool known = false;  // whether FluidSynth was told `running` since the last reset
        std::int32_t quietFrames = 0;
    };
    // More voices than this at once count every group as busy.
    static constexpr int kListedVoices = 512;

    /// Whether `voice`, sounding on `channel`, sends anything to the chorus.
    static bool FeedsChorus(fluid_synth_t* synth, fluid_voice_t* voice, int channel);

    std::array<std::array<Unit, kGroupCount>, 2> units_{};
    /// Per effect and group: whether a voice feeds the unit this block.
    std::array<std::array<bool, kGroupCount>, 2> feeding_{};
    std::array<std::atomic<bool>, 2> wanted_{true, true};
    std::array<std::atomic<bool>, 2> resync_{true, true};
    std::array<fluid_voice_t*, kListedVoices + 1> voices_{};
};

}  // namespace reelvane::host
