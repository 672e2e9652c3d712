/*
 * Checks the ambience controller, which loops one recording by crossfading between two voices,
 * with a fake clock, an in-memory asset bundle and voices that make no sound. A test chooses a
 * level through start() or update(), places a voice by hand with moveTo and calls step(), so that
 * the next tick acts on that position; the fakes then show the resulting volumes, plays, pauses
 * and seeks. The controller owns the voices, while the fixture keeps raw pointers to them in
 * creation order. Those pointers may be followed only until the controller is destroyed.
 */
#include "core/playback/player_ambience_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "core/concurrency/fake_time.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/state/collaborators/player_ambience_port.h"
#include "support/log_capture.h"
#include "support/memory_bundle.h"
#include "support/recording_plugin.h"

namespace reelvane::playback::player_ambience_controller_tests {
namespace {

using namespace std::chrono_literals;
using testing::DrainEvents;

/// A voice that plays nothing: its position is set by the test, and it keeps every volume
/// with the time it was set.
class FakeVoice : public AmbienceVoice {
public:
    FakeVoice(const concurrency::FakeTime& time, std::int64_t duration)
        : time_(time), duration_(duration) {}

    // Finishes at once with the length given to the constructor and never opens the path, so a
    // test picks the recording's length without real audio.
    QFuture<std::int64_t> load(const QString& path) override {
        loadedPaths.push_back(path);
        return concurrency::readyFuture(duration_);
    }
    void play() override {
        playing = true;
        ++plays;
    }
    void pause() override {
        playing = false;
        ++pauses;
        pausedAt = time_.elapsedMilliseconds();
    }
    void seekToStart() override {
        position_ = 0;
        ++seeks;
    }
    void setVolume(double value) override {
        volume = value;
        volumes.push_back({time_.elapsedMilliseconds(), value});
    }
    std::int64_t position() const override { return position_; }
    void dispose() override { disposed = true; }

    // Advancing the fake clock leaves the position alone, so playback progress has to be set here
    // before a step().
    void moveTo(std::int64_t position) { position_ = position; }

    struct VolumeChange {
        std::int64_t at;
        double volume;
    };
    std::vector<QString> loadedPaths;
    std::vector<VolumeChange> volumes;
    // Negative until the first setVolume, so an untouched voice isn't mistaken for a silent one.
    double volume = -1.0;
    bool playing = false;
    int plays = 0;
    int pauses = 0;
    int seeks = 0;
    std::int64_t pausedAt = -1;
    bool disposed = false;

private:
    const concurrency::FakeTime& time_;
    std::int64_t duration_;
    std::int64_t position_ = 0;
};

const QByteArray kRecording("ID3 a quiet room, looped");
const double kSmall = ambienceGain(PlayerAmbience::small);
const double kLarge = ambienceGain(PlayerAmbience::large);

class PlayerAmbienceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle.assets.insert(QString::fromLatin1(PlayerAmbienceController::kAssetKey), kRecording);
    }
    // A test may already have disposed the controller, so dispose() has to bear a second call.
    void TearDown() override {
        if (controller) testing::WaitFor(controller->dispose());
    }

    PlayerAmbienceController::VoiceFactory voiceFactory(std::int64_t duration = 10000) {
        return [this, duration] {
            auto voice = std::make_unique<FakeVoice>(time, duration);
            voices.push_back(voice.get());
            return voice;
        };
    }
    PlayerAmbienceController& make(std::int64_t duration = 10000) {
        controller = std::make_unique<PlayerAmbienceController>(voiceFactory(duration), bundle,
                                                                time, folder());
        return *controller;
    }
    QString folder() const { return scratch.path() + QStringLiteral("/cache/ambience"); }

    /// Starts at `level` with full ending gain and runs the queued work.
    void start(PlayerAmbience level = PlayerAmbience::small) {
        if (!controller) make();
        controller->update(level, true, 1.0);
        DrainEvents();
    }
    /// One tick period, with its work run.
    void step() {
        time.advanceBy(PlayerAmbienceController::kTickInterval);
        DrainEvents();
    }
    FakeVoice& voice(int index) { return *voices.at(index); }

