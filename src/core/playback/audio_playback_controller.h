// The application's one player engine: the take that plays, the transport, and the objects
// through which it drives the synthesizer. Observers connect to `changed()` and read the
// public state afterwards.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "core/foundation/shared_list.h"
#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/practice_loop.h"
#include "core/audio/tempo_map.h"
#include "core/concurrency/shared_completion.h"
#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/harmony/harmony_models.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"
#include "core/playback/audio_session_bridge.h"
#include "core/playback/channel_presets.h"
#include "core/playback/live_playback_settings.h"
#include "core/playback/live_preparation.h"
#include "core/playback/playback_environment.h"
#include "core/playback/playback_segment.h"
#include "core/playback/playback_status.h"
#include "core/playback/playback_tempo_snapshot.h"
#include "core/playback/practice_metronome.h"
#include "core/playback/prepared_practice_loop.h"
#include "core/playback/prepared_take.h"
#include "core/playback/soundfont_library.h"
#include "core/playback/source_progress.h"
#include "core/playback/synth_channel.h"
#include "core/playback/synth_recovery_handler.h"
#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"
#include "features/set_builder/domain/trad_set_enums.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

class AudioExportCancellation;

namespace detail {
/// Reaches the controller's private operations; defined by the tests.
struct ControllerAccess;
}  // namespace detail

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
    /// Note actions of the audio timeline, ascending by time; shared with the timeline.
    SharedList<arrangement::MidiAction> actions;
    /// Controller, pitch-bend and stage-sway events of the audio timeline, ascending by time;
    /// shared with the timeline.
    SharedList<arrangement::MidiPerformanceEvent> performanceEvents;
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
    std::optional<int> stopAfterTuneIndex = std::nullopt;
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
    /// Added to a take position to give the continuous clock the plug-in sees; grows by one
    /// loop period at each wrap of a practice loop.
    std::int64_t loopClockOffset = 0;
    /// The practice loop prepared for the take, and the loop cursors that native scheduling
    /// and in-app dispatch read instead of the take's lists; none without a loop.
    std::optional<PreparedPracticeLoop> practiceLoop;
    std::optional<PracticeLoopCursor> nativeLoopCursor;
    std::optional<PracticeLoopCursor> dispatchLoopCursor;
    /// Take time before which metronome clicks are held back.
    std::int64_t metronomeHoldUntil = 0;
    /// The boundary of a live switch (take ms) and the seek generation it was fixed under.
    std::optional<std::int64_t> liveBoundary;
    std::optional<std::int64_t> liveBoundaryGeneration;
};

/// The named arguments of a start.
struct PlaySetOptions {
    /// Count-in bars before a start at position 0 (clamped to 1..4 when above 0).
    int countInBars = 0;
    bool includeEnding = true;
    /// One more start with a fresh synthesizer after a failure.
    bool retryOnFailure = true;
    /// Positions the take and leaves it paused.
    bool startPaused = false;
    /// The set entry to start at (only with a start progress of 0).
    std::optional<int> startTuneIndex = std::nullopt;
    /// The set entry after whose last pass the take ends.
    std::optional<int> stopAfterTuneIndex = std::nullopt;
};

/// The one player engine. Every operation runs on the UI thread; overtaken asynchronous work
/// is told apart by `generation` and `seekGeneration` and gives up without touching state.
/// Listeners connect to `changed()` (called synchronously, without arguments, never after
/// `dispose`).
class AudioPlaybackController : public QObject, public concurrency::GuardedTaskOwner {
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
    /// The place being heard at this moment: while the take plays, worked out from the clock
    /// at each call, between the ticks as well (a view that follows the sound frame by frame
    /// reads it); otherwise `positionMilliseconds`. Changes nothing.
    std::int64_t heardPositionNow() const;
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

    // Sound settings (restored and changed by the application state). Each setter does
    // nothing once the controller is disposed.
    int midiExpressionBoost() const { return midiExpressionBoost_; }
    int lowCutFrequency() const { return lowCutFrequency_; }
    bool cc93Enabled() const { return cc93Enabled_; }
    AudioOutputProfile requestedOutputProfile() const { return requestedOutputProfile_; }
    AudioOutputProfile resolvedOutputProfile() const { return resolvedOutputProfile_; }
    ReverbStrength reverbStrength() const { return reverbStrength_; }
    ReverbRoom reverbRoom() const { return reverbRoom_; }
    const QString& deviceOutputKind() const { return deviceOutputKind_; }
    const QString& deviceIdentifier() const { return deviceIdentifier_; }
    bool reverbEnabled() const { return reverbEnabled_; }
    double reverbRoomSize() const { return reverbRoomSize_; }
    double reverbLevel() const { return reverbLevel_; }
    const performance::ToneBalanceSettings& toneBalance() const { return toneBalance_; }
    const AppliedAudioOutputProfile& appliedOutputProfile() const { return appliedOutputProfile_; }

