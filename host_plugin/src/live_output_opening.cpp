/*
 * Opens an audio output on a detached thread and shares it through state guarded by one mutex.
 * Start copies the settings and launches Run, which calls the factory, then publishes the output,
 * or keeps it back if Close came first. The render callback takes no lock: it reads an atomic
 * target and writes silence while that is null.
 */
#include "live_output_opening.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace reelvane::host {

fluid_settings_t* CopyOutputSettings(fluid_settings_t* from) {
    fluid_settings_t* copy = new_fluid_settings();
    if (copy == nullptr) return nullptr;
    // Stays in force if the source has no readable rate.
    double rate = 44100.0;
    fluid_settings_getnum(from, "synth.sample-rate", &rate);
    fluid_settings_setnum(copy, "synth.sample-rate", rate);
    for (const char* name : {"audio.period-size", "audio.periods", "audio.realtime-prio"}) {
        int value = 0;
        if (fluid_settings_getint(from, name, &value) == FLUID_OK) {
            fluid_settings_setint(copy, name, value);
        }
    }
    std::array<char, 64> driver{};
    if (fluid_settings_copystr(from, "audio.driver", driver.data(),
                               static_cast<int>(driver.size())) == FLUID_OK) {
        fluid_settings_setstr(copy, "audio.driver", driver.data());
    }
    fluid_settings_setint(copy, "synth.audio-channels", 1);
    return copy;
}

std::shared_ptr<LiveOutputOpening> LiveOutputOpening::Start(AudioOutputFactory factory,
                                                            fluid_settings_t* settings) {
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<LiveOutputOpening> opening(new LiveOutputOpening());
    opening->settings_ = CopyOutputSettings(settings);
    // The thread holds the opening until the factory returns, however long after the host
    // has given up on it; it touches nothing else.
    std::thread([opening, factory = std::move(factory)] { opening->Run(factory); }).detach();
    return opening;
}

LiveOutputOpening::~LiveOutputOpening() {
    // The output goes before the settings it was created from.
    output_.reset();
    if (settings_ != nullptr) delete_fluid_settings(settings_);
}

void LiveOutputOpening::Run(const AudioOutputFactory& factory) {
    std::unique_ptr<AudioOutput> output;
    if (settings_ != nullptr && factory) {
        try {
            output = factory(settings_, &LiveOutputOpening::Render, this);
        } catch (...) {
            // An exception leaving a detached thread would end the whole process, so a throw
            // counts as a failed opening.
            output.reset();
        }
    }
    std::unique_lock lock(mutex_);
    // Set under the same lock as the output, so a waiter that sees the end also sees its result.
    ended_ = true;
    if (!closed_) output_ = std::move(output);
    lock.unlock();
    changed_.notify_all();
    // An output given up on closes here, on this thread.
    output.reset();
}

bool LiveOutputOpening::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return ended_ || closed_; });
    // False if Close woke the wait while the factory was still running.
    return ended_;
}

AudioOutput* LiveOutputOpening::output() {
    const std::lock_guard lock(mutex_);
    return output_.get();
}

void LiveOutputOpening::Adopt(RenderTarget* target) { target_.store(target); }

void LiveOutputOpening::Close() {
    std::unique_ptr<AudioOutput> output;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        // Moved out so that the output is destroyed without holding the lock; a second Close finds
        // null.
        output = std::move(output_);
    }
    changed_.notify_all();
    // Stops the output's thread; only then may the target go.
    output.reset();
    target_.store(nullptr);
}

int LiveOutputOpening::Render(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* opening = static_cast<LiveOutputOpening*>(data);
    // A negative length would wrap to a huge unsigned count.
    if (len > 0)
        opening->framesTaken_.fetch_add(static_cast<std::uint64_t>(len), std::memory_order_relaxed);
    // Loaded once, so a block is wholly silence or wholly the target's.
    RenderTarget* target = opening->target_.load();
    if (target != nullptr) return RenderCallback(target, len, nfx, fx, nout, out);
    if (nout < 2) return -1;
    std::fill_n(out[0], len, 0.0f);
    std::fill_n(out[1], len, 0.0f);
    return 0;
}

}  // namespace reelvane::host
