// The player's room ambience: one built-in recording looped by two voices that crossfade over
// the last two seconds of each pass, at the user's level, fading with the end of the music.
#pragma once

#include <QByteArrayView>
#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/concurrency/serial_task_queue.h"
#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/playback/player_ambience.h"

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::playback {

/// Plays the ambience recording under the player. Every piece of work (apply the requested
/// state, change volumes, the 50 ms tick) runs as a task on one serial queue, so a fade-out
/// never interleaves with a start; a failed task is logged as "Player ambience: " and the
/// error, stops the ambience and the queue goes on. The music is never affected. UI thread
/// only; the owner awaits `dispose` before destroying it.
class PlayerAmbienceController {
public:
    using VoiceFactory = std::function<std::unique_ptr<AmbienceVoice>()>;

    static constexpr const char* kAssetKey = "assets/audio/bg.mp3";
    static constexpr std::chrono::milliseconds kTickInterval{50};
    static constexpr std::int64_t kCrossfadeMilliseconds = 2000;
    /// A voice this close to its end hands over to the other one.
    static constexpr std::int64_t kEndMarginMilliseconds = 50;
    static constexpr int kFadeOutSteps = 6;
    static constexpr std::chrono::milliseconds kFadeOutStep{25};
    /// Recordings of this length or shorter cannot loop through the crossfade.
    static constexpr std::int64_t kMinimumDurationMilliseconds = 4000;
    /// Ending-gain changes this small or smaller are ignored.
    static constexpr double kGainTolerance = 0.0001;

    /// `makeVoice` creates the two voices at the first start; `assets` supplies the recording,
    /// which is written once per content into `folder` (made private to this user); `timers`
    /// drive the tick and the fade-out. Every reference must outlive the controller.
    PlayerAmbienceController(VoiceFactory makeVoice, platform::AssetBundle& assets,
                             concurrency::TimerSource& timers, QString folder);
    ~PlayerAmbienceController();
    PlayerAmbienceController(const PlayerAmbienceController&) = delete;
    PlayerAmbienceController& operator=(const PlayerAmbienceController&) = delete;

    /// What to play: the level, whether the ambience should sound, and the ending gain
    /// (clamped to 0..1). Queues the work; nothing once disposed.
    void update(PlayerAmbience level, bool enabled, double endingGain);
    /// Stops the tick, lets the queued work finish, then releases both voices.
    QFuture<void> dispose();

    bool isRunning() const { return running_; }
    bool isDisposed() const { return disposed_; }
    /// 0 or 1: the voice that carries the loop now.
    int activeVoiceIndex() const { return activeIndex_; }
    /// The recording's duration; 0 until it has loaded.
    std::int64_t durationMilliseconds() const { return duration_; }
    /// Where the running crossfade started on the active voice; none when none runs.
    std::optional<std::int64_t> crossfadeStart() const { return crossfadeStart_; }

    /// The file the recording `bytes` is kept in: "<folder>/reelvane-player-bg-<SHA-256>.mp3".
    static QString recordingPath(const QString& folder, QByteArrayView bytes);
    /// Writes the recording to `path`, which appears only whole; raises StateError
    /// "Cannot write <path>: …" when the file cannot be written.
    static void writeRecording(const QString& path, QByteArrayView bytes);

private:
    bool wantsSound() const { return enabled_ && level_ != PlayerAmbience::off; }
    AmbienceVoice& activeVoice() { return *voices_[activeIndex_]; }
    AmbienceVoice& otherVoice() { return *voices_[1 - activeIndex_]; }

    concurrency::UiTask<void> apply();
    concurrency::UiTask<void> stopSound();
    concurrency::UiTask<void> loadRecording();
    concurrency::UiTask<QString> prepareAsset();
    void tick();
    /// The active voice at (1 - progress) and the other at progress of the level and ending
    /// gains.
    void setVolumes(double progress);
    void startTimer();
    void stopTimer();
    void taskFailed(const QString& error);

    VoiceFactory makeVoice_;
    platform::AssetBundle& assets_;
    concurrency::TimerSource& timers_;
    QString folder_;

    std::array<std::unique_ptr<AmbienceVoice>, 2> voices_;
    int activeIndex_ = 0;
    std::int64_t duration_ = 0;
    std::optional<std::int64_t> crossfadeStart_;
    double crossfadeProgress_ = 0.0;
    double activeVolume_ = 0.0;
    double otherVolume_ = 0.0;

    PlayerAmbience level_ = PlayerAmbience::off;
    bool enabled_ = false;
    double endingGain_ = 1.0;

    bool running_ = false;
    std::unique_ptr<concurrency::Timer> timer_;
    bool tickInFlight_ = false;
    bool disposed_ = false;
    std::unique_ptr<QObject> context_;
    concurrency::SerialTaskQueue queue_;
};

}  // namespace reelvane::playback
