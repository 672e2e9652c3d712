/*
 * Plays one local file through QMediaPlayer and turns the player's asynchronous signals into one
 * future per load. load opens a promise, and the first of a loaded status, an error, the timeout,
 * a further load or dispose settles it through settleLoad or failLoad. Both then drop the promise,
 * so signals that arrive later find nothing to settle. A null player_ marks a disposed voice.
 */
#include "app/media_player_ambience_voice.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>

#include "core/foundation/errors.h"
#include "core/playback/player_ambience_controller.h"

namespace reelvane::app {

MediaPlayerAmbienceVoice::MediaPlayerAmbienceVoice()
    : output_(std::make_unique<QAudioOutput>()),
      player_(std::make_unique<QMediaPlayer>()),
      loadTimeout_(std::make_unique<QTimer>()) {
    player_->setAudioOutput(output_.get());
    player_->setLoops(1);  // stops at the end
    loadTimeout_->setSingleShot(true);
    QObject::connect(loadTimeout_.get(), &QTimer::timeout, loadTimeout_.get(),
                     [this] { failLoad(QStringLiteral("the media backend did not answer")); });
    // One load may report both loaded and buffered, and a bad file both InvalidMedia and an error;
    // the first settles the promise and the rest return early.
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                     [this](QMediaPlayer::MediaStatus status) {
                         switch (status) {
                             case QMediaPlayer::LoadedMedia:
                             case QMediaPlayer::BufferedMedia:
                                 settleLoad();
                                 break;
                             case QMediaPlayer::InvalidMedia:
                                 failLoad(QStringLiteral("the file is not playable media"));
                                 break;
                             case QMediaPlayer::EndOfMedia:
                                 completed_ = true;
                                 break;
                             default:
                                 break;
                         }
                     });
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [this](QMediaPlayer::Error, const QString& message) { failLoad(message); });
}

MediaPlayerAmbienceVoice::~MediaPlayerAmbienceVoice() { dispose(); }

// A disposed voice throws from the call itself, while media failures travel in the returned
// future.
QFuture<std::int64_t> MediaPlayerAmbienceVoice::load(const QString& path) {
    if (!player_) throw StateError("The ambience voice is disposed");
    // loading_ holds one promise, so a load still pending is failed here and its future does not
    // stay open.
    failLoad(QStringLiteral("another load replaced it"));
    loading_ = std::make_shared<QPromise<std::int64_t>>();
    loading_->start();
    QFuture<std::int64_t> future = loading_->future();
    // Cleared before the new source is set, so position cannot report the end of the previous
    // recording.
    duration_ = 0;
    completed_ = false;
    loadTimeout_->start(kLoadTimeout);
    player_->setSource(QUrl::fromLocalFile(path));
    // The signal reports changes only, so a player already standing at LoadedMedia is settled
    // here. If the signal came during setSource, loading_ is null and this does nothing.
    if (player_->mediaStatus() == QMediaPlayer::LoadedMedia) settleLoad();
    return future;
}

void MediaPlayerAmbienceVoice::settleLoad() {
    if (!loading_) return;
    loadTimeout_->stop();
    // A negative duration from the backend is stored as 0.
    duration_ = std::max<std::int64_t>(0, player_->duration());
    loading_->addResult(duration_);
    loading_->finish();
    loading_.reset();
}

void MediaPlayerAmbienceVoice::failLoad(const QString& reason) {
    if (!loading_) return;
    loadTimeout_->stop();
    loading_->setException(std::make_exception_ptr(
        StateError(QStringLiteral("Ambience audio cannot load: %1").arg(reason).toStdString())));
    loading_->finish();
    loading_.reset();
}

void MediaPlayerAmbienceVoice::play() {
    if (player_) player_->play();
}

void MediaPlayerAmbienceVoice::pause() {
    if (player_) player_->pause();
}

void MediaPlayerAmbienceVoice::seekToStart() {
    completed_ = false;
    if (player_) player_->setPosition(0);
}

void MediaPlayerAmbienceVoice::setVolume(double volume) {
    if (output_) output_->setVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0)));
}

std::int64_t MediaPlayerAmbienceVoice::position() const {
    // After a 90000 ms recording has ended this returns 90000 without asking the player, until
    // load or seekToStart clears the flag.
    if (completed_) return duration_;
    return player_ ? std::max<std::int64_t>(0, player_->position()) : 0;
}

void MediaPlayerAmbienceVoice::dispose() {
    if (!player_) return;
    // Comes first because failLoad still stops the timer that the next line destroys.
    failLoad(QStringLiteral("the voice was disposed"));
    loadTimeout_.reset();
    // Disconnected before stop, so status changes caused by stopping do not reach the lambdas
    // above.
    QObject::disconnect(player_.get(), nullptr, nullptr, nullptr);
    player_->stop();
    // The player was given a plain pointer to output_, so it is destroyed before the output.
    player_.reset();
    output_.reset();
}

std::unique_ptr<playback::PlayerAmbienceController> makePlayerAmbience(
    platform::AssetBundle& assets, concurrency::TimerSource& timers) {
    // Made private to this user when the recording is first written.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                     QStringLiteral("/ambience");
    return std::make_unique<playback::PlayerAmbienceController>(
        [] { return std::make_unique<MediaPlayerAmbienceVoice>(); }, assets, timers,
        std::move(folder));
}

}  // namespace reelvane::app