    QTemporaryDir scratch;
    concurrency::FakeTime time;
    testing::MemoryBundle bundle;
    std::vector<FakeVoice*> voices;
    // Declared last so that it is destroyed first, while the clock its voices refer to still
    // exists.
    std::unique_ptr<PlayerAmbienceController> controller;
};

TEST_F(PlayerAmbienceControllerTest, TheFirstStartLoadsBothVoicesAndPlaysTheFirstAtTheLevel) {
    start();
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->durationMilliseconds(), 10000);
    const QString path = voice(0).loadedPaths.at(0);
    EXPECT_EQ(voice(1).loadedPaths, std::vector<QString>{path});
    EXPECT_NEAR(voice(0).volume, kSmall, 1e-12);
    EXPECT_EQ(voice(1).volume, 0.0);
    EXPECT_TRUE(voice(0).playing);
    EXPECT_FALSE(voice(1).playing);
}

TEST_F(PlayerAmbienceControllerTest,
       TheOtherVoiceStartsSilentTwoSecondsBeforeTheEndAndRisesAsTheFirstFalls) {
    start();
    const double gain = kSmall * 0.8;
    controller->update(PlayerAmbience::small, true, 0.8);
    // With 10000 ms of audio and a crossfade of 2000 ms the fade is due at 8000, so 7950 is still
    // 50 ms early.
    voice(0).moveTo(7950);
    step();
    EXPECT_FALSE(voice(1).playing);

    // Parks the waiting voice away from the start, so that finding it at 0 afterwards proves it
    // was rewound.
    voice(1).moveTo(4321);
    voice(0).moveTo(8000);
    step();
    EXPECT_EQ(controller->crossfadeStart(), 8000);
    EXPECT_EQ(voice(1).position(), 0);
    EXPECT_EQ(voice(1).volume, 0.0);
    EXPECT_TRUE(voice(1).playing);

    // At 9000 the fade is (9000 - 8000) / 2000 = 0.5 done, so both voices have half the gain. At
    // 9500 it is 0.75 done: the second voice has 0.75 of the gain, the first 0.25, and the sum
    // stays constant.
    voice(0).moveTo(9000);
    step();
    EXPECT_NEAR(voice(0).volume, 0.5 * gain, 1e-12);
    EXPECT_NEAR(voice(1).volume, 0.5 * gain, 1e-12);
    voice(0).moveTo(9500);
    step();
    EXPECT_NEAR(voice(0).volume + voice(1).volume, gain, 1e-12);
    EXPECT_NEAR(voice(1).volume, 0.75 * gain, 1e-12);
}

struct SwapCase {
    const char* name;
    std::int64_t position;
};

class CrossfadeSwapTest : public PlayerAmbienceControllerTest,
                          public ::testing::WithParamInterface<SwapCase> {};

// The first step begins the crossfade at 8000 and the second ends it. Three positions count as the
// end: 10000 itself, 9960 because 40 ms is inside the 50 ms margin, and 120 because a position
// below the crossfade start means the voice has run past its end.
TEST_P(CrossfadeSwapTest, TheRisingVoiceTakesOverAndTheOldOneWaitsAtTheStart) {
    start();
    voice(0).moveTo(8000);
    step();
    voice(0).moveTo(GetParam().position);
    step();
    EXPECT_EQ(controller->activeVoiceIndex(), 1);
    EXPECT_EQ(controller->crossfadeStart(), std::nullopt);
    EXPECT_FALSE(voice(0).playing);
    EXPECT_EQ(voice(0).position(), 0);
    EXPECT_EQ(voice(0).volume, 0.0);
    EXPECT_NEAR(voice(1).volume, kSmall, 1e-12);
    EXPECT_TRUE(voice(1).playing);

    // The next pass crossfades the other way.
    voice(1).moveTo(8000);
    step();
    EXPECT_TRUE(voice(0).playing);
    EXPECT_EQ(controller->crossfadeStart(), 8000);
}

