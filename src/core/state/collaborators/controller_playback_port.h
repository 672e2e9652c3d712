// The playback controller of the program behind the port the application state drives.
#pragma once

#include <QMetaObject>

#include <map>
#include <memory>

#include "core/playback/playback_segment.h"
#include "core/state/collaborators/playback_port.h"

namespace reelvane::playback {
// Declared but not defined here, so this header stays free of the controller's own includes; code
// that calls through `controller()` must include the controller's header itself.
class AudioPlaybackController;
}

namespace reelvane::state {

/// Owns the controller and hands it the state's calls; the pages reach the controller itself
/// through `controller()`. UI thread only.
class ControllerPlaybackPort : public PlaybackPort {
public:
    // Takes sole ownership; the pointer must not be null, because `controller()` dereferences it
    // without a check.
    explicit ControllerPlaybackPort(std::unique_ptr<playback::AudioPlaybackController> controller);
    // Declared here and defined elsewhere because deleting through the `unique_ptr` needs the
    // complete controller type, which this header lacks. Defaulting it inline would break every
    // file that destroys a port without including the controller.
    ~ControllerPlaybackPort() override;

    playback::AudioPlaybackController& controller() { return *controller_; }

    // The inherited `isBusy()` is not virtual and is built from this call and `isCountingIn()`, so
    // the two together decide it: a count-in makes the take busy whatever status is reported here.
    playback::PlaybackStatus status() const override;
    bool isPlaying() const override;
    bool isCountingIn() const override;
    std::optional<playback::PlaybackEndReason> endReason() const override;
    int completedPlays() const override;
    double positionMilliseconds() const override;
    // Replaces the base version, which merely returns `positionMilliseconds()` and so could not
    // move on between notifications.
    double heardPositionMilliseconds() const override;
    double progress() const override;
    /// The same object while the controller's segment keeps its value.
    std::shared_ptr<const playback::PlaybackSegment> currentSegment() const override;
    // The position is a whole number of milliseconds, whereas `positionMilliseconds()` gives a
    // double; passing that value directly drops its fraction, so 1234.7 is looked up as 1234.
    double scoreQuarterForPositionMilliseconds(std::int64_t positionMilliseconds,
                                               int quarterBpm) const override;
    double progressForScoreQuarter(int quarterBpm, double scoreQuarter) const override;
    double stopTimeMilliseconds() const override;
    double durationMilliseconds() const override;
    double musicEndMilliseconds() const override;
    std::optional<QString> errorMessage() const override;
    std::optional<QString> noticeMessage() const override;
    std::shared_ptr<const set_builder::TradSet> currentSet() const override;
    std::optional<library::Tune> currentTune() const override;
    std::optional<playback::PlaybackTempoSnapshot> tempoSnapshot() const override;
    std::optional<int> currentScoreBar() const override;
    bool autoRepair() const override;
    void setAutoRepair(bool enabled) override;

    // Like the other sound settings, this returns a future that callers may drop: discarding a
    // `QFuture` neither waits for the work nor cancels it.
    QFuture<void> configurePracticeMetronome(bool enabled,
                                             playback::MetronomeVolume volume) override;
    QFuture<void> setMidiExpressionBoost(int boost) override;
    QFuture<void> setLowCutFrequency(int hz) override;
    QFuture<void> setCc93Enabled(bool enabled) override;
    QFuture<void> setAudioOutputProfile() override;
    QFuture<void> setReverbStrength(playback::ReverbStrength strength) override;
    QFuture<void> setReverbRoom(playback::ReverbRoom room) override;
    QFuture<void> setToneBalanceSettings(performance::ToneBalanceSettings settings) override;
    void updateLiveAccompaniment(const set_builder::TradSet& set,
                                 harmony::HarmonyProfile profile) override;
    void updateGuitarChords(set_builder::AccompanimentRichness richness) override;

    // `startPaused` has no default here although the base declares one. Default arguments follow
    // the static type, so a call through `PlaybackPort` may leave it out, while one through this
    // class must pass it.
    QFuture<void> playPracticeSet(const set_builder::TradSet& set,
                                  std::optional<double> startScoreQuarter, int countInBars,
                                  double startProgress, bool startPaused) override;
    QFuture<void> playSet(const set_builder::TradSet& set, const SetStart& start) override;
    void restorePresentation(double progress) override;
    void prefetchPracticeSet(const set_builder::TradSet& set) override;
    QFuture<void> stop() override;
    QFuture<void> pause() override;
    void setPracticeLoop(std::optional<audio::PracticeLoopRange> range) override;
    void updateLiveTempo(const set_builder::TradSet& set) override;
    QFuture<void> prepareScoreSet(const set_builder::TradSet& set) override;

    QFuture<void> playPlayerSet(const set_builder::TradSet& set,
                                const PlayerSetStart& start) override;
    // Repeats the base's default of 0; keep the two equal, or the count-in would depend on which
    // type the caller holds.
    QFuture<void> resume(int countInBars = 0) override;
    QFuture<void> seek(double progress) override;
    QFuture<void> prefetchPlayerSet(const set_builder::TradSet& set) override;
    QFuture<void> prepareSound(const set_builder::TradSet& set) override;
    void cancelPlayerPrefetch() override;
    // Returned by value, so the caller's list is its own and does not follow later changes of the
    // take, unlike asking `currentSegment()` again.
    std::vector<playback::PlaybackSegment> planSegments() const override;
    std::optional<score::ScoreSourcesByPath> practiceHarmonySources(
        const set_builder::TradSet& set) const override;
    std::optional<playback::SourceProgress> practiceSourceProgress() const override;
    std::optional<playback::SourceProgress> sourceLoadingProgress() const override;

    // The cancellation is shared, so the caller can keep its handle to cancel with while the
    // export holds the same object.
    QFuture<QString> exportSetToMp3(const set_builder::TradSet& set,
                                    std::shared_ptr<playback::AudioExportCancellation> cancellation,
                                    std::function<void(double)> onProgress) override;
    QFuture<void> withPlaybackPaused(std::function<QFuture<void>()> action) override;
    std::optional<arrangement::PcArrangement> preparedTakeForExport(
        const set_builder::TradSet& set) const override;

    QFuture<void> activateAudioSession() override;

    // Keep the returned id: `removeListener` takes nothing else to tell one listener from another.
    ListenerId addListener(std::function<void()> listener) override;
    void removeListener(ListenerId id) override;
    /// Disconnects every listener, then disposes the controller.
    void dispose() override;

private:
    // Declared first and therefore destroyed last, after the connection handles and the cached
    // segment.
    std::unique_ptr<playback::AudioPlaybackController> controller_;
    // Keyed by the id given to the listener. Destroying a `QMetaObject::Connection` does not
    // disconnect it, so erasing an entry alone would leave its listener attached; it has to be
    // disconnected explicitly.
    std::map<ListenerId, QMetaObject::Connection> listeners_;
    ListenerId lastListener_ = 0;
    /// The segment last handed out, kept while the controller's segment has its value.
    mutable std::shared_ptr<const playback::PlaybackSegment> segment_;
};

}  // namespace reelvane::state