    /// Stores the tone balance and, with a take loaded, sends every channel its equaliser and
    /// gain. Does not notify.
    QFuture<void> setToneBalanceSettings(performance::ToneBalanceSettings settings);
    /// A new strength: the applied profile and reverb, then every channel's reverb send.
    QFuture<void> setReverbStrength(ReverbStrength strength);
    QFuture<void> setReverbRoom(ReverbRoom room);
    /// Records `auto` as requested (the argument is not used) and resolves the profile again.
    QFuture<void> setAudioOutputProfile(AudioOutputProfile profile);
    QFuture<void> setCc93Enabled(bool enabled);
    /// 100, 150, 200, 250 or 300 Hz; anything else is stored as 100.
    QFuture<void> setLowCutFrequency(int hz);
    /// Clamped to 0..10; a change while a take plays or pauses sends every channel its
    /// expression again (flutes and whistles only without performance events), then restores
    /// the performance state at the position.
    QFuture<void> setMidiExpressionBoost(int boost);

    // Synthesizer set-up, run before every take, live change and export.
    /// The loaded SoundFont's id and name; absent until a load succeeds.
    std::optional<std::int32_t> soundfontId() const { return sfId_; }
    const std::optional<QString>& loadedSoundfontName() const { return loadedSoundfontName_; }
    double masterGain() const { return masterGain_; }
    SoundfontLibrary& soundfontLibrary() { return soundfontLibrary_; }

    /// Opens the synthesizer and loads `set`'s SoundFont ahead of the first take, in the order
    /// of the takes' own set-ups, so that the first ▶ finds them ready. Nothing while a take is
    /// on, nor when a SoundFont is loaded already; a failure is only logged (the take that
    /// follows meets it again and reports it).
    QFuture<void> prepareSound(const set_builder::TradSet& set);

    /// Opens the synthesizer once, loads the set's SoundFont when another (or none) is loaded,
    /// and configures every channel. A synthesizer without a live output (no sound device)
    /// is opened again, then fails with SynthChannelError "audio_init" and the output's error
    /// text; not opened again when an opening ended after `askedAtOpening` (how many openings
    /// had ended when the take asked), whose answer is then the take's.
    concurrency::UiTask<void> ensureSynth(arrangement::ChannelProgramMap channelPrograms,
                                          std::shared_ptr<const set_builder::TradSet> set,
                                          std::optional<std::int64_t> askedAtOpening = {});
    /// The session, the synthesizer, the master gain and the output profile, when the bridge
    /// is not open yet.
    concurrency::UiTask<void> initializeSynth();
    /// Unloads the current SoundFont and loads the first candidate that loads; StateError
    /// "没有可加载的 SF2 / SF3 音色库:" and the last failure's text when none does, or
    /// `SoundfontCacheFull` with its `notEnoughSpaceMessage` when one failed for want of room
    /// in the cache.
    concurrency::UiTask<void> loadFirstUsableSoundfont(std::vector<ResolvedSoundfont> candidates);
    /// The built-in SoundFont from the asset bundle, restored and loaded; its id.
    concurrency::UiTask<std::int32_t> loadBundledSoundfont();
    /// Configures the channels (only `onlyChannels` when given, then without the one-call form
    /// and the reverb).
    concurrency::UiTask<void> configurePrograms(arrangement::ChannelProgramMap channelPrograms,
                                                std::shared_ptr<const set_builder::TradSet> set,
                                                std::optional<std::set<int>> onlyChannels = {});
    /// The one-call form; true when the plug-in applied it.
    concurrency::UiTask<bool> configureProgramsBatch(
        arrangement::ChannelProgramMap channelPrograms,
        std::shared_ptr<const set_builder::TradSet> set);
    /// The preset of a logical program on a channel with the loaded SoundFont.
    ChannelPreset presetFor(int channel, int program, const set_builder::TradSet& set) const;
    /// The one-call form: not tried yet, applied before, or refused (never tried again).
    enum class BatchConfiguration { unknown, available, unavailable };
    BatchConfiguration batchConfiguration() const { return batchConfiguration_; }

    // Transport.
    /// Plays a set from a progress, a score quarter or one of its tunes: within the playing
    /// take when only the tune differs, else a full start (prefetched or prepared take, program
    /// guard, synthesizer set-up, count-in, restore at the start position). A failure is
    /// retried once after a synthesizer reset, then ends in `error`.
    concurrency::UiTask<void> playSet(set_builder::TradSet set, double startProgress = 0.0,
                                      std::optional<double> startScoreQuarter = std::nullopt,
                                      PlaySetOptions options = {});
    /// A practice start, after the pending metronome changes.
    concurrency::UiTask<void> playPracticeSet(
        set_builder::TradSet set, std::optional<double> startScoreQuarter = std::nullopt,
        int countInBars = 0, bool startPaused = false, double startProgress = 0.0);
    /// Ends the take: a completed stop (from the tick) keeps the segments and the prefetches
    /// and releases the sustain, any other fades the notes out and drops the prefetches.
    concurrency::UiTask<void> stop(bool completed = false);
    /// Only while playing.
    concurrency::UiTask<void> pause();
    /// Only while paused; a count-in only at position 0.
    concurrency::UiTask<void> resume(int countInBars = 0);
    /// Moves to a progress of the music; keeps playing or stays paused.
    concurrency::UiTask<void> seek(double progress);
    /// Stores the practice loop range and drops the prepared loop; a practice take compiles
    /// the range when scheduling next begins and plays on linearly until then.
    void setPracticeLoop(std::optional<audio::PracticeLoopRange> range);
    bool practiceMetronomeEnabled() const { return practiceMetronomeEnabled_; }
    MetronomeVolume metronomeVolume() const { return metronomeVolume_; }
    /// Switches the practice metronome after the changes before it; a practice take that plays
    /// or pauses gets its audio rebuilt in place, a switch-on mid-take staying silent until
    /// the next downbeat. The future completes when the change has been applied.
    QFuture<void> configurePracticeMetronome(bool enabled, MetronomeVolume volume);

