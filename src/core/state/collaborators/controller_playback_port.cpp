/*
 * Adapts the state's playback interface to one AudioPlaybackController, which it owns for its
 * whole life. Requests and queries go straight down to the controller, with small changes of type,
 * argument order or options, and asynchronous requests hand back the controller's own future.
 * Changes come back up through the controller's changed signal, which calls listeners without
 * arguments, so a listener has to query the port for the new values. The adapter's own state is
 * the table of listener connections and a cached copy of the current segment.
 */
#include "core/state/collaborators/controller_playback_port.h"

#include <QObject>

#include "core/audio/practice_loop.h"
#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

using playback::AudioPlaybackController;
using playback::PlaybackStatus;

// The controller must not be null: the forwarding methods and addListener dereference it without a
// check.
ControllerPlaybackPort::ControllerPlaybackPort(std::unique_ptr<AudioPlaybackController> controller)
    : controller_(std::move(controller)) {}

// The connections are cut in the destructor body, before the members go, so a changed signal
// raised while the controller is torn down reaches no listener. After dispose the table is already
// empty and the loop does nothing.
ControllerPlaybackPort::~ControllerPlaybackPort() {
    for (auto& [id, connection] : listeners_) QObject::disconnect(connection);
}

PlaybackStatus ControllerPlaybackPort::status() const { return controller_->status(); }

// True for the playing status alone; every other status gives false. A count-in is asked for
// separately through isCountingIn.
bool ControllerPlaybackPort::isPlaying() const {
    return controller_->status() == PlaybackStatus::playing;
}

bool ControllerPlaybackPort::isCountingIn() const { return controller_->isCountingIn(); }

std::optional<playback::PlaybackEndReason> ControllerPlaybackPort::endReason() const {
    return controller_->endReason();
}

int ControllerPlaybackPort::completedPlays() const { return controller_->completedPlays(); }

double ControllerPlaybackPort::positionMilliseconds() const {
    return static_cast<double>(controller_->positionMilliseconds());
}

double ControllerPlaybackPort::heardPositionMilliseconds() const {
    return static_cast<double>(controller_->heardPositionNow());
}

double ControllerPlaybackPort::progress() const { return controller_->progress(); }

// Hands out a shared copy that is replaced only when the controller's segment differs by value.
// Repeated calls during one segment return the same pointer, so callers can compare pointers
// cheaply. For segments A, A, B the first two calls share one object and the third makes a new
// one.
std::shared_ptr<const playback::PlaybackSegment> ControllerPlaybackPort::currentSegment() const {
    const std::optional<playback::PlaybackSegment>& now = controller_->currentSegment();
    if (!now) {
        // Dropping the cache here means that the same segment coming back after a gap gets a new
        // pointer.
        segment_.reset();
    } else if (!segment_ || !(*segment_ == *now)) {
        // A new object is made instead of overwriting the old one, so a caller still holding the
        // earlier pointer keeps an unchanged segment.
        segment_ = std::make_shared<const playback::PlaybackSegment>(*now);
    }
    return segment_;
}

double ControllerPlaybackPort::scoreQuarterForPositionMilliseconds(
    std::int64_t positionMilliseconds, int quarterBpm) const {
    return controller_->scoreQuarterForPositionMilliseconds(positionMilliseconds, quarterBpm);
}

// Here the tempo comes before the quarter, while scoreQuarterForPositionMilliseconds takes it
// last. A swapped call would still compile, because int and double convert silently: a quarter of
// 12.5 would become a tempo of 12.
double ControllerPlaybackPort::progressForScoreQuarter(int quarterBpm,
                                                      double scoreQuarter) const {
    return controller_->progressForScoreQuarter(quarterBpm, scoreQuarter);
}

double ControllerPlaybackPort::stopTimeMilliseconds() const {
    return static_cast<double>(controller_->stopAtMilliseconds());
}

double ControllerPlaybackPort::durationMilliseconds() const {
    return static_cast<double>(controller_->durationMilliseconds());
}

double ControllerPlaybackPort::musicEndMilliseconds() const {
    return static_cast<double>(controller_->musicEndMilliseconds());
}

std::optional<QString> ControllerPlaybackPort::errorMessage() const {
    return controller_->errorMessage();
}

std::optional<QString> ControllerPlaybackPort::noticeMessage() const {
    return controller_->noticeMessage();
}

