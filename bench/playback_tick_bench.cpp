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
// 100 µs, 99th percentile at most 500 µs (the counters "median_us" and "p99_us"). The screens'
// position questions should each take 2 µs or less.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "channels/method_channel.h"
#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/platform/file_asset_bundle.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/channel_presets.h"
#include "core/playback/performance_generation.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/trad_set.h"
#include "integration/qt_thread_registrar.h"
#include "support/tune_sources.h"

namespace reelvane::playback::detail {

/// The controller's private steps this benchmark times.
struct ControllerAccess {
    static PlaybackTake& take(AudioPlaybackController& c) { return c.take_; }
    static PlaybackTransport& transport(AudioPlaybackController& c) { return c.transport_; }
    static void setLoaded(AudioPlaybackController& c, std::int64_t duration, std::int64_t leadIn) {
        c.sfId_ = 1;
        c.durationMilliseconds_ = duration;
        c.leadInMilliseconds_ = leadIn;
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
};

}  // namespace reelvane::playback::detail

namespace {

using namespace reelvane;
using Access = playback::detail::ControllerAccess;

template <class T>
T await(QFuture<T> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "playback_tick_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

/// A controller whose synth channel answers every call at once.
struct Stage {
    Stage() {
        synth.setMethodCallHandler(
            [](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
                result->success();
            });
    }
    ~Stage() {
        controller.dispose();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }

    QTemporaryDir scratch;
    testing::QtThreadRegistrar registrar;
    channels::MethodChannel synth{registrar.messenger(), "synth_bridge"};
    concurrency::SystemClock clock;
    concurrency::QtTimerSource timers;
    concurrency::InlineExecutor executor;
    platform::FileAssetBundle assets{scratch.path()};
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{assets, executor, scratch.path() + QStringLiteral("/db")};
    std::unique_ptr<score::PcScoreAssets> scoreAssets =
        std::make_unique<score::PcScoreAssets>(assets, executor, worker, notation);
    QRandomGenerator seeds{1};
    playback::MethodChannelSynthBridge platform{registrar.messenger()};
    playback::SynthBridge bridge{platform, scratch.path() + QStringLiteral("/synth_bridge")};
    playback::AudioPlaybackController controller{playback::PlaybackEnvironment{
        .messenger = registrar.messenger(),
        .clock = clock,
        .timers = timers,
        .executor = executor,
        .assets = assets,
        .seeds = seeds,
        .synthBridge = bridge,
        .scoreAssets = *scoreAssets,
        .makeTakeGenerator =
            [this] { return std::make_unique<playback::PerformanceGenerator>(executor); },
    }};
};

/// The three reels for the default ensemble (guitar, fiddle, accordion, bodhrán), each tune a
/// set-local version so its source compiles from its own text; none without the tunebook.
std::shared_ptr<const set_builder::TradSet> reelSet(int repeats) {
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = -2;
    fields.accompanimentPrograms = {24, 110, 21, -1};
    for (const char* file : {"0601_the-maid-behind-the-bar.abc",
                             "0602_the-flowers-of-edinburgh.abc", "0603_staten-island.abc"}) {
        for (const bench::TunebookTune& t : bench::loadTunebookTunes(QString::fromLatin1(file))) {
            library::Tune::Fields tune = t.tune.fields();
            tune.assetPath = QStringLiteral("bench/") + t.fileName;
            tune.sourceVersionId = QStringLiteral("bench");
            set_builder::SetEntry::Fields entry;
            entry.tune = library::Tune(tune);
            entry.repeats = repeats;
            fields.entries.emplace_back(entry);
        }
    }
    if (fields.entries.size() != 3) return nullptr;
    return std::make_shared<const set_builder::TradSet>(
        playback::withFiddleSettings(set_builder::TradSet(fields)));
}

void BM_PreparePlaybackTake_ColdSources(benchmark::State& state) {
    ensureApplication();
    const auto set = reelSet(3);
    if (!set) return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    Stage stage;
    for (auto _ : state) {
        state.PauseTiming();
        stage.scoreAssets->clearLastRequest();
        stage.scoreAssets->configureUserSources({});  // a new source revision: nothing cached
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
                                                .request = stage.scoreAssets->requestFor(*set)};
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    for (auto _ : state) {
        stage.scoreAssets->configureUserSources({});
        sources.clear();
        for (const set_builder::SetEntry& entry : set->entries())
            sources.push_back(await(stage.scoreAssets->forTune(entry.tune(), options)));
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
        take.actions = prepared->audio.actions();
        take.performanceEvents = prepared->audio.performanceEvents();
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

void BM_DeliveryStep(benchmark::State& state) {
    ensureApplication();
    LongTake take;
    if (!take.install())
        return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    std::vector<double> steps;
    for (auto _ : state) {
        playback::PlaybackTransport& transport = Access::transport(take.stage.controller);
        transport.nativeScheduleIndex = 0;
        transport.nativePerformanceIndex = 0;
        for (std::int64_t now = 0; now < take.duration; now += 20) {
            const auto start = std::chrono::steady_clock::now();
            Access::deliver(take.stage.controller, now);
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
BENCHMARK(BM_DeliveryStep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