    // Count-in and practice metronome (the cue channel).
    /// Plays `bars` of count-in clicks on the cue channel, timed from the take's tempo map (or
    /// at `bpm` pulses a minute and `pulsesPerBar` a bar without one), and returns when the take
    /// may start at 0: the take's lead-in before the count-in's end, so the first beat falls on
    /// it. Silent without a loaded SoundFont; ends after the current wait once the playback
    /// generation differs from `generation`. Synth-channel failures propagate.
    concurrency::UiTask<void> playCountIn(int bars, std::int64_t generation, int pulsesPerBar,
                                          double bpm);
    /// Sets the cue channel's volume and gain to the metronome's level or the quieter
    /// count-in's; nothing without a loaded SoundFont.
    concurrency::UiTask<void> configureCueGain(bool metronome);

    // Takes prepared ahead of time.
    /// Prepares the next player set while a player take plays, and waits for it.
    QFuture<void> prefetchPlayerSet(const set_builder::TradSet& set);
    /// Starts preparing the next practice set while a practice take plays.
    void prefetchPracticeSet(const set_builder::TradSet& set);
    void cancelPlayerPrefetch();
    /// Prepares the set shown in the score view unless the playing take already serves it, and
    /// waits for it.
    QFuture<void> prepareScoreSet(const set_builder::TradSet& set);
    const std::shared_ptr<PlaybackPrefetch>& practicePrefetch() const { return practicePrefetch_; }
    const std::shared_ptr<PlaybackPrefetch>& playerPrefetch() const { return playerPrefetch_; }
    const std::shared_ptr<PlaybackPrefetch>& scorePrefetch() const { return scorePrefetch_; }
    /// For a full start numbered `startGeneration` that includes the ending: the first
    /// prefetch that matches `set` (after the fiddle settings), from the practice or the player
    /// slot and then the score slot, taken out of its slot and marked as adopted; none
    /// otherwise.
    std::shared_ptr<PlaybackPrefetch> adoptPrefetch(const set_builder::TradSet& set, bool practice,
                                                    std::int64_t startGeneration);

    /// The playing practice take's harmony sources by tune path, when `set` has the entries
    /// (paths and repeats) of the playing practice set; none otherwise.
    std::optional<score::ScoreSourcesByPath> practiceHarmonySources(
        const set_builder::TradSet& set) const;
    /// The playing arrangement when it performs `set` and no live tempo change retimed it.
    std::optional<arrangement::PcArrangement> preparedTakeForExport(
        const set_builder::TradSet& set) const;
    /// Sources loaded of the total while a practice take loads without a count-in.
    std::optional<SourceProgress> practiceSourceProgress() const;
    /// Sources loaded of the total while any take loads without a count-in.
    std::optional<SourceProgress> sourceLoadingProgress() const;

    // Position and score mapping.
    /// Score quarter to performance quarter through the take's timing map.
    double performanceQuarterForScore(double scoreQuarter) const;
    /// The score quarter at a timeline position; `quarterBpm` (below 1 gives 0) is used only
    /// without a tempo map.
    double scoreQuarterForPositionMilliseconds(std::int64_t positionMilliseconds,
                                               int quarterBpm) const;
    /// Progress 0 .. 0.999999 of a score quarter.
    double progressForScoreQuarter(int quarterBpm, double scoreQuarter) const;
    /// The end of the last tune pass that starts before the stop point; 0 without segments.
    std::int64_t musicEndMilliseconds() const;
    std::vector<PlaybackSegment> planSegments() const { return take_.segments; }
    /// The 1-based bar of the texture plan at the position while playing or paused.
    std::optional<int> currentScoreBar() const;
    /// The tempo at the position; FormatError when the span's pulse BPM is not a display BPM.
    std::optional<PlaybackTempoSnapshot> tempoSnapshot() const;
    /// Shows a progress again with no current tune or segment, and notifies.
    void restorePresentation(double progress);
    const std::optional<audio::PracticeLoopRange>& practiceLoopRange() const {
        return practiceLoopRange_;
    }

