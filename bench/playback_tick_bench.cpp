// The wait for a take and the work of every 20 ms tick while it plays.
//
// Preparing a take of three tunebook reels ("The Maid Behind the Bar", "The Flowers of
// Edinburgh", "Staten Island", three times each) for the default ensemble: score sources
// cold (a new score source service) and cached, then the arrangement and the audio timeline;
// the median of the cold preparation should stay at 150 ms or less. The split gives the
// sources, the generation and the audio timeline alone.
//
// One delivery step on a twenty-minute take of that ensemble (collect, prepare and encode one
// 500 ms window, update the position), timed step by step over the whole take: median at most
// 100 µs, 99th percentile at most 500 µs (the counters "median_us" and "p99_us"). The whole
// tick around it (expression, delivery, position, notification), natively and by in-app
// dispatch, measured the same way. The screens' position questions should each take 2 µs or
// less.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/channel_presets.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"

namespace reelvane::playback::detail {

/// The controller's private steps this benchmark times.
struct ControllerAccess {
    static PlaybackTake& take(AudioPlaybackController& c) { return c.take_; }
    static PlaybackTransport& transport(AudioPlaybackController& c) { return c.transport_; }
    static void setLoaded(AudioPlaybackController& c, std::int64_t duration, std::int64_t leadIn) {
        c.sfId_ = 1;
        c.durationMilliseconds_ = duration;
        c.leadInMilliseconds_ = leadIn;
        c.stopAtMilliseconds_ = duration;
        c.status_ = PlaybackStatus::playing;
    }
    static QFuture<std::optional<PreparedTake>> prepare(
        AudioPlaybackController& c, std::shared_ptr<const set_builder::TradSet> set) {
        const harmony::HarmonyRequest request = c.environment_.scoreAssets.requestFor(*set);
        return c.preparePlaybackTake(
            std::move(set), *c.takeGenerator_, request, true, [] { return true; }, false);
    }
    static void deliver(AudioPlaybackController& c, std::int64_t now) {
        c.scheduleNativeEvents(now);
        c.updatePosition(now);
    }
    /// Back to the take's start, with the next tick notifying.
    static void rewind(AudioPlaybackController& c) {
        c.transport_.nativeScheduleIndex = 0;
        c.transport_.nativePerformanceIndex = 0;
        c.transport_.dispatchIndex = 0;
        c.transport_.dispatchPerformanceIndex = 0;
        c.transport_.expressionMark = -1;
        c.transport_.lastNotifiedPosition = -100;
    }
    /// The 20 ms tick with the transport's clock standing at `now`.
    static void tick(AudioPlaybackController& c, std::int64_t now) {
        c.transport_.runStart = now;
        c.onTick();
    }
};

}  // namespace reelvane::playback::detail

namespace {

using namespace reelvane;
using Access = playback::detail::ControllerAccess;

using bench::await;

void ensureApplication() { bench::ensureApplication("playback_tick_bench"); }

/// A controller whose synth channel answers every call at once.
struct Stage : bench::ControllerStage {
    Stage() : bench::ControllerStage({.builtArchive = false}) {}
};

/// The three reels for the default ensemble, `repeats` times each; none without the tunebook.
std::shared_ptr<const set_builder::TradSet> reelSet(int repeats) {
    const std::optional<set_builder::TradSet> set = bench::defaultBandReels(repeats);
    if (!set) return nullptr;
    return std::make_shared<const set_builder::TradSet>(playback::withFiddleSettings(*set));
}

void BM_PreparePlaybackTake_ColdSources(benchmark::State& state) {
    ensureApplication();
    const auto set = reelSet(3);
    if (!set) return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    Stage stage;
    for (auto _ : state) {
        state.PauseTiming();
        stage.scoreAssets.clearLastRequest();
        stage.scoreAssets.configureUserSources({});  // a new source revision: nothing cached
        state.ResumeTiming();
        benchmark::DoNotOptimize(await(Access::prepare(stage.controller, set)));
    }
}
BENCHMARK(BM_PreparePlaybackTake_ColdSources)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_PreparePlaybackTake_CachedSources(benchmark::State& state) {
    ensureApplication();
    const auto set = reelSet(3);
    if (!set) return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    Stage stage;
    await(Access::prepare(stage.controller, set));
    for (auto _ : state) benchmark::DoNotOptimize(await(Access::prepare(stage.controller, set)));
}
BENCHMARK(BM_PreparePlaybackTake_CachedSources)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

/// The three parts alone: cold sources, the arrangement, the audio timeline.
void BM_PreparePlaybackTake_Split(benchmark::State& state) {
    ensureApplication();
    const auto set = reelSet(3);
    if (!set) return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    Stage stage;
    const score::PcScoreAssets::Options options{.autoRepair = false,
                                                .includeNotation = false,
                                                .request = stage.scoreAssets.requestFor(*set)};
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    for (auto _ : state) {
        stage.scoreAssets.configureUserSources({});
        sources.clear();
        for (const set_builder::SetEntry& entry : set->entries())
            sources.push_back(await(stage.scoreAssets.forTune(entry.tune(), options)));
        const auto generated = std::chrono::steady_clock::now();
        const arrangement::PcArrangement take =
            arrangement::PcArrangement::fromSetSources(sources, *set, 11);
        const auto arranged = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(take.forAudio());
        const auto timed = std::chrono::steady_clock::now();
        state.counters["generation_ms"] +=
            std::chrono::duration<double, std::milli>(arranged - generated).count();
        state.counters["timeline_ms"] +=
            std::chrono::duration<double, std::milli>(timed - arranged).count();
    }
    state.counters["generation_ms"] /= static_cast<double>(state.iterations());
    state.counters["timeline_ms"] /= static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreparePlaybackTake_Split)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

/// The default ensemble playing the reels for about twenty minutes, installed as a take.
struct LongTake {
    Stage stage;
    std::int64_t duration = 0;

