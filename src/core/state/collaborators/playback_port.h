// What the application state needs of the playback controller.
#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/arrangement/pc_arrangement.h"
#include "core/harmony/harmony_models.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"
#include "core/playback/playback_status.h"
#include "core/playback/playback_tempo_snapshot.h"
#include "core/playback/practice_metronome.h"
#include "core/playback/source_progress.h"
#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"

namespace reelvane::set_builder {
class TradSet;
enum class AccompanimentRichness;
}

namespace reelvane::audio {
struct PracticeLoopRange;
}

namespace reelvane::playback {
struct PlaybackSegment;
class AudioExportCancellation;
}

namespace reelvane::state {

/// The narrow view of the playback controller that the state reads and drives. The state owns
/// it; pages use the controller itself.
class PlaybackPort {
public:
    using ListenerId = std::uint64_t;

    virtual ~PlaybackPort() = default;

    virtual playback::PlaybackStatus status() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isCountingIn() const = 0;
    /// Playing, counting in or loading.
    bool isBusy() const {
        const playback::PlaybackStatus now = status();
        return now == playback::PlaybackStatus::playing ||
               now == playback::PlaybackStatus::loading || isCountingIn();
    }
    /// Why the last take ended; none before the first end.
    virtual std::optional<playback::PlaybackEndReason> endReason() const = 0;
    /// Takes that reached their end so far.
    virtual int completedPlays() const = 0;
    virtual double positionMilliseconds() const = 0;
    /// The place being heard at this moment, worked out afresh while playing (between the
    /// notifications too); otherwise `positionMilliseconds`.
    virtual double heardPositionMilliseconds() const { return positionMilliseconds(); }
    /// Where the take stands in its music, 0 to 1.
    virtual double progress() const = 0;
    /// The played pass of a set entry at the position; null while there is none. A new object
    /// whenever the segment changes, so it compares by identity.
    virtual std::shared_ptr<const playback::PlaybackSegment> currentSegment() const = 0;
    /// The score quarter at a timeline position; `quarterBpm` is used only without a tempo map.
    virtual double scoreQuarterForPositionMilliseconds(std::int64_t positionMilliseconds,
                                                       int quarterBpm) const = 0;
    /// The take's progress (0 up to just below 1) at a score quarter; `quarterBpm` is used
    /// only without a tempo map.
    virtual double progressForScoreQuarter(int quarterBpm, double scoreQuarter) const = 0;
    /// Where the take stops: its effective end, or below 1 when it plays to its end.
    virtual double stopTimeMilliseconds() const = 0;
    virtual double durationMilliseconds() const = 0;
    /// The latest end of the take's music before its stop time; 0 when there is none.
    virtual double musicEndMilliseconds() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual std::optional<QString> noticeMessage() const = 0;
    /// The set of the current take; null while there is none.
    virtual std::shared_ptr<const set_builder::TradSet> currentSet() const = 0;
    /// The tune of the current take; none while there is none.
    virtual std::optional<library::Tune> currentTune() const = 0;
    /// The tempo the take plays at; none without a take.
    virtual std::optional<playback::PlaybackTempoSnapshot> tempoSnapshot() const = 0;
    /// The 1-based score bar where playback stands; none when unknown.
    virtual std::optional<int> currentScoreBar() const = 0;
    /// The automatic ABC repair switch.
    virtual bool autoRepair() const = 0;
    virtual void setAutoRepair(bool enabled) = 0;

    // The sound settings, restored and changed by the state; none of the futures is awaited.
    /// Switches the practice metronome after the previous switch.
    virtual QFuture<void> configurePracticeMetronome(bool enabled,
                                                     playback::MetronomeVolume volume) = 0;
    virtual QFuture<void> setMidiExpressionBoost(int boost) = 0;
    /// 100, 150, 200, 250 or 300 Hz; anything else is taken as 100.
    virtual QFuture<void> setLowCutFrequency(int hz) = 0;
    virtual QFuture<void> setCc93Enabled(bool enabled) = 0;
    /// The automatic output profile.
    virtual QFuture<void> setAudioOutputProfile() = 0;
    virtual QFuture<void> setReverbStrength(playback::ReverbStrength strength) = 0;
    virtual QFuture<void> setReverbRoom(playback::ReverbRoom room) = 0;
    virtual QFuture<void> setToneBalanceSettings(performance::ToneBalanceSettings settings) = 0;
    /// Queues `set`'s global accompaniment, harmonised with `profile`, as a live change of the
    /// playing take; nothing while there is no current set.
    virtual void updateLiveAccompaniment(const set_builder::TradSet& set,
                                         harmony::HarmonyProfile profile) = 0;
    /// A new guitar chord richness for the playing take (an audition's chords follow it at
    /// once); dropped while nothing plays.
    virtual void updateGuitarChords(set_builder::AccompanimentRichness richness) = 0;