// The result shares ownership of the set, so it stays valid for the caller even after the
// controller has moved to another one.
std::shared_ptr<const set_builder::TradSet> ControllerPlaybackPort::currentSet() const {
    return controller_->take().currentSet;
}

std::optional<library::Tune> ControllerPlaybackPort::currentTune() const {
    return controller_->currentTune();
}

std::optional<playback::PlaybackTempoSnapshot> ControllerPlaybackPort::tempoSnapshot() const {
    return controller_->tempoSnapshot();
}

std::optional<int> ControllerPlaybackPort::currentScoreBar() const {
    return controller_->currentScoreBar();
}

bool ControllerPlaybackPort::autoRepair() const { return controller_->autoRepair(); }

void ControllerPlaybackPort::setAutoRepair(bool enabled) { controller_->setAutoRepair(enabled); }

QFuture<void> ControllerPlaybackPort::configurePracticeMetronome(
    bool enabled, playback::MetronomeVolume volume) {
    return controller_->configurePracticeMetronome(enabled, volume);
}

QFuture<void> ControllerPlaybackPort::setMidiExpressionBoost(int boost) {
    return controller_->setMidiExpressionBoost(boost);
}

QFuture<void> ControllerPlaybackPort::setLowCutFrequency(int hz) {
    return controller_->setLowCutFrequency(hz);
}

QFuture<void> ControllerPlaybackPort::setCc93Enabled(bool enabled) {
    return controller_->setCc93Enabled(enabled);
}

// The port offers no choice of profile: each call asks the controller for automatic detection.
QFuture<void> ControllerPlaybackPort::setAudioOutputProfile() {
    return controller_->setAudioOutputProfile(playback::AudioOutputProfile::autoDetect);
}

QFuture<void> ControllerPlaybackPort::setReverbStrength(playback::ReverbStrength strength) {
    return controller_->setReverbStrength(strength);
}

QFuture<void> ControllerPlaybackPort::setReverbRoom(playback::ReverbRoom room) {
    return controller_->setReverbRoom(room);
}

QFuture<void> ControllerPlaybackPort::setToneBalanceSettings(
    performance::ToneBalanceSettings settings) {
    return controller_->setToneBalanceSettings(std::move(settings));
}

void ControllerPlaybackPort::updateLiveAccompaniment(const set_builder::TradSet& set,
                                                     harmony::HarmonyProfile profile) {
    controller_->updateLiveAccompaniment(set, profile);
}

void ControllerPlaybackPort::updateGuitarChords(set_builder::AccompanimentRichness richness) {
    controller_->updateGuitarChords(richness);
}

QFuture<void> ControllerPlaybackPort::playPracticeSet(const set_builder::TradSet& set,
                                                      std::optional<double> startScoreQuarter,
                                                      int countInBars, double startProgress,
                                                      bool startPaused) {
    // The controller takes startPaused before startProgress, the reverse of this method's order.
    // Since bool and double convert into each other, passing them in the wrong order would
    // compile, and a progress of 0.5 would turn into a paused start.
    return controller_->playPracticeSet(set, startScoreQuarter, countInBars, startPaused,
                                        startProgress);
}

QFuture<void> ControllerPlaybackPort::playSet(const set_builder::TradSet& set,
                                              const SetStart& start) {
    // Only the ending is chosen here; the remaining options, such as the paused start and the tune
    // range, keep the defaults of PlaySetOptions.
    playback::PlaySetOptions options;
    options.includeEnding = start.includeEnding;
    return controller_->playSet(set, start.startProgress, start.startScoreQuarter, options);
}

void ControllerPlaybackPort::restorePresentation(double progress) {
    controller_->restorePresentation(progress);
}

void ControllerPlaybackPort::prefetchPracticeSet(const set_builder::TradSet& set) {
    controller_->prefetchPracticeSet(set);
}

QFuture<void> ControllerPlaybackPort::stop() { return controller_->stop(); }

QFuture<void> ControllerPlaybackPort::pause() { return controller_->pause(); }

void ControllerPlaybackPort::setPracticeLoop(std::optional<audio::PracticeLoopRange> range) {
    controller_->setPracticeLoop(std::move(range));
}

void ControllerPlaybackPort::updateLiveTempo(const set_builder::TradSet& set) {
    controller_->updateLiveTempo(set);
}

