// A take of two reels of our own, prepared by the controller and delivered to the real host
// plug-in tick by tick (native batches, then in-app dispatch), rendered through the host's
// own audio callback: silence until the first note, and sound right after every note-on.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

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
#include "host.h"
#include "host_plugin/host_fixture.h"
#include "integration/qt_thread_registrar.h"
#include "reelvane_test_paths.h"
#include "support/controller_access.h"
#include "support/recording_plugin.h"

namespace reelvane::playback::delivery_sound_tests {
namespace {

using Access = detail::ControllerAccess;

constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kFramesPerStep = 882;  // 20 ms at 44,100 Hz

library::Tune reel(const char* file, const char* title, const char* key) {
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

class PlaybackDeliverySoundTest : public ::testing::TestWithParam<bool> {
protected:
    PlaybackDeliverySoundTest() {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        auto created =
            std::make_unique<host::Host>(registrar, host::testing::StubOutputFactory(outputs));
        registrar.addPlugin(std::move(created));
    }
    ~PlaybackDeliverySoundTest() override {
        controller.dispose();
        testing::DrainEvents();
        if (bridge.isInitialized()) testing::Await(bridge.dispose().future());
    }

    /// TimGM6mb stored as the built-in SoundFont; false when it is not installed.
    bool storeBuiltIn() {
        QFile font(kTimGm6mb);
        if (!font.open(QIODevice::ReadOnly)) return false;
        const QString folder = scratch.path() + QStringLiteral("/assets/assets/audio_bank");
        QDir().mkpath(folder);
        QFile stored(folder + QStringLiteral("/reelvane.rvsnd"));
        if (!stored.open(QIODevice::WriteOnly)) return false;
        stored.write(audio::packBundledSoundfont(font.readAll()));
        return true;
    }

    void render(std::vector<float>& mono) {
        std::vector<float> left(kFramesPerStep, 0.0f);
        std::vector<float> right(kFramesPerStep, 0.0f);
        float* out[2] = {left.data(), right.data()};
        ASSERT_NE(outputs.callback, nullptr) << "no output open";
        ASSERT_EQ(outputs.callback(outputs.data, kFramesPerStep, 0, nullptr, 2, out), 0);
        for (int i = 0; i < kFramesPerStep; ++i)
            mono.push_back(std::max(std::abs(left[static_cast<std::size_t>(i)]),
                                    std::abs(right[static_cast<std::size_t>(i)])));
    }

    QTemporaryDir scratch;
    host::testing::StubOutputLog outputs;  // outlives the registrar, which closes the output
    testing::QtThreadRegistrar registrar;
    concurrency::FakeTime time;
    concurrency::InlineExecutor executor;
    platform::FileAssetBundle assets{scratch.path() + QStringLiteral("/assets")};
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{assets, executor, scratch.path() + QStringLiteral("/db")};
    score::PcScoreAssets scoreAssets{assets, executor, worker, notation};
    QRandomGenerator seeds{51};
    MethodChannelSynthBridge platform{registrar.messenger()};
    SynthBridge bridge{platform, scratch.path() + QStringLiteral("/synth_bridge")};
    AudioPlaybackController controller{PlaybackEnvironment{
        .messenger = registrar.messenger(),
        .clock = time,
        .timers = time,
        .executor = executor,
        .assets = assets,
        .seeds = seeds,
        .synthBridge = bridge,
        .scoreAssets = scoreAssets,
        .makeTakeGenerator = [this] { return std::make_unique<PerformanceGenerator>(executor); },
    }};
};

TEST_P(PlaybackDeliverySoundTest, EveryNoteSoundsOnTimeAndNothingBefore) {
    const bool native = GetParam();
    if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = 0;
    fields.accompanimentPrograms = {0, 24};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    for (const library::Tune& tune : {reel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
                                      reel("low_meadow_reel.abc", "The Low Meadow", "G")}) {
        fields.entries.emplace_back(set_builder::SetEntry::Fields{.tune = tune, .repeats = 1});
    }
    const auto set = std::make_shared<const set_builder::TradSet>(
        withFiddleSettings(set_builder::TradSet(fields)));
    const std::optional<PreparedTake> prepared =
        testing::Await(Access::preparePlaybackTake(controller, set, true, [] { return true; }));
    ASSERT_TRUE(prepared);

    PlaybackTake& take = Access::take(controller);
    take.actions = prepared->audio.actions();
    take.performanceEvents = prepared->audio.performanceEvents();
    take.channelPrograms = prepared->arrangement.programs();
    take.currentSet = set;
    Access::setTimeline(controller, prepared->audio.durationMilliseconds(),
                        prepared->audio.leadInMilliseconds());
    testing::Await(controller.ensureSynth(take.channelPrograms, set).future());
    ASSERT_EQ(controller.loadedSoundfontName(), QStringLiteral("reelvane.sf2"));

    std::vector<std::int64_t> noteOns;
    for (const arrangement::MidiAction& action : take.actions) {
        if (action.isOn() && noteOns.size() < 8) noteOns.push_back(action.timeMilliseconds());
    }
    ASSERT_EQ(noteOns.size(), 8u) << take.actions.size() << " actions, "
                                  << take.channelPrograms.size() << " channels, "
                                  << prepared->arrangement.segments().size() << " segments, "
                                  << prepared->sources[0]->dump().substr(0, 300);

    if (native) {
        testing::Await(Access::beginNativeScheduling(controller, 0));
        ASSERT_TRUE(controller.transport().nativeActive);
    } else {
        Access::transport(controller).nativeAvailable = false;
        Access::transport(controller).dispatchIndex = 0;
        Access::transport(controller).dispatchPerformanceIndex = 0;
    }

    // Each step: the tick's delivery at the clock's time, then 20 ms of sound.
    std::vector<float> output;
    const std::int64_t start = time.elapsedMilliseconds();
    for (int step = 0; step < 200; ++step) {
        const std::int64_t now = time.elapsedMilliseconds() - start;
        if (native)
            Access::scheduleNativeEvents(controller, now);
        else
            Access::dispatchDueEvents(controller, now);
        testing::DrainEvents();
        render(output);
        time.advanceBy(std::chrono::milliseconds(20));
    }

    const auto frameAt = [](std::int64_t ms) {
        return static_cast<std::size_t>((ms * 44100 + 500) / 1000);
    };
    const auto peak = [&](std::size_t from, std::size_t to) {
        return *std::max_element(output.begin() + static_cast<long>(from),
                                 output.begin() + static_cast<long>(std::min(to, output.size())));
    };
    EXPECT_LT(peak(0, frameAt(noteOns.front())), 1e-4f) << "silence before the first note";
    const std::int64_t window = native ? 25 : 45;
    for (const std::int64_t at : noteOns) {
        EXPECT_GT(peak(frameAt(at), frameAt(at + window)), 1e-3f)
            << "a note-on at " << at << " ms is heard within " << window << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Delivery, PlaybackDeliverySoundTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Native" : "InApp"; });

}  // namespace
}  // namespace reelvane::playback::delivery_sound_tests
