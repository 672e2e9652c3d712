/*
 * Keeps one recording sounding without a gap by letting two voices take turns, each starting from
 * the beginning while the other fades out. update() records the wanted state and queues work;
 * apply() then loads on first use, starts or fades out, and a repeating timer queues ticks that
 * move the crossfade along. The queued tasks share the voices, volumes and crossfade state, so
 * they rely on running one after another. Tasks that wait check the wanted state again afterwards,
 * because update() and dispose() can change it meanwhile.
 */
#include "core/playback/player_ambience_controller.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/platform/asset_bundle.h"
#include "core/platform/private_folder.h"

namespace reelvane::playback {

namespace {

/// Clears a flag when the work that set it ends, also by an exception.
class FlagReset {
public:
    explicit FlagReset(bool& flag) : flag_(flag) {}
    ~FlagReset() { flag_ = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& flag_;
};

}  // namespace

PlayerAmbienceController::PlayerAmbienceController(VoiceFactory makeVoice,
                                                   platform::AssetBundle& assets,
                                                   concurrency::TimerSource& timers, QString folder)
    : makeVoice_(std::move(makeVoice)),
      assets_(assets),
      timers_(timers),
      folder_(std::move(folder)),
      context_(std::make_unique<QObject>()),
      queue_({.onSuccess = {}, .onFailure = [this](const QString& error) { taskFailed(error); }}) {}

PlayerAmbienceController::~PlayerAmbienceController() = default;

void PlayerAmbienceController::update(PlayerAmbience level, bool enabled, double endingGain) {
    if (disposed_) return;
    const double gain = std::clamp(endingGain, 0.0, 1.0);
    const bool stateChanged = enabled != enabled_ || level != level_;
    // Compared with the last accepted gain, which an ignored change leaves alone, so a slow drift
    // still adds up until it passes the tolerance.
    const bool gainChanged = std::abs(gain - endingGain_) > kGainTolerance;
    if (!stateChanged && !gainChanged) return;
    level_ = level;
    enabled_ = enabled;
    endingGain_ = gain;
    if (stateChanged) {
        // The task reads the fields when it runs, not when it is queued, so after several quick
        // changes the latest one decides.
        queue_.enqueue([this] { return apply().future(); });
    } else if (running_) {
        const double progress = crossfadeStart_ ? crossfadeProgress_ : 0.0;
        queue_.enqueue([this, progress] {
            if (running_ && !disposed_) setVolumes(progress);
            return QtFuture::makeReadyFuture();
        });
    }
}

QFuture<void> PlayerAmbienceController::dispose() {
    if (disposed_) return queue_.tail();
    // Set before waiting, so queued tasks return early and a running fade-out breaks off; the
    // voices are released only after the queue's last task.
    disposed_ = true;
    stopTimer();
    return queue_.tail().then(context_.get(), [this] {
        for (std::unique_ptr<AmbienceVoice>& voice : voices_) {
            if (voice) voice->dispose();
        }
    });
}

QString PlayerAmbienceController::recordingPath(const QString& folder, QByteArrayView bytes) {
    return folder + QStringLiteral("/reelvane-player-bg-") + hashes::sha256Hex(bytes) +
           QStringLiteral(".mp3");
}

void PlayerAmbienceController::writeRecording(const QString& path, QByteArrayView bytes) {
    QString error;
    if (!files::writeAtomically(path, bytes, &error)) {
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(path, error).toStdString());
    }
}

concurrency::UiTask<void> PlayerAmbienceController::apply() {
    if (disposed_) co_return;
    if (!wantsSound()) {
        co_await stopSound();
        co_return;
    }
    // Zero means no load has succeeded yet, so a failed load is tried again at the next change of
    // level or enabled state.
    if (duration_ == 0) co_await loadRecording();
    if (!wantsSound() || disposed_) co_return;
    // Stopping keeps the crossfade state, so a restart in mid-crossfade resumes both voices at the
    // mix they had.
    setVolumes(crossfadeStart_ ? crossfadeProgress_ : 0.0);
    activeVoice().play();
    if (crossfadeStart_) otherVoice().play();
    running_ = true;
    if (!timer_) startTimer();
}

concurrency::UiTask<void> PlayerAmbienceController::stopSound() {
    stopTimer();
    running_ = false;
    if (!voices_[0]) co_return;
    if (activeVolume_ > 0.0 || otherVolume_ > 0.0) {
        const double active = activeVolume_;
        const double other = otherVolume_;
        for (int step = 1; step <= kFadeOutSteps; ++step) {
            // Six steps of 25 ms make the fade about 150 ms long; the first leaves 5/6 of each
            // volume and the last leaves none.
            if (disposed_ || wantsSound()) break;
            const double left = 1.0 - static_cast<double>(step) / kFadeOutSteps;
            activeVoice().setVolume(active * left);
            otherVoice().setVolume(other * left);
            co_await concurrency::delay(timers_, kFadeOutStep);
        }
        // Enabled again meanwhile: the apply task queued by that change takes over.
        if (wantsSound() && !disposed_) co_return;
        activeVolume_ = 0.0;
        otherVolume_ = 0.0;
    }
    activeVoice().pause();
    otherVoice().pause();
}

concurrency::UiTask<void> PlayerAmbienceController::loadRecording() {
    if (!voices_[0]) {
        for (std::unique_ptr<AmbienceVoice>& voice : voices_) voice = makeVoice_();
    }
    const QString path = co_await prepareAsset();
    std::int64_t duration = 0;
    for (std::unique_ptr<AmbienceVoice>& voice : voices_) {
        voice->setVolume(0.0);
        QFuture<std::int64_t> loading = voice->load(path);
        duration = co_await loading;
        // Also rejects the 0 of a player that reports no duration. Exactly 4000 ms fails; 4001
        // passes.
        if (duration <= kMinimumDurationMilliseconds) {
            throw StateError("Ambience audio is too short");
        }
    }
    duration_ = duration;
}

concurrency::UiTask<QString> PlayerAmbienceController::prepareAsset() {
    QFuture<QByteArray> reading = assets_.load(QString::fromLatin1(kAssetKey));
    const QByteArray bytes = co_await reading;
    const QString folder = platform::ensurePrivateFolder(folder_);
    const QString path = recordingPath(folder, bytes);
    const QFileInfo existing(path);
    // The name carries the content's hash, so a changed recording gets its own file; a file of
    // another length is written again.
    if (!existing.exists() || existing.size() != bytes.size()) {
        writeRecording(path, bytes);
    }
    co_return path;
}

void PlayerAmbienceController::tick() {
    if (!running_ || !wantsSound() || disposed_) return;
    const std::int64_t position = activeVoice().position();
    const std::int64_t fadeStart = duration_ - kCrossfadeMilliseconds;
    if (!crossfadeStart_) {
        if (position < fadeStart) return;
        // Stores the planned start, not the observed position, so a late tick doesn't shift the
        // fade. With a 60000 ms recording the fade starts at 58000, and position 59000 gives
        // progress 0.5.
        crossfadeStart_ = fadeStart;
        crossfadeProgress_ = 0.0;
        otherVoice().seekToStart();
        otherVoice().setVolume(0.0);
        otherVolume_ = 0.0;
        otherVoice().play();
        return;
    }
    double progress = std::clamp(static_cast<double>(position - *crossfadeStart_) /
                                     static_cast<double>(kCrossfadeMilliseconds),
                                 0.0, 1.0);
    // An active voice that reports a position before the crossfade has run off its end.
    if (progress >= 1.0 || position >= duration_ - kEndMarginMilliseconds ||
        position < *crossfadeStart_) {
        activeVoice().pause();
        activeVoice().seekToStart();
        // The other voice has been playing since the crossfade began, so it becomes the active one
        // without a seek. Progress returns to 0 to give it the full gain, while the old voice
        // waits at the start.
        activeIndex_ = 1 - activeIndex_;
        crossfadeStart_.reset();
        progress = 0.0;
    }
    crossfadeProgress_ = progress;
    setVolumes(progress);
}

void PlayerAmbienceController::setVolumes(double progress) {
    // The two shares add up to this gain: at gain 0.4 and progress 0.25 the voices get 0.3 and
    // 0.1.
    const double gain = ambienceGain(level_) * endingGain_;
    activeVolume_ = (1.0 - progress) * gain;
    otherVolume_ = gain * progress;
    activeVoice().setVolume(activeVolume_);
    otherVoice().setVolume(otherVolume_);
}

void PlayerAmbienceController::startTimer() {
    timer_ = timers_.startRepeating(kTickInterval, [this] {
        // At most one tick waits in the queue, so ticks don't pile up behind a long load or
        // fade-out.
        if (tickInFlight_) return;
        tickInFlight_ = true;
        queue_.enqueue([this] {
            const FlagReset clear(tickInFlight_);
            tick();
            return QtFuture::makeReadyFuture();
        });
    });
}

void PlayerAmbienceController::stopTimer() {
    if (timer_) timer_->stop();
    // apply() starts a timer only when this pointer is empty, so it must be cleared for a later
    // restart.
    timer_.reset();
}

void PlayerAmbienceController::taskFailed(const QString& error) {
    qWarning().noquote() << QStringLiteral("Player ambience: ") + error;
    // Makes a tick that is already queued return without touching the voices.
    running_ = false;
    stopTimer();
}

}  // namespace reelvane::playback
