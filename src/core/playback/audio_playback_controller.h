// The application's one player engine: the take that plays, the transport, and the objects
// through which it drives the synthesizer. Observers connect to `changed()` and read the
// public state afterwards.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/tempo_map.h"
#include "core/concurrency/timer_source.h"
#include "core/harmony/harmony_models.h"
#include "core/playback/playback_environment.h"
#include "core/playback/playback_segment.h"
#include "core/playback/playback_status.h"
#include "core/playback/synth_channel.h"
#include "core/playback/synth_recovery_handler.h"
#include "features/library/domain/tune.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

/// A stopwatch over the injected clock, in milliseconds; stopped at creation.
class PlaybackStopwatch {
public:
    explicit PlaybackStopwatch(const concurrency::Clock& clock) : clock_(&clock) {}

    void start();
    void stop();
    void reset();
    bool isRunning() const { return startedAt_.has_value(); }
    std::int64_t elapsedMilliseconds() const;

private:
    const concurrency::Clock* clock_;
    std::optional<std::int64_t> startedAt_;
    std::int64_t banked_ = 0;
};

/// The take that is playing: set by a full start, cleared by a stop.
struct PlaybackTake {
    /// The effective set: the requested set reduced to its playable entries.
    std::shared_ptr<const set_builder::TradSet> currentSet;
    std::shared_ptr<const arrangement::PcArrangement> currentArrangement;
    /// The same arrangement when the take is a practice take.
    std::shared_ptr<const arrangement::PcArrangement> practiceArrangement;
    /// Note actions of the audio timeline, ascending by time.
    std::vector<arrangement::MidiAction> actions;
    /// Controller, pitch-bend and stage-sway events of the audio timeline, ascending by time.
    std::vector<arrangement::MidiPerformanceEvent> performanceEvents;
    /// One per played pass of a set entry; a completed end keeps them.
    std::vector<PlaybackSegment> segments;
    std::optional<audio::TempoMap> tempoMap;
    /// Score quarters to performance quarters; identity (no beats) when empty.
    audio::PerformanceTimingMap timingMap{{}};
    arrangement::ChannelProgramMap channelPrograms;
    std::vector<arrangement::PcArrangementHarmonySource> harmonySources;
    std::optional<harmony::HarmonyRequest> harmonyRequest;
    std::optional<arrangement::TexturePlan> texturePlan;
    std::vector<int> playableEntryIndexes;
    std::int64_t takeSeed = 0;
    bool includeEnding = true;
    std::optional<int> stopAfterTuneIndex;
    bool takeAutoRepair = false;
    std::int64_t takeSourceRevision = -1;
    std::int64_t takeHarmonyRevision = -1;
    bool isPracticeTake = false;
};

/// Where the transport stands.
struct PlaybackTransport {
    explicit PlaybackTransport(const concurrency::Clock& clock) : clock(clock) {}

    /// Runs while playing; the position is `runStart` plus its elapsed milliseconds.
    PlaybackStopwatch clock;
    std::int64_t runStart = 0;
    /// The 20 ms tick; exists only while playing.
    std::unique_ptr<concurrency::Timer> tickTimer;
    std::int64_t lastNotifiedPosition = -100;
    bool endHandled = false;
    bool justCompleted = false;
    std::optional<arrangement::ChannelProgramMap> programsAtCompletion;
    std::optional<QDateTime> completedAt;
    std::int64_t dispatchIndex = 0;
    std::int64_t dispatchPerformanceIndex = 0;
    /// -1 forces the next application of the expression.
    std::int64_t expressionMark = -1;
    std::set<int> pendingFadeInPrograms;
    std::int64_t nativeScheduleIndex = 0;
    std::int64_t nativePerformanceIndex = 0;
    std::int32_t nativeToken = 0;
    std::int32_t nativeRevision = 0;
    bool nativeActive = false;
    /// Once cleared, stays false for the controller's life.
    bool nativeAvailable = true;
};

