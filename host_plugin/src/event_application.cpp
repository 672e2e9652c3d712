/*
 * Sorts a timed event between the mixer and FluidSynth. The mixer gets the first look: an event it
 * takes ends there, and what is left becomes a synthesizer call with its data limited to the MIDI
 * range. Because the mixer scales the reverb itself, a new synthesizer has to have its sends
 * opened before it plays.
 */
#include "event_application.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fluidsynth.h>

#include "frame_time.h"
#include "mixer_state.h"
#include "scheduled_event_queue.h"
#include "transport_hold.h"

namespace reelvane::host {

namespace {

constexpr int kControllerReverbSend = 91;
constexpr int kControllerHostLevel = 102;
constexpr int kControllerHostShelf = 103;
constexpr int kGeneratorReverbSend = 16;  // GEN_REVERBSEND
constexpr int kMaxStageSwayGlideMs = 5000;

// Looked up at each note-on, so a preset change counts from the next note; a channel without a
// preset, or a preset without a name, keeps its plain velocity.
bool OnAccordionPreset(fluid_synth_t* synth, int channel) {
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, channel);
    if (preset == nullptr) {
        return false;
    }
    const char* name = fluid_preset_get_name(preset);
    return name != nullptr && std::strcmp(name, kAccordionPresetName) == 0;
}

void ApplyNoteOn(fluid_synth_t* synth, int channel, std::int32_t key, std::int32_t velocity) {
    const int played = OnAccordionPreset(synth, channel) ? detail::AccordionVelocity(velocity)
                                                         : std::clamp(velocity, 0, 127);
    // Velocity 0 ends the note, as in MIDI.
    fluid_synth_noteon(synth, channel, std::clamp(key, 0, 127), played);
}

void ApplyStageSway(int channel, std::int32_t glideMs, std::int32_t offsetMillionths,
                    MixerState& mixer) {
    // Limiting first keeps the product inside 32 bits (at most 5000 x 44100 = 220,500,000). A
    // glide of 250 ms gives 11025 frames; part frames are dropped.
    const std::int32_t frames = std::clamp(glideMs, 0, kMaxStageSwayGlideMs) * kSampleRate / 1000;
    SetStageSwayTarget(mixer, channel, offsetMillionths / 1'000'000.0, frames);
}

}  // namespace

bool ApplyMixerEvent(std::int32_t type, std::int32_t channel, std::int32_t data1,
                     std::int32_t data2, MixerState& mixer) {
    if (!IsGroupChannel(channel)) {
        return false;
    }
    if (type == event_type::kStageSway) {
        ApplyStageSway(channel, data1, data2, mixer);
        return true;
    }
    if (type != event_type::kController) {
        return false;
    }
    HostGainStage& stage = mixer.hostGain[channel];
    switch (data1) {
        case kControllerHostLevel:
            SetHostGainRampTarget(stage.level, detail::HostGainControllerTarget(data2),
                                  stage.rampLength);
            return true;
        case kControllerHostShelf:
            SetHostGainRampTarget(stage.shelf, detail::HostGainControllerTarget(data2),
                                  stage.rampLength);
            return true;
        case kControllerReverbSend:
            // FluidSynth keeps its own send at the maximum; the mixer applies this one.
            mixer.reverbSends[channel] = std::clamp(data2, 0, 127);
            return true;
        default:
            return false;
    }
}

void ApplyEvent(fluid_synth_t* synth, std::int32_t type, std::int32_t channel, std::int32_t data1,
                std::int32_t data2, MixerState& mixer) {
    if (synth == nullptr || !IsGroupChannel(channel)) {
        return;
    }
    // The mixer's controllers must be caught here: a 91 passed on would lower the send opened
    // fully in FluidSynth, and the reverb would be scaled twice.
    if (ApplyMixerEvent(type, channel, data1, data2, mixer)) {
        return;
    }
    switch (type) {
        case event_type::kNoteOn:
            // Velocity 0 ends a note, so it does not release the transport.
            if (data2 > 0) ReleaseTransportForNote(synth, mixer);
            ApplyNoteOn(synth, channel, data1, data2);
            break;
        case event_type::kNoteOff:
            fluid_synth_noteoff(synth, channel, std::clamp(data1, 0, 127));
            break;
        case event_type::kController:
            fluid_synth_cc(synth, channel, std::clamp(data1, 0, 127), std::clamp(data2, 0, 127));
            break;
        case event_type::kPitchBend:
            // The bend comes from data2, with 8192 as its centre; data1 is not read.
            fluid_synth_pitch_bend(synth, channel, std::clamp(data2, 0, 16383));
            break;
        default:
            break;
    }
}

void PrimeReverbSends(fluid_synth_t* synth) {
    for (int channel = 0; channel < kGroupCount; ++channel) {
        fluid_synth_set_gen(synth, channel, kGeneratorReverbSend, 1000.0f);
        // Sent directly, since ApplyEvent would keep controller 91 for the mixer.
        fluid_synth_cc(synth, channel, kControllerReverbSend, 127);
    }
}

namespace detail {

std::int32_t AccordionVelocity(std::int32_t velocity) {
    if (velocity <= 0) {
        return 0;
    }
    const double v = std::clamp(velocity, 1, 127);
    // Velocity 64 gives 22.9 and so 23; velocity 10 gives 0.2, which rounds to 0 and is raised to
    // 1, because 0 would end the note.
    const long curved = std::lround(127.0 * std::pow(v / 127.0, 2.5));
    return static_cast<std::int32_t>(std::clamp<long>(curved, 1, 127));
}

float HostGainControllerTarget(std::int32_t value) {
    const float clamped = static_cast<float>(std::clamp(value, 0, 127));
    // Value 72 is 8 steps above unity: 10^(8/160) = 1.122, or 1 dB. The gain runs from about 0.40
    // at 0 to 2.48 at 127.
    return std::pow(10.0f, (clamped - 64.0f) / 160.0f);
}

}  // namespace detail

}  // namespace reelvane::host
