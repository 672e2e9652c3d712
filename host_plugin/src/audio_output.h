// The live sound output: a FluidSynth audio driver that pulls mixed audio through a callback.
// Opening goes through a factory so that tests run the synthesizer without a sound card.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fluidsynth/types.h>

namespace reelvane::host {

/// An open output; destroying it stops the driver thread, after which the callback is no
/// longer called.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
};

/// The callback an output calls for every buffer: FluidSynth's `fluid_audio_func_t`.
using AudioCallback = int (*)(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

/// Opens an output on `settings` that calls `callback` with `data` for every buffer, or
/// answers null when no output could be opened.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>(
    fluid_settings_t* settings, AudioCallback callback, void* data)>;

/// Environment variable naming the one FluidSynth audio driver to use ("alsa", "pulseaudio",
/// "jack" ...). Without it the output tries PulseAudio (which PipeWire also serves), then ALSA.
inline constexpr const char* kAudioDriverVariable = "REELVANE_AUDIO_DRIVER";

/// The drivers to try, in order: the one the environment names, or PulseAudio then ALSA.
std::vector<std::string> PreferredAudioDrivers();

/// Opens a FluidSynth audio driver, trying `PreferredAudioDrivers()` in turn; the setting
/// "audio.driver" is left at the driver that opened (or the last one tried).
std::unique_ptr<AudioOutput> OpenFluidAudioOutput(fluid_settings_t* settings,
                                                  AudioCallback callback, void* data);

}  // namespace reelvane::host