INSTANTIATE_TEST_SUITE_P(Positions, CrossfadeSwapTest,
                         ::testing::Values(SwapCase{"at_the_end", 10000},
                                           SwapCase{"within_50_ms_of_the_end", 9960},
                                           SwapCase{"ran_off_its_end", 120}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pause, seek and load counts rule out a restart: the new level has to reach the playing voice
// as a volume change alone.
TEST_F(PlayerAmbienceControllerTest, AnotherLevelWhilePlayingOnlyChangesTheVolumes) {
    start();
    voice(0).moveTo(3000);
    controller->update(PlayerAmbience::large, true, 1.0);
    DrainEvents();
    EXPECT_NEAR(voice(0).volume, kLarge, 1e-12);
    EXPECT_TRUE(voice(0).playing);
    EXPECT_EQ(voice(0).pauses, 0);
    EXPECT_EQ(voice(0).seeks, 0);
    EXPECT_EQ(voice(0).position(), 3000);
    EXPECT_EQ(voice(0).loadedPaths.size(), 1u);
}

TEST_F(PlayerAmbienceControllerTest, DisablingFadesOutInSixStepsThenPausesAndAnEnableResumes) {
    start();
    voice(0).moveTo(3000);
    const std::size_t before = voice(0).volumes.size();
    const std::int64_t t0 = time.elapsedMilliseconds();
    controller->update(PlayerAmbience::small, false, 1.0);
    DrainEvents();
    // Six waits of 25 ms cover the 150 ms fade. The first volume, 5/6 of the level, is set at 0 ms
    // without a wait, the sixth sets silence at 125 ms, and the pause follows one wait later at
    // 150 ms.
    for (int i = 0; i < 6; ++i) {
        time.advanceBy(25ms);
        DrainEvents();
    }
    EXPECT_FALSE(controller->isRunning());
    const std::vector<FakeVoice::VolumeChange> fade(voice(0).volumes.begin() + before,
                                                    voice(0).volumes.end());
    ASSERT_EQ(fade.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fade[i].at - t0, 25 * i) << "step " << i + 1;
        EXPECT_NEAR(fade[i].volume, kSmall * (1.0 - (i + 1) / 6.0), 1e-12) << "step " << i + 1;
    }
    EXPECT_FALSE(voice(0).playing);
    EXPECT_FALSE(voice(1).playing);
    EXPECT_EQ(voice(0).pausedAt - t0, 150);

    // No tick runs while stopped; a later enable plays on from where the voice stopped.
    step();
    controller->update(PlayerAmbience::small, true, 1.0);
    DrainEvents();
    EXPECT_TRUE(voice(0).playing);
    EXPECT_EQ(voice(0).position(), 3000);
    EXPECT_NEAR(voice(0).volume, kSmall, 1e-12);
    EXPECT_EQ(voice(0).loadedPaths.size(), 1u);
}

TEST_F(PlayerAmbienceControllerTest, AnEnableDuringTheFadeOutKeepsTheVoicesPlaying) {
    start();
    controller->update(PlayerAmbience::small, false, 1.0);
    DrainEvents();
    time.advanceBy(25ms);
    DrainEvents();
    controller->update(PlayerAmbience::small, true, 1.0);
    // Runs the clock to 175 ms after the disable, past the 150 ms at which an uncancelled fade
    // would have paused the voice.
    for (int i = 0; i < 6; ++i) {
        time.advanceBy(25ms);
        DrainEvents();
    }
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(voice(0).pauses, 0);
    EXPECT_NEAR(voice(0).volume, kSmall, 1e-12);
}

TEST_F(PlayerAmbienceControllerTest, EndingGainChangesOfAtMostATenThousandthAreIgnored) {
    start();
    // Going from 1.0 to 0.99995 is a change of 0.00005, under the 0.0001 limit, so not even a
    // repeated volume may be set. The step to 0.5 does get through, and -3.0 is clamped to 0.
    const std::size_t before = voice(0).volumes.size();
    controller->update(PlayerAmbience::small, true, 0.99995);
    DrainEvents();
    EXPECT_EQ(voice(0).volumes.size(), before);
    controller->update(PlayerAmbience::small, true, 0.5);
    DrainEvents();
    EXPECT_NEAR(voice(0).volume, 0.5 * kSmall, 1e-12);
    controller->update(PlayerAmbience::small, true, -3.0);
    DrainEvents();
    EXPECT_EQ(voice(0).volume, 0.0);
}

TEST_F(PlayerAmbienceControllerTest, ARecordingOfFourSecondsIsLoggedAndStaysSilent) {
    // 4000 ms is just twice the 2000 ms crossfade and is already refused. A voice is still made,
    // since the length comes from its load, but it isn't played and no tick timer is left running.
    make(4000);
    testing::QtLogCapture log;
    start();
    EXPECT_TRUE(log.contains("Player ambience: Ambience audio is too short"))
        << log.captured().join('\n').toStdString();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->durationMilliseconds(), 0);
    EXPECT_EQ(voice(0).plays, 0);
    EXPECT_EQ(time.activeTimerCount(), 0);
}

