// The controller's MP3 export: the take it renders (the playing one when it serves, else one
// arranged afresh), the offline render through the plug-in with its progress poll and cancel
// request, the encoding, and playback paused around it all.
#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "core/concurrency/background.h"
#include "core/concurrency/ui_task.h"
#include "core/platform/channel_errors.h"
#include "core/platform/private_folder.h"
#include "core/playback/audio_export_cancellation.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/channel_presets.h"
#include "core/playback/export_match.h"
#include "core/playback/export_render_request.h"
#include "core/playback/mp3_export.h"
#include "core/playback/playback_log.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

using arrangement::PcArrangement;
using set_builder::TradSet;

constexpr std::chrono::milliseconds kExportPollInterval{200};

// The caller's progress: 0 once paused, then the synthesizer, the render and the encoding.
constexpr double kExportSoundfontReady = 0.08;
// The spans must join up: the render's 0.1 + 0.7 ends at 0.8, where the encoding begins, and 0.8 +
// 0.2 ends at 1. Changing one constant means changing its neighbours, or the caller's progress
// jumps or runs past the end.
constexpr double kExportRenderStart = 0.1;
constexpr double kExportRenderShare = 0.7;
constexpr double kExportRenderDone = 0.8;
constexpr double kExportEncodeShare = 0.2;

/// Microseconds since the Unix epoch: the export's identifier and the stamp of its files.
std::int64_t exportStampMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void logExportLine(const char* prefix, const std::exception& error) {
    logPlaybackWarning(QString::fromUtf8(prefix) + failureText(error));
}

/// The entries whose tune names a playback map.
std::vector<set_builder::SetEntry> exportableEntries(const TradSet& set) {
    std::vector<set_builder::SetEntry> kept;
    for (const set_builder::SetEntry& entry : set.entries())
        if (entry.tune().playbackPath()) kept.push_back(entry);
    return kept;
}

}  // namespace

// What one export shares between its coroutines, the poll timer and the progress callbacks. It is
// held by shared_ptr because a callback can outlive the frame that made it. The timer's callback
// holds the run while the run holds the timer, a cycle that stopPolling breaks.
struct AudioPlaybackController::ExportRun {
    std::shared_ptr<AudioExportCancellation> cancellation;
    std::function<void(double)> onProgress;
    QString exportId;
    /// The render progress last passed on (0 to 1).
    double renderProgress = 0.0;
    /// Runs from the render request until its answer, or until progress is found unavailable.
    std::unique_ptr<concurrency::Timer> pollTimer;
    bool pollWaiting = false;

    void report(double value) const {
        if (onProgress) onProgress(value);
    }
    /// A render progress: clamped to 0..1 and passed on only when not below the last one.
    void reportRender(double value) {
        value = std::clamp(value, 0.0, 1.0);
        // Values come both from the reporter given to setRunningExport and from the poll, so an
        // older one can arrive late: 0.4 after 0.6 is dropped, while 0.6 again passes. A value of
        // 0.5 reaches the caller as 0.1 + 0.7 * 0.5 = 0.45.
        if (value < renderProgress) return;
        renderProgress = value;
        report(kExportRenderStart + kExportRenderShare * value);
    }
    void throwIfCancelled() const { cancellation->throwIfCancelled(); }
    bool polling() const { return pollTimer && pollTimer->isActive(); }
    void stopPolling() { pollTimer.reset(); }

    // The callbacks of a run, made outside the coroutines that hand them on.
    static std::function<void(double)> renderReporter(std::shared_ptr<ExportRun> run) {
        return [run = std::move(run)](double value) { run->reportRender(value); };
    }
    /// The encoder's progress: a cancel stops the encoding after the chunk in hand.
    static Mp3Export::Progress encodeReporter(std::shared_ptr<ExportRun> run) {
        return [run = std::move(run)](double value) {
            // The exception is how a cancel gets into the encoder. The test stands before the
            // report, so a cancelled run passes on no further encoding progress. Half encoded
            // reads 0.8 + 0.2 * 0.5 = 0.9.
            run->throwIfCancelled();
            run->report(kExportRenderDone + kExportEncodeShare * value);
        };
    }
};