    // The platform's audio session.
    /// Asks the platform to activate the audio session (after the application resumes).
    QFuture<void> activateAudioSession();
    /// An interruption, route change, media-services reset or return to the foreground: pauses
    /// or resumes where the event asks for it, sets the notice, and rebuilds the audio graph
    /// at the position. Other events do nothing.
    void handleAudioSessionEvent(const std::string& name, const AudioSessionArguments& arguments);

    // Live changes of the playing or paused take; requests in other states are dropped.
    /// A new tempo from the set as the user now has it (its entries must still be the take's).
    void updateLiveTempo(const set_builder::TradSet& set);
    /// New global accompaniment and ensemble settings, harmonised for `profile`.
    void updateLiveAccompaniment(const set_builder::TradSet& set, harmony::HarmonyProfile profile);
    /// A new guitar chord richness, in whole-tune chord mode.
    void updateGuitarChords(set_builder::AccompanimentRichness richness);
    const std::shared_ptr<const LiveSettingsRequest>& pendingLiveSettings() const {
        return pendingLiveSettings_;
    }

    /// The static expression (controller 11) of a channel: 127 plus the boost, clamped.
    int expressionFor(const set_builder::TradSet& set, int channel, int program) const;

    // MP3 export.
    /// Renders the set offline through the plug-in into a WAV file and encodes it to MP3; the
    /// future gives the MP3 file's path, which the caller then owns (and deletes). The playing
    /// take is exported when it performs the set and no live tempo change retimed it (else the
    /// set is arranged afresh, with the playing take's seed when it performs the set).
    /// Playback that was playing is paused meanwhile and resumed afterwards when nothing else
    /// moved it. `onProgress` gets 0 to 1, never falling, on the UI thread. One export at a
    /// time: a second fails at once with StateError "已有音频正在导出。". A cancel ends the
    /// export with AudioExportCancelled; either way no temporary file is left behind. Other
    /// errors: StateError "没有可导出的曲目。", "没有可用的 SF2 / SF3 音色库。", "音色库尚未准备好。",
    /// the plug-in's render error, the encoder's errors.
    QFuture<QString> exportSetToMp3(const set_builder::TradSet& set,
                                    std::shared_ptr<AudioExportCancellation> cancellation,
                                    std::function<void(double)> onProgress);
    /// True from the start of `exportSetToMp3` until it ends.
    bool isExporting() const { return exporting_; }
    /// Runs `action` with playback paused and gives its result; playback that was playing
    /// resumes afterwards (success or failure) unless another start or a stop came meanwhile,
    /// and a failure of that resume is passed on. While a take loads it fails with StateError
    /// "Audio is preparing; retry the export shortly." without running the action.
    template <class T>
    concurrency::UiTask<T> withPlaybackPaused(std::function<QFuture<T>()> action);

signals:
    /// The public state changed; read it now.
    void changed();

protected:
    /// Tells the listeners, unless disposed.
    void notify();

private:
    friend struct detail::ControllerAccess;

    // Take preparation.
    /// Sources in chunks, the seed, the arrangement, the audio timeline; none as soon as
    /// `isCurrent` says no after a wait or the generator answers none.
    concurrency::UiTask<std::optional<PreparedTake>> preparePlaybackTake(
        std::shared_ptr<const set_builder::TradSet> set, TakeGenerator& generator,
        harmony::HarmonyRequest request, bool includeEnding, std::function<bool()> isCurrent,
        bool autoRepair, std::function<void(int)> onSourcesLoaded = {}, int sourceConcurrency = 3);
    /// Three draws of 21 bits from the environment's seed source.
    std::int64_t seedForTake();
    /// The arrangement's audio timeline, worked out in the background.
    QFuture<accompaniment::BodhranAudioTimeline> prepareAudioTimeline(
        const arrangement::PcArrangement& arrangement);
    /// No while disposed or cancelled, or once adopted by another start than the current.
    bool prefetchIsCurrent(const PlaybackPrefetch& prefetch) const;
    std::shared_ptr<PlaybackPrefetch> prefetchUpcomingSet(const set_builder::TradSet& set,
                                                          bool practice);
    /// Starts preparing a prefetch's take with its own generator.
    void startPrefetch(const std::shared_ptr<PlaybackPrefetch>& prefetch, int sourceConcurrency,
                       const char* failureLog);
    void discardPracticePrefetch();
    static void dropPrefetch(std::shared_ptr<PlaybackPrefetch>& slot);
    bool prefetchMatches(const PlaybackPrefetch* prefetch, const set_builder::TradSet& set) const;

