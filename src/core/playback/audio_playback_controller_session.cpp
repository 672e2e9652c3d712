// The controller's side of the platform's audio session: interruptions, route changes and
// resets of the audio engine, and the recovery that rebuilds the audio graph at the position.
#include "core/playback/audio_playback_controller.h"

#include <algorithm>
#include <exception>

#include "core/concurrency/ui_task.h"
#include "core/platform/channel_errors.h"
#include "core/playback/performance_state.h"
#include "core/playback/playback_log.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {
namespace {

/// Whistles, flutes and fiddles: their expression follows the performance rather than a
/// fixed level.
bool hasPerformedExpression(int program) {
    return isWhistleProgram(program) || isFluteProgram(program) || isFiddleProgram(program);
}

/// Shown when the sound server goes away during a take.
const QString kOutputLostMessage = QStringLiteral("音频输出已中断，播放已停止。再次点播放即可重新连接。");

// A missing key and a value that is not a bool both read as false, so an "interruptionEnded"
// without a usable "shouldResume" leaves the take paused.
bool sessionFlag(const AudioSessionArguments& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end()) return false;
    const bool* value = found->second.getIf<bool>();
    return value != nullptr && *value;
}

// Gives an empty text for a missing key or a value of another type. A route change then matches
// neither reason tested below, sets no notice of its own, and still runs the recovery.
QString sessionText(const AudioSessionArguments& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end()) return {};
    const std::string* value = found->second.getIf<std::string>();
    return value != nullptr ? QString::fromStdString(*value) : QString();
}

}  // namespace

QFuture<void> AudioPlaybackController::activateAudioSession() { return sessionBridge_.activate(); }

// Starts the coroutine and returns without waiting for it, so the channel's callback is not held
// up by a pause or a recovery.
void AudioPlaybackController::handleAudioSessionEvent(const std::string& name,
                                                      const AudioSessionArguments& arguments) {
    if (disposed_) return;
    onAudioSessionEvent(name, arguments);
}

// Takes both parameters by value because the coroutine outlives the call: after the first co_await
// the caller's name and argument map may be gone, and the branches still read them.
concurrency::UiTask<void> AudioPlaybackController::onAudioSessionEvent(
    std::string name, AudioSessionArguments arguments) {
    if (name == "interruptionBegan") {
        // Read before pause(), which moves the status away from playing. The "interruptionEnded"
        // branch uses it to resume only a take that this interruption stopped, not one the user
        // had paused.
        interruptedWhilePlaying_ = status_ == PlaybackStatus::playing;
        if (interruptedWhilePlaying_) co_await pause();
        endReason_ = PlaybackEndReason::interrupted;
        noticeMessage_ = QStringLiteral("音频被系统暂时中断。");
        notify();
    } else if (name == "interruptionEnded") {
        const bool shouldResume = sessionFlag(arguments, "shouldResume");
        const std::optional<QString> notice =
            shouldResume ? std::nullopt
                         : std::optional<QString>(QStringLiteral("系统中断已结束，请点播放继续。"));
        noticeMessage_ = notice;
        // Recovery has to finish before resume(), which needs the rebuilt graph. If it fails,
        // status_ is error rather than paused and the condition below skips the resume.
        co_await recoverAudioGraph(QStringLiteral("interruptionEnded"));
        // What the user has to do next stands over the recovery's own notice.
        noticeMessage_ = notice;
        if (interruptedWhilePlaying_ && shouldResume && status_ == PlaybackStatus::paused) {
            co_await resume();
        }
        // Cleared whether or not the take resumed, so a second "interruptionEnded" without a new
        // beginning cannot start playback.
        interruptedWhilePlaying_ = false;
        notify();
    } else if (name == "routeChanged") {
        const QString reason = sessionText(arguments, "reason");
        std::optional<QString> notice;
        // Pausing ahead of the recovery matters: the recovery then finds the take not playing and
        // restores it paused, instead of starting it again on the new route.
        if (reason == QStringLiteral("oldDeviceUnavailable") &&
            status_ == PlaybackStatus::playing) {
            co_await pause();
            notice = QStringLiteral("音频设备已断开，已暂停以避免从扬声器突然播放。");
        } else if (reason == QStringLiteral("newDeviceAvailable")) {
            notice = QStringLiteral("已连接新的音频输出；点播放继续。");
        }
        if (notice) noticeMessage_ = notice;
        co_await refreshAudioOutputProfile();
        co_await recoverAudioGraph(QStringLiteral("routeChanged:") + reason);
        // Set a second time because a successful recovery writes its own notice. For other reasons
        // notice is empty and the recovery's text stays.
        if (notice) noticeMessage_ = notice;
        notify();
    } else if (name == "mediaServicesReset" || name == "applicationDidBecomeActive") {
        co_await recoverAudioGraph(QString::fromStdString(name));
    }
}

