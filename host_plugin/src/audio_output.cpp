#include "audio_output.h"

#include <fluidsynth.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace reelvane::host {
namespace {

class FluidAudioOutput : public AudioOutput {
public:
    FluidAudioOutput(fluid_audio_driver_t* driver, double latencyMilliseconds)
        : driver_(driver), latencyMilliseconds_(latencyMilliseconds) {}
    ~FluidAudioOutput() override { delete_fluid_audio_driver(driver_); }

    FluidAudioOutput(const FluidAudioOutput&) = delete;
    FluidAudioOutput& operator=(const FluidAudioOutput&) = delete;

    double latencyMilliseconds() const override { return latencyMilliseconds_; }

private:
    fluid_audio_driver_t* driver_;
    double latencyMilliseconds_;
};

/// What the output was asked for: the rate, the largest piece the callback renders at once,
/// the latency in frames and the priority of the thread that renders.
struct OutputShape {
    int sampleRate = 44100;
    int periodFrames = 128;
    int latencyFrames = 1152;
    int realtimePriority = 0;
};

OutputShape ShapeFromSettings(fluid_settings_t* settings) {
    OutputShape shape;
    double rate = 44100.0;
    fluid_settings_getnum(settings, "synth.sample-rate", &rate);
    shape.sampleRate = std::max(8000, static_cast<int>(std::lround(rate)));
    fluid_settings_getint(settings, "audio.period-size", &shape.periodFrames);
    shape.periodFrames = std::clamp(shape.periodFrames, 64, 8192);
    int periods = 2;
    fluid_settings_getint(settings, "audio.periods", &periods);
    shape.latencyFrames = shape.periodFrames * std::max(periods, 2);
    fluid_settings_getint(settings, "audio.realtime-prio", &shape.realtimePriority);
    return shape;
}

/// A playback stream on the sound server, driven by a threaded main loop of libpulse. The
/// server asks for audio whenever its buffer falls below the latency the stream was opened
/// with; the main loop's thread then renders the missing frames through the callback, a period
/// at a time, and hands them over interleaved.
class PulseAudioOutput : public AudioOutput {
public:
    PulseAudioOutput(const OutputShape& shape, AudioCallback callback, void* data)
        : shape_(shape),
          callback_(callback),
          data_(data),
          left_(static_cast<std::size_t>(shape.periodFrames)),
          right_(static_cast<std::size_t>(shape.periodFrames)) {}

    ~PulseAudioOutput() override { Close(); }

    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    /// Connects to the server and starts the stream; false when either fails.
    bool Open() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return false;
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "ReelVane");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.kestrow.reelvane");
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "ReelVane",
                                                properties);
        pa_proplist_free(properties);
        if (context_ == nullptr) return false;
        pa_context_set_state_callback(context_, &PulseAudioOutput::OnContextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return false;
        }
        // A server that takes the connection and never answers (stopped, or hung) would keep
        // the waits below going for good: a timer on the main loop ends them.
        openTimer_ = pa_context_rttime_new(
            context_, pa_rtclock_now() + kPulseAudioOpenLimitMilliseconds * PA_USEC_PER_MSEC,
            &PulseAudioOutput::OnOpenTimeout, this);
        const bool opened = WaitForContext() && StartStream();
        if (openTimer_ != nullptr) {
            pa_threaded_mainloop_get_api(loop_)->time_free(openTimer_);
            openTimer_ = nullptr;
        }
        opened_ = opened;
        pa_threaded_mainloop_unlock(loop_);
        return opened;
    }

    void setFailureHandler(std::function<void()> handler) override {
        bool failedAlready = false;
        {
            const std::lock_guard lock(failureMutex_);
            failedAlready = failed_;
            if (!failedAlready) failureHandler_ = handler;
        }
        if (failedAlready && handler) handler();
    }

    double latencyMilliseconds() const override {
        pa_threaded_mainloop_lock(loop_);
        pa_usec_t latency = 0;
        int negative = 0;
        const bool reported = pa_stream_get_latency(stream_, &latency, &negative) == 0 &&
                              negative == 0 && latency > 0;
        pa_threaded_mainloop_unlock(loop_);
        if (reported) return static_cast<double>(latency) / 1000.0;
        return configuredMilliseconds_;
    }

