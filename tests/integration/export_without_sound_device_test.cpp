// A machine without a sound device: the host's real output, told to use an audio driver that
// cannot open. Live playback reports the output's error; the WAV render and the MP3 export
// still work on the synthesizer the controller opened.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <filesystem>

#include "channels/method_channel.h"
#include "core/concurrency/channel_future.h"
#include "core/playback/audio_export_cancellation.h"
#include "features/set_builder/domain/trad_set.h"
#include "integration/controller_sound_stage.h"
#include "support/controller_access.h"
#include "support/mp3_frames.h"

namespace reelvane::playback::export_without_sound_device_tests {
namespace {

using Access = detail::ControllerAccess;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

constexpr const char* kNoDriver = "reelvane-no-such-driver";
constexpr const char* kNoOutputText = "Unable to open the audio output (reelvane-no-such-driver)";

/// Names the audio driver for the life of the test, set before the host exists.
struct NoAudioDriver {
    NoAudioDriver() { setenv(host::kAudioDriverVariable, kNoDriver, 1); }
    ~NoAudioDriver() { unsetenv(host::kAudioDriverVariable); }
    NoAudioDriver(const NoAudioDriver&) = delete;
    NoAudioDriver& operator=(const NoAudioDriver&) = delete;
};

class ExportWithoutSoundDeviceTest : public ::testing::Test {
protected:
    NoAudioDriver driver;
    testing::ControllerSoundStage stage{host::OpenLiveAudioOutput};

    static set_builder::TradSet reelSet() {
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Quiet Room");
        fields.leadInstrumentProgram = 110;
        fields.accompanimentPrograms = {24, -1};
        fields.soundfontName = QStringLiteral("reelvane.sf2");
        fields.entries.emplace_back(set_builder::SetEntry::Fields{
            .tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
            .repeats = 1});
        return set_builder::TradSet(fields);
    }

    QString exportMp3(const set_builder::TradSet& set) {
        return testing::Await(
            stage.controller.exportSetToMp3(set, std::make_shared<AudioExportCancellation>(), {}));
    }

    void playUntilSettled(const set_builder::TradSet& set) {
        QFuture<void> starting = stage.controller.playSet(set);
        for (int ms = 0; ms < 5000 && !starting.isFinished(); ++ms) {
            testing::DrainEvents();
            stage.time.advanceBy(std::chrono::milliseconds(1));
        }
        testing::WaitFor(starting);
    }
};

TEST_F(ExportWithoutSoundDeviceTest, LivePlayReportsTheOutputErrorWhileWavAndMp3ExportsWork) {
    if (!stage.storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    const set_builder::TradSet set = reelSet();
    const QString folder = stage.scratch.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    Access::setExportFolder(stage.controller, folder);

    // The first export opens the synthesizer without a live output.
    const QString first = exportMp3(set);
    QFile mp3(first);
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    EXPECT_GT(testing::countCbr192Frames(mp3.readAll()), 100);
    ASSERT_TRUE(stage.bridge.isInitialized());
    EXPECT_EQ(stage.bridge.liveOutputError(), QString::fromLatin1(kNoOutputText));

    // A WAV render through the synth channel on the synthesizer the controller opened.
    channels::MethodChannel synth(stage.registrar.messenger(), host::kSynthChannelName);
    const std::string wav = (folder + QStringLiteral("/take.wav")).toStdString();
    const EncodableList note{EncodableValue(0.0), EncodableValue(1), EncodableValue(0),
                             EncodableValue(60), EncodableValue(100)};
    const channels::MethodResponse rendered = testing::Await(concurrency::invokeAsFuture(
        synth, "renderAudioFile",
        EncodableMap{{EncodableValue("outputPath"), EncodableValue(wav)},
                     {EncodableValue("durationMilliseconds"), EncodableValue(500)},
                     {EncodableValue("events"), EncodableList{EncodableValue(note)}}}));
    EXPECT_EQ(rendered, channels::MethodResponse::success(EncodableValue(wav)));
    // 2.5 s of 16-bit stereo after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u + 110'250u * 4u);

    // Live play says, in the program's own words, that no output opened (the host's details
    // stay with the bridge and the log).
    playUntilSettled(set);
    EXPECT_EQ(stage.controller.status(), PlaybackStatus::error);
    EXPECT_EQ(stage.controller.errorMessage(),
              QStringLiteral("无法打开音频输出，播放没有开始。请检查声音设备后再点播放。"));
    EXPECT_EQ(stage.bridge.liveOutputError(), QString::fromLatin1(kNoOutputText));

    // The failed take leaves the export working.
    const QString second = exportMp3(set);
    EXPECT_TRUE(QFile::exists(second));
}

}  // namespace
}  // namespace reelvane::playback::export_without_sound_device_tests
