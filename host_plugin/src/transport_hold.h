// The live transport's stop: the fade to silence, the synthesizer silenced by the renderer once
// the fade has been rendered, and the sound held off until the next note.
#pragma once

#include <cstdint>

#include <fluidsynth/types.h>

#include "mixer_state.h"

namespace reelvane::host {

/// A change of the transport gain as the application asks for it ("setTransportGain"). A gain
/// of 0 fades out and, once the fade has been rendered, silences the synthesizer; a rise while
/// such a fade runs or after it waits for the next note. Any other change ramps at once. The
/// caller holds the lock guarding `mixer`.
void RequestTransportGain(MixerState& mixer, double gain, std::int32_t frames);

/// Whether a fade to silence runs whose end has not been rendered yet.
inline bool TransportFading(const MixerState& mixer) {
    return mixer.transportHold.silenceWhenFaded;
}

/// After each rendered block of `frames` frames: silences the synthesizer once a fade to
/// silence has ended. Audio thread; allocates nothing.
void SilenceWhenFaded(fluid_synth_t* synth, MixerState& mixer, int frames);

/// Before a note starts: a transport that is held silent takes the gain that was asked for
/// meanwhile, from the note on (nothing of the old take is left to be heard); one still fading
/// is silenced first. Nothing when the transport is not held.
void ReleaseTransportForNote(fluid_synth_t* synth, MixerState& mixer);

/// Stops every voice at once and clears the memory of the reverb and chorus units, so that no
/// tail of what played can return, and empties the limiter's look-ahead.
void SilenceSynth(fluid_synth_t* synth, MixerState& mixer);

}  // namespace reelvane::host
