#include "effect_unit_gate.h"

#include <algorithm>
#include <cmath>

#include <fluidsynth.h>

namespace reelvane::host {

namespace {

constexpr int kGeneratorChorusSend = 15;  // GEN_CHORUSSEND
constexpr int kControllerChorusSend = 93;
// FluidSynth's default modulator from controller 93 to the chorus send, in tenths of a percent.
constexpr float kChorusSendModulatorAmount = 200.0f;

// False when FluidSynth could not take the switch (its event queue to the renderer is full).
bool SwitchUnit(fluid_synth_t* synth, EffectUnitGate::Effect effect, int group, bool on) {
    const int result = effect == EffectUnitGate::kReverb
                           ? fluid_synth_reverb_on(synth, group, on ? 1 : 0)
                           : fluid_synth_chorus_on(synth, group, on ? 1 : 0);
    return result == FLUID_OK;
}

float Peak(const float* left, const float* right, int count) {
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) {
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    }
    return peak;
}

}  // namespace

bool EffectUnitGate::FeedsChorus(fluid_synth_t* synth, fluid_voice_t* voice, int channel) {
    // The voice's send: its zones' generators, the channel's offset and the default
    // modulator from controller 93 (up to 20 %). A SoundFont whose zones modulate the chorus
    // send from another source would feed it where this sees 0; the built-in one has none.
    int controller = 0;
    fluid_synth_get_cc(synth, channel, kControllerChorusSend, &controller);
    const float send = fluid_voice_gen_get(voice, kGeneratorChorusSend) +
                       fluid_synth_get_gen(synth, channel, kGeneratorChorusSend) +
                       kChorusSendModulatorAmount * static_cast<float>(controller) / 127.0f;
    return send > 0.0f;
}

void EffectUnitGate::SetWanted(Effect effect, bool wanted) {
    wanted_[effect].store(wanted, std::memory_order_relaxed);
    // Released after FluidSynth's own switch, so the next block's switches follow it.
    resync_[effect].store(true, std::memory_order_release);
}

void EffectUnitGate::Reset() {
    for (auto& effect : units_) {
        effect.fill(Unit{});
    }
    for (int effect = 0; effect < 2; ++effect) {
        wanted_[effect].store(true, std::memory_order_relaxed);
        resync_[effect].store(true, std::memory_order_release);
    }
}

void EffectUnitGate::BeforeBlock(fluid_synth_t* synth, int groups) {
    groups = std::clamp(groups, 1, kGroupCount);
    for (auto& feeding : feeding_) {
        feeding.fill(false);
    }
    voices_.fill(nullptr);
    fluid_synth_get_voicelist(synth, voices_.data(), kListedVoices, -1);
    if (voices_[kListedVoices - 1] != nullptr) {
        for (auto& feeding : feeding_) {
            feeding.fill(true);  // the list may be cut short
        }
    } else {
        for (fluid_voice_t* voice : voices_) {
            if (voice == nullptr) {
                break;
            }
            const int channel = fluid_voice_get_channel(voice);
            if (channel >= 0) {
                // FluidSynth renders channel c into group c modulo the group count. Every
                // sounding voice feeds the reverb (the mixer applies the sends).
                const int group = channel % groups;
                feeding_[kReverb][group] = true;
                feeding_[kChorus][group] =
                    feeding_[kChorus][group] || FeedsChorus(synth, voice, channel);
            }
        }
    }
    for (int effect = 0; effect < 2; ++effect) {
        if (resync_[effect].exchange(false, std::memory_order_acquire)) {
            for (Unit& unit : units_[effect]) {
                unit.known = false;
            }
        }
        const bool wanted = wanted_[effect].load(std::memory_order_relaxed);
        for (int group = 0; group < groups; ++group) {
            Unit& unit = units_[effect][group];
            const bool needed = wanted && (feeding_[effect][group] ||
                                           (unit.running && unit.quietFrames < kEffectSleepFrames));
            if (unit.known && needed == unit.running) {
                continue;
            }
            if (!SwitchUnit(synth, static_cast<Effect>(effect), group, needed)) {
                unit.known = false;  // tried again before the next block
                continue;
            }
            unit.known = true;
            if (needed && !unit.running) {
                unit.quietFrames = 0;
            }
            unit.running = needed;
        }
    }
}

void EffectUnitGate::AfterBlock(const float* const* effectBuffers, int count, int groups) {
    groups = std::clamp(groups, 1, kGroupCount);
    for (int effect = 0; effect < 2; ++effect) {
        for (int group = 0; group < groups; ++group) {
            Unit& unit = units_[effect][group];
            if (!unit.running) {
                continue;
            }
            if (feeding_[effect][group]) {
                unit.quietFrames = 0;
                continue;
            }
            const int first = 4 * group + 2 * effect;
            // A buffer not rendered (a silent group's) holds nothing the unit put out.
            const bool rendered =
                effectBuffers[first] != nullptr && effectBuffers[first + 1] != nullptr;
            if (!rendered ||
                Peak(effectBuffers[first], effectBuffers[first + 1], count) < kEffectSilence) {
                unit.quietFrames = std::min(unit.quietFrames + count, kEffectSleepFrames);
            } else {
                unit.quietFrames = 0;
            }
        }
    }
}

bool EffectUnitGate::Running(Effect effect, int group) const {
    return IsGroupChannel(group) && units_[effect][group].running;
}

}  // namespace reelvane::host