QFuture<QString> AudioPlaybackController::exportSetToMp3(
    const TradSet& set, std::shared_ptr<AudioExportCancellation> cancellation,
    std::function<void(double)> onProgress) {
    if (!cancellation) cancellation = std::make_shared<AudioExportCancellation>();
    auto requested = std::make_shared<const TradSet>(withFiddleSettings(set));
    return runExport(std::move(requested), std::move(cancellation), std::move(onProgress))
        .future();
}

AudioPlaybackController::PausedPlayback AudioPlaybackController::notePlayback() const {
    return PausedPlayback{.wasPlaying = status_ == PlaybackStatus::playing,
                          .generation = generation_,
                          .set = take_.currentSet};
}

concurrency::UiTask<void> AudioPlaybackController::resumePausedPlayback(PausedPlayback paused) {
    // Playback restarts only if the export interrupted it and the generation, set and status have
    // not moved on since. Sets are compared by pointer, so an equal set in another object does not
    // count. An export begun while paused has wasPlaying false and stays paused.
    if (!paused.wasPlaying || disposed_ || generation_ != paused.generation ||
        take_.currentSet != paused.set || status_ != PlaybackStatus::paused) {
        co_return;
    }
    co_await resume();
}

concurrency::UiTask<QString> AudioPlaybackController::runExport(
    std::shared_ptr<const TradSet> requested, std::shared_ptr<AudioExportCancellation> cancellation,
    std::function<void(double)> onProgress) {
    // Both refusals come before exporting_ is set: a call turned away here must not clear the flag
    // that belongs to the export already running.
    cancellation->throwIfCancelled();
    if (exporting_) throw StateError("已有音频正在导出。");
    exporting_ = true;
    const PausedPlayback noted = notePlayback();

    ExportTake take;
    const bool sounding = status_ == PlaybackStatus::playing || status_ == PlaybackStatus::paused;
    // A sounding take that matches is exported with its own seed, ending and repair setting, so
    // the file follows the performance being heard. They are copied before the first suspension,
    // since take_ may change during the export.
    if (sounding && take_.currentSet &&
        exportMatchesPlayingSet(*requested, take_.currentSet.get())) {
        take.set = take_.currentSet;
        take.seed = take_.takeSeed;
        take.includeEnding = take_.includeEnding;
        take.autoRepair = take_.takeAutoRepair;
        // A live-retimed arrangement carries tempo changes made while playing, so it is not
        // reused; the empty pointer makes renderSetToMp3 arrange the same set anew from the same
        // seed.
        if (take_.currentArrangement && !take_.currentArrangement->tempoMap().liveRetimed())
            take.arrangement = take_.currentArrangement;
    } else {
        take.set = requested;
        take.seed = seedForTake();
        take.includeEnding = true;
        take.autoRepair = autoRepair_;
    }
    auto run = std::make_shared<ExportRun>();
    run->cancellation = std::move(cancellation);
    run->onProgress = std::move(onProgress);

    // The failure is carried past the catch because C++ allows no co_await inside a handler, and
    // playback has to be restored after success and failure alike.
    std::exception_ptr failure;
    QString mp3Path;
    try {
        if (noted.wasPlaying) co_await pause();
        run->report(0.0);
        mp3Path = co_await renderSetToMp3(std::move(take), run);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await resumePausedPlayback(noted);
    } catch (const std::exception& error) {
        // A failed restore ends here, so it neither hides the export's own failure nor costs the
        // caller a finished file.
        logExportLine("ReelVane export playback restore failed: ", error);
    }
    exporting_ = false;
    if (failure) std::rethrow_exception(failure);
    co_return mp3Path;
}

concurrency::UiTask<PcArrangement> AudioPlaybackController::arrangeForExport(
    ExportTake take, std::shared_ptr<ExportRun> run) {
    const score::PcScoreAssets::Options options{
        .autoRepair = take.autoRepair,
        .includeNotation = true,
        .request = environment_.scoreAssets.requestFor(*take.set)};
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    // Loaded one at a time, so a cancel is noticed after the tune in hand, and gathered in entry
    // order.
    for (const set_builder::SetEntry& entry : take.set->entries()) {
        QFuture<score::ScoreSource> loading =
            environment_.scoreAssets.forTune(entry.tune(), options);
        score::ScoreSource source = co_await loading;
        sources.push_back(std::move(source));
        run->throwIfCancelled();
    }
    // A generator of the export's own, so the playing take's generator is not overtaken.
    const std::unique_ptr<TakeGenerator> generator = environment_.makeTakeGenerator();
    QFuture<std::optional<PcArrangement>> generating = generator->generate(PerformanceRequest{
        .ending = take.includeEnding, .seed = take.seed, .set = take.set, .sources = sources});
    std::optional<PcArrangement> arranged = co_await generating;
    if (!arranged) throw StateError("The export's arrangement was overtaken");
    co_return std::move(*arranged);
}

