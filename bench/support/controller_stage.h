// Benchmark helper: the playback controller on the real clock and timers, with the score source
// service and the synth channel it plays through — the real host plug-in on an output of the
// benchmark's choosing, or a channel that answers every call at once — on a registrar run by
// this thread's event loop.
#pragma once

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/method_channel.h"
#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/platform/asset_bundle.h"
#include "core/platform/file_asset_bundle.h"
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
#include "tune_sources.h"

namespace reelvane::bench {

/// The Qt application whose event loop the registrar runs on, made once per program.
inline void ensureApplication(const char* name) {
    static std::string program = name;
    static int argc = 1;
    static char* argv[] = {program.data(), nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

/// Runs the event loop (in slices of `sliceMilliseconds`) until the future finishes; its value.
template <class T>
T await(QFuture<T> future, int sliceMilliseconds = 1) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMilliseconds);
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

/// The archive this build packed, read as the program reads it: on the thread pool.
class ArchiveBundle : public platform::AssetBundle {
public:
    explicit ArchiveBundle(const QString& path)
        : archive_(std::make_shared<platform::ResourceArchive>(path)) {}
    QFuture<QByteArray> load(const QString& key) override {
        return concurrency::runInBackground(
            concurrency::threadPoolExecutor(),
            [archive = archive_, key] {
                std::optional<QByteArray> bytes = archive->read(key);
                if (!bytes) throw StateError("Unable to load asset: " + key.toStdString());
                return std::move(*bytes);
            });
    }

private:
    std::shared_ptr<const platform::ResourceArchive> archive_;
};

/// The application for `name`, with FluidSynth's warnings quiet; false (and the benchmark
/// skipped) when this build's archive has no built-in SoundFont.
inline bool builtInSoundfontReady(benchmark::State& state, const char* name) {
    ensureApplication(name);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)) ||
        !platform::ResourceArchive(QStringLiteral(REELVANE_BUILT_ARCHIVE))
             .read(QStringLiteral("assets/audio_bank/reelvane.rvsnd"))) {
        state.SkipWithError("this build's archive has no built-in SoundFont");
        return false;
    }
    return true;
}

/// "The Maid Behind the Bar", "The Flowers of Edinburgh" and "Staten Island", each `repeats`
/// times, by the default band (no lead; guitar, fiddle, accordion, bodhrán) on the built-in
/// SoundFont, each tune a set-local version so its source compiles from its own text; none
/// when the tunebook is not beside the checkout.
inline std::optional<set_builder::TradSet> defaultBandReels(int repeats) {
    namespace p = set_builder::programs;
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = p::noLead;
    fields.accompanimentPrograms = {p::guitar, p::fiddle, p::buttonAccordion, p::bodhran};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    for (const char* file : {"0601_the-maid-behind-the-bar.abc",
                             "0602_the-flowers-of-edinburgh.abc", "0603_staten-island.abc"}) {
        for (const TunebookTune& t : loadTunebookTunes(QString::fromLatin1(file))) {
            library::Tune::Fields tune = t.tune.fields();
            tune.assetPath = QStringLiteral("bench/") + t.fileName;
            tune.playbackPath = tune.assetPath + QStringLiteral(".playback");
            tune.sourceVersionId = QStringLiteral("bench");
            set_builder::SetEntry::Fields entry;
            entry.tune = library::Tune(tune);
            entry.repeats = repeats;
            fields.entries.emplace_back(entry);
        }
    }
    if (fields.entries.size() != 3) return std::nullopt;
    return set_builder::TradSet(fields);
}

struct ControllerStageOptions {
    /// Background work on the thread pool, as in the program; else inline.
    bool threadPool = false;
    /// Assets from the archive this build packed; else from an empty folder.
    bool builtArchive = true;
    /// The real host plug-in on this output; without one, a synth channel that answers every
    /// call at once.
    host::AudioOutputFactory output = {};
    /// The controller's take generators; the performance generator on the stage's executor
    /// when empty.
    std::function<std::unique_ptr<playback::TakeGenerator>()> makeTakeGenerator = {};
};

/// A controller on the real clock and timers. Members are public: benchmarks reach into each.
class ControllerStage {
public:
    explicit ControllerStage(ControllerStageOptions options = {})
        : executor(options.threadPool
                       ? static_cast<concurrency::Executor&>(concurrency::threadPoolExecutor())
                       : inlineExecutor),
          assets(options.builtArchive
                     ? std::unique_ptr<platform::AssetBundle>(
                           new ArchiveBundle(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
                     : std::make_unique<platform::FileAssetBundle>(scratch.path())),
          controller(environment(std::move(options.makeTakeGenerator))) {
        if (options.output) {
            registrar.addPlugin(std::make_unique<host::Host>(registrar, std::move(options.output)));
        } else {
            answeringSynth.emplace(registrar.messenger(), "synth_bridge");
            answeringSynth->setMethodCallHandler(
                [](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
                    result->success();
                });
        }
    }
    ~ControllerStage() {
        controller.dispose();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        if (bridge.isInitialized()) await(bridge.dispose().future());
    }
    ControllerStage(const ControllerStage&) = delete;
    ControllerStage& operator=(const ControllerStage&) = delete;

    QTemporaryDir scratch;
    testing::QtThreadRegistrar registrar;
    std::optional<channels::MethodChannel> answeringSynth;
    concurrency::SystemClock clock;
    concurrency::QtTimerSource timers;
    concurrency::InlineExecutor inlineExecutor;
    concurrency::Executor& executor;
    std::unique_ptr<platform::AssetBundle> assets;
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{*assets, executor, scratch.path() + QStringLiteral("/db")};
    score::PcScoreAssets scoreAssets{*assets, executor, worker, notation};
    QRandomGenerator seeds{1};
    playback::MethodChannelSynthBridge platform{registrar.messenger()};
    playback::SynthBridge bridge{platform, scratch.path() + QStringLiteral("/synth_bridge")};
    playback::AudioPlaybackController controller;

private:
    playback::PlaybackEnvironment environment(
        std::function<std::unique_ptr<playback::TakeGenerator>()> makeTakeGenerator) {
        if (!makeTakeGenerator) {
            makeTakeGenerator = [this] {
                return std::make_unique<playback::PerformanceGenerator>(executor);
            };
        }
        return playback::PlaybackEnvironment{
            .messenger = registrar.messenger(),
            .clock = clock,
            .timers = timers,
            .executor = executor,
            .assets = *assets,
            .seeds = seeds,
            .synthBridge = bridge,
            .scoreAssets = scoreAssets,
            .makeTakeGenerator = std::move(makeTakeGenerator),
        };
    }
};

}  // namespace reelvane::bench