    // Position.
    void updatePosition(std::int64_t position);
    /// The place being heard while the transport plays at `position` (wrapped): the output's
    /// latency earlier, but never before the place the run started from, and on a practice
    /// loop's pass just after a wrap, the previous pass's end.
    std::int64_t heardPosition(std::int64_t position) const;
    std::int64_t musicPosition(std::int64_t position) const;
    /// First action (performance event) at or after the position; the list length when none.
    std::int64_t lowerBound(std::int64_t position) const;
    std::int64_t performanceLowerBound(std::int64_t position) const;
    std::int64_t scoreAudioPosition(double scoreQuarter) const;
    std::int64_t loopScoreAudioPosition(double scoreQuarter) const;
    std::int64_t positionInsideLoop(std::int64_t position) const;
    /// The position wrapped into the prepared practice loop; with no loop prepared, itself.
    std::int64_t wrapPracticePosition(std::int64_t position);

    // Practice loop.
    /// Builds the loop of the range for a practice take and puts both loop cursors at
    /// `position`; without a range, a set or a practice take, or when the range cannot loop
    /// (logged), there is none.
    void preparePracticeLoop(std::int64_t position, bool resetClock = false);
    void clearPracticeLoop();
    /// A metronome click of the loop's first pass (continuous clock) that is held back.
    bool holdsLoopClick(const arrangement::MidiAction& action) const;

    // Native event scheduling.
    concurrency::UiTask<void> beginNativeScheduling(std::int64_t position);
    void scheduleNativeEvents(std::int64_t now, std::vector<SynthEventRow> pending = {},
                              std::optional<std::int64_t> replaceFrom = std::nullopt);
    void collectNativeEvents(std::int64_t now, std::int64_t end, std::vector<SynthEventRow>& rows);
    concurrency::UiTask<void> sendNativeBatch(std::int32_t token, std::vector<SynthEventRow> rows,
                                              std::int64_t now,
                                              std::optional<std::int64_t> replaceFrom);
    SynthEventRow nativeNote(const arrangement::MidiAction& action, std::int64_t base);
    /// The channels a note-on fades in (consuming its instrument's pending fade-in).
    std::vector<std::int32_t> takeLiveFadeIn(const arrangement::MidiAction& action);
    int performanceValue(const arrangement::MidiPerformanceEvent& event) const;
    /// Closes the native event queue under the current token.
    QFuture<void> cancelNativeScheduling();
    concurrency::UiTask<void> resetSynth();
    /// Places the in-app cursors at the first action and event at or after the position.
    void placeDispatchCursors(std::int64_t position);

    // In-app dispatch and restore.
    void dispatchDueEvents(std::int64_t now);
    void dispatchMidiNote(const arrangement::MidiAction& action);
    void dispatchPerformanceEvent(const arrangement::MidiPerformanceEvent& event);
    concurrency::UiTask<bool> restoreNotesForStart(std::int64_t position);
    void restoreSustainedNotes(std::int64_t position,
                               const std::vector<arrangement::MidiAction>& startedNotes = {});
    void restorePerformanceState(std::int64_t position);
    std::optional<arrangement::MidiPerformanceEvent> lastExpressionBefore(
        int channel, std::int64_t time, int controller = 11) const;
    arrangement::MidiPerformanceEvent instrumentGainAt(int channel, std::int64_t time,
                                                       int controller = 102) const;
    void applyExpression(std::int64_t now);
    concurrency::UiTask<void> fadeAndStopNotes(std::int64_t generation,
                                               std::optional<std::int64_t> seekGeneration = {});
    concurrency::UiTask<void> resetPitchBends();
    void displayGuitarFallback(const arrangement::PcArrangement& arrangement);

    // Transport.
    /// Moves within the playing take to the first pass of `options.startTuneIndex`.
    concurrency::UiTask<void> jumpWithinTake(PlaySetOptions options);
    bool canJumpWithinTake(const set_builder::TradSet& set, bool practice,
                           std::optional<double> startScoreQuarter, double startProgress,
                           const PlaySetOptions& options) const;
    /// Steps of a full start from the harmony request on; failures propagate.
    concurrency::UiTask<void> startTake(std::shared_ptr<const set_builder::TradSet> requested,
                                        std::vector<int> playable, bool practice,
                                        std::int64_t number, double startProgress,
                                        std::optional<double> startScoreQuarter,
                                        PlaySetOptions options,
                                        std::shared_ptr<PlaybackPrefetch> prefetch,
                                        std::int64_t sourceRevision, std::int64_t harmonyRevision);
    /// Where the take ends: after the last pass of `stopAfterTuneIndex`, else at its end.
    std::int64_t stopPointFor(std::optional<int> stopAfterTuneIndex) const;
    /// The operation numbered `number` is still the current one.
    bool isCurrent(std::int64_t number) const;
    /// The same, and no other positioning happened since `seekNumber`.
    bool isCurrentSeek(std::int64_t number, std::int64_t seekNumber) const;
    /// The "[PlaybackEnd]" line of a stop.
    void logPlaybackEnd(bool completed) const;
    void startTick();
    void onTick();
    concurrency::UiTask<void> applyPracticeMetronome(bool enabled, MetronomeVolume volume);

