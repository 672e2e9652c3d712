/*
 * Wires the player engine to the platform, tears it down again and keeps its stopwatch and
 * running-export record. The constructor routes recovery and audio-session callbacks into the
 * controller; they capture it by plain pointer, and dispose removes the handlers. Raising the
 * generation overtakes pending work, and the disposed flag silences notify.
 */
#include "core/playback/audio_playback_controller.h"

#include <exception>

#include "core/concurrency/ui_task.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

// An already finished link for the constructor to start its work chains from, so the first
// operation queued has nothing to wait for.
QFuture<void> completedFuture() {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.finish();
    return future;
}

/// Closes the synthesizer once `before` has finished, if it is still open; failures are
/// dropped, as nobody waits for a disposed controller.
concurrency::UiTask<void> closeSynthesizerAfter(QFuture<void> before, SynthBridge& bridge) {
    try {
        co_await before;
    } catch (const std::exception&) {
    }
    // Asked only after the wait, because the bridge's state may have changed during it.
    if (!bridge.isInitialized()) co_return;
    try {
        co_await bridge.dispose();
    } catch (const std::exception&) {
    }
}

}  // namespace

void PlaybackStopwatch::start() {
    // A second start while running keeps the first start time, so no elapsed time is lost.
    if (!startedAt_) startedAt_ = clock_->elapsedMilliseconds();
}

void PlaybackStopwatch::stop() {
    if (!startedAt_) return;
    // Adds this run to the earlier ones: runs from 1000 to 1400 and from 2000 to 2100 bank 400 +
    // 100 = 500 ms.
    banked_ += clock_->elapsedMilliseconds() - *startedAt_;
    startedAt_.reset();
}

void PlaybackStopwatch::reset() {
    banked_ = 0;
    // A running stopwatch goes on running, counting from zero at this moment.
    if (startedAt_) startedAt_ = clock_->elapsedMilliseconds();
}

std::int64_t PlaybackStopwatch::elapsedMilliseconds() const {
    return banked_ + (startedAt_ ? clock_->elapsedMilliseconds() - *startedAt_ : 0);
}

AudioPlaybackController::AudioPlaybackController(PlaybackEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      synthBridge_(environment_.synthBridge),
      synthChannel_(environment_.messenger),
      recoveryHandler_(environment_.messenger,
                       {.runningExportId = [this] { return exportId_; },
                        .exportProgress =
                            [this](double progress) {
                                // The callback is empty when no export is registered, and calling
                                // an empty std::function would throw.
                                if (exportProgress_) exportProgress_(progress);
                            },
                        .engineConfigurationChanged =
                            [this] {
                                recoverAudioGraph(QStringLiteral("engineConfigurationChanged"));
                            },
                        .outputFailed =
                            [this](const QString& message) {
                                if (!disposed_) handleOutputFailed(message);
                            }}),
      sessionBridge_(environment_.messenger),
      takeGenerator_(environment_.makeTakeGenerator()),
      transport_(environment_.clock),
      synthChain_(completedFuture()) {
    practiceMetronomeWork_ = completedFuture();
    recoveryHandler_.install();
    sessionBridge_.listen([this](const std::string& name, const AudioSessionArguments& arguments) {
        handleAudioSessionEvent(name, arguments);
    });
}

AudioPlaybackController::~AudioPlaybackController() = default;

void AudioPlaybackController::setRunningExport(QString exportId,
                                               std::function<void(double)> onProgress) {
    exportId_ = std::move(exportId);
    exportProgress_ = std::move(onProgress);
}

void AudioPlaybackController::clearRunningExport() {
    exportId_.reset();
    exportProgress_ = nullptr;
}

void AudioPlaybackController::notify() {
    if (!disposed_) emit changed();
}

void AudioPlaybackController::dispose() {
    // Makes a repeated call harmless.
    if (disposed_) return;
    dropPrefetch(scorePrefetch_);
    discardPracticePrefetch();
    cancelPlayerPrefetch();
    if (takeGenerator_) takeGenerator_->invalidate();
    cancelLiveSettings();
    ++generation_;
    // Set before the teardown below, so a notify from here on emits nothing.
    disposed_ = true;
    transport_.tickTimer.reset();
    transport_.clock.stop();
    // Cancelling starts right here; closing follows in a coroutine nobody awaits. It uses only its
    // own arguments, not the controller, but it holds the bridge by reference, so the bridge must
    // outlive it.
    closeSynthesizerAfter(cancelNativeScheduling(), synthBridge_);
    recoveryHandler_.remove();
    sessionBridge_.dispose();
    disconnect(this, &AudioPlaybackController::changed, nullptr, nullptr);
}

}  // namespace reelvane::playback