private:
    static void OnContextState(pa_context* context, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) output->ReportFailure();
        pa_threaded_mainloop_signal(output->loop_, 0);
    }
    static void OnStreamState(pa_stream* stream, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) output->ReportFailure();
        pa_threaded_mainloop_signal(output->loop_, 0);
    }
    static void OnOpenTimeout(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                              const struct timeval* /*when*/, void* self) {
        auto* output = static_cast<PulseAudioOutput*>(self);
        output->timedOut_ = true;
        pa_threaded_mainloop_signal(output->loop_, 0);
    }

    /// Tells the failure handler once that the open stream has stopped (main loop thread).
    /// A failure while opening only ends the opening.
    void ReportFailure() {
        if (!opened_) return;
        std::function<void()> handler;
        {
            const std::lock_guard lock(failureMutex_);
            if (failed_) return;
            failed_ = true;
            handler = std::move(failureHandler_);
        }
        if (handler) handler();
    }
    static void OnWritable(pa_stream* stream, std::size_t bytes, void* self) {
        static_cast<PulseAudioOutput*>(self)->Write(stream, bytes);
    }

    /// Waits (main loop locked) until the connection is ready or has failed.
    bool WaitForContext() {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state) || timedOut_) return false;
            pa_threaded_mainloop_wait(loop_);
        }
    }

    /// Creates the stream (main loop locked) and waits until it plays or has failed.
    bool StartStream() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE,
                                  static_cast<std::uint32_t>(shape_.sampleRate), 2};
        stream_ = pa_stream_new(context_, "ReelVane", &spec, nullptr);
        if (stream_ == nullptr) return false;
        pa_stream_set_state_callback(stream_, &PulseAudioOutput::OnStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseAudioOutput::OnWritable, this);
        // The whole latency, server side included, is the target: the server shortens its own
        // buffer rather than adding to ours. No pre-buffering: the stream plays from the start
        // and never stops for an underrun. A late write then loses the part the server has
        // already played as silence, so an underrun is a short gap and not a delay of all the
        // music after it (which would slow the tempo and leave the score ahead of the sound).
        const auto latencyBytes =
            static_cast<std::uint32_t>(shape_.latencyFrames * static_cast<int>(sizeof(float)) * 2);
        const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), latencyBytes, 0,
                                        static_cast<std::uint32_t>(-1),
                                        static_cast<std::uint32_t>(-1)};
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) <
            0) {
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state) || timedOut_) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
        const std::uint32_t target = granted != nullptr ? granted->tlength : latencyBytes;
        configuredMilliseconds_ =
            1000.0 * target / (sizeof(float) * 2.0 * static_cast<double>(shape_.sampleRate));
        return true;
    }

    /// Renders `bytes` of audio into the stream, a period at a time (main loop thread).
    void Write(pa_stream* stream, std::size_t bytes) {
        if (!prioritySet_) {
            prioritySet_ = true;
            if (shape_.realtimePriority > 0) {
                // Without the right to real-time scheduling this fails and the thread renders at
                // the normal priority.
                sched_param parameter{};
                parameter.sched_priority = shape_.realtimePriority;
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
            }
        }
        constexpr std::size_t kFrameBytes = sizeof(float) * 2;
        while (bytes >= kFrameBytes) {
            void* buffer = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &buffer, &size) < 0 || buffer == nullptr) return;
            const std::size_t frames = std::min(bytes, size) / kFrameBytes;
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            auto* interleaved = static_cast<float*>(buffer);
            for (std::size_t done = 0; done < frames;) {
                const int count = static_cast<int>(std::min<std::size_t>(
                    frames - done, static_cast<std::size_t>(shape_.periodFrames)));
                std::fill_n(left_.begin(), count, 0.0f);
                std::fill_n(right_.begin(), count, 0.0f);
                float* out[2] = {left_.data(), right_.data()};
                if (callback_(data_, count, 0, nullptr, 2, out) != 0) {
                    std::fill_n(left_.begin(), count, 0.0f);
                    std::fill_n(right_.begin(), count, 0.0f);
                }
                for (int i = 0; i < count; ++i) {
                    interleaved[2 * (done + static_cast<std::size_t>(i))] =
                        left_[static_cast<std::size_t>(i)];
                    interleaved[2 * (done + static_cast<std::size_t>(i)) + 1] =
                        right_[static_cast<std::size_t>(i)];
                }
                done += static_cast<std::size_t>(count);
            }
            if (pa_stream_write(stream, buffer, frames * kFrameBytes, nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                return;
            }
            bytes -= frames * kFrameBytes;
        }
    }

    /// Stops the stream first, so that the callback is never called again, then the rest.
    void Close() {
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_lock(loop_);
        opened_ = false;
        if (stream_ != nullptr) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    OutputShape shape_;
    AudioCallback callback_;
    void* data_;
    std::vector<float> left_;
    std::vector<float> right_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    double configuredMilliseconds_ = 0.0;
    bool prioritySet_ = false;
    /// Ends the waits of the opening (main loop locked).
    pa_time_event* openTimer_ = nullptr;
    bool timedOut_ = false;
    /// Set once the stream plays (main loop locked); a failure after it is reported.
    bool opened_ = false;
    std::mutex failureMutex_;
    bool failed_ = false;
    std::function<void()> failureHandler_;
};

}  // namespace

int LiveOutputPeriods(int periodFrames, double sampleRate) {
    const double latencyFrames = kLiveOutputLatencyMilliseconds * sampleRate / 1000.0;
    return std::max(2, static_cast<int>(std::ceil(latencyFrames / std::max(periodFrames, 1))));
}

std::vector<std::string> PreferredAudioDrivers() {
    const char* named = std::getenv(kAudioDriverVariable);
    if (named != nullptr && *named != '\0') return {named};
    return {"pulseaudio", "alsa"};
}

std::unique_ptr<AudioOutput> OpenPulseAudioOutput(fluid_settings_t* settings,
                                                  AudioCallback callback, void* data) {
    auto output = std::make_unique<PulseAudioOutput>(ShapeFromSettings(settings), callback, data);
    if (!output->Open()) return nullptr;
    return output;
}

std::unique_ptr<AudioOutput> OpenLiveAudioOutput(fluid_settings_t* settings, AudioCallback callback,
                                                 void* data) {
    for (const std::string& driver : PreferredAudioDrivers()) {
        if (fluid_settings_setstr(settings, "audio.driver", driver.c_str()) != FLUID_OK) continue;
        if (driver == "pulseaudio") {
            if (auto output = OpenPulseAudioOutput(settings, callback, data)) return output;
            continue;
        }
        if (fluid_audio_driver_t* opened = new_fluid_audio_driver2(settings, callback, data)) {
            const OutputShape shape = ShapeFromSettings(settings);
            return std::make_unique<FluidAudioOutput>(
                opened, 1000.0 * shape.latencyFrames / shape.sampleRate);
        }
    }
    return nullptr;
}

}  // namespace reelvane::host
