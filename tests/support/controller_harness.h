// A playback controller on the recording fake plug-in, with time moved by hand, background
// work run inline and take generation answered from a script.
#pragma once

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/audio/soundfont_asset_codec.h"
#include "core/concurrency/background.h"
#include "core/concurrency/fake_time.h"
#include "core/concurrency/ui_task.h"
#include "core/platform/file_asset_bundle.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/performance_generation.h"
#include "core/playback/playback_environment.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "support/recording_plugin.h"

namespace reelvane::testing {

/// The answers every generator of one harness gives, in request order, and what they saw.
struct TakeGeneratorScript {
    /// The next answers: a take, none (overtaken) or, when the queue is empty, a failure.
    std::deque<std::optional<arrangement::PcArrangement>> answers;
    std::vector<playback::PerformanceRequest> requests;
    int generatorsMade = 0;
    int invalidations = 0;
};

class ScriptedTakeGenerator : public playback::TakeGenerator {
public:
    explicit ScriptedTakeGenerator(std::shared_ptr<TakeGeneratorScript> script)
        : script_(std::move(script)) {}

    QFuture<std::optional<arrangement::PcArrangement>> generate(
        playback::PerformanceRequest request) override {
        script_->requests.push_back(std::move(request));
        if (script_->answers.empty()) {
            return concurrency::failedFuture<std::optional<arrangement::PcArrangement>>(
                std::make_exception_ptr(StateError("No take is scripted")));
        }
        std::optional<arrangement::PcArrangement> answer = std::move(script_->answers.front());
        script_->answers.pop_front();
        return concurrency::readyFuture(std::move(answer));
    }
    void invalidate() override { ++script_->invalidations; }

private:
    std::shared_ptr<TakeGeneratorScript> script_;
};

/// Runs background work at once, or, while `holding`, keeps it until `runHeld`: a worker that
/// has not finished yet.
class HoldingExecutor : public concurrency::Executor {
public:
    bool holding = false;
    void execute(std::function<void()> work) override {
        if (holding)
            held_.push_back(std::move(work));
        else
            work();
    }
    /// Runs the work held so far on the calling thread; how much there was.
    int runHeld() {
        std::vector<std::function<void()>> work = std::move(held_);
        held_.clear();
        for (std::function<void()>& task : work) task();
        return static_cast<int>(work.size());
    }

private:
    std::vector<std::function<void()>> held_;
};

/// Runs the events and waits for the program's thread pool, a few rounds: the synth bridge
/// writes its SoundFont cache file there, which a busy machine may take long over, and no
/// fake millisecond may pass while that real work is still under way.
inline void DrainEventsAndWork() {
    for (int round = 0; round < 3; ++round) {
        DrainEvents();
        concurrency::ThreadPoolExecutor::waitForDone();
    }
    DrainEvents();
}

/// Everything a controller test needs. Make the controller with `create()`; the harness
/// disposes it and lets its last calls finish before anything else goes.
class ControllerHarness {
public:
    ControllerHarness() = default;
    ~ControllerHarness() {
        if (controller && !controller->isDisposed()) controller->dispose();
        DrainEvents();
        controller.reset();
    }
    ControllerHarness(const ControllerHarness&) = delete;
    ControllerHarness& operator=(const ControllerHarness&) = delete;

    playback::PlaybackEnvironment environment() {
        return playback::PlaybackEnvironment{
            .messenger = channels.messenger,
            .clock = time,
            .timers = time,
            .executor = executor,
            .assets = assets,
            .seeds = seeds,
            .synthBridge = bridge,
            .scoreAssets = scoreAssets,
            .makeTakeGenerator =
                [script = generatorScript] {
                    ++script->generatorsMade;
                    return std::make_unique<ScriptedTakeGenerator>(script);
                },
        };
    }

    playback::AudioPlaybackController& create() {
        controller = std::make_unique<playback::AudioPlaybackController>(environment());
        return *controller;
    }

    QString cacheFolder() const { return scratch.path() + QStringLiteral("/synth_bridge"); }

    /// What a full start needs of the plug-in and the assets: the three answers it asks for
    /// and the built-in SoundFont. False when the SoundFont file cannot be written.
    bool prepareStarts() {
        channels.plugin.answer("getAudioDebugInfo", channels::MethodResponse::notImplemented());
        channels.plugin.answer("setDeviceAudioProfile",
                               channels::MethodResponse::notImplemented());
        channels.plugin.answer("configureAudioPrograms", channels::MethodResponse::success(
                                                             channels::EncodableMap{{"applied", true}}));
        const QString folder = assets.folder() + QStringLiteral("/assets/audio_bank");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/reelvane.rvsnd"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(audio::packBundledSoundfont(QByteArray("RIFF\0\0\0\0sfbkLIST", 16)));
        return true;
    }

    /// Moves the fake time 1 ms at a time, running the events, until `future` finishes (at most
    /// `limit` ms); whether it did.
    bool settle(const QFuture<void>& future, int limit = 3000) {
        for (int at = 0; at < limit && !future.isFinished(); ++at) {
            DrainEventsAndWork();
            if (future.isFinished()) break;
            time.advanceBy(std::chrono::milliseconds(1));
        }
        DrainEventsAndWork();
        return future.isFinished();
    }

    /// Moves the fake time by `ms`, in 1 ms steps with the events run between.
    void advance(int ms) {
        for (int i = 0; i < ms; ++i) {
            time.advanceBy(std::chrono::milliseconds(1));
            DrainEventsAndWork();
        }
    }

    QTemporaryDir scratch;
    FakePluginChannels channels;
    concurrency::FakeTime time;
    HoldingExecutor executor;
    platform::FileAssetBundle assets{scratch.path() + QStringLiteral("/assets")};
    score::ScoreSourceWorker scoreWorker{executor};
    score::NotationSemantics notation{assets, executor, scratch.path() + QStringLiteral("/db")};
    score::PcScoreAssets scoreAssets{assets, executor, scoreWorker, notation};
    QRandomGenerator seeds{20240601u};
    playback::MethodChannelSynthBridge bridgePlatform{channels.messenger};
    playback::SynthBridge bridge{bridgePlatform, cacheFolder()};
    std::shared_ptr<TakeGeneratorScript> generatorScript = std::make_shared<TakeGeneratorScript>();
    std::unique_ptr<playback::AudioPlaybackController> controller;
};

}  // namespace reelvane::testing
