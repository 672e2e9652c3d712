// How soon a play sounds after the sound server failed and came back, and how soon the first
// play sounds when it comes shortly after the program's start: the controller and the real
// host plug-in, with the built-in SoundFont, on a scripted output whose thread renders the
// host's callback at the sample clock's pace (441 frames every 10 ms) and stamps the first
// frame louder than -60 dBFS after each play. The output can be made to fail (its failure
// handler called, as a sound server that goes away does), and opens again once asked.
//
// BM_PlayAfterOutputReturns: a take sounds; the output fails and the take ends in the error;
// 200 ms later the server is back and the play is pressed; the time is from that play to its
// first frame of sound. BM_PlaySoonAfterStart: a new controller prepares the
// sound as the program does once its start-up load is done, and the play comes
// `state.range(0)` ms after that; the time is from the play to its first frame of sound.
//
// Measured on an 8-core build machine under load (RelWithDebInfo): after the return 775 ms
// when the failure closed the synthesizer and the next take opened it and loaded the SoundFont
// again, 150-157 ms now that only the output opens again. A play 400 ms after the preparation
// 330-500 ms, 3 s after 205-233 ms: what the early play waits for is the rest of the SoundFont's
// load (synth_start_bench's BM_FirstEnsureSynth, about 610 ms here), which the preparation
// started.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"

namespace {

using namespace reelvane;
using Clock = std::chrono::steady_clock;

constexpr int kPeriodFrames = 441;

/// What the scripted outputs share with the benchmark.
struct OutputScript {
    std::atomic<bool> refuse{false};
    /// Set by the benchmark before a play; the render thread stamps the first loud frame after.
    std::atomic<bool> armed{false};
    std::atomic<bool> heard{false};
    Clock::time_point heardAt;
    std::mutex mutex;
    std::function<void()> failureHandler;
    std::atomic<int> opened{0};

    void arm() {
        heard = false;
        armed = true;
    }
    void fail() {
        std::function<void()> handler;
        {
            const std::lock_guard lock(mutex);
            handler = failureHandler;
        }
        if (handler) handler();
    }
};

/// Renders the host's callback on a thread of its own at the sample clock's pace.
class ScriptedOutput : public host::AudioOutput {
public:
    ScriptedOutput(OutputScript& script, host::AudioCallback callback, void* data)
        : script_(script), thread_([this, callback, data] { run(callback, data); }) {}
    ~ScriptedOutput() override {
        stop_ = true;
        thread_.join();
        const std::lock_guard lock(script_.mutex);
        script_.failureHandler = {};
    }
    double latencyMilliseconds() const override { return 20.0; }
    void setFailureHandler(std::function<void()> handler) override {
        const std::lock_guard lock(script_.mutex);
        script_.failureHandler = std::move(handler);
    }

private:
    void run(host::AudioCallback callback, void* data) {
        std::vector<float> left(kPeriodFrames), right(kPeriodFrames);
        auto due = Clock::now();
        while (!stop_) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* out[2] = {left.data(), right.data()};
            callback(data, kPeriodFrames, 0, nullptr, 2, out);
            if (script_.armed && !script_.heard) {
                for (int i = 0; i < kPeriodFrames; ++i) {
                    if (std::max(std::abs(left[i]), std::abs(right[i])) > 1e-3f) {
                        script_.heardAt = Clock::now();
                        script_.heard = true;
                        script_.armed = false;
                        break;
                    }
                }
            }
            due += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(due);
        }
    }

    OutputScript& script_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

host::AudioOutputFactory scriptedOutputs(OutputScript& script) {
    return [&script](fluid_settings_t*, host::AudioCallback callback,
                     void* data) -> std::unique_ptr<host::AudioOutput> {
        if (script.refuse) return nullptr;
        ++script.opened;
        return std::make_unique<ScriptedOutput>(script, callback, data);
    };
}

/// Runs the event loop until `done` or 30 s; whether it held.
template <class Done>
bool runUntil(Done done) {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void runFor(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

/// Plays `set` and answers the seconds to its first frame of sound; none when unheard.
std::optional<double> playUntilHeard(bench::ControllerStage& stage, OutputScript& script,
                                     const set_builder::TradSet& set) {
    script.arm();
    const auto pressed = Clock::now();
    stage.controller.playSet(set);
    if (!runUntil([&] { return script.heard.load(); })) return std::nullopt;
    return std::chrono::duration<double>(script.heardAt - pressed).count();
}

void BM_PlayAfterOutputReturns(benchmark::State& state) {
    if (!bench::builtInSoundfontReady(state, "output_return_bench")) return;
    const std::optional<set_builder::TradSet> set = bench::defaultBandReels(1);
    if (!set) {
        state.SkipWithError("the tunebook is not beside the checkout");
        return;
    }
    OutputScript script;
    bench::ControllerStage stage({.threadPool = true, .output = scriptedOutputs(script)});
    if (!playUntilHeard(stage, script, *set)) {
        state.SkipWithError("the first take was not heard");
        return;
    }
    for (auto _ : state) {
        script.fail();
        if (!runUntil(
                [&] { return stage.controller.status() == playback::PlaybackStatus::error; })) {
            state.SkipWithError("the failure did not end the take");
            return;
        }
        runFor(std::chrono::milliseconds(200));
        const std::optional<double> seconds = playUntilHeard(stage, script, *set);
        if (!seconds) {
            state.SkipWithError("the take after the return was not heard");
            return;
        }
        state.SetIterationTime(*seconds);
    }
    state.counters["outputs_opened"] = script.opened.load();
}
BENCHMARK(BM_PlayAfterOutputReturns)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_PlaySoonAfterStart(benchmark::State& state) {
    if (!bench::builtInSoundfontReady(state, "output_return_bench")) return;
    const std::optional<set_builder::TradSet> set = bench::defaultBandReels(1);
    if (!set) {
        state.SkipWithError("the tunebook is not beside the checkout");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        OutputScript script;
        auto stage = std::make_unique<bench::ControllerStage>(
            bench::ControllerStageOptions{.threadPool = true, .output = scriptedOutputs(script)});
        stage->controller.prepareSound(*set);
        runFor(std::chrono::milliseconds(state.range(0)));
        const std::optional<double> seconds = playUntilHeard(*stage, script, *set);
        stage.reset();
        state.ResumeTiming();
        if (!seconds) {
            state.SkipWithError("the take was not heard");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_PlaySoonAfterStart)
    ->Arg(400)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