concurrency::UiTask<void> AudioPlaybackController::loadSoundfontForExport(
    std::shared_ptr<const TradSet> set, std::shared_ptr<ExportRun> run) {
    run->throwIfCancelled();
    // In turn with the takes' set-ups and the sound's preparation, which open the same
    // synthesizer and load into it.
    const QFuture<void> previous = synthChain_;
    // The new link replaces the tail with no suspension after the old one is read, so two links
    // cannot follow the same predecessor. The lambda captures nothing: a coroutine's parameters
    // are copied into its frame, while captures would die with this temporary closure.
    synthChain_ = [](AudioPlaybackController* self, QFuture<void> previous,
                     std::shared_ptr<const TradSet> set,
                     std::shared_ptr<ExportRun> run) -> concurrency::UiTask<void> {
        try {
            // Only the end of the earlier link matters here; its failure must not become the
            // export's.
            co_await previous;
        } catch (const std::exception&) {
        }
        run->throwIfCancelled();
        co_await self->initializeSynth();
        run->throwIfCancelled();
        if (!self->sfId_) {
            QFuture<std::vector<ResolvedSoundfont>> listing =
                self->soundfontLibrary_.candidates(set->soundfontName());
            std::vector<ResolvedSoundfont> candidates = co_await listing;
            if (candidates.empty()) throw StateError("没有可用的 SF2 / SF3 音色库。");
            co_await self->loadFirstUsableSoundfont(std::move(candidates));
        }
    }(this, previous, set, run)
                                                                .future();
    // A copy of this link is awaited, because synthChain_ may have been extended by the time it
    // ends.
    const QFuture<void> opened = synthChain_;
    co_await opened;
    run->throwIfCancelled();
    run->report(kExportSoundfontReady);
    // renderSetToMp3 dereferences sfId_ without a test of its own and relies on this one.
    if (!sfId_) throw StateError("音色库尚未准备好。");
}