    // Audio session events and recovery.
    concurrency::UiTask<void> onAudioSessionEvent(std::string name,
                                                  AudioSessionArguments arguments);
    /// Rebuilds the audio graph at the position after the platform's audio engine changed;
    /// one at a time: a request while one runs shares it.
    QFuture<void> recoverAudioGraph(const QString& event);
    concurrency::UiTask<void> runAudioRecovery(QString event);
    /// The live output stopped for good during the program (its sound server went away): a
    /// take stops as a failed start does, with the status line's message, and the synthesizer
    /// is closed so that the next take opens it and its output again.
    concurrency::UiTask<void> handleOutputFailed(QString message);
    /// Sends every channel its expression at `position` after the engine came back.
    void resendChannelExpressions(std::int64_t position);

    // Live changes: requests, preparation and staging.
    /// The live work in flight (new channels being configured, or a re-seek switch); it never
    /// fails. None when idle.
    std::optional<QFuture<void>> liveOperation() const;
    /// Something live is pending, staged, switching or spliced into the tempo map.
    bool hasLiveChange() const;
    /// The position of a running take: `runStart` plus the clock.
    std::int64_t livePosition() const;
    void queueLiveSettings(std::shared_ptr<const LiveSettingsRequest> request);
    /// Same harmony cache key and the same performance of the two sets; false without `b`.
    bool sameLiveSettings(const LiveSettingsRequest& a, const LiveSettingsRequest* b) const;
    /// Drops the pending request, its timer, staged snapshot, boundary and seam (not the
    /// operation in flight).
    void cancelLiveSettings();
    /// Starts the 100 ms timer that prepares `request` (debounce, and the retry after an
    /// overtaken generation).
    void startLivePreparationTimer(std::shared_ptr<const LiveSettingsRequest> request,
                                   std::int64_t generation);
    /// The request is still the pending one of the play generation it was queued under.
    bool liveRequestIsCurrent(const std::shared_ptr<const LiveSettingsRequest>& request,
                              std::int64_t generation) const;
    concurrency::UiTask<void> prepareAndStageLive(
        std::shared_ptr<const LiveSettingsRequest> request, std::int64_t generation);
    /// Sources (loaded again only for another harmony request) and a generation with the
    /// take's seed; none when overtaken.
    concurrency::UiTask<std::optional<LiveSnapshot>> prepareLiveSnapshot(
        std::shared_ptr<const LiveSettingsRequest> request, std::int64_t generation);
    /// Whether the snapshot may be spliced in; configures its new channels first.
    concurrency::UiTask<bool> prepareInstrumentToggle(std::shared_ptr<const LiveSnapshot> snapshot);
    /// The playing arrangement on the request's tempo, joined to the sounding tempo at `seam`
    /// when given. Raises the tempo map's errors.
    LiveSnapshot retimeLiveSnapshot(std::shared_ptr<const LiveSettingsRequest> request,
                                    std::optional<double> seam) const;
    /// The practice metronome's volume while its clicks sound in the take; none otherwise.
    std::optional<MetronomeVolume> liveMetronome() const;
    /// `snapshot` made ready on the worker: retimed onto `retimeOnto` first when given.
    QFuture<std::shared_ptr<const PreparedLiveTake>> prepareLiveTakeInBackground(
        std::shared_ptr<const LiveSnapshot> snapshot, std::optional<audio::TempoMap> retimeOnto);
    /// `prepared` when it was made for `snapshot` under the metronome that sounds now; else the
    /// snapshot made ready at once.
    std::shared_ptr<const PreparedLiveTake> liveTakeFor(
        const LiveSnapshot& snapshot, const std::shared_ptr<const PreparedLiveTake>& prepared) const;
    /// What the pending tempo change's switch is prepared from, for the boundary now fixed.
    LiveTempoInputs liveTempoInputs() const;
    /// Starts preparing the pending tempo change's switch at the fixed boundary on the worker,
    /// unless the preparation under way was made for the same request, boundary and take.
    void startLiveTempoPreparation();
    /// The preparation under way was made for the pending request, the fixed boundary, the
    /// sounding metronome and the take's timeline.
    bool liveTempoPreparationMatches() const;
    /// The prepared tempo switch for the fixed boundary once the worker has finished it; none
    /// while it works. Raises the preparation's errors.
    std::shared_ptr<const PreparedLiveTake> readyLiveTempoSwitch();
    void applyReadyLiveWhilePaused();
    /// Logs the failure and sets the notice; does not notify.
    void reportLiveSettingsError(const QString& error);
    /// A seek on a take whose tempo map carries a live seam re-times the whole take onto its
    /// tempo and publishes it at the target's score quarter; the position to seek to.
    std::int64_t retimeLiveForSeek(std::int64_t target);

