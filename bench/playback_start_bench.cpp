// The wait between pressing play and hearing music: `playSet` of three tunebook reels by the
// default band on the real clock and timers, through the real host whose output renders through
// its callback a period at a time and keeps the host's latency queued ahead, paced like a sound
// server, timed from the call to the moment the first frame above 1e-3 is heard. Warm
// (synthesizer open, SoundFont loaded, sources cached), from a matching prefetch, cold (the
// first play, split into the synthesizer start and the rest), and the first play after the
// sound was prepared as the program does after its start-up. And the wait between pressing
// pause and the sound falling silent.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"

namespace {

using namespace reelvane;
using Clock = std::chrono::steady_clock;
using bench::await;

/// What the listener heard; written by the render thread.
struct FirstSound {
    std::atomic<bool> armed{false};
    std::atomic<std::int64_t> heardAt{-1};  ///< steady-clock nanoseconds
    /// While `recording`: the loudest sample of each heard millisecond (44 frames), and the
    /// steady-clock time the first of them is heard at.
    std::atomic<bool> recording{false};
    std::mutex mutex;
    std::vector<float> loudness;
    std::int64_t loudnessFrom = -1;
};

/// Renders a period at a time through the host's callback at the pace of a 44.1 kHz sound
/// server that keeps the host's latency ("audio.periods" periods) queued: frame n is rendered
/// a latency before it is heard, at n / 44,100 s after the output opened.
class PacedOutput : public host::AudioOutput {
public:
    PacedOutput(host::AudioCallback callback, void* data, std::shared_ptr<FirstSound> first,
                int period, int latency)
        : period_(period),
          latency_(latency),
          thread_([this, callback, data, first] { run(callback, data, *first); }) {}
    ~PacedOutput() override {
        running_ = false;
        thread_.join();
    }

    double latencyMilliseconds() const override { return 1000.0 * latency_ / kRate; }

private:
    static constexpr int kRate = 44'100;
    static constexpr int kMillisecondFrames = 44;

    void run(host::AudioCallback callback, void* data, FirstSound& first) {
        std::vector<float> left(static_cast<std::size_t>(period_));
        std::vector<float> right(static_cast<std::size_t>(period_));
        float* out[] = {left.data(), right.data()};
        const auto origin = Clock::now();
        const auto heardAt = [origin](std::int64_t frame) {
            return (origin + std::chrono::nanoseconds(1'000'000'000LL * frame / kRate))
                .time_since_epoch()
                .count();
        };
        std::int64_t rendered = 0;
        float loudest = 0.0f;
        while (running_) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            callback(data, period_, 0, nullptr, 2, out);
            for (int i = 0; i < period_; ++i) {
                const float level = std::max(std::abs(left[i]), std::abs(right[i]));
                const std::int64_t frame = rendered + i;
                if (first.armed && first.heardAt < 0 && level > 1e-3f)
                    first.heardAt = heardAt(frame);
                loudest = std::max(loudest, level);
                if (frame % kMillisecondFrames == kMillisecondFrames - 1) {
                    if (first.recording) {
                        const std::lock_guard lock(first.mutex);
                        if (first.loudnessFrom < 0)
                            first.loudnessFrom = heardAt(frame + 1 - kMillisecondFrames);
                        first.loudness.push_back(loudest);
                    }
                    loudest = 0.0f;
                }
            }
            rendered += period_;
            // The next period is rendered once the queue has room for it.
            const auto next =
                origin +
                std::chrono::nanoseconds(1'000'000'000LL * (rendered + period_ - latency_) / kRate);
            std::this_thread::sleep_until(next);
        }
    }

    int period_;
    int latency_;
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
                  [heard](fluid_settings_t* settings, host::AudioCallback callback, void* data) {
                      int period = 128;
                      int periods = 2;
                      fluid_settings_getint(settings, "audio.period-size", &period);
                      fluid_settings_getint(settings, "audio.periods", &periods);
                      return std::make_unique<PacedOutput>(callback, data, heard, period,
                                                           period * periods);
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

    /// Pauses the playing take and answers the milliseconds from the call until the heard
    /// sound first falls 40 dB below its loudest in the half second before, and in `after` the
    /// loudest heard in the 300 ms after that, in dB against the same level.
    double timePause(double& after) {
        {
            const std::lock_guard lock(first->mutex);
            first->loudness.clear();
            first->loudnessFrom = -1;
        }
        first->recording = true;
        idle(std::chrono::milliseconds(1000));
        const auto start = Clock::now();
        await(controller.pause().future());
        idle(std::chrono::milliseconds(500));
        first->recording = false;
        const std::lock_guard lock(first->mutex);
        const std::int64_t pressed =
            (start.time_since_epoch().count() - first->loudnessFrom) / 1'000'000;
        const auto size = static_cast<std::int64_t>(first->loudness.size());
        if (first->loudnessFrom < 0 || pressed < 500 || pressed >= size) return -1.0;
        const auto at = [&](std::int64_t ms) {
            return first->loudness[static_cast<std::size_t>(ms)];
        };
        float before = 0.0f;
        for (std::int64_t ms = pressed - 500; ms < pressed; ++ms) before = std::max(before, at(ms));
        if (before <= 0.0f) return -1.0;
        std::int64_t silentFrom = pressed;
        while (silentFrom < size && at(silentFrom) >= before * 0.01f) ++silentFrom;
        if (silentFrom + 300 > size) return -1.0;
        float loudest = 0.0f;
        for (std::int64_t ms = silentFrom; ms < silentFrom + 300; ++ms)
            loudest = std::max(loudest, at(ms));
        after = 20.0 * std::log10(std::max(loudest / before, 1e-6f));
        return static_cast<double>(silentFrom - pressed);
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
        if (state.error_occurred()) break;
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
        // No timing calls once an iteration has failed: the loop ends with the error.
        if (state.error_occurred()) break;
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

/// The first play of a run after the sound was prepared, as the program prepares it a moment
/// after its start-up load: what the first ▶ after start-up waits for.
void BM_PlayAfterPreparedSound(benchmark::State& state) {
    const std::optional<set_builder::TradSet> set = ready(state);
    if (!set) return;
    for (auto _ : state) {
        state.PauseTiming();
        auto stage = std::make_unique<Stage>();
        await(stage->controller.prepareSound(playback::withFiddleSettings(*set)));
        state.ResumeTiming();
        report(state, stage->timePlay(*set));
        if (state.error_occurred()) break;
        state.PauseTiming();
        stage.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayAfterPreparedSound)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

/// From pressing pause during the music to the heard sound falling 40 dB, the output's latency
/// included.
void BM_PauseToSilence(benchmark::State& state) {
    const std::optional<set_builder::TradSet> set = ready(state);
    if (!set) return;
    Stage stage;
    double after = 0.0;
    double loudestAfter = -120.0;
    for (auto _ : state) {
        state.PauseTiming();
        await(stage.controller.stop().future());
        stage.idle(std::chrono::milliseconds(1500));
        stage.timePlay(*set);
        stage.idle(std::chrono::milliseconds(1000));
        state.ResumeTiming();
        const double milliseconds = stage.timePause(after);
        if (milliseconds < 0) {
            state.SkipWithError("the sound did not fall silent after the pause");
            return;
        }
        loudestAfter = std::max(loudestAfter, after);
        state.SetIterationTime(milliseconds / 1000.0);
    }
    // What is still heard once the sound has fallen silent (the reverb's tail, for one).
    state.counters["loudest_after_db"] = loudestAfter;
}
BENCHMARK(BM_PauseToSilence)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
