// A playback controller on the real host plug-in with hand-moved time and background work run
// inline; the host's output is a stub whose audio callback the test runs itself, so that every
// 20 ms of fake time can be followed by the 882 frames it covers.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/audio/soundfont_asset_codec.h"
#include "core/concurrency/background.h"
#include "core/concurrency/fake_time.h"
#include "core/platform/file_asset_bundle.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/channel_presets.h"
#include "core/playback/performance_generation.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/library/domain/tune.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/trad_set.h"
#include "integration/stub_output_host.h"
#include "reelvane_test_paths.h"
#include "support/recording_plugin.h"

namespace reelvane::testing {

/// 20 ms at 44,100 Hz: what one step of fake time renders.
inline constexpr int kSoundStepFrames = 882;

/// The first output frame of a time in milliseconds.
inline std::size_t soundFrameAt(std::int64_t milliseconds) {
    return static_cast<std::size_t>((milliseconds * 44100 + 500) / 1000);
}

/// A reel of our own from the test data, played from a set-local version of its text.
inline library::Tune soundTestReel(const char* file, const char* title, const char* key) {
    QFile source(QStringLiteral(REELVANE_TEST_DATA_DIR "/playback/") + file);
    EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << file;
    library::Tune::Fields fields;
    fields.assetPath = QStringLiteral("tests/") + file;
    fields.abc = QString::fromUtf8(source.readAll());
    fields.title = title;
    fields.rhythm = QStringLiteral("reel");
    fields.meter = QStringLiteral("4/4");
    fields.key = key;
    fields.sourceVersionId = QStringLiteral("test");
    fields.playbackPath = fields.assetPath + QStringLiteral(".playback");
    return library::Tune(fields);
}

/// "The Harbour Lights" and "The Low Meadow" once each, piano lead with piano and guitar, on
/// the built-in SoundFont.
inline set_builder::TradSet pianoReelSet() {
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = 0;
    fields.accompanimentPrograms = {0, 24};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    for (const library::Tune& tune :
         {soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
          soundTestReel("low_meadow_reel.abc", "The Low Meadow", "G")}) {
        fields.entries.emplace_back(set_builder::SetEntry::Fields{.tune = tune, .repeats = 1});
    }
    return set_builder::TradSet(fields);
}

/// The controller, the host and the output the test renders. Members are public: the tests
/// reach into each. The stage owns the controller until `releaseController` hands it to an
/// owner such as a playback port; `controller` then still reaches it, and that owner must
/// dispose of it and go before the stage.
class ControllerSoundStage : public StubOutputHost {
public:
    ControllerSoundStage() = default;
    explicit ControllerSoundStage(host::AudioOutputFactory openOutput)
        : StubOutputHost(std::move(openOutput)) {}
    ~ControllerSoundStage() {
        if (ownedController) ownedController->dispose();
        DrainEvents();
        if (bridge.isInitialized()) Await(bridge.dispose().future());
    }
    ControllerSoundStage(const ControllerSoundStage&) = delete;
    ControllerSoundStage& operator=(const ControllerSoundStage&) = delete;

    /// TimGM6mb stored as the built-in SoundFont; false when it is not installed.
    bool storeBuiltIn() {
        QFile font(QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"));
        if (!font.open(QIODevice::ReadOnly)) return false;
        const QString folder = scratch.path() + QStringLiteral("/assets/assets/audio_bank");
        QDir().mkpath(folder);
        QFile stored(folder + QStringLiteral("/reelvane.rvsnd"));
        if (!stored.open(QIODevice::WriteOnly)) return false;
        stored.write(audio::packBundledSoundfont(font.readAll()));
        return true;
    }

    /// The controller for an owner that outlives none of the stage.
    std::unique_ptr<playback::AudioPlaybackController> releaseController() {
        return std::move(ownedController);
    }

    /// Renders one step through the host's callback and appends its frames' peaks to `output`.
    void render() {
        std::vector<float> left(kSoundStepFrames, 0.0f);
        std::vector<float> right(kSoundStepFrames, 0.0f);
        float* out[2] = {left.data(), right.data()};
        ASSERT_NE(outputs.callback, nullptr) << "no output open";
        ASSERT_EQ(outputs.callback(outputs.data, kSoundStepFrames, 0, nullptr, 2, out), 0);
        for (int i = 0; i < kSoundStepFrames; ++i)
            output.push_back(std::max(std::abs(left[static_cast<std::size_t>(i)]),
                                      std::abs(right[static_cast<std::size_t>(i)])));
        if (keepSamples) {
            samplesLeft.insert(samplesLeft.end(), left.begin(), left.end());
            samplesRight.insert(samplesRight.end(), right.begin(), right.end());
        }
    }

    /// One step: the events due by now, the 882 frames from now (once the output is open),
    /// then 20 ms of fake time. Events due within a step are heard from the next one.
    void step() {
        DrainEvents();
        if (outputs.callback != nullptr) render();
        time.advanceBy(std::chrono::milliseconds(20));
    }

    /// The loudest rendered frame in [from, to).
    float peak(std::size_t from, std::size_t to) const {
        to = std::min(to, output.size());
        if (from >= to) return 0.0f;
        return *std::max_element(output.begin() + static_cast<long>(from),
                                 output.begin() + static_cast<long>(to));
    }

    QTemporaryDir scratch;
    /// The peak of each rendered frame over both channels.
    std::vector<float> output;
    /// Whether `render` also keeps the rendered samples, frame for frame with `output`.
    bool keepSamples = false;
    std::vector<float> samplesLeft;
    std::vector<float> samplesRight;
    concurrency::FakeTime time;
    concurrency::InlineExecutor executor;
    platform::FileAssetBundle assets{scratch.path() + QStringLiteral("/assets")};
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{assets, executor, scratch.path() + QStringLiteral("/db")};
    score::PcScoreAssets scoreAssets{assets, executor, worker, notation};
    QRandomGenerator seeds{51};
    playback::MethodChannelSynthBridge platform{registrar.messenger()};
    playback::SynthBridge bridge{platform, scratch.path() + QStringLiteral("/synth_bridge")};
    std::unique_ptr<playback::AudioPlaybackController> ownedController =
        std::make_unique<playback::AudioPlaybackController>(playback::PlaybackEnvironment{
        .messenger = registrar.messenger(),
        .clock = time,
        .timers = time,
        .executor = executor,
        .assets = assets,
        .seeds = seeds,
        .synthBridge = bridge,
        .scoreAssets = scoreAssets,
        .makeTakeGenerator =
            [this] { return std::make_unique<playback::PerformanceGenerator>(executor); },
    });
    playback::AudioPlaybackController& controller = *ownedController;
};

}  // namespace reelvane::testing