QFuture<void> ControllerPlaybackPort::prepareScoreSet(const set_builder::TradSet& set) {
    return controller_->prepareScoreSet(set);
}

QFuture<void> ControllerPlaybackPort::playPlayerSet(const set_builder::TradSet& set,
                                                    const PlayerSetStart& start) {
    // Uses the same controller call as the port's playSet, but sets the paused start and the first
    // and last tune, and leaves includeEnding at its default.
    playback::PlaySetOptions options;
    options.startPaused = start.startPaused;
    options.startTuneIndex = start.startTuneIndex;
    options.stopAfterTuneIndex = start.stopAfterTuneIndex;
    return controller_->playSet(set, start.startProgress, start.startScoreQuarter, options);
}

QFuture<void> ControllerPlaybackPort::resume(int countInBars) {
    return controller_->resume(countInBars);
}

std::optional<score::ScoreSourcesByPath> ControllerPlaybackPort::practiceHarmonySources(
    const set_builder::TradSet& set) const {
    return controller_->practiceHarmonySources(set);
}

std::optional<playback::SourceProgress> ControllerPlaybackPort::practiceSourceProgress() const {
    return controller_->practiceSourceProgress();
}

std::optional<playback::SourceProgress> ControllerPlaybackPort::sourceLoadingProgress() const {
    return controller_->sourceLoadingProgress();
}

QFuture<void> ControllerPlaybackPort::seek(double progress) { return controller_->seek(progress); }

QFuture<QString> ControllerPlaybackPort::exportSetToMp3(
    const set_builder::TradSet& set,
    std::shared_ptr<playback::AudioExportCancellation> cancellation,
    std::function<void(double)> onProgress) {
    // The port keeps no handle on the export, so a caller that may want to cancel must hold its
    // own copy of the cancellation pointer.
    return controller_->exportSetToMp3(set, std::move(cancellation), std::move(onProgress));
}

QFuture<void> ControllerPlaybackPort::withPlaybackPaused(std::function<QFuture<void>()> action) {
    // The void result type is spelled out for the template, and the call's result is reduced to
    // its plain future to fit the port's signature.
    return controller_->withPlaybackPaused<void>(std::move(action)).future();
}

std::optional<arrangement::PcArrangement> ControllerPlaybackPort::preparedTakeForExport(
    const set_builder::TradSet& set) const {
    return controller_->preparedTakeForExport(set);
}

QFuture<void> ControllerPlaybackPort::prefetchPlayerSet(const set_builder::TradSet& set) {
    return controller_->prefetchPlayerSet(set);
}

void ControllerPlaybackPort::cancelPlayerPrefetch() { controller_->cancelPlayerPrefetch(); }

QFuture<void> ControllerPlaybackPort::prepareSound(const set_builder::TradSet& set) {
    return controller_->prepareSound(set);
}

std::vector<playback::PlaybackSegment> ControllerPlaybackPort::planSegments() const {
    return controller_->planSegments();
}

QFuture<void> ControllerPlaybackPort::activateAudioSession() {
    return controller_->activateAudioSession();
}

PlaybackPort::ListenerId ControllerPlaybackPort::addListener(std::function<void()> listener) {
    // The counter only goes up, so an id is not handed out again after its listener is removed,
    // and a stale id cannot remove somebody else's listener.
    const ListenerId id = ++lastListener_;
    // Passing the controller as the context object too makes the listener run in the controller's
    // thread, and Qt drops the connection when the controller is destroyed.
    listeners_.emplace(id, QObject::connect(controller_.get(), &AudioPlaybackController::changed,
                                            controller_.get(), std::move(listener)));
    return id;
}

void ControllerPlaybackPort::removeListener(ListenerId id) {
    const auto found = listeners_.find(id);
    // An unknown id is ignored, so removing a listener twice, or after dispose has emptied the
    // table, does nothing.
    if (found == listeners_.end()) return;
    // Disconnecting has to come before the erase: the table holds the handle, and destroying a
    // Connection object does not end the connection.
    QObject::disconnect(found->second);
    listeners_.erase(found);
}

// Listeners are cut first, so changes signalled while the controller disposes itself are not
// delivered to them. The controller object itself stays allocated until the port is destroyed.
void ControllerPlaybackPort::dispose() {
    for (auto& [id, connection] : listeners_) QObject::disconnect(connection);
    listeners_.clear();
    controller_->dispose();
}

}  // namespace reelvane::state
