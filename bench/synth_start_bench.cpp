// The first play's wait for the synthesizer: the controller's first set-up of the default
// ensemble with the built-in SoundFont through the real host plug-in (archive read, restore,
// staging, FluidSynth's load, channel configuration), and a second set-up of the same set.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/platform/asset_bundle.h"
#include "core/platform/resource_archive.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/performance_generation.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/trad_set.h"
#include "host.h"
#include "integration/qt_thread_registrar.h"

namespace {

using namespace reelvane;

/// The archive this build packed, read as the program reads it.
class ArchiveBundle : public platform::AssetBundle {
public:
    explicit ArchiveBundle(const QString& path) : archive_(path) {}
    QFuture<QByteArray> load(const QString& key) override {
        const std::optional<QByteArray> bytes = archive_.read(key);
        if (!bytes)
            return concurrency::failedFuture<QByteArray>(
                std::make_exception_ptr(StateError("Unable to load asset: " + key.toStdString())));
        return concurrency::readyFuture(*bytes);
    }

private:
    platform::ResourceArchive archive_;
};

class SilentOutput : public host::AudioOutput {};

/// Set-up needs no take.
class NoTakes : public playback::TakeGenerator {
public:
    QFuture<std::optional<arrangement::PcArrangement>> generate(
        playback::PerformanceRequest) override {
        return concurrency::failedFuture<std::optional<arrangement::PcArrangement>>(
            std::make_exception_ptr(StateError("no takes in this benchmark")));
    }
    void invalidate() override {}
};

template <class T>
T await(QFuture<T> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

/// The real host on a registrar run by this thread's event loop, and a controller on it.
struct Stage {
    Stage() {
        registrar.addPlugin(std::make_unique<host::Host>(
            registrar, [](fluid_settings_t*, host::AudioCallback, void*) {
                return std::make_unique<SilentOutput>();
            }));
    }
    ~Stage() {
        controller.dispose();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        if (bridge.isInitialized()) await(bridge.dispose().future());
    }

    QTemporaryDir scratch;
    testing::QtThreadRegistrar registrar;
    concurrency::SystemClock clock;
    concurrency::QtTimerSource timers;
    concurrency::InlineExecutor executor;
    ArchiveBundle assets{QStringLiteral(REELVANE_BUILT_ARCHIVE)};
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{assets, executor, scratch.path() + QStringLiteral("/db")};
    score::PcScoreAssets scoreAssets{assets, executor, worker, notation};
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
        .scoreAssets = scoreAssets,
        .makeTakeGenerator = [] { return std::make_unique<NoTakes>(); },
    }};
};

/// Whistle lead with the guitar, fiddle, accordion, piano and bodhrán, and the cue channel.
const arrangement::ChannelProgramMap& ensemble() {
    static const arrangement::ChannelProgramMap programs(
        {{0, 78}, {1, 24}, {2, 110}, {3, 21}, {4, 0}, {9, -1}, {15, 0}});
    return programs;
}

std::shared_ptr<const set_builder::TradSet> defaultSet() {
    set_builder::TradSet::Fields fields;
    fields.accompanimentPrograms = {24, 110, 21, 0, -1};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    return std::make_shared<const set_builder::TradSet>(
        playback::withFiddleSettings(set_builder::TradSet(fields)));
}

bool ready(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "synth_start_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    // The silent output never renders, so the events of repeated set-ups fill FluidSynth's
    // queue; its warnings are noise here.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)) ||
        !platform::ResourceArchive(QStringLiteral(REELVANE_BUILT_ARCHIVE))
             .read(QStringLiteral("assets/audio_bank/reelvane.rvsnd"))) {
        state.SkipWithError("this build's archive has no built-in SoundFont");
        return false;
    }
    return true;
}

void BM_FirstEnsureSynth(benchmark::State& state) {
    if (!ready(state)) return;
    const auto set = defaultSet();
    for (auto _ : state) {
        state.PauseTiming();
        auto stage = std::make_unique<Stage>();
        state.ResumeTiming();
        await(stage->controller.ensureSynth(ensemble(), set).future());
        state.PauseTiming();
        stage.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstEnsureSynth)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_SecondEnsureSynth(benchmark::State& state) {
    if (!ready(state)) return;
    const auto set = defaultSet();
    Stage stage;
    await(stage.controller.ensureSynth(ensemble(), set).future());
    for (auto _ : state) await(stage.controller.ensureSynth(ensemble(), set).future());
}
BENCHMARK(BM_SecondEnsureSynth)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace
