// Scripted stand-ins for the collaborators of the application state, for its tests.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/concurrency/background.h"
#include "core/concurrency/ui_task.h"
#include "core/concurrency/fake_time.h"
#include "core/config/in_memory_preference_store.h"
#include "core/data/in_memory_reelvane_repository.h"
#include "core/audio/practice_loop.h"
#include "core/foundation/errors.h"
#include "core/playback/audio_export_cancellation.h"
#include "core/playback/playback_segment.h"
#include "core/state/app_state.h"
#include "core/state/startup/make_app_state.h"
#include "../memory_bundle.h"
#include "../wait_scale.h"

namespace reelvane::state::testing {

/// A playback controller whose readings the test sets directly (then `notifyListeners` plays
/// the controller's notification); it logs every call. Transport calls act at once as the
/// controller ends them (a start plays, a stop or pause settles and notifies) unless the test
/// answers them itself through `onPlay`, `onStop` or `onPause`.
class FakePlayback : public PlaybackPort {
public:
    playback::PlaybackStatus playbackStatus = playback::PlaybackStatus::idle;
    std::shared_ptr<const set_builder::TradSet> current;
    /// Playing regardless of `playbackStatus`.
    bool playing = false;
    bool countingIn = false;
    std::optional<playback::PlaybackEndReason> reason;
    int completions = 0;
    double position = 0.0;
    double takeProgress = 0.0;
    std::shared_ptr<const playback::PlaybackSegment> segment;
    /// The score quarter answered for every position; none converts at the quarter BPM.
    std::optional<double> scoreQuarter;
    double stopTime = 0.0;
    double duration = 0.0;
    double musicEnd = 0.0;
    std::optional<QString> error;
    std::optional<QString> notice;
    bool repair = true;
    bool disposed = false;
    /// What the controller would report of its take.
    std::optional<library::Tune> tune;
    std::optional<playback::PlaybackTempoSnapshot> tempo;
    std::optional<int> scoreBar;

    playback::PlaybackStatus status() const override { return playbackStatus; }
    std::shared_ptr<const set_builder::TradSet> currentSet() const override { return current; }
    std::optional<library::Tune> currentTune() const override { return tune; }
    std::optional<playback::PlaybackTempoSnapshot> tempoSnapshot() const override {
        return tempo;
    }
    std::optional<int> currentScoreBar() const override { return scoreBar; }
    bool isPlaying() const override {
        return playing || playbackStatus == playback::PlaybackStatus::playing;
    }
    bool isCountingIn() const override { return countingIn; }
    std::optional<playback::PlaybackEndReason> endReason() const override { return reason; }
    int completedPlays() const override { return completions; }
    double positionMilliseconds() const override { return position; }
    double progress() const override { return takeProgress; }
    std::shared_ptr<const playback::PlaybackSegment> currentSegment() const override {
        return segment;
    }
    double scoreQuarterForPositionMilliseconds(std::int64_t positionMilliseconds,
                                               int quarterBpm) const override {
        if (scoreQuarter) return *scoreQuarter;
        return quarterBpm < 1 ? 0.0 : static_cast<double>(positionMilliseconds) * quarterBpm / 60000.0;
    }
    /// The progress answered for every quarter; none converts at the quarter BPM over the
    /// duration (0 without one).
    std::optional<double> scoreProgress;
    /// Each (quarter BPM, quarter) asked of `progressForScoreQuarter`.
    mutable std::vector<std::pair<int, double>> progressQuestions;
    double progressForScoreQuarter(int quarterBpm, double quarter) const override {
        progressQuestions.emplace_back(quarterBpm, quarter);
        if (scoreProgress) return *scoreProgress;
        if (quarterBpm < 1 || duration <= 0) return 0.0;
        return std::clamp(quarter * 60000.0 / quarterBpm / duration, 0.0, 0.999999);
    }
    double stopTimeMilliseconds() const override { return stopTime; }
    double durationMilliseconds() const override { return duration; }
    double musicEndMilliseconds() const override { return musicEnd; }
    std::optional<QString> errorMessage() const override { return error; }
    std::optional<QString> noticeMessage() const override { return notice; }
    bool autoRepair() const override { return repair; }
    void setAutoRepair(bool enabled) override { repair = enabled; }

    /// Each setting call in order, as "name(argument)".
    QStringList calls;
    std::optional<performance::ToneBalanceSettings> toneBalance;

    QFuture<void> configurePracticeMetronome(bool enabled,
                                             playback::MetronomeVolume volume) override {
        return logCall(QStringLiteral("configurePracticeMetronome(%1, %2)")
                       .arg(enabled ? "true" : "false", playback::metronomeVolumeName(volume)));
    }
    QFuture<void> setMidiExpressionBoost(int boost) override {
        return logCall(QStringLiteral("setMidiExpressionBoost(%1)").arg(boost));
    }
    QFuture<void> setLowCutFrequency(int hz) override {
        return logCall(QStringLiteral("setLowCutFrequency(%1)").arg(hz));
    }
    QFuture<void> setCc93Enabled(bool enabled) override {
        return logCall(QStringLiteral("setCc93Enabled(%1)").arg(enabled ? "true" : "false"));
    }
    QFuture<void> setAudioOutputProfile() override {
        return logCall(QStringLiteral("setAudioOutputProfile()"));
    }
    QFuture<void> setReverbStrength(playback::ReverbStrength strength) override {
        return logCall(QStringLiteral("setReverbStrength(%1)").arg(playback::reverbStrengthName(strength)));
    }
    QFuture<void> setReverbRoom(playback::ReverbRoom room) override {
        return logCall(QStringLiteral("setReverbRoom(%1)").arg(playback::reverbRoomName(room)));
    }
    QFuture<void> setToneBalanceSettings(performance::ToneBalanceSettings settings) override {
        toneBalance = std::move(settings);
        return logCall(QStringLiteral("setToneBalanceSettings()"));
    }
    struct LiveAccompaniment {
        set_builder::TradSet set;
        harmony::HarmonyProfile profile;
    };
    std::vector<LiveAccompaniment> liveAccompaniments;
    void updateLiveAccompaniment(const set_builder::TradSet& set,
                                 harmony::HarmonyProfile profile) override {
        liveAccompaniments.push_back({set, profile});
    }
    /// Each guitar chord richness sent to the playing take.
    std::vector<set_builder::AccompanimentRichness> guitarChordUpdates;
    void updateGuitarChords(set_builder::AccompanimentRichness richness) override {
        guitarChordUpdates.push_back(richness);
    }
    /// One practice start as the state asked for it.
    struct PracticePlay {
        set_builder::TradSet set;
        std::optional<double> startQuarter;
        int countInBars = 0;
        double startProgress = 0.0;
        bool startPaused = false;
    };
    std::vector<PracticePlay> practicePlays;
    /// One start of a whole set as the state asked for it.
    struct SetPlay {
        set_builder::TradSet set;
        SetStart start;
    };
    std::vector<SetPlay> setPlays;
    /// Each progress the state asked the controller to show.
    std::vector<double> presentations;
    /// The last set of each prefetch, live tempo and score preparation.
    std::vector<set_builder::TradSet> prefetches, liveTempos, scorePreparations;
    std::vector<std::optional<audio::PracticeLoopRange>> practiceLoops;
    /// Answer the transport calls instead of the built-in effects when set.
    std::function<QFuture<void>()> onPlay, onStop, onPause;
    int stops = 0;
    int pauses = 0;