    bool install() {
        const auto set = reelSet(8);  // about twenty minutes
        if (!set) return false;
        std::optional<playback::PreparedTake> prepared =
            await(Access::prepare(stage.controller, set));
        if (!prepared) return false;
        playback::PlaybackTake& take = Access::take(stage.controller);
        take.actions = prepared->audio.sharedActions();
        take.performanceEvents = prepared->audio.sharedPerformanceEvents();
        take.channelPrograms = prepared->arrangement.programs();
        take.tempoMap = prepared->arrangement.tempoMap();
        take.timingMap = prepared->arrangement.timingMap();
        take.texturePlan = prepared->arrangement.texturePlan();
        take.currentSet = set;
        take.segments = playback::playbackSegmentsFor(
            prepared->arrangement, prepared->audio.leadInMilliseconds(), {0, 1, 2});
        duration = prepared->audio.durationMilliseconds();
        Access::setLoaded(stage.controller, duration, prepared->audio.leadInMilliseconds());
        playback::PlaybackTransport& transport = Access::transport(stage.controller);
        transport.nativeActive = true;
        return true;
    }
};

/// Times `step` at every 20 ms of the take from its start, running the events each step posts
/// before the next: the number of steps, their median and 99th percentile in microseconds.
template <class Step>
void timeEveryStep(benchmark::State& state, LongTake& take, Step step) {
    std::vector<double> steps;
    for (auto _ : state) {
        Access::rewind(take.stage.controller);
        for (std::int64_t now = 0; now < take.duration; now += 20) {
            const auto start = std::chrono::steady_clock::now();
            step(take.stage.controller, now);
            const auto end = std::chrono::steady_clock::now();
            steps.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            QCoreApplication::processEvents();
        }
    }
    std::sort(steps.begin(), steps.end());
    state.counters["steps"] = static_cast<double>(steps.size());
    state.counters["median_us"] = steps[steps.size() / 2];
    state.counters["p99_us"] = steps[steps.size() * 99 / 100];
    state.counters["take_minutes"] = static_cast<double>(take.duration) / 60000.0;
    state.counters["actions"] =
        static_cast<double>(Access::take(take.stage.controller).actions.size());
}

void BM_DeliveryStep(benchmark::State& state) {
    ensureApplication();
    LongTake take;
    if (!take.install())
        return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    timeEveryStep(state, take, Access::deliver);
}
BENCHMARK(BM_DeliveryStep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

/// The whole tick as its timer runs it: the position, the expression, the delivery (native
/// batches, or every due event as its own call when the plug-in cannot schedule), the position
/// update and the notification every 50 ms.
void BM_Tick(benchmark::State& state, bool native) {
    ensureApplication();
    LongTake take;
    if (!take.install())
        return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    Access::transport(take.stage.controller).nativeActive = native;
    timeEveryStep(state, take, Access::tick);
}
BENCHMARK_CAPTURE(BM_Tick, Native, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tick, InApp, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

template <class Question>
void askOnLongTake(benchmark::State& state, Question question) {
    ensureApplication();
    static LongTake* take = nullptr;
    if (take == nullptr) {
        take = new LongTake;
        if (!take->install())
            return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    }
    std::int64_t now = 0;
    for (auto _ : state) {
        now = (now + 7919) % take->duration;
        benchmark::DoNotOptimize(question(take->stage.controller, now));
    }
}

void BM_ScoreQuarterForPosition(benchmark::State& state) {
    askOnLongTake(state, [](playback::AudioPlaybackController& c, std::int64_t now) {
        return c.scoreQuarterForPositionMilliseconds(now, 120);
    });
}
BENCHMARK(BM_ScoreQuarterForPosition);

void BM_ProgressForScoreQuarter(benchmark::State& state) {
    askOnLongTake(state, [](playback::AudioPlaybackController& c, std::int64_t now) {
        return c.progressForScoreQuarter(120, static_cast<double>(now % 2000));
    });
}
BENCHMARK(BM_ProgressForScoreQuarter);

void BM_CurrentScoreBarAtPosition(benchmark::State& state) {
    askOnLongTake(state, [](playback::AudioPlaybackController& c, std::int64_t) {
        return c.currentScoreBar();
    });
}
BENCHMARK(BM_CurrentScoreBarAtPosition);

void BM_MusicEnd(benchmark::State& state) {
    askOnLongTake(state, [](playback::AudioPlaybackController& c, std::int64_t) {
        return c.musicEndMilliseconds();
    });
}
BENCHMARK(BM_MusicEnd);

void BM_TempoSnapshot(benchmark::State& state) {
    askOnLongTake(state, [](playback::AudioPlaybackController& c, std::int64_t) {
        return c.tempoSnapshot();
    });
}
BENCHMARK(BM_TempoSnapshot);

}  // namespace
