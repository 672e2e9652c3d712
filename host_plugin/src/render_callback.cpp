/*
 * Turns queued events and FluidSynth's output into the driver's stereo signal. Each driver buffer
 * is split into blocks that end at the next due event; events change the synthesizer and mixer
 * between blocks, then the synthesizer adds into per-group buffers that are mixed down to left and
 * right. The mixer state and the queue are shared with other threads, so the callback works under
 * their mutex.
 */
#include "render_callback.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>

#include "event_application.h"
#include "transport_hold.h"

namespace reelvane::host {

int RenderCallback(void* data, int len, int /*nfx*/, float* /*fx*/[], int nout, float* out[]) {
    auto* target = static_cast<RenderTarget*>(data);
    std::lock_guard lock(*target->mutex);
    // Returning here leaves the queue's frame count untouched, so no event is consumed for a
    // buffer that was not rendered.
    if (nout < 2) {
        return -1;
    }
    RenderScheduled(target->synth, *target->mixer, *target->queue, len, out[0], out[1]);
    return 0;
}

void RenderScheduled(fluid_synth_t* synth, MixerState& mixer, ScheduledEventQueue& queue,
                     int frames, float* left, float* right) {
    detail::RunScheduledBlocks(
        queue, frames,
        [&](const ScheduledEvent& event) {
            // Events without fade fields arrive with 0 frames and an empty mask.
            StartGroupFades(mixer, event.fadeFrames, event.fadeGroupMask);
            ApplyEvent(synth, event.type, event.channel, event.data1, event.data2, mixer);
        },
        [&](int offset, int length) {
            RenderMixedBlock(synth, mixer, length, left + offset, right + offset);
            // Must follow the mix, since the fade's last frames have to be rendered before the
            // voices are cut.
            SilenceWhenFaded(synth, mixer, length);
        });
}

void SetSharedReverbSends(fluid_synth_t* synth, MixerState& mixer) {
    constexpr int kGeneratorReverbSend = 16;  // GEN_REVERBSEND, in tenths of a percent
    constexpr int kListedVoices = 512;
    std::array<fluid_voice_t*, kListedVoices> voices{};
    fluid_synth_get_voicelist(synth, voices.data(), kListedVoices, -1);
    for (fluid_voice_t* voice : voices) {
        // The array starts out null, so the first null entry marks the end of the sounding voices.
        if (voice == nullptr) {
            break;
        }
        const int channel = fluid_voice_get_channel(voice);
        if (!IsGroupChannel(channel)) {
            continue;
        }
        // For example, a send gain of 0.5, a channel gain of 0.8 and a host level of 0.5 give a
        // share of 0.2, which is a send of 200, or 20 percent.
        const double share = ReverbSendGain(mixer, channel) * mixer.channelGains[channel] *
                             static_cast<double>(mixer.hostGain[channel].level.current);
        const auto send = static_cast<float>(1000.0 * std::clamp(share, 0.0, 1.0));
        if (fluid_voice_gen_get(voice, kGeneratorReverbSend) != send) {
            fluid_voice_gen_set(voice, kGeneratorReverbSend, send);
            fluid_voice_update_param(voice, kGeneratorReverbSend);
        }
    }
}

void RenderMixedBlock(fluid_synth_t* synth, MixerState& mixer, int count, float* left,
                      float* right) {
    count = std::min(count, kMixerBlockFrames);
    if (count < 1) {
        return;
    }
    const int groups = std::clamp(mixer.groupCount, 1, kGroupCount);
    const int effectGroups = mixer.sharedEffects ? 1 : groups;
    for (int group = 0; group < groups; ++group) {
        if ((mixer.silentGroups & ChannelBit(group)) != 0) {
            continue;  // FluidSynth writes nothing there: the buffers stay silent
        }
        for (int buffer = 2 * group; buffer < 2 * group + 2; ++buffer) {
            std::fill_n(mixer.dryBuffers[buffer].begin(), count, 0.0f);
        }
    }
    for (int group = 0; group < effectGroups; ++group) {
        // Shared buffers are cleared even when group 0 is silent, because the other groups add
        // into them too.
        if (!mixer.sharedEffects && (mixer.silentGroups & ChannelBit(group)) != 0) {
            continue;
        }
        // Group 2 owns effect buffers 8 to 11, beside dry buffers 4 and 5.
        for (int buffer = 4 * group; buffer < 4 * group + 4; ++buffer) {
            std::fill_n(mixer.effectBuffers[buffer].begin(), count, 0.0f);
        }
    }
    RenderSynthInto(synth, mixer, count, mixer.renderDryTable.data(),
                    mixer.renderEffectTable.data());
    MixBlock(mixer, count, left, right);
}

void RenderSynthInto(fluid_synth_t* synth, MixerState& mixer, int count, float* const* dry,
                     float* const* effects) {
    const int groups = std::clamp(mixer.groupCount, 1, kGroupCount);
    const int effectGroups = mixer.sharedEffects ? 1 : groups;
    mixer.effectUnits.BeforeBlock(synth, effectGroups);
    if (mixer.sharedEffects) {
        // Set before the synthesizer runs, so that voices started by events just applied are
        // included.
        SetSharedReverbSends(synth, mixer);
    }
    // FluidSynth adds into the buffers and skips the null ones; its answer is not needed,
    // zeroed buffers mix as silence. It takes the tables as writable; it only reads them.
    fluid_synth_process(synth, count, 4 * effectGroups, const_cast<float**>(effects), 2 * groups,
                        const_cast<float**>(dry));
    mixer.effectUnits.AfterBlock(effects, count, effectGroups);
}

}  // namespace reelvane::host
