#include "transport_hold.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace reelvane::host {

void RequestTransportGain(MixerState& mixer, double gain, std::int32_t frames) {
    TransportHold& hold = mixer.transportHold;
    const double target = std::isnan(gain) ? 1.0 : std::clamp(gain, 0.0, 1.0);
    if (target == 0.0) {
        hold.pendingGain = -1.0;
        if (hold.silenced) return;  // already silent: it stays so
        hold.silenceWhenFaded = true;
        SetTransportGainTarget(mixer, 0.0, frames);
        return;
    }
    if (hold.silenceWhenFaded || hold.silenced) {
        hold.pendingGain = target;
        return;
    }
    SetTransportGainTarget(mixer, target, frames);
}

void SilenceSynth(fluid_synth_t* synth, MixerState& mixer) {
    if (synth != nullptr) {
        fluid_synth_all_sounds_off(synth, -1);
        // Setting the rate the synthesizer already runs at clears the delay lines of its reverb
        // and chorus units (and ends every voice); this FluidSynth offers no other way to forget
        // a tail. It allocates nothing at an unchanged rate.
        double rate = 44100.0;
        fluid_settings_getnum(fluid_synth_get_settings(synth), "synth.sample-rate", &rate);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        fluid_synth_set_sample_rate(synth, static_cast<float>(rate));
#pragma GCC diagnostic pop
    }
    for (auto& ring : mixer.limiterDelay) ring.fill(0.0f);
    mixer.limiterGain = 1.0;
}

void SilenceWhenFaded(fluid_synth_t* synth, MixerState& mixer, int frames) {
    TransportHold& hold = mixer.transportHold;
    if (hold.silenced) {
        hold.silentFrames = std::min(hold.silentFrames + std::max(frames, 0), kSynthBlockFrames);
        return;
    }
    const TransportGain& gain = mixer.transportGain;
    if (!hold.silenceWhenFaded || gain.current != 0.0 || gain.framesRemaining != 0) return;
    SilenceSynth(synth, mixer);
    hold.silenceWhenFaded = false;
    hold.silenced = true;
    hold.silentFrames = 0;
}

void ReleaseTransportForNote(fluid_synth_t* synth, MixerState& mixer) {
    TransportHold& hold = mixer.transportHold;
    if (hold.pendingGain < 0.0) return;  // held by the application's own wish, or not held
    if (hold.silenceWhenFaded) {
        // The note came before the fade was rendered to its end: cut what is left of it.
        SilenceSynth(synth, mixer);
        hold.silenceWhenFaded = false;
        hold.silentFrames = 0;
    }
    // FluidSynth hands out what it rendered ahead, up to one of its blocks, in later calls:
    // what it still gives from before it was silenced goes through the look-ahead (emptied
    // here) with the gain at 0, and the gain comes back at once after it, just before the
    // note is heard.
    for (auto& ring : mixer.limiterDelay) ring.fill(0.0f);
    const std::int32_t stale = kSynthBlockFrames - hold.silentFrames;
    TransportGain& transport = mixer.transportGain;
    transport.current = 0.0;
    transport.target = hold.pendingGain;
    transport.step = 0.0;
    // A ramp with no step stays at 0 and reaches its target on its last frame.
    transport.framesRemaining = stale > 0 ? kLimiterDelayFrames + stale : 0;
    if (transport.framesRemaining == 0) transport.current = transport.target;
    hold.silenced = false;
    hold.pendingGain = -1.0;
}

}  // namespace reelvane::host
