// An MP3 export end to end: the controller exports a short set that it holds paused, the real
// host renders it offline into a WAV file and LAME encodes it; the MP3 holds the take plus the
// render's 2-second tail, and the WAV file is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/playback/audio_export_cancellation.h"
#include "features/set_builder/domain/trad_set.h"
#include "integration/controller_sound_stage.h"
#include "support/controller_access.h"
#include "support/mp3_frames.h"

namespace reelvane::playback::mp3_export_sound_tests {
namespace {

using Access = detail::ControllerAccess;

class Mp3ExportSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {};

TEST_F(Mp3ExportSoundTest, AShortSetBecomesAnMp3OfItsLengthAndTheWavIsGone) {
    if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Harbour: Lights");
    fields.leadInstrumentProgram = 110;
    fields.accompanimentPrograms = {24, -1};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    fields.entries.emplace_back(set_builder::SetEntry::Fields{
        .tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
        .repeats = 1});
    const set_builder::TradSet set(fields);
    const QString folder = scratch.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    Access::setExportFolder(controller, folder);

    // A paused take, so the export renders it and its length is known.
    QFuture<void> starting =
        controller.playSet(set, 0.0, std::nullopt, PlaySetOptions{.startPaused = true});
    for (int ms = 0; ms < 5000 && !starting.isFinished(); ++ms) {
        testing::DrainEvents();
        time.advanceBy(std::chrono::milliseconds(1));
    }
    testing::WaitFor(starting);
    ASSERT_EQ(controller.status(), PlaybackStatus::paused);
    const std::int64_t duration = controller.durationMilliseconds();
    ASSERT_GT(duration, 4000);

    std::vector<double> progress;
    const QString mp3 = testing::Await(controller.exportSetToMp3(
        set, std::make_shared<AudioExportCancellation>(),
        [&progress](double value) { progress.push_back(value); }));

    EXPECT_TRUE(mp3.startsWith(folder + QStringLiteral("/Harbour_ Lights-")));
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const int frames = testing::countCbr192Frames(file.readAll());
    const double expected = static_cast<double>(duration + 2000) * 44.1 / 1152.0;
    EXPECT_NEAR(frames, expected, 3.0);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files), QStringList());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
}

}  // namespace
}  // namespace reelvane::playback::mp3_export_sound_tests