/// The one player engine. Every operation runs on the UI thread; overtaken asynchronous work
/// is told apart by `generation` and `seekGeneration` and gives up without touching state.
/// Listeners connect to `changed()` (called synchronously, without arguments, never after
/// `dispose`).
class AudioPlaybackController : public QObject {
    Q_OBJECT

public:
    /// Installs the recovery handler; the synthesizer opens only with the first start, live
    /// change or export.
    explicit AudioPlaybackController(PlaybackEnvironment environment, QObject* parent = nullptr);
    /// The owner calls `dispose` first; destruction alone only drops the recovery handler.
    ~AudioPlaybackController() override;

    AudioPlaybackController(const AudioPlaybackController&) = delete;
    AudioPlaybackController& operator=(const AudioPlaybackController&) = delete;

    // Public observable state.
    PlaybackStatus status() const { return status_; }
    std::optional<PlaybackEndReason> endReason() const { return endReason_; }
    int completedPlays() const { return completedPlays_; }
    std::int64_t positionMilliseconds() const { return positionMilliseconds_; }
    double progress() const { return progress_; }
    const std::optional<library::Tune>& currentTune() const { return currentTune_; }
    const std::optional<PlaybackSegment>& currentSegment() const { return currentSegment_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<QString>& noticeMessage() const { return noticeMessage_; }
    bool isCountingIn() const { return isCountingIn_; }
    std::int64_t durationMilliseconds() const { return durationMilliseconds_; }
    std::int64_t leadInMilliseconds() const { return leadInMilliseconds_; }
    std::int64_t stopAtMilliseconds() const { return stopAtMilliseconds_; }
    /// Whether score sources load with automatic playback repair; written by the application
    /// state from its score preferences.
    bool autoRepair() const { return autoRepair_; }
    void setAutoRepair(bool enabled) { autoRepair_ = enabled; }

    const PlaybackEnvironment& environment() const { return environment_; }
    const PlaybackTake& take() const { return take_; }
    const PlaybackTransport& transport() const { return transport_; }

    // Counters and guards.
    std::int64_t generation() const { return generation_; }
    std::int64_t seekGeneration() const { return seekGeneration_; }
    bool isDisposed() const { return disposed_; }
    /// Serialises synthesizer set-up: each full start appends one link.
    const QFuture<void>& synthChain() const { return synthChain_; }

    /// The export whose progress the recovery channel reports, and where it goes.
    void setRunningExport(QString exportId, std::function<void(double)> onProgress);
    void clearRunningExport();
    const std::optional<QString>& exportId() const { return exportId_; }

    /// Ends the controller: overtakes every pending operation, stops the tick, closes the
    /// synthesizer once the native queue is cancelled (without waiting), removes the recovery
    /// handler; no listener is called afterwards.
    void dispose();

signals:
    /// The public state changed; read it now.
    void changed();

protected:
    /// Tells the listeners, unless disposed.
    void notify();

private:
    /// Closes the native event queue; nothing is queued while native scheduling is not built.
    QFuture<void> cancelNativeScheduling();

    PlaybackEnvironment environment_;
    SynthBridge& synthBridge_;
    SynthChannel synthChannel_;
    SynthRecoveryHandler recoveryHandler_;
    std::unique_ptr<TakeGenerator> takeGenerator_;

    PlaybackStatus status_ = PlaybackStatus::idle;
    std::optional<PlaybackEndReason> endReason_;
    int completedPlays_ = 0;
    std::int64_t positionMilliseconds_ = 0;
    double progress_ = 0.0;
    std::optional<library::Tune> currentTune_;
    std::optional<PlaybackSegment> currentSegment_;
    std::optional<QString> errorMessage_;
    std::optional<QString> noticeMessage_;
    bool isCountingIn_ = false;
    std::int64_t durationMilliseconds_ = 0;
    std::int64_t leadInMilliseconds_ = 0;
    std::int64_t stopAtMilliseconds_ = 0;
    bool autoRepair_ = true;

    PlaybackTake take_;
    PlaybackTransport transport_;

    std::int64_t generation_ = 0;
    std::int64_t seekGeneration_ = 0;
    bool disposed_ = false;
    QFuture<void> synthChain_;

    std::optional<QString> exportId_;
    std::function<void(double)> exportProgress_;
};

}  // namespace reelvane::playback
