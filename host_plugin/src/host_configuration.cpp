// The synth channel's set-up methods: programs and controllers of many channels at once,
// master and channel gains, equalisers, reverb, chorus, transport gain and stage sway.
#include <fluidsynth.h>

#include <cmath>
#include <vector>

#include "channel_arguments.h"
#include "equalizer_arguments.h"
#include "event_application.h"
#include "host.h"
#include "program_selection.h"
#include "reverb_preset.h"
#include "transport_hold.h"

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

/// The stage sway of a configured channel glides back to the centre over 30 ms.
constexpr std::int32_t kSwayRecentreFrames = 1323;

/// A channel strip gain: "gainDb" limited to -60..36 dB, as a linear factor.
double ChannelGainFromArguments(const EncodableMap& arguments) {
    return std::pow(10.0, ClampedDoubleArgument(arguments, "gainDb", 0.0, -60.0, 36.0) / 20.0);
}

/// A glide length in milliseconds (limited to 0..5000) as frames, truncating.
std::int32_t SwayRampFrames(const EncodableMap& arguments) {
    const std::int32_t ramp = std::clamp(IntArgument(arguments, "rampMilliseconds", 0), 0, 5000);
    return ramp * kSampleRate / 1000;
}

/// A stage-sway offset sent in millionths of the full pan.
double SwayOffset(const EncodableMap& arguments, std::string_view key) {
    return IntArgument(arguments, key, 0) / 1'000'000.0;
}

/// One entry of a channel configuration list that names a channel of the synthesizer.
struct ChannelSetup {
    const EncodableMap* entry;
    std::int32_t channel;
    GroupEqualizer equalizer;
};

}  // namespace

void Host::ConfigureAudioPrograms(const SynthCall& call, MethodResult& result) {
    const EncodableList* list = ListArgument(call.arguments, "channels");
    if (list == nullptr) {
        result.error("channels", "Missing channel configuration");
        return;
    }
    // Equaliser sections are built before the lock: the audio thread waits for none of it.
    std::vector<ChannelSetup> setups;
    for (const EncodableValue& value : *list) {
        const EncodableMap* entry = value.getIf<EncodableMap>();
        if (entry == nullptr) continue;
        const std::int32_t channel = IntArgument(*entry, "channel", -1);
        if (!IsGroupChannel(channel)) continue;
        setups.push_back({entry, channel, EqualizerFromArguments(*entry)});
    }
    const std::int32_t sfId = IntArgument(call.arguments, "sfId", 0);
    {
        const std::lock_guard lock(mutex_);
        for (ChannelSetup& setup : setups) {
            const EncodableMap& entry = *setup.entry;
            const std::int32_t channel = setup.channel;
            SetStageSwayTarget(*mixer_, channel, 0.0, kSwayRecentreFrames);
            SelectProgramIfChanged(synth_, channel, sfId, IntArgument(entry, "bank", 0),
                                   IntArgument(entry, "program", 0));
            // A missing controller value sends 0; 91 sets the mixer's reverb send.
            for (const auto& [controller, key] :
                 {std::pair{7, "cc7"}, {10, "cc10"}, {91, "cc91"}, {93, "cc93"}}) {
                ApplyEvent(synth_, event_type::kController, channel, controller,
                           IntArgument(entry, key, 0), *mixer_);
            }
            ApplyEvent(synth_, event_type::kController, channel, 1, 0, *mixer_);  // modulation
            if (BoolArgument(entry, "cue")) {
                ApplyEvent(synth_, event_type::kController, channel, 11, 127, *mixer_);
            }
            if (BoolArgument(entry, "fiddle")) {
                ApplyEvent(synth_, event_type::kController, channel, 72, 72, *mixer_);
            }
            if (const std::int32_t pitchRange = IntArgument(entry, "pitchRange", 0);
                pitchRange >= 1) {
                fluid_synth_pitch_wheel_sens(synth_, channel, pitchRange);
                fluid_synth_pitch_bend(synth_, channel, 8192);
            }
            mixer_->channelGains[channel] = ChannelGainFromArguments(entry);
            SwapGroupEqualizer(*mixer_, channel, setup.equalizer);
        }
    }
    // The old sections, now held by `setups`, are freed here, outside the lock. The reverb
    // takes the lock itself, and it is not recursive.
    setups.clear();
    ApplyReverbSettings(call.arguments);
    result.success(EncodableMap{{EncodableValue("applied"), EncodableValue(true)}});
}

