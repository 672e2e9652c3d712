// One opening of the live output, away from the platform thread. A sound server that accepts
// the connection and then never answers keeps the opener waiting for as long as it stays
// silent; the platform thread never waits for it: the opening runs on a thread of its own,
// which a supervisor gives a time limit, and an opening given up on closes its output by
// itself whenever it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <fluidsynth/types.h>

#include "audio_output.h"
#include "render_callback.h"

namespace reelvane::host {

/// The settings an output reads, copied so that an opening outliving its synthesizer reads
/// only what it owns: sample rate, period size and count, driver, real-time priority, and one
/// stereo pair.
fluid_settings_t* CopyOutputSettings(fluid_settings_t* from);

class LiveOutputOpening {
public:
    /// Starts opening an output with `factory` on a copy of `settings`, on a detached thread.
    /// The output renders silence until `Adopt` names what it plays.
    static std::shared_ptr<LiveOutputOpening> Start(AudioOutputFactory factory,
                                                    fluid_settings_t* settings);
    /// Closes the output, if this object still holds one.
    ~LiveOutputOpening();

    LiveOutputOpening(const LiveOutputOpening&) = delete;
    LiveOutputOpening& operator=(const LiveOutputOpening&) = delete;

    /// Waits until the opening has ended or `limit` has passed, or `Close` was called; true
    /// when it ended (opened or not) in time. Never call it on the platform thread.
    bool WaitFor(std::chrono::milliseconds limit);

    /// The output, once the opening has ended with one; null before, after a failure and
    /// after `Close`.
    AudioOutput* output();

    /// From now on the output renders `target`, which must outlive it or the next `Close`.
    void Adopt(RenderTarget* target);

    /// Gives the opening up: an open output is closed now (its thread stopped, so the
    /// callback is never called again); one still opening is closed by the opening thread as
    /// soon as the factory returns. A waiting `WaitFor` returns at once.
    void Close();

    /// How many frames the output has asked for so far (silence before `Adopt` included).
    std::uint64_t framesTaken() const { return framesTaken_.load(std::memory_order_relaxed); }

private:
    LiveOutputOpening() = default;
    static int Render(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
    void Run(const AudioOutputFactory& factory);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool closed_ = false;
    std::unique_ptr<AudioOutput> output_;
    fluid_settings_t* settings_ = nullptr;
    std::atomic<RenderTarget*> target_{nullptr};
    std::atomic<std::uint64_t> framesTaken_{0};
};

}  // namespace reelvane::host
