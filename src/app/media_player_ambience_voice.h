// An ambience voice over the Qt media player: one local recording, played to its end and
// stopped there.
#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/playback/player_ambience.h"

namespace reelvane::concurrency {
class TimerSource;
}
namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::playback {
class PlayerAmbienceController;
}

class QAudioOutput;
class QMediaPlayer;
class QTimer;
template <class T>
class QPromise;

namespace reelvane::app {

/// Plays the ambience recording through `QMediaPlayer` and `QAudioOutput`. Once the
/// recording has played to its end, `position` is its duration until it is sought again.
/// UI thread only.
class MediaPlayerAmbienceVoice : public playback::AmbienceVoice {
public:
    /// A load that the media backend has not settled within this time fails.
    static constexpr std::chrono::seconds kLoadTimeout{15};

    MediaPlayerAmbienceVoice();
    ~MediaPlayerAmbienceVoice() override;

    /// The duration the backend reports once the media has loaded (0 when it reports none);
    /// fails with StateError on a media error, an invalid file or the timeout.
    QFuture<std::int64_t> load(const QString& path) override;
    void play() override;
    void pause() override;
    void seekToStart() override;
    void setVolume(double volume) override;
    std::int64_t position() const override;
    void dispose() override;

private:
    void settleLoad();
    void failLoad(const QString& reason);

    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QTimer> loadTimeout_;
    std::shared_ptr<QPromise<std::int64_t>> loading_;
    std::int64_t duration_ = 0;
    bool completed_ = false;
};

/// The program's ambience: voices over the media player, the recording kept in the user's
/// private cache folder "ambience".
std::unique_ptr<playback::PlayerAmbienceController> makePlayerAmbience(
    platform::AssetBundle& assets, concurrency::TimerSource& timers);

}  // namespace reelvane::app