    // Live changes: the switch.
    /// The tick's live check; true when a switch happened or started on this tick.
    bool switchLiveOnTick(std::int64_t position);
    void setLiveBoundary(std::int64_t position);
    void setLiveTempoBoundary(std::int64_t position);
    void startLiveSwitch(std::shared_ptr<const LiveSnapshot> snapshot, std::int64_t position,
                         bool restart,
                         std::shared_ptr<const PreparedLiveTake> prepared = nullptr);
    /// Runs the re-seek switch and then clears the operation it holds.
    concurrency::UiTask<void> runLiveSwitch(concurrency::SharedCompletion<bool> operation,
                                            std::shared_ptr<const LiveSnapshot> snapshot,
                                            std::shared_ptr<const PreparedLiveTake> prepared,
                                            std::int64_t position, std::int64_t generation,
                                            bool restart);
    concurrency::UiTask<void> applyLiveSnapshot(std::shared_ptr<const LiveSnapshot> snapshot,
                                                std::shared_ptr<const PreparedLiveTake> prepared,
                                                std::int64_t position, std::int64_t generation,
                                                bool restart);
    bool needsLiveSynthUpdate(const set_builder::TradSet& oldSet,
                              const set_builder::TradSet& newSet,
                              const arrangement::ChannelProgramMap& oldMap,
                              const arrangement::ChannelProgramMap& newMap) const;
    /// Installs a prepared snapshot as the take: at `continuousAt` (the cursors of the new
    /// take start there, the clock runs on) or, without it, at `scorePosition` (a new
    /// `runStart`). Does not notify.
    void publishLiveSnapshot(const PreparedLiveTake& prepared,
                             std::optional<std::int64_t> continuousAt = std::nullopt,
                             double scorePosition = 0.0);
    bool spliceInstrumentToggle(const std::shared_ptr<const LiveSnapshot>& snapshot,
                                std::int64_t position);
    bool switchTempoOnTick(std::int64_t position);
    bool switchLoopTempo(std::int64_t position, std::int64_t boundary, bool native,
                         double seamQuarter, const PreparedLiveTake& prepared);
    /// The old take's events up to `end`: rows relative to `position` (native) or sent now.
    void flushLiveEventsThrough(std::int64_t position, std::int64_t end, bool native,
                                std::vector<SynthEventRow>& rows);
    /// Ends a seamless switch: one batch at `position` replacing from `replaceFrom` (native) or
    /// in-app dispatch up to `position`; notifies.
    void finishLiveSwitch(std::int64_t position, std::vector<SynthEventRow> rows,
                          std::int64_t replaceFrom, bool native);
    /// A seamless switch that failed: the change is dropped and reported; false.
    bool failLiveSwitch(const std::exception& error);
    /// A control change at `at`, as a row relative to `base` (native) or sent now (in-app).
    void sendLiveControlChange(int channel, int controller, int value, std::int64_t at,
                               std::int64_t base, bool native, std::vector<SynthEventRow>& rows);

    // MP3 export.
    /// What an export plays: the set, its seed and ending, the auto-repair flag of its
    /// sources, and the arrangement when the playing one is reused.
    struct ExportTake {
        std::shared_ptr<const set_builder::TradSet> set;
        std::int64_t seed = 0;
        bool includeEnding = true;
        bool autoRepair = true;
        std::shared_ptr<const arrangement::PcArrangement> arrangement;
    };
    /// One export's render: its cancellation, progress, identifier and poll.
    struct ExportRun;
    /// Whether playback was playing when an action began, and what it was playing.
    struct PausedPlayback {
        bool wasPlaying = false;
        std::int64_t generation = 0;
        std::shared_ptr<const set_builder::TradSet> set;
    };
    PausedPlayback notePlayback() const;
    /// Resumes what `paused` paused, when it was playing and nothing moved it since.
    concurrency::UiTask<void> resumePausedPlayback(PausedPlayback paused);
    concurrency::UiTask<QString> runExport(std::shared_ptr<const set_builder::TradSet> requested,
                                           std::shared_ptr<AudioExportCancellation> cancellation,
                                           std::function<void(double)> onProgress);
    concurrency::UiTask<QString> renderSetToMp3(ExportTake take, std::shared_ptr<ExportRun> run);
    /// The export's arrangement, arranged from its score sources.
    concurrency::UiTask<arrangement::PcArrangement> arrangeForExport(
        ExportTake take, std::shared_ptr<ExportRun> run);
    concurrency::UiTask<void> loadSoundfontForExport(std::shared_ptr<const set_builder::TradSet> set,
                                                     std::shared_ptr<ExportRun> run);
    /// The 200 ms poll: a progress call unless the previous one still waits.
    std::function<void()> exportPollTick(const std::shared_ptr<ExportRun>& run);
    void pollExportProgress(const std::shared_ptr<ExportRun>& run);
    concurrency::UiTask<void> awaitExportProgress(std::shared_ptr<ExportRun> run);
    concurrency::UiTask<void> cancelRenderingExport(QString exportId);
    std::function<void()> exportCancelListener(const std::shared_ptr<ExportRun>& run);

    bool exporting_ = false;
    /// The folder of the export's two files; unset, the user's private cache folder "export".
    std::function<QString()> exportFolder_;
    /// The prepared practice loop's end (take ms); none without a loop.
    std::optional<std::int64_t> preparedLoopEnd() const {
        if (!transport_.practiceLoop) return std::nullopt;
        return transport_.practiceLoop->loopEnd();
    }