void Host::SetMasterGain(const SynthCall& call, MethodResult& result) {
    masterGain_ = ClampedDoubleArgument(call.arguments, "gain", 1.5, 0.0, 10.0);
    fluid_synth_set_gain(synth_, static_cast<float>(masterGain_));
    result.success();
}

void Host::SetChannelGain(const SynthCall& call, MethodResult& result) {
    const double gain = ChannelGainFromArguments(call.arguments);
    {
        const std::lock_guard lock(mutex_);
        mixer_->channelGains[call.channel] = gain;
    }
    result.success();
}

void Host::SetChannelEqualizer(const SynthCall& call, MethodResult& result) {
    GroupEqualizer equalizer = EqualizerFromArguments(call.arguments);
    {
        const std::lock_guard lock(mutex_);
        SwapGroupEqualizer(*mixer_, call.channel, equalizer);
    }
    result.success();  // the replaced sections are freed with `equalizer`, after the lock
}

void Host::SetReverb(const SynthCall& call, MethodResult& result) {
    ApplyReverbSettings(call.arguments);
    result.success();
}

void Host::ApplyReverbSettings(const EncodableMap& arguments) {
    EncodableMap copy = arguments;  // copied before the lock: the audio thread waits for less
    const double level = ClampedDoubleArgument(arguments, "level", 0.2, 0.0, 1.0);
    const bool enabled = BoolArgument(arguments, "enabled");
    const ReverbPreset preset =
        ReverbPresetForRoomSize(DoubleArgument(arguments, "roomSize", 0.325));
    const std::lock_guard lock(mutex_);
    mixer_->reverbLevel = level;
    mixer_->reverbEnabled = enabled;
    reverbSettings_.swap(copy);
    fluid_synth_reverb_on(synth_, -1, enabled ? 1 : 0);
    mixer_->effectUnits.SetWanted(EffectUnitGate::kReverb, enabled);
    mixer_->reverbWetGain = preset.wetGain;
    // FluidSynth's reverb runs at full level; the mixer decides how much of it each group gets.
    fluid_synth_set_reverb_group_roomsize(synth_, -1, preset.roomSize);
    fluid_synth_set_reverb_group_damp(synth_, -1, preset.damping);
    fluid_synth_set_reverb_group_width(synth_, -1, preset.width);
    fluid_synth_set_reverb_group_level(synth_, -1, 1.0);
}

void Host::SetChorus(const SynthCall& call, MethodResult& result) {
    const EncodableMap& arguments = call.arguments;
    const bool enabled = BoolArgument(arguments, "enabled");
    fluid_synth_chorus_on(synth_, -1, enabled ? 1 : 0);
    mixer_->effectUnits.SetWanted(EffectUnitGate::kChorus, enabled);
    fluid_synth_set_chorus_group_nr(synth_, -1, IntArgument(arguments, "voiceCount", 3));
    fluid_synth_set_chorus_group_level(synth_, -1, SetterDoubleArgument(arguments, "level", 0.5));
    fluid_synth_set_chorus_group_speed(synth_, -1, SetterDoubleArgument(arguments, "speed", 0.3));
    fluid_synth_set_chorus_group_depth(synth_, -1, SetterDoubleArgument(arguments, "depth", 8.0));
    result.success();
}

void Host::SetTransportGain(const SynthCall& call, MethodResult& result) {
    const double gain = DoubleArgument(call.arguments, "gain", 1.0);
    const std::int32_t frames = std::clamp(IntArgument(call.arguments, "frames", 1103), 1, 44100);
    {
        const std::lock_guard lock(mutex_);
        RequestTransportGain(*mixer_, gain, frames);
    }
    result.success();
}

void Host::SetStageSway(const SynthCall& call, MethodResult& result) {
    const double offset = SwayOffset(call.arguments, "value");
    const std::int32_t frames = SwayRampFrames(call.arguments);
    {
        const std::lock_guard lock(mutex_);
        SetStageSwayTarget(*mixer_, call.channel, offset, frames);
    }
    result.success();
}

void Host::RestoreStageSway(const SynthCall& call, MethodResult& result) {
    const double offset = SwayOffset(call.arguments, "value");
    const double target = SwayOffset(call.arguments, "target");
    const std::int32_t frames = SwayRampFrames(call.arguments);
    {
        // Put the sway back where it was at the seek position, then let it move on.
        const std::lock_guard lock(mutex_);
        SetStageSwayTarget(*mixer_, call.channel, offset, 0);
        SetStageSwayTarget(*mixer_, call.channel, target, frames);
    }
    result.success();
}

}  // namespace reelvane::host