concurrency::UiTask<QString> AudioPlaybackController::renderSetToMp3(
    ExportTake take, std::shared_ptr<ExportRun> run) {
    run->throwIfCancelled();
    std::vector<set_builder::SetEntry> kept = exportableEntries(*take.set);
    if (kept.empty()) throw StateError("没有可导出的曲目。");
    // The set is rebuilt only when something was dropped: three entries with one lacking a map
    // become a set of two.
    if (kept.size() != take.set->entries().size())
        take.set = std::make_shared<const TradSet>(take.set->copyWith({.entries = kept}));

    std::shared_ptr<const PcArrangement> arrangement = take.arrangement;
    if (!arrangement) {
        PcArrangement arranged = co_await arrangeForExport(take, run);
        arrangement = std::make_shared<const PcArrangement>(std::move(arranged));
    }
    co_await loadSoundfontForExport(take.set, run);

    // Read before the background job starts, so that the job works on copies and does not touch
    // the controller's members.
    const ExportChannelSettings settings{
        .sound = channelSoundSettings(),
        .midiExpressionBoost = midiExpressionBoost_,
        .builtInSoundfontLoaded = loadedSoundfontName_ == builtInSoundfontName.toString()};

    const QString folder =
        exportFolder_ ? exportFolder_() : platform::privateCacheFolder(QStringLiteral("export"));
    run->throwIfCancelled();
    const ExportFileNames files =
        exportFileNames(folder, take.set->name(), exportStampMicroseconds());
    // A long set's request holds millions of rows: they are gathered, sorted and encoded in
    // the background, and the UI thread only hands the encoded call over.
    QFuture<channels::MethodChannel::EncodedCall> preparing = concurrency::runInBackground(
        environment_.executor,
        [](const std::shared_ptr<const PcArrangement>& arranged,
           const std::shared_ptr<const TradSet>& set, const ExportFileNames& names,
           std::int32_t sfId, const ExportChannelSettings& channelSettings) {
            const accompaniment::BodhranAudioTimeline timeline = arranged->forAudio();
            return SynthChannel::encodeRenderAudioFile(exportRenderArguments(
                names, sfId, arranged->programs(), *set, channelSettings, timeline.actions(),
                timeline.performanceEvents(), timeline.durationMilliseconds()));
        },
        arrangement, take.set, files, *sfId_, settings);
    channels::MethodChannel::EncodedCall request = co_await preparing;

    run->exportId = files.exportId;
    setRunningExport(files.exportId, ExportRun::renderReporter(run));
    std::exception_ptr failure;
    try {
        run->throwIfCancelled();
        run->cancellation->addListener(run.get(), exportCancelListener(run));
        run->report(kExportRenderStart);
        run->pollTimer =
            environment_.timers.startRepeating(kExportPollInterval, exportPollTick(run));
        co_await synthChannel_.renderAudioFile(std::move(request));

        // The render's progress sources are shut before 0.8 is reported; a late value would
        // otherwise pull the caller's progress back into the render's span. The listener goes too,
        // since a cancel during the encoding is noticed by encodeReporter.
        run->stopPolling();
        exportProgress_ = nullptr;
        run->cancellation->removeListener(run.get());
        run->throwIfCancelled();
        run->report(kExportRenderDone);

        co_await Mp3Export::encodeWav(files.wavPath, files.mp3Path,
                                      ExportRun::encodeReporter(run));
        run->throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    // After a successful render this is the second removal, so removing an absent listener has to
    // stay harmless.
    run->cancellation->removeListener(run.get());
    clearRunningExport();
    run->stopPolling();
    // The WAV is an intermediate file and goes in both cases; the MP3 goes only after a failure or
    // cancel.
    QFile::remove(files.wavPath);
    if (failure) {
        QFile::remove(files.mp3Path);
        // Once cancelled, whatever error the render or the encoder stopped with is replaced, so
        // the caller sees one kind of exception.
        if (run->cancellation->isCancelled()) throw AudioExportCancelled();
        std::rethrow_exception(failure);
    }
    co_return files.mp3Path;
}

std::function<void()> AudioPlaybackController::exportCancelListener(
    const std::shared_ptr<ExportRun>& run) {
    // A cancel may come from any thread; the request goes out on the controller's.
    return [this, exportId = run->exportId] {
        QMetaObject::invokeMethod(this, [this, exportId] { cancelRenderingExport(exportId); });
    };
}

concurrency::UiTask<void> AudioPlaybackController::cancelRenderingExport(QString exportId) {
    try {
        // This only asks the plug-in to stop. The export itself ends when the awaited render
        // returns or throws, so a failed request is not fatal.
        co_await synthChannel_.cancelAudioExport(exportId);
    } catch (const platform::MissingPluginError&) {
    } catch (const platform::ChannelError& error) {
        logExportLine("Audio export cancellation: ", error);
    }
}

std::function<void()> AudioPlaybackController::exportPollTick(
    const std::shared_ptr<ExportRun>& run) {
    return [this, run] { pollExportProgress(run); };
}

void AudioPlaybackController::pollExportProgress(const std::shared_ptr<ExportRun>& run) {
    // With an answer taking 500 ms, the ticks 200 and 400 ms after the question do nothing.
    if (run->pollWaiting || !run->polling()) return;
    run->pollWaiting = true;
    awaitExportProgress(run);
}

concurrency::UiTask<void> AudioPlaybackController::awaitExportProgress(
    std::shared_ptr<ExportRun> run) {
    std::optional<double> progress;
    try {
        // A missing plug-in or a channel error drops the timer and with it the polling; the other
        // errors caught here leave it running for the next tick. The render goes on either way.
        progress = co_await synthChannel_.getAudioExportProgress(run->exportId);
    } catch (const platform::MissingPluginError&) {
        run->stopPolling();
    } catch (const platform::ChannelError& error) {
        logExportLine("Audio export progress unavailable: ", error);
        run->stopPolling();
    } catch (const TypeError&) {
        // An answer that is not a number moves nothing.
    } catch (const std::exception& error) {
        logExportLine("ReelVane export progress poll failed: ", error);
    }
    run->pollWaiting = false;
    // The render may have ended during the wait; with the timer gone the answer is stale and is
    // dropped.
    if (progress && run->polling()) run->reportRender(*progress);
}

}  // namespace reelvane::playback