    PlaybackEnvironment environment_;
    SynthBridge& synthBridge_;
    SynthChannel synthChannel_;
    SynthRecoveryHandler recoveryHandler_;
    AudioSessionBridge sessionBridge_;
    /// Whether the running interruption paused a playing take.
    bool interruptedWhilePlaying_ = false;
    /// The recovery running now; its waiters share it.
    std::optional<concurrency::SharedCompletion<bool>> pendingRecovery_;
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
    /// How many openings of the synthesizer have ended.
    std::int64_t synthOpenings_ = 0;

    std::optional<QString> exportId_;
    std::function<void(double)> exportProgress_;

    // Live changes.
    std::shared_ptr<const LiveSettingsRequest> pendingLiveSettings_;
    std::optional<StagedLiveChange> stagedLiveChange_;
    /// Tempo-map quarter of the pulse at which a tempo-only change switches.
    std::optional<double> liveSeamQuarter_;
    bool liveTempoOnly_ = false;
    /// A tempo switch being prepared on the worker and what it is prepared for.
    struct LiveTempoPreparation {
        std::shared_ptr<const LiveSettingsRequest> request;
        std::optional<detail::LivePulseBoundary> pulse;
        std::optional<MetronomeVolume> metronome;
        std::int64_t takeRevision = 0;
        QFuture<std::shared_ptr<const PreparedLiveTake>> take;
    };
    std::optional<LiveTempoPreparation> liveTempoPreparation_;
    /// Pulses a tempo switch has waited for its preparation.
    int liveTempoWaits_ = 0;
    /// Counts the changes of the take's audio timeline; a preparation made from another
    /// timeline is not used.
    std::int64_t takeRevision_ = 0;
    std::unique_ptr<concurrency::Timer> liveSettingsTimer_;
    std::optional<concurrency::SharedCompletion<bool>> liveOperation_;

    std::shared_ptr<PlaybackPrefetch> practicePrefetch_;
    std::shared_ptr<PlaybackPrefetch> playerPrefetch_;
    std::shared_ptr<PlaybackPrefetch> scorePrefetch_;
    std::optional<SourceProgress> sourceProgress_;
    std::optional<audio::PracticeLoopRange> practiceLoopRange_;
    bool nextPlayIsPractice_ = false;
    bool practiceMetronomeEnabled_ = false;
    MetronomeVolume metronomeVolume_ = MetronomeVolume::medium;
    QFuture<void> practiceMetronomeWork_;

    // Synthesizer set-up and sound settings.
    concurrency::UiTask<void> refreshAudioOutputProfile();
    concurrency::UiTask<void> applyAudioOutputProfile();
    concurrency::UiTask<void> applyCurrentCc93();
    concurrency::UiTask<void> applyToneBalanceForChannel(int channel, int program, int bank);
    ChannelSoundSettings channelSoundSettings() const;
    /// The take's set, when a take and a SoundFont are loaded.
    const set_builder::TradSet* loadedSet() const;

    SoundfontLibrary soundfontLibrary_{environment_.messenger};
    std::optional<std::int32_t> sfId_;
    std::optional<QString> loadedSoundfontName_;
    double masterGain_ = 1.5;
    BatchConfiguration batchConfiguration_ = BatchConfiguration::unknown;
    int midiExpressionBoost_ = 0;
    int lowCutFrequency_ = 100;
    bool cc93Enabled_ = true;
    AudioOutputProfile requestedOutputProfile_ = AudioOutputProfile::autoDetect;
    ReverbStrength reverbStrength_ = ReverbStrength::medium;
    ReverbRoom reverbRoom_ = ReverbRoom::hall;
    AudioOutputProfile resolvedOutputProfile_ = AudioOutputProfile::proSpeaker;
    QString deviceOutputKind_ = QStringLiteral("unknown");
    QString deviceIdentifier_ = QStringLiteral("unknown");
    bool reverbEnabled_ = true;
    double reverbRoomSize_ = 0.325;
    double reverbLevel_ = 0.2;
    performance::ToneBalanceSettings toneBalance_;
    AppliedAudioOutputProfile appliedOutputProfile_ = AppliedAudioOutputProfile::forProfile(
        AudioOutputProfile::proSpeaker, ReverbStrength::medium);
};

template <class T>
concurrency::UiTask<T> AudioPlaybackController::withPlaybackPaused(
    std::function<QFuture<T>()> action) {
    if (status_ == PlaybackStatus::loading)
        throw StateError("Audio is preparing; retry the export shortly.");
    const PausedPlayback paused = notePlayback();
    if (paused.wasPlaying) co_await pause();
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await action();
        } else {
            result.emplace(co_await action());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumePausedPlayback(paused);
    if (failure) std::rethrow_exception(failure);
    if constexpr (std::is_void_v<T>) {
        co_return;
    } else {
        co_return std::move(*result);
    }
}

}  // namespace reelvane::playback