TEST_F(PlayerAmbienceControllerTest, AMissingRecordingIsLoggedAndTheNextChangeTriesAgain) {
    bundle.assets.clear();
    make();
    testing::QtLogCapture log;
    start();
    EXPECT_TRUE(log.contains("Player ambience: missing assets/audio/bg.mp3"));
    EXPECT_FALSE(controller->isRunning());

    bundle.assets.insert(QString::fromLatin1(PlayerAmbienceController::kAssetKey), kRecording);
    // start() repeats the values of the failed attempt, so going through off first gives the
    // controller a real change of level to act on.
    controller->update(PlayerAmbience::off, true, 1.0);
    start();
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(PlayerAmbienceControllerTest,
       TheRecordingIsWrittenPrivatelyOnlyWhenMissingOrOfAnotherLength) {
    start();
    const QString path = folder() + "/reelvane-player-bg-" + hashes::sha256Hex(kRecording) + ".mp3";
    EXPECT_EQ(voice(0).loadedPaths.at(0), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kRecording);
    file.close();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700);

    // The old pointers dangle once the controller is gone, so the list is emptied before start()
    // makes a new one and voice(0) means a new voice.
    const auto restart = [this] {
        testing::WaitFor(controller->dispose());
        controller.reset();
        voices.clear();
        start();
    };
    // The stored file is judged by its length alone: 24 other bytes are kept, while the 5 bytes of
    // "short" don't match and get replaced by the recording.
    const QByteArray sameLength(kRecording.size(), 'x');
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sameLength);
    file.close();
    restart();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), sameLength);
    file.close();

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("short");
    file.close();
    restart();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kRecording);
}

TEST_F(PlayerAmbienceControllerTest, DisposeStopsTheTickReleasesBothVoicesAndIgnoresLaterUpdates) {
    start();
    // The controller object is kept, because the fakes are read after dispose(): it may release
    // them but not destroy them yet.
    testing::WaitFor(controller->dispose());
    EXPECT_TRUE(voice(0).disposed);
    EXPECT_TRUE(voice(1).disposed);
    EXPECT_EQ(time.activeTimerCount(), 0);
    const std::size_t before = voice(0).volumes.size();
    controller->update(PlayerAmbience::large, true, 0.5);
    DrainEvents();
    EXPECT_EQ(voice(0).volumes.size(), before);
}

TEST_F(PlayerAmbienceControllerTest, TheStatePortFeedsThePlayerAndLetsItGoOnceItsDisposeEnds) {
    std::weak_ptr<PlayerAmbienceController> watched;
    {
        auto player =
            std::make_shared<PlayerAmbienceController>(voiceFactory(), bundle, time, folder());
        watched = player;
        state::PlayerAmbiencePort port(std::move(player));
        port.update(PlayerAmbience::small, true, 1.0);
        DrainEvents();
        EXPECT_TRUE(voice(0).playing);
        port.update(PlayerAmbience::small, false, 1.0);
        // Comes before the fade-out just asked for has had any time to run, and the port itself
        // goes at the end of this block.
        port.dispose();
        port.update(PlayerAmbience::large, true, 1.0);  // after dispose: nothing
    }
    // Two steps beyond the fade's length give the dispose time to finish; after that nothing may
    // still own the player.
    for (int i = 0; i < PlayerAmbienceController::kFadeOutSteps + 2; ++i) {
        time.advanceBy(PlayerAmbienceController::kFadeOutStep);
        DrainEvents();
    }
    EXPECT_TRUE(watched.expired());
    // The voices are gone by now, so just their number is read: the update after dispose made no
    // new ones.
    EXPECT_EQ(voices.size(), 2u);
}

}  // namespace
}  // namespace reelvane::playback::player_ambience_controller_tests