    QFuture<void> playPracticeSet(const set_builder::TradSet& set,
                                  std::optional<double> startScoreQuarter, int countInBars,
                                  double startProgress, bool startPaused) override {
        practicePlays.push_back({set, startScoreQuarter, countInBars, startProgress, startPaused});
        calls.append(QStringLiteral("playPracticeSet(%1)").arg(set.name()));
        return started(set, startPaused);
    }
    /// Answered by `onPlay` too.
    QFuture<void> playSet(const set_builder::TradSet& set, const SetStart& start) override {
        setPlays.push_back({set, start});
        calls.append(QStringLiteral("playSet(%1)").arg(set.name()));
        return started(set, false);
    }
    void restorePresentation(double shown) override {
        presentations.push_back(shown);
        calls.append(QStringLiteral("restorePresentation(%1)").arg(shown));
        segment.reset();
        takeProgress = shown;
        notifyListeners();
    }
    void prefetchPracticeSet(const set_builder::TradSet& set) override {
        prefetches.push_back(set);
        calls.append(QStringLiteral("prefetchPracticeSet(%1)").arg(set.name()));
    }
    QFuture<void> stop() override {
        ++stops;
        calls.append(QStringLiteral("stop()"));
        if (onStop) return onStop();
        endByUser();
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> pause() override {
        ++pauses;
        calls.append(QStringLiteral("pause()"));
        if (onPause) return onPause();
        if (playbackStatus == playback::PlaybackStatus::playing)
            settle(playback::PlaybackStatus::paused);
        return QtFuture::makeReadyFuture();
    }
    /// One player start as the state asked for it.
    struct PlayerPlay {
        set_builder::TradSet set;
        PlayerSetStart start;
    };
    std::vector<PlayerPlay> playerPlays;
    /// The player's takes planned by the test: answered by `planSegments`.
    std::vector<playback::PlaybackSegment> plan;
    /// Each progress sought; the last player prefetch; cancelled prefetches.
    std::vector<double> seeks;
    std::vector<set_builder::TradSet> playerPrefetches;
    int prefetchCancels = 0;
    int resumes = 0;
    /// Answered by `onPlay` too.
    QFuture<void> playPlayerSet(const set_builder::TradSet& set,
                                const PlayerSetStart& start) override {
        playerPlays.push_back({set, start});
        calls.append(QStringLiteral("playPlayerSet(%1)").arg(set.name()));
        if (!onPlay) takeProgress = start.startProgress;
        return started(set, start.startPaused);
    }
    /// The count-in bars of each resume.
    std::vector<int> resumeCountIns;
    QFuture<void> resume(int countInBars = 0) override {
        ++resumes;
        resumeCountIns.push_back(countInBars);
        calls.append(countInBars == 0 ? QStringLiteral("resume()")
                                      : QStringLiteral("resume(%1)").arg(countInBars));
        if (playbackStatus == playback::PlaybackStatus::paused)
            settle(playback::PlaybackStatus::playing);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> seek(double progress) override {
        seeks.push_back(progress);
        calls.append(QStringLiteral("seek(%1)").arg(progress));
        takeProgress = progress;
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> prefetchPlayerSet(const set_builder::TradSet& set) override {
        playerPrefetches.push_back(set);
        calls.append(QStringLiteral("prefetchPlayerSet(%1)").arg(set.name()));
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> prepareSound(const set_builder::TradSet& set) override {
        calls.append(QStringLiteral("prepareSound(%1)").arg(set.soundfontName()));
        return QtFuture::makeReadyFuture();
    }
    void cancelPlayerPrefetch() override {
        ++prefetchCancels;
        calls.append(QStringLiteral("cancelPlayerPrefetch()"));
    }
    std::vector<playback::PlaybackSegment> planSegments() const override { return plan; }
    /// The practice take's sources, answered for every set while set; each question counted.
    std::optional<score::ScoreSourcesByPath> harmonySources;
    mutable int harmonySourceQuestions = 0;
    std::optional<score::ScoreSourcesByPath> practiceHarmonySources(
        const set_builder::TradSet&) const override {
        ++harmonySourceQuestions;
        return harmonySources;
    }
    std::optional<playback::SourceProgress> sourceProgress;
    std::optional<playback::SourceProgress> practiceSourceProgress() const override {
        return sourceProgress;
    }
    /// The loading progress of any take, as the test scripts it.
    std::optional<playback::SourceProgress> loadingProgress;
    std::optional<playback::SourceProgress> sourceLoadingProgress() const override {
        return loadingProgress;
    }
    void setPracticeLoop(std::optional<audio::PracticeLoopRange> range) override {
        practiceLoops.push_back(range);
        calls.append(QStringLiteral("setPracticeLoop()"));
    }
    void updateLiveTempo(const set_builder::TradSet& set) override {
        liveTempos.push_back(set);
        calls.append(QStringLiteral("updateLiveTempo(%1)").arg(set.name()));
    }
    QFuture<void> prepareScoreSet(const set_builder::TradSet& set) override {
        scorePreparations.push_back(set);
        calls.append(QStringLiteral("prepareScoreSet(%1)").arg(set.name()));
        return QtFuture::makeReadyFuture();
    }

    /// One MP3 export as asked: the test answers it through `finishExport`, `failExport` or
    /// `cancelExport` and reports progress through `onProgress`.
    struct Export {
        set_builder::TradSet set;
        std::shared_ptr<playback::AudioExportCancellation> cancellation;
        std::function<void(double)> onProgress;
        std::shared_ptr<QPromise<QString>> promise;
    };
    std::vector<Export> exports;
    QFuture<QString> exportSetToMp3(
        const set_builder::TradSet& set,
        std::shared_ptr<playback::AudioExportCancellation> cancellation,
        std::function<void(double)> onProgress) override {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        exports.push_back({set, std::move(cancellation), std::move(onProgress), promise});
        calls.append(QStringLiteral("exportSetToMp3(%1)").arg(set.name()));
        return promise->future();
    }
    /// The last export ends with `path`.
    void finishExport(const QString& path) {
        exports.back().promise->addResult(path);
        exports.back().promise->finish();
    }
    /// The last export fails with `error`.
    template <class Error>
    void failExport(Error error) {
        exports.back().promise->setException(std::make_exception_ptr(std::move(error)));
        exports.back().promise->finish();
    }
    /// The last export ends as a cancelled one does.
    void cancelExport() { failExport(playback::AudioExportCancelled()); }

    /// Each export run asked of `withPlaybackPaused`: whether a take was playing and paused.
    std::vector<bool> pausedRuns;
    /// The take that `preparedTakeForExport` answers, and each set it was asked about.
    std::optional<arrangement::PcArrangement> exportTake;
    mutable std::vector<set_builder::TradSet> exportTakeQuestions;
    /// Refuses while loading, as the controller does; otherwise pauses a playing take
    /// ("pauseForExport()"), runs the action and resumes it afterwards ("resumeAfterExport()").
    QFuture<void> withPlaybackPaused(std::function<QFuture<void>()> action) override {
        if (playbackStatus == playback::PlaybackStatus::loading) {
            return concurrency::failedFuture<void>(std::make_exception_ptr(
                StateError("Audio is preparing; retry the export shortly.")));
        }
        const bool wasPlaying = isPlaying();
        pausedRuns.push_back(wasPlaying);
        if (wasPlaying) {
            calls.append(QStringLiteral("pauseForExport()"));
            playing = false;
            playbackStatus = playback::PlaybackStatus::paused;
        }
        return runPaused(this, std::move(action), wasPlaying).future();
    }
    std::optional<arrangement::PcArrangement> preparedTakeForExport(
        const set_builder::TradSet& set) const override {
        exportTakeQuestions.push_back(set);
        return exportTake;
    }

    int audioSessionActivations = 0;
    QFuture<void> activateAudioSession() override {
        ++audioSessionActivations;
        calls.append(QStringLiteral("activateAudioSession()"));
        return QtFuture::makeReadyFuture();
    }

    /// The controller's notification: every listener, in the order they were added.
    void notifyListeners() {
        const auto snapshot = listeners;
        for (const auto& [id, listener] : snapshot) listener();
    }
    /// A new status (not counting in, not playing otherwise), then the notification.
    void settle(playback::PlaybackStatus status) {
        playbackStatus = status;
        playing = false;
        countingIn = false;
        notifyListeners();
    }
    /// A stop other than at the take's end.
    void endByUser() {
        reason = playback::PlaybackEndReason::userStopped;
        settle(playback::PlaybackStatus::idle);
    }
    /// The take reached its end: one more completion.
    void completeTake() {
        reason = playback::PlaybackEndReason::completed;
        ++completions;
        settle(playback::PlaybackStatus::idle);
    }
    /// A new segment object at entry `entryIndex`.
    void enterSegment(int entryIndex) {
        playback::PlaybackSegment next;
        next.entryIndex = entryIndex;
        segment = std::make_shared<const playback::PlaybackSegment>(std::move(next));
    }

    ListenerId addListener(std::function<void()> listener) override {
        listeners.emplace(++lastId, std::move(listener));
        return lastId;
    }
    void removeListener(ListenerId id) override { listeners.erase(id); }
    void dispose() override { disposed = true; }

    std::map<ListenerId, std::function<void()>> listeners;
    ListenerId lastId = 0;

    /// Answers each setting call while set; a completed future otherwise.
    std::function<QFuture<void>(const QString& call)> answerCall;

private:
    static concurrency::UiTask<void> runPaused(FakePlayback* self,
                                               std::function<QFuture<void>()> action,
                                               bool wasPlaying) {
        std::exception_ptr failure;
        try {
            const QFuture<void> running = action();
            co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
        if (wasPlaying) {
            self->calls.append(QStringLiteral("resumeAfterExport()"));
            self->playbackStatus = playback::PlaybackStatus::playing;
        }
        if (failure) std::rethrow_exception(failure);
    }
    QFuture<void> started(const set_builder::TradSet& set, bool paused) {
        if (onPlay) return onPlay();
        current = std::make_shared<const set_builder::TradSet>(set);
        settle(paused ? playback::PlaybackStatus::paused : playback::PlaybackStatus::playing);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> logCall(const QString& call) {
        calls.append(call);
        return answerCall ? answerCall(call) : QtFuture::makeReadyFuture();
    }
};

/// Records every ambience update.
class FakeAmbience : public AmbiencePort {
public:
    struct Update {
        PlayerAmbience ambience;
        bool active;
        double gain;
    };
    std::vector<Update> updates;
    bool disposed = false;
    int updatesAfterDispose = 0;

    void update(PlayerAmbience ambience, bool active, double gain) override {
        if (disposed) ++updatesAfterDispose;
        updates.push_back({ambience, active, gain});
    }
    void dispose() override { disposed = true; }
};

class FakeNowPlaying : public NowPlayingPort {
public:
    bool disposed = false;
    /// Each publication, as (title, status).
    std::vector<std::pair<std::optional<QString>, std::optional<playback::PlaybackStatus>>>
        published;
    void publish(const std::optional<QString>& title,
                 std::optional<playback::PlaybackStatus> status) override {
        published.emplace_back(title, status);
    }
    void dispose() override { disposed = true; }
};

class FakeScoreAssets : public ScoreAssetsPort {
public:
    int forgotten = 0;
    std::optional<LibrarySourceLookups> lookups;
    std::vector<QSet<QString>> retained;
    std::vector<harmony::HarmonyProfile> harmonyProfiles;
    void forgetInFlightRequest() override { ++forgotten; }
    void configureLibrarySources(LibrarySourceLookups given) override {
        lookups = std::move(given);
    }
    void configureRetainedAssets(QSet<QString> assetPaths) override {
        retained.push_back(std::move(assetPaths));
    }
    void setHarmonyProfile(harmony::HarmonyProfile profile) override {
        harmonyProfiles.push_back(profile);
    }
    /// The user sources registered, by asset path in registration order.
    std::vector<std::pair<QString, score::ScoreSource>> userSources;
    void registerUserSource(const QString& assetPath, score::ScoreSource map) override {
        userSources.emplace_back(assetPath, std::move(map));
    }
    /// The paths of each `forgetUserSource`, in order.
    QStringList forgottenSources;
    /// The calls of `forgetUserSources`.
    int forgottenAll = 0;
    void forgetUserSource(const QString& assetPath) override {
        forgottenSources.append(assetPath);
        std::erase_if(userSources, [&assetPath](const auto& s) { return s.first == assetPath; });
    }
    void forgetUserSources() override {
        ++forgottenAll;
        userSources.clear();
    }
    /// The compiled maps `forTune` answers, by asset path; a tune without one fails.
    std::map<QString, score::ScoreSource> scoreMaps;
    /// The asset path of each `forTune` request, in order.
    QStringList scoreRequests;
    QFuture<score::ScoreSource> forTune(const library::Tune& tune) override {
        scoreRequests.append(tune.assetPath());
        const auto found = scoreMaps.find(tune.assetPath());
        if (found == scoreMaps.end()) {
            return QtFuture::makeExceptionalFuture<score::ScoreSource>(std::make_exception_ptr(
                StateError("No score map for " + tune.assetPath().toStdString())));
        }
        return QtFuture::makeReadyFuture(found->second);
    }
};

/// Holds background work until the test runs it, on the test's thread.
class HeldExecutor : public concurrency::Executor {
public:
    std::vector<std::function<void()>> held;
    void execute(std::function<void()> work) override { held.push_back(std::move(work)); }
    /// Runs the work held so far; answers how much there was.
    int runAll() {
        std::vector<std::function<void()>> work = std::move(held);
        held.clear();
        for (auto& task : work) task();
        return static_cast<int>(work.size());
    }
};

/// Opens the store the test gives it.
class FakeStoreOpener : public PreferenceStoreOpener {
public:
    std::shared_ptr<config::PreferenceStore> store =
        std::make_shared<config::InMemoryPreferenceStore>();
    int opened = 0;
    QFuture<std::shared_ptr<config::PreferenceStore>> open() override {
        ++opened;
        return QtFuture::makeReadyFuture(store);
    }
};

/// A catalogue of the tunes the test gives it, or one that fails with `failure`.
class FakeCatalogue : public CatalogueSource {
public:
    std::vector<library::Tune> tunes;
    library::TitleAliases aliases;
    std::optional<QString> failure;
    QFuture<std::vector<library::Tune>> load() override {
        if (failure) {
            return QtFuture::makeExceptionalFuture<std::vector<library::Tune>>(
                std::make_exception_ptr(StateError(failure->toStdString())));
        }
        return QtFuture::makeReadyFuture(tunes);
    }
    QFuture<library::TitleAliases> loadAliases() override {
        return QtFuture::makeReadyFuture(aliases);
    }
    /// The previous catalogue's stars; `previousFailure` makes the read fail.
    std::map<QString, int> previous;
    std::optional<QString> previousFailure;
    int previousReads = 0;
    QFuture<std::map<QString, int>> previousRatings() override {
        ++previousReads;
        if (previousFailure) {
            return QtFuture::makeExceptionalFuture<std::map<QString, int>>(
                std::make_exception_ptr(StateError(previousFailure->toStdString())));
        }
        return QtFuture::makeReadyFuture(previous);
    }
    QString versionId = QString(64, QLatin1Char('a'));
    QString libraryVersionId() const override { return versionId; }
};

/// The names the test gives it, or a list that fails with `failure`.
class FakeSoundfonts : public SoundfontSource {
public:
    QStringList names{QStringLiteral("reelvane.sf2")};
    std::optional<QString> failure;
    QFuture<QStringList> list() override {
        if (failure) {
            return QtFuture::makeExceptionalFuture<QStringList>(
                std::make_exception_ptr(StateError(failure->toStdString())));
        }
        return QtFuture::makeReadyFuture(names);
    }
};

/// An in-memory store that logs each written key with its kind, in order, and refuses any
/// write or commit that touches one of `refusedKeys`.
class RecordingPreferenceStore : public config::InMemoryPreferenceStore {
public:
    struct Write {
        QString key;
        std::size_t kind;  ///< index in PreferenceValue; npos for a removal
    };
    std::vector<Write> writes;
    std::set<QString> refusedKeys;
    int commits = 0;

    bool set(const QString& key, const config::PreferenceValue& value) override {
        if (refusedKeys.count(key) > 0) return false;
        if (!InMemoryPreferenceStore::set(key, value)) return false;
        writes.push_back({key, value.index()});
        return true;
    }
    bool commit(const std::vector<config::PreferenceChange>& changes) override {
        for (const auto& change : changes) {
            if (refusedKeys.count(change.first) > 0) return false;
        }
        if (!InMemoryPreferenceStore::commit(changes)) return false;
        ++commits;
        for (const auto& [key, value] : changes) {
            writes.push_back({key, value ? value->index() : std::size_t(-1)});
        }
        return true;
    }
    QStringList writtenKeys() const {
        QStringList keys;
        for (const Write& write : writes) keys.append(write.key);
        return keys;
    }
};

/// Runs the event loop until `future` finished (at most `milliseconds`: unless given, a limit
/// that only a hang meets, even on a busy machine); answers whether it did.
inline bool waitFor(const QFuture<void>& future,
                    int milliseconds = reelvane::testing::scaledWait(120000)) {
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!future.isFinished()) return false;
    concurrency::markFinishedTasksSeen();
    return true;
}

/// Waits for `future` as `waitFor` does; answers the text of its failure, none on success.
inline std::optional<std::string> failureOf(const QFuture<void>& future) {
    if (!waitFor(future)) return std::string("still running");
    try {
        QFuture<void>(future).waitForFinished();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

/// An application state over fakes, with handles to each fake.
struct StateHarness {
    /// The state's timers; time moves only when the test advances it.
    concurrency::FakeTime time;
    FakePlayback* playback = nullptr;
    FakeAmbience* ambience = nullptr;
    FakeNowPlaying* nowPlaying = nullptr;
    std::shared_ptr<FakeScoreAssets> scoreAssets = std::make_shared<FakeScoreAssets>();
    /// The in-memory repository; null when the test gave its own.
    data::InMemoryReelVaneRepository* repository = nullptr;
    FakeStoreOpener* storeOpener = nullptr;
    FakeCatalogue* catalogue = nullptr;
    FakeSoundfonts* soundfonts = nullptr;
    /// The state's assets; empty until the test adds some.
    std::shared_ptr<reelvane::testing::MemoryBundle> assets =
        std::make_shared<reelvane::testing::MemoryBundle>();
    std::unique_ptr<AppState> state;
    int notifications = 0;

    /// Background builds run through `executor`, or the thread pool when it is null; the
    /// state uses `database` when given, else an in-memory repository; the write chain writes
    /// through `writes`, or on the state's own write thread when it is null.
    explicit StateHarness(concurrency::Executor* executor = nullptr,
                          std::unique_ptr<data::ReelVaneRepository> database = nullptr,
                          concurrency::Executor* writes = nullptr) {
        auto playbackFake = std::make_unique<FakePlayback>();
        auto ambienceFake = std::make_unique<FakeAmbience>();
        auto nowPlayingFake = std::make_unique<FakeNowPlaying>();
        if (!database) {
            auto inMemory = std::make_unique<data::InMemoryReelVaneRepository>();
            repository = inMemory.get();
            database = std::move(inMemory);
        }
        playback = playbackFake.get();
        ambience = ambienceFake.get();
        nowPlaying = nowPlayingFake.get();
        auto openerFake = std::make_unique<FakeStoreOpener>();
        auto catalogueFake = std::make_unique<FakeCatalogue>();
        auto soundfontsFake = std::make_unique<FakeSoundfonts>();
        storeOpener = openerFake.get();
        catalogue = catalogueFake.get();
        soundfonts = soundfontsFake.get();
        state = makeAppState(AppState::Collaborators{
            .playback = std::move(playbackFake),
            .ambience = std::move(ambienceFake),
            .nowPlaying = std::move(nowPlayingFake),
            .scoreAssets = scoreAssets,
            .repository = std::move(database),
            .storeOpener = std::move(openerFake),
            .catalogue = std::move(catalogueFake),
            .soundfonts = std::move(soundfontsFake),
            .assets = assets,
            .executor = executor,
            .writes = writes,
            .timers = &time,
            .clock = &time,
        });
        QObject::connect(state.get(), &AppState::changed, [this] { ++notifications; });
    }

    /// Gives the state `store` as its preference store and answers it.
    template <class Store>
    std::shared_ptr<Store> useStore(std::shared_ptr<Store> store) {
        state->context().setPreferences(store);
        return store;
    }
};

}  // namespace reelvane::state::testing