    // Transport of the practice and player takes.
    /// A practice start from a score quarter or a progress, with `countInBars` bars of count-in
    /// (a count-in plays only from position 0); `startPaused` positions the take and leaves it
    /// paused.
    virtual QFuture<void> playPracticeSet(const set_builder::TradSet& set,
                                          std::optional<double> startScoreQuarter,
                                          int countInBars, double startProgress,
                                          bool startPaused = false) = 0;
    /// Where a take of a whole set starts and whether it plays the set's ending.
    struct SetStart {
        double startProgress = 0.0;
        /// Wins over the progress when given.
        std::optional<double> startScoreQuarter = std::nullopt;
        bool includeEnding = true;
    };
    /// Plays a set as a take of its own; completes once it plays, or with the error of a
    /// failed start.
    virtual QFuture<void> playSet(const set_builder::TradSet& set, const SetStart& start) = 0;
    /// Shows `progress` again with no current tune or segment, and notifies.
    virtual void restorePresentation(double progress) = 0;
    /// Starts preparing the next practice set while a practice take plays.
    virtual void prefetchPracticeSet(const set_builder::TradSet& set) = 0;
    /// Stops the take; completes once it stopped, or with the error of a failed stop.
    virtual QFuture<void> stop() = 0;
    /// Only while playing.
    virtual QFuture<void> pause() = 0;
    /// The loop a practice take repeats; none plays the set through.
    virtual void setPracticeLoop(std::optional<audio::PracticeLoopRange> range) = 0;
    /// A new tempo for the playing or paused take (the set's entries must still be the take's).
    virtual void updateLiveTempo(const set_builder::TradSet& set) = 0;
    /// Prepares the score view's set unless the playing take already serves it.
    virtual QFuture<void> prepareScoreSet(const set_builder::TradSet& set) = 0;

    // The player's takes.
    /// Where a player take starts and where it stops.
    struct PlayerSetStart {
        double startProgress = 0.0;
        /// Wins over the progress when given.
        std::optional<double> startScoreQuarter = std::nullopt;
        /// The entry to begin at (only with a start progress of 0).
        std::optional<int> startTuneIndex = std::nullopt;
        /// The entry after whose last pass the take ends; none plays the set to its end.
        std::optional<int> stopAfterTuneIndex = std::nullopt;
        /// Positions the take and leaves it paused.
        bool startPaused = false;
    };
    /// Plays one block of the player; completes once it plays, or with the error of a
    /// failed start.
    virtual QFuture<void> playPlayerSet(const set_builder::TradSet& set,
                                        const PlayerSetStart& start) = 0;
    /// Only while paused; counts in `countInBars` bars first when the take stands at its very
    /// start.
    virtual QFuture<void> resume(int countInBars = 0) = 0;
    /// Moves to a progress of the take; keeps playing or stays paused.
    virtual QFuture<void> seek(double progress) = 0;
    /// Prepares the player's next take while one plays.
    virtual QFuture<void> prefetchPlayerSet(const set_builder::TradSet& set) = 0;
    virtual void cancelPlayerPrefetch() = 0;
    /// Opens the synthesizer and loads the SoundFont `set` plays with before any take asks for
    /// them, so that the first ▶ does not wait for them; failures are the next take's to report.
    virtual QFuture<void> prepareSound(const set_builder::TradSet& set) = 0;
    /// Every played pass of the current take, in plan order.
    virtual std::vector<playback::PlaybackSegment> planSegments() const = 0;

    /// Renders `set` to an MP3 file and gives the file's path, which the caller then owns and
    /// deletes. `onProgress` gets 0 to 1 on the UI thread; a cancelled `cancellation` ends the
    /// export with AudioExportCancelled; a second export while one runs fails with StateError
    /// "已有音频正在导出。".
    virtual QFuture<QString> exportSetToMp3(
        const set_builder::TradSet& set,
        std::shared_ptr<playback::AudioExportCancellation> cancellation,
        std::function<void(double)> onProgress) = 0;

    /// Runs `action` with a playing take paused, then resumes it (after a success or a
    /// failure) unless another start or a stop came meanwhile; the action's failure, else a
    /// failure of the resume, fails the future. While a take loads it fails with StateError
    /// "Audio is preparing; retry the export shortly." without running the action.
    virtual QFuture<void> withPlaybackPaused(std::function<QFuture<void>()> action) = 0;
    /// The playing take's arrangement when it performs `set` unchanged (no live tempo change
    /// retimed it), for an export to reuse; none otherwise.
    virtual std::optional<arrangement::PcArrangement> preparedTakeForExport(
        const set_builder::TradSet& set) const = 0;

    /// Asks the platform to activate its audio session again, after the program came back to
    /// the foreground. A platform without one answers at once; callers do not await it.
    virtual QFuture<void> activateAudioSession() = 0;

    // What the practice page reads of the take.
    /// The practice take's harmonised sources by tune path when `set` has its tunes and
    /// repeats in the same order; none otherwise.
    virtual std::optional<score::ScoreSourcesByPath> practiceHarmonySources(
        const set_builder::TradSet& set) const = 0;
    /// Sources prepared of all while a practice take loads without a count-in; none otherwise.
    virtual std::optional<playback::SourceProgress> practiceSourceProgress() const = 0;
    /// Sources prepared of all while any take (practice or player) loads without a count-in;
    /// none otherwise.
    virtual std::optional<playback::SourceProgress> sourceLoadingProgress() const = 0;

    virtual ListenerId addListener(std::function<void()> listener) = 0;
    virtual void removeListener(ListenerId id) = 0;
    /// Stops playback and releases the synthesizer; nothing works afterwards.
    virtual void dispose() = 0;
};

}  // namespace reelvane::state