// Joins overlapping requests into one run. If "applicationDidBecomeActive" arrives while the
// recovery for "mediaServicesReset" is pending, it gets the same future, and only the first
// event's name reaches the log.
QFuture<void> AudioPlaybackController::recoverAudioGraph(const QString& event) {
    if (pendingRecovery_) return QFuture<void>(pendingRecovery_->future());
    concurrency::SharedCompletion<bool> completion;
    // Stored before the run is started, so a request made while it is under way finds it and
    // joins.
    pendingRecovery_ = completion;
    QFuture<void> run = runAudioRecovery(event);
    run.then(this, [this, completion](QFuture<void> finished) mutable {
        // Cleared before the completion is settled, so a caller continuing from the future can
        // request a new recovery. The comparison keeps this continuation from clearing a later
        // one.
        if (pendingRecovery_ == completion) pendingRecovery_.reset();
        try {
            // The future is already finished here, so this does not block; it rethrows an
            // exception stored by the run, which then fails the future of every caller that
            // joined.
            finished.waitForFinished();
            completion.complete(true);
        } catch (...) {
            completion.fail(std::current_exception());
        }
    });
    return QFuture<void>(completion.future());
}

// Takes down the running transport, rebuilds the engine and puts the take back at the same
// position. Standard exceptions during the rebuild end in the error status, not in the returned
// future.
concurrency::UiTask<void> AudioPlaybackController::runAudioRecovery(QString event) {
    // An operation in progress may still change status and position, so both are read only after
    // it ends. The conditions are tested after the wait for the same reason.
    if (const std::optional<QFuture<void>> live = liveOperation()) co_await *live;
    if (disposed_ || !synthBridge_.isInitialized() || !sfId_) co_return;

    // Compared after the waits below: once another take has replaced this one, the run returns and
    // leaves the transport and status to it.
    const std::int64_t number = generation_;
    const bool wasPlaying = status_ == PlaybackStatus::playing;
    // Must be computed before the clock is reset. With runStart 12000 and 3500 ms elapsed it is
    // 15500, or 15000 if the take lasts 15000. The inner max keeps the upper bound from falling
    // below 0, which clamp requires.
    const std::int64_t position =
        std::clamp<std::int64_t>(transport_.runStart + transport_.clock.elapsedMilliseconds(), 0,
                                 std::max<std::int64_t>(durationMilliseconds_, 0));
    transport_.tickTimer.reset();
    transport_.clock.stop();
    transport_.clock.reset();
    logPlaybackInfo(QStringLiteral("[AudioRecovery] event=%1 position=%2 wasPlaying=%3 sfId=%4")
                        .arg(event)
                        .arg(position)
                        .arg(wasPlaying ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(*sfId_));

    std::optional<QString> failure;
    try {
        // Events queued from the old start must go first, or they could sound beside those
        // scheduled again from the position.
        co_await cancelNativeScheduling();
        try {
            co_await synthChannel_.recoverAudioEngine(event);
        } catch (const platform::MissingPluginError&) {
            // A plug-in that does not answer has nothing of its own to rebuild; the take is
            // still restored at the position.
        }
        if (!isCurrent(number)) co_return;
        if (const std::shared_ptr<const set_builder::TradSet> set = take_.currentSet;
            set && !take_.channelPrograms.empty()) {
            co_await configurePrograms(take_.channelPrograms, set);
            if (!isCurrent(number)) co_return;
            // Expression is sent separately, as ChannelProgramConfig holds volume, pan and sends
            // but no controller 11 value.
            resendChannelExpressions(position);
            // The clock now stands at zero, so the start has to carry the whole position for
            // runStart plus elapsed time to be right.
            transport_.runStart = position;
            placeDispatchCursors(position);
            transport_.expressionMark = -1;
            applyExpression(position);
            updatePosition(position);
            // Whatever was not playing comes back as paused, the state the "interruptionEnded"
            // branch requires before it resumes.
            status_ = wasPlaying ? PlaybackStatus::playing : PlaybackStatus::paused;
            if (wasPlaying) {
                restorePerformanceState(position);
                restoreSustainedNotes(position);
                co_await beginNativeScheduling(position);
                if (!isCurrent(number)) co_return;
                // Started only after the wait for native scheduling, so the time that takes is not
                // counted as played.
                transport_.clock.start();
                scheduleNativeEvents(position);
                startTick();
            }
        }
        noticeMessage_ = QStringLiteral("音频服务已恢复。");
        notify();
    } catch (const std::exception& error) {
        // Only the text is kept here, because C++ does not allow co_await inside a catch block and
        // the synth reset below has to be awaited.
        failure = failureText(error);
    }
    if (!failure) co_return;

    std::optional<QString> resetFailure;
    try {
        co_await resetSynth();
    } catch (const std::exception& error) {
        // A failed reset is only logged; the user is shown the failure that caused it.
        resetFailure = failureText(error);
    }
    if (resetFailure) logPlaybackWarning(QStringLiteral("[AudioRecovery] synth reset failed: ") +
                                         *resetFailure);
    status_ = PlaybackStatus::error;
    endReason_ = PlaybackEndReason::error;
    errorMessage_ = QStringLiteral("音频服务恢复失败:") + *failure;
    logPlaybackWarning(
        QStringLiteral("[AudioRecovery] failed event=%1 error=%2").arg(event, *failure));
    notify();
}

concurrency::UiTask<void> AudioPlaybackController::handleOutputFailed(QString message) {
    logPlaybackWarning(QStringLiteral("ReelVane audio output failed: ") + message);
    // The synthesizer stays with its SoundFont and channels: only its output is gone, and the
    // next take opens that again.
    synthBridge_.markOutputLost(message.isEmpty() ? kOutputLostMessage : message);
    // Taken before stop() changes the status. Without a take the loss is logged and marked, and
    // the visible status stays as it is.
    const bool inTake = status_ == PlaybackStatus::playing || status_ == PlaybackStatus::paused ||
                        status_ == PlaybackStatus::loading;
    if (inTake) {
        co_await stop();
        if (disposed_) co_return;
    }
    // Read after stop(), so only a take begun during the cancelling below counts as a newer one.
    const std::int64_t number = generation_;
    try {
        transport_.tickTimer.reset();
        co_await cancelNativeScheduling();
    } catch (const std::exception& error) {
        logPlaybackWarning(QStringLiteral("ReelVane scheduled events not cancelled: ") +
                           failureText(error));
    }
    // A take started meanwhile opens the output itself and owns the status.
    if (!inTake || disposed_ || generation_ != number) co_return;
    status_ = PlaybackStatus::error;
    endReason_ = PlaybackEndReason::error;
    errorMessage_ = kOutputLostMessage;
    notify();
}

void AudioPlaybackController::resendChannelExpressions(std::int64_t position) {
    const std::shared_ptr<const set_builder::TradSet> set = take_.currentSet;
    if (!set || !sfId_) return;
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        int value = expressionFor(*set, channel, program);
        if (hasPerformedExpression(program)) {
            // With no performed value before the position, the fixed level from expressionFor is
            // sent.
            if (const auto performed = lastExpressionBefore(channel, position)) {
                value = performanceValue(*performed);
            }
        }
        synthChannel_.controlChange(*sfId_, channel, 11, value);
    }
}

}  // namespace reelvane::playback
