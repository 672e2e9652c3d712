// The live sound output: a stream to the desktop's sound server (PulseAudio, or PipeWire
// through its PulseAudio service) or a FluidSynth audio driver, pulling mixed audio through a
// callback. Opening goes through a factory so that tests run the synthesizer without a sound
// card.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fluidsynth/types.h>

namespace reelvane::host {

/// An open output; destroying it stops its thread, after which the callback is no longer
/// called.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    /// How long after the callback renders a frame it is heard, in milliseconds: what the
    /// sound server reports for the stream, or the buffer the output was opened with. 0 for
    /// an output that plays nothing.
    virtual double latencyMilliseconds() const { return 0.0; }

    /// Has `handler` called once, on any thread, when the output stops for good while open
    /// (its sound server went away); at once when that has already happened. An output that
    /// cannot tell never calls it. Closing the output never counts as stopping.
    virtual void setFailureHandler(std::function<void()> handler) { (void)handler; }
};

/// The callback an output calls for every buffer: FluidSynth's `fluid_audio_func_t`.
using AudioCallback = int (*)(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

/// Opens an output on `settings` that calls `callback` with `data` for every buffer, or
/// answers null when no output could be opened. An output asks the callback for at most
/// "audio.period-size" frames at a time and keeps about "audio.periods" of them between the
/// callback and the listener.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>(
    fluid_settings_t* settings, AudioCallback callback, void* data)>;

/// Environment variable naming the one audio driver to use ("pulseaudio", "alsa", "jack" ...).
/// Without it the output tries PulseAudio (which PipeWire also serves), then ALSA.
inline constexpr const char* kAudioDriverVariable = "REELVANE_AUDIO_DRIVER";

/// The sound kept queued between the synthesizer and the listener. A desktop sound server
/// keeps a stream this long fed while the machine is busy with a build or a browser, and a
/// pause, a seek or a tempo change is still heard at once.
inline constexpr double kLiveOutputLatencyMilliseconds = 25.0;

/// The number of periods of `periodFrames` frames that make up the live output's latency at
/// `sampleRate`, at least 2.
int LiveOutputPeriods(int periodFrames, double sampleRate);

/// The drivers to try, in order: the one the environment names, or PulseAudio then ALSA.
std::vector<std::string> PreferredAudioDrivers();

/// Opens the live output, trying `PreferredAudioDrivers()` in turn: "pulseaudio" is a stream
/// of the sound server asked for a latency of "audio.periods" × "audio.period-size" frames,
/// any other name a FluidSynth audio driver of that name. The setting "audio.driver" is left
/// at the driver that opened (or the last one tried).
std::unique_ptr<AudioOutput> OpenLiveAudioOutput(fluid_settings_t* settings, AudioCallback callback,
                                                 void* data);

/// How long the PulseAudio output waits for the sound server to take the connection and
/// start the stream before it gives up.
inline constexpr int kPulseAudioOpenLimitMilliseconds = 3000;

/// A stream of the sound server named by PULSE_SERVER (or the session's), or null when none
/// answers within `kPulseAudioOpenLimitMilliseconds`. It reports its failure when the server
/// goes away while it plays.
std::unique_ptr<AudioOutput> OpenPulseAudioOutput(fluid_settings_t* settings,
                                                  AudioCallback callback, void* data);

}  // namespace reelvane::host
