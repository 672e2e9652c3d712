// The wait between pressing play and hearing music: `playSet` of three tunebook reels by the
// default band on the real clock and timers, through the real host whose output renders through
// its callback in 128-frame periods paced like a sound card, timed from the call to the first
// rendered frame above 1e-3. Warm (synthesizer open, SoundFont loaded, sources cached), from a
// matching prefetch, and cold (the first play, split into the synthesizer start and the rest).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"

namespace {

using namespace reelvane;
using Clock = std::chrono::steady_clock;
using bench::await;

/// When the output first rose above 1e-3; written by the render thread.
struct FirstSound {
    std::atomic<bool> armed{false};
    std::atomic<std::int64_t> heardAt{-1};  ///< steady-clock nanoseconds
};

/// Renders 128-frame periods through the host's callback at the pace of a 44.1 kHz card.
class PacedOutput : public host::AudioOutput {
public:
    PacedOutput(host::AudioCallback callback, void* data, std::shared_ptr<FirstSound> first)
        : thread_([this, callback, data, first] { run(callback, data, *first); }) {}
    ~PacedOutput() override {
        running_ = false;
        thread_.join();
    }

private:
    void run(host::AudioCallback callback, void* data, FirstSound& first) {
        constexpr int frames = 128;
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * frames / 44'100);
        std::vector<float> left(frames), right(frames);
        float* out[] = {left.data(), right.data()};
        auto next = Clock::now();
        while (running_) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            callback(data, frames, 0, nullptr, 2, out);
            if (first.armed && first.heardAt < 0) {
                for (int i = 0; i < frames; ++i) {
                    if (std::abs(left[i]) > 1e-3f || std::abs(right[i]) > 1e-3f) {
                        first.heardAt = Clock::now().time_since_epoch().count();
                        break;
                    }
                }
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> running_{true};
    std::thread thread_;
};

/// The real host rendering on a paced output, background work on the thread pool.
struct Stage : bench::ControllerStage {
    Stage() : Stage(std::make_shared<FirstSound>()) {}
    explicit Stage(std::shared_ptr<FirstSound> heard)
        : bench::ControllerStage({
              .threadPool = true,
              .output =
                  [heard](fluid_settings_t*, host::AudioCallback callback, void* data) {
                      return std::make_unique<PacedOutput>(callback, data, heard);
                  },
          }),
          first(std::move(heard)) {}
    ~Stage() { await(controller.stop().future()); }

    /// Plays the set and answers the milliseconds from the call to the first sound.
    double timePlay(const set_builder::TradSet& set) {
        first->heardAt = -1;
        first->armed = true;
        const auto start = Clock::now();
        await(controller.playSet(set).future());
        while (first->heardAt < 0 && Clock::now() - start < std::chrono::seconds(5))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        first->armed = false;
        const auto heard = first->heardAt.load();
        if (heard < 0) return -1.0;
        return static_cast<double>(heard - start.time_since_epoch().count()) / 1e6;
    }

    void idle(std::chrono::milliseconds duration) {
        const auto until = Clock::now() + duration;
        while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    /// Shared with the output, which the host may keep past the stage.
    std::shared_ptr<FirstSound> first;
};

std::optional<set_builder::TradSet> ready(benchmark::State& state) {
    if (!bench::builtInSoundfontReady(state, "playback_start_bench")) return std::nullopt;
    std::optional<set_builder::TradSet> set = bench::defaultBandReels(3);
    if (!set) state.SkipWithError("the tunebook's three reels are not beside the checkout");
    return set;
}

void report(benchmark::State& state, double milliseconds) {
    if (milliseconds < 0) {
        state.SkipWithError("no sound within 5 s");
        return;
    }
    state.SetIterationTime(milliseconds / 1000.0);
}

/// A play after an earlier one: warm (synthesizer open, SoundFont loaded, sources cached by
/// the earlier play), or from the prefetch of the next player set prepared while the earlier
/// one played.
void BM_PlayAgain(benchmark::State& state, bool fromPrefetch) {
    const std::optional<set_builder::TradSet> set = ready(state);
    if (!set) return;
    Stage stage;
    stage.timePlay(*set);
    for (auto _ : state) {
        state.PauseTiming();
        if (fromPrefetch) {
            await(stage.controller.prefetchPlayerSet(*set));
            // The take ends as the tick ends it, which keeps the prefetch.
            await(stage.controller.stop(true).future());
        } else {
            await(stage.controller.stop().future());
        }
        // The released notes' tails die away before the next play is timed.
        stage.idle(std::chrono::milliseconds(1500));
        state.ResumeTiming();
        report(state, stage.timePlay(*set));
    }
}
void timedPlays(benchmark::internal::Benchmark* plays) {
    plays->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->UseManualTime();
}
BENCHMARK_CAPTURE(BM_PlayAgain, Warm, false)->Apply(timedPlays);
BENCHMARK_CAPTURE(BM_PlayAgain, FromPrefetch, true)->Apply(timedPlays);

/// Where a warm start's time goes besides its fixed 30 ms settle, step by step as the start
/// takes them (as counters, in milliseconds): the stop that every start runs first, the cached
/// score sources, the take's generation on the thread pool, its audio timeline, the channel
/// configuration, and the take's lead-in before its first beat.
void BM_WarmStartParts(benchmark::State& state) {
    const std::optional<set_builder::TradSet> set = ready(state);
    if (!set) return;
    Stage stage;
    stage.timePlay(*set);
    const std::shared_ptr<const set_builder::TradSet> played = stage.controller.take().currentSet;
    const arrangement::ChannelProgramMap programs = stage.controller.take().channelPrograms;
    const std::int64_t leadIn = stage.controller.leadInMilliseconds();
    await(stage.controller.stop().future());
    const score::PcScoreAssets::Options options{.autoRepair = stage.controller.autoRepair(),
                                                .includeNotation = false,
                                                .request = stage.scoreAssets.requestFor(*played)};
    playback::PerformanceGenerator generator(concurrency::threadPoolExecutor());
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double stop = 0, sources = 0, generation = 0, timeline = 0, configuration = 0;
    // Every start draws a new seed; a repeated one would find the generator's earlier work.
    std::int64_t seed = 11;
    for (auto _ : state) {
        auto start = Clock::now();
        await(stage.controller.stop().future());
        stop += since(start);
        start = Clock::now();
        std::vector<QFuture<score::ScoreSource>> loads;
        for (const set_builder::SetEntry& entry : played->entries())
            loads.push_back(stage.scoreAssets.forTune(entry.tune(), options));
        std::vector<arrangement::PcArrangementHarmonySource> loaded;
        for (QFuture<score::ScoreSource>& load : loads) loaded.push_back(await(load));
        sources += since(start);
        start = Clock::now();
        const std::optional<arrangement::PcArrangement> take = await(generator.generate(
            {.ending = true, .seed = ++seed, .set = played, .sources = std::move(loaded)}));
        generation += since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(take->forAudio());
        timeline += since(start);
        start = Clock::now();
        await(stage.controller.ensureSynth(programs, played).future());
        configuration += since(start);
    }
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["stop_ms"] = average(stop);
    state.counters["sources_ms"] = average(sources);
    state.counters["generation_ms"] = average(generation);
    state.counters["timeline_ms"] = average(timeline);
    state.counters["configuration_ms"] = average(configuration);
    state.counters["lead_in_ms"] = static_cast<double>(leadIn);
}
BENCHMARK(BM_WarmStartParts)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The first play of a run, and within it the synthesizer's start alone.
void BM_PlayCold(benchmark::State& state) {
    const std::optional<set_builder::TradSet> set = ready(state);
    if (!set) return;
    double synthesizer = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto first = std::make_unique<Stage>();
        auto second = std::make_unique<Stage>();
        state.ResumeTiming();
        report(state, first->timePlay(*set));
        state.PauseTiming();
        const auto start = Clock::now();
        const arrangement::ChannelProgramMap programs({{1, 24}, {2, 110}, {3, 21}, {9, -1}});
        await(second->controller
                  .ensureSynth(programs, std::make_shared<const set_builder::TradSet>(
                                             playback::withFiddleSettings(*set)))
                  .future());
        synthesizer += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        first.reset();
        second.reset();
        state.ResumeTiming();
    }
    state.counters["synth_start_ms"] =
        benchmark::Counter(synthesizer, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
