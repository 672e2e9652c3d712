// The controller's transport: starts (within the playing take or in full), the 20 ms tick,
// stop, pause, resume, seek, and the practice metronome switched while a take plays. Every wait
// is followed by a check that the operation is still the current one, so an overtaken request
// never half applies.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>

#include "core/concurrency/ui_task.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/channel_presets.h"
#include "core/playback/export_match.h"
#include "core/playback/playback_log.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "core/playback/synth_channel.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

using arrangement::PcArrangement;
using set_builder::TradSet;

constexpr std::chrono::milliseconds tickInterval{20};
// Waited between the stop of the old take and the preparation of a new one; a start that adopts a
// prefetch skips it.
constexpr std::chrono::milliseconds startSettle{30};
// Least time between the end of a completed take and the start of one on other programs.
constexpr std::int64_t programGuardMilliseconds = 120;
// Least advance between two notifications from the tick. At 20 ms a tick, that is reached on the
// third one, after 60 ms.
constexpr std::int64_t notifyStepMilliseconds = 50;
// Keeps a start asked for at 1.0 just short of the end.
constexpr double maxStartProgress = 0.999999;
constexpr int noLeadInstrument = -2;

const QString noPlayableScore = QStringLiteral("当前播放器项目没有可用曲谱。");
const QString noInstrument = QStringLiteral("无主奏模式下，请至少启用一件伴奏乐器。");
/// A start refused because no audio output opened; the host's details go to the log.
const QString noAudioOutput =
    QStringLiteral("无法打开音频输出，播放没有开始。请检查声音设备后再点播放。");

/// Programs whose channels carry the instrument gains of controllers 102 (and 103 but for the
/// accordion) that a stop sets back to neutral.
bool hasInstrumentGains(int program) {
    switch (program) {
        case 21:
        case 78:
        case 110:
        case 178:
        case 278:
        case 378:
        case 410:
        case 411:
        case 412:
            return true;
        default:
            return false;
    }
}

// An ordered copy, so two program maps compare equal by channel and program whatever order their
// entries come in.
std::map<int, int> programsByChannel(const arrangement::ChannelProgramMap& programs) {
    return {programs.begin(), programs.end()};
}

/// The smallest start of an entry's passes.
std::optional<std::int64_t> firstPassStart(const std::vector<PlaybackSegment>& segments,
                                           int entryIndex) {
    // Stays empty when no segment belongs to the entry, which lets a caller tell that case from a
    // start at 0.
    std::optional<std::int64_t> start;
    for (const PlaybackSegment& segment : segments)
        if (segment.entryIndex == entryIndex)
            start = std::min(start.value_or(segment.startMilliseconds), segment.startMilliseconds);
    return start;
}

/// A position of the music at a progress: after the lead-in, or 0 at the very start.
std::int64_t positionForProgress(double progress, std::int64_t duration, std::int64_t leadIn) {
    // With a duration of 62000 and a lead-in of 2000, progress 0.25 is 15000 ms of music and gives
    // 17000. Progress 0 gives 0 and not 2000, so the lead-in is played.
    const auto music = static_cast<double>(std::max<std::int64_t>(duration - leadIn, 0));
    const auto offset = static_cast<std::int64_t>(std::llround(music * progress));
    return offset > 0 ? offset + leadIn : 0;
}

}  // namespace

// Start.

concurrency::UiTask<void> AudioPlaybackController::playSet(TradSet set, double startProgress,
                                                           std::optional<double> startScoreQuarter,
                                                           PlaySetOptions options) {
    // The set as passed in is kept beside this copy: the prefetch is looked up with it, and a
    // retry hands it to playSet again, where the fiddle settings are applied anew.
    auto requested = std::make_shared<const TradSet>(withFiddleSettings(set));
    transport_.metronomeHoldUntil = 0;
    const bool practice = nextPlayIsPractice_;
    // The flag serves one start. It is cleared before the first wait, so a start that fails or is
    // overtaken cannot turn the next one into practice.
    nextPlayIsPractice_ = false;
    // A progress that is not a number starts at the beginning.
    const double progress =
        std::isfinite(startProgress) ? std::clamp(startProgress, 0.0, maxStartProgress) : 0.0;

    // Indexes into the requested set. When its first entry has no playback path and the second has
    // one, the list is {1}, and these numbers are what the segments later report.
    std::vector<int> playable;
    for (std::size_t i = 0; i < requested->entries().size(); ++i)
        if (requested->entries()[i].tune().playbackPath()) playable.push_back(static_cast<int>(i));
    if (playable.empty()) {
        // The stop comes first because it finishes by setting idle and userStopped, which would
        // replace the error set below.
        co_await stop();
        status_ = PlaybackStatus::error;
        endReason_ = PlaybackEndReason::error;
        errorMessage_ = noPlayableScore;
        notify();
        co_return;
    }

    // A request that the loaded take already answers only moves within it; anything else goes
    // through a stop and a full preparation.
    if (canJumpWithinTake(*requested, practice, startScoreQuarter, progress, options)) {
        co_await jumpWithinTake(options);
        co_return;
    }

    // The stop below raises the generation by one, so this is the number the start will own. A
    // different number after the stop means another request came in between.
    const std::int64_t number = generation_ + 1;
    // Both revisions are read before the waits. If the scores or harmony change during
    // preparation, the take carries the older numbers and canJumpWithinTake refuses to reuse it.
    const std::int64_t sourceRevision = environment_.scoreAssets.sourceRevision();
    const std::int64_t harmonyRevision = environment_.scoreAssets.harmonyRevision();
    // Has to come before the stop, which discards the prefetches still waiting. Only a start that
    // includes the ending may adopt one.
    std::shared_ptr<PlaybackPrefetch> prefetch =
        options.includeEnding ? adoptPrefetch(set, practice, number) : nullptr;

    co_await stop();
    if (generation_ != number) co_return;
    if (!prefetch) {
        co_await concurrency::delay(environment_.timers, startSettle);
        if (disposed_ || generation_ != number) co_return;
    }

    // Set after the stop, which clears it.
    take_.isPracticeTake = practice;
    sourceProgress_ =
        prefetch
            ? std::nullopt
            : std::optional<SourceProgress>(SourceProgress{0, static_cast<int>(playable.size())});
    endReason_.reset();
    // The stop left this true; the tick could not end the new take unless it were cleared.
    transport_.endHandled = false;
    // The first playable tune stands as the current one while loading; updatePosition replaces it
    // once the take has segments.
    currentTune_ = requested->entries()[static_cast<std::size_t>(playable.front())].tune();
    status_ = PlaybackStatus::loading;
    errorMessage_.reset();
    noticeMessage_.reset();
    progress_ = progress;
    positionMilliseconds_ = 0;
    // With neither a lead nor accompaniment nothing would sound, so the start is refused. In
    // practice the metronome alone is enough.
    if (requested->leadInstrumentProgram() == noLeadInstrument &&
        requested->accompanimentPrograms().empty() && !(practice && practiceMetronomeEnabled_)) {
        status_ = PlaybackStatus::error;
        endReason_ = PlaybackEndReason::error;
        errorMessage_ = noInstrument;
        notify();
        co_return;
    }
    notify();

    std::optional<QString> failure;
    // A refused live output is not tried again here: the start has just opened it afresh, and
    // a sound server that does not answer would only keep the player waiting twice.
    bool outputRefused = false;
    // A coroutine cannot co_await inside a catch handler, so the handlers only record the failure
    // and the retry happens after them.
    try {
        QFuture<void> starting =
            startTake(requested, playable, practice, number, progress, startScoreQuarter, options,
                      std::move(prefetch), sourceRevision, harmonyRevision);
        co_await starting;
    } catch (const SynthChannelError& error) {
        failure = failureText(error);
        outputRefused = error.code() == "audio_init";
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // An overtaken start drops its failure silently, since the state now belongs to the newer
    // request.
    if (!failure || disposed_ || generation_ != number) co_return;
    if (options.retryOnFailure && !outputRefused) {
        logPlaybackWarning(QStringLiteral("ReelVane audio initialization failed; retrying: ") +
                           *failure);
        // This start has already used up the flag, so the retry needs it set again.
        nextPlayIsPractice_ = practice;
        co_await resetSynth();
        PlaySetOptions retry = options;
        // Limits the retries to one: the second call fails for good.
        retry.retryOnFailure = false;
        co_await playSet(std::move(set), progress, startScoreQuarter, retry);
        co_return;
    }
    status_ = PlaybackStatus::error;
    endReason_ = PlaybackEndReason::error;
    errorMessage_ = outputRefused ? noAudioOutput : *failure;
    logPlaybackWarning(QStringLiteral("ReelVane audio playback failed: ") + *failure);
    notify();
}

// Tells whether the loaded take is the one the request would produce, so that a seek can stand in
// for a new preparation. One difference in the settings, revisions or set is enough to refuse.
bool AudioPlaybackController::canJumpWithinTake(const TradSet& set, bool practice,
                                                std::optional<double> startScoreQuarter,
                                                double startProgress,
                                                const PlaySetOptions& options) const {
    // Only a plain jump to a tune qualifies; practice, a score quarter, a progress or a count-in
    // needs a start of its own.
    if (practice || !options.startTuneIndex || startScoreQuarter || startProgress != 0.0 ||
        options.countInBars != 0 || take_.isPracticeTake || !take_.currentArrangement ||
        !take_.currentSet)
        return false;
    if (status_ != PlaybackStatus::playing && status_ != PlaybackStatus::paused) return false;
    if (options.includeEnding != take_.includeEnding || autoRepair_ != take_.takeAutoRepair)
        return false;
    if (environment_.scoreAssets.sourceRevision() != take_.takeSourceRevision ||
        environment_.scoreAssets.harmonyRevision() != take_.takeHarmonyRevision)
        return false;
    if (hasLiveChange()) return false;
    if (set.auditionProgram() != take_.currentSet->auditionProgram() ||
        !exportMatchesPlayingSet(set, take_.currentSet.get()))
        return false;
    // The entry needs a pass to jump to, and the music must last at least 1 ms because
    // jumpWithinTake divides by its length.
    return firstPassStart(take_.segments, *options.startTuneIndex).has_value() &&
           durationMilliseconds_ - leadInMilliseconds_ >= 1;
}

concurrency::UiTask<void> AudioPlaybackController::jumpWithinTake(PlaySetOptions options) {
    // The jump keeps the take's generation, as no stop takes place. If the number changes during a
    // wait, the take is gone and the remaining steps are skipped.
    const std::int64_t number = generation_;
    // Pausing first makes the seek below end paused; a seek made while playing would start the
    // sound again.
    if (options.startPaused && status_ == PlaybackStatus::playing) co_await pause();
    if (isCurrent(number)) {
        // The stop point moves before the seek, which holds its target below it. With an old stop
        // at 30000, a jump to a tune starting at 30000 would land on 29999.
        take_.stopAfterTuneIndex = options.stopAfterTuneIndex;
        stopAtMilliseconds_ = stopPointFor(options.stopAfterTuneIndex);
    }
    // The number the seek below will take. If it differs afterwards, another seek, a pause or a
    // stop has come in, and the resume is left out.
    const std::int64_t seekNumber = seekGeneration_ + 1;
    const std::int64_t lead = leadInMilliseconds_;
    const std::int64_t start =
        firstPassStart(take_.segments, *options.startTuneIndex).value_or(lead);
    const double music =
        static_cast<double>(std::max<std::int64_t>(0, durationMilliseconds_ - lead));
    // A seek takes a share of the music: a start at 32000 with a lead-in of 2000 and a duration of
    // 122000 is 30000 / 120000 = 0.25.
    co_await seek(static_cast<double>(std::max<std::int64_t>(0, start - lead)) / music);
    if (isCurrent(number) && seekGeneration_ == seekNumber && !options.startPaused &&
        status_ == PlaybackStatus::paused)
        co_await resume();
}

// Gets a prepared take, sets up the synth for it, installs it in the controller and then sets it
// running. When overtaken it returns quietly, leaving the state to the newer request; failures
// pass as exceptions to playSet, which decides on a retry.
concurrency::UiTask<void> AudioPlaybackController::startTake(
    std::shared_ptr<const TradSet> requested, std::vector<int> playable, bool practice,
    std::int64_t number, double startProgress, std::optional<double> startScoreQuarter,
    PlaySetOptions options, std::shared_ptr<PlaybackPrefetch> prefetch, std::int64_t sourceRevision,
    std::int64_t harmonyRevision) {
    const harmony::HarmonyRequest request = environment_.scoreAssets.requestFor(*requested);
    std::shared_ptr<const TradSet> effective = requested;
    // The take is built from the playable entries alone, so its entry numbers can differ from the
    // requested set's; the playable list translates them back when the segments are made.
    if (playable.size() != requested->entries().size()) {
        std::vector<set_builder::SetEntry> entries;
        for (const int index : playable)
            entries.push_back(requested->entries()[static_cast<std::size_t>(index)]);
        effective = std::make_shared<const TradSet>(requested->copyWith({.entries = entries}));
    }

    std::optional<PreparedTake> prepared;
    if (prefetch) {
        QFuture<std::optional<PreparedTake>> adopted = prefetch->take();
        prepared = co_await adopted;
        if (!isCurrent(number)) co_return;
    }
    // Reached without a prefetch, and also when the adopted one ended with no take.
    if (!prepared) {
        const int total = static_cast<int>(effective->entries().size());
        QFuture<std::optional<PreparedTake>> preparing = preparePlaybackTake(
            effective, *takeGenerator_, request, options.includeEnding,
            [this, number] { return isCurrent(number); }, autoRepair_,
            [this, total](int loaded) {
                sourceProgress_ = SourceProgress{loaded, total};
                notify();
            });
        prepared = co_await preparing;
    }
    if (!prepared || !isCurrent(number)) co_return;

    // The arrangement without the metronome is the take's; the one played may carry it. The
    // prepared take is this start's alone now: its parts are moved, never copied.
    auto base = std::make_shared<const PcArrangement>(std::move(prepared->arrangement));
    // Kept without the metronome, so applyPracticeMetronome can add the clicks at another volume
    // or leave them out without preparing the take again.
    take_.practiceArrangement = practice ? base : nullptr;
    const bool metronome = practice && practiceMetronomeEnabled_;
    std::optional<PcArrangement> withMetronome;
    if (metronome) withMetronome = withPracticeMetronome(*base, metronomeVolume_);
    // Both candidates live in this coroutine's frame, so the reference holds across the waits
    // below.
    const PcArrangement& playing = withMetronome ? *withMetronome : *base;
    if (base->harmonySources().empty())
        take_.harmonySources = std::move(prepared->sources);
    else
        take_.harmonySources = base->harmonySources();
    take_.harmonyRequest = request;
    take_.texturePlan = playing.texturePlan();
    take_.playableEntryIndexes = playable;
    take_.takeSeed = playing.seed();
    take_.includeEnding = options.includeEnding;
    take_.stopAfterTuneIndex = options.stopAfterTuneIndex;

    accompaniment::BodhranAudioTimeline audio = std::move(prepared->audio);
    // The prepared timeline was laid out without the clicks, so one is made from the arrangement
    // that carries them.
    if (metronome) {
        QFuture<accompaniment::BodhranAudioTimeline> timeline = prepareAudioTimeline(playing);
        audio = co_await timeline;
        if (!isCurrent(number)) co_return;
    }

    // A take on other programs waits until the last one's notes have died away.
    if (transport_.completedAt && transport_.programsAtCompletion &&
        programsByChannel(*transport_.programsAtCompletion) !=
            programsByChannel(playing.programs())) {
        const std::int64_t elapsed =
            transport_.completedAt->msecsTo(environment_.clock.currentDateTimeUtc());
        if (elapsed < programGuardMilliseconds) {
            // A take completed 50 ms ago leaves 70 ms to wait. Should the wall clock have been set
            // back, the negative elapsed time counts as 0 and the wait stays at 120 ms.
            co_await concurrency::delay(
                environment_.timers, std::chrono::milliseconds(programGuardMilliseconds -
                                                               std::max<std::int64_t>(elapsed, 0)));
            if (!isCurrent(number)) co_return;
        }
    }
    // Cleared once used, so the guard applies to the first start after a completed take and not to
    // later ones.
    transport_.programsAtCompletion.reset();
    transport_.completedAt.reset();

    // Held in a local until the synth is ready, since an overtaken start must not put its segments
    // on the controller.
    std::vector<PlaybackSegment> segments =
        playbackSegmentsFor(playing, audio.leadInMilliseconds(), playable);

    // Synth setups form a chain in which each waits for the one before, so two quick starts never
    // configure the synth at the same time.
    const QFuture<void> previous = synthChain_;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary closure, gone before the coroutine
    // resumes.
    synthChain_ = [](AudioPlaybackController* self, QFuture<void> previous, std::int64_t number,
                     arrangement::ChannelProgramMap programs, std::shared_ptr<const TradSet> set,
                     std::int64_t askedAtOpening) -> concurrency::UiTask<void> {
        // A failure of the previous setup was that start's to report; this one goes ahead
        // regardless.
        try {
            co_await previous;
        } catch (const std::exception&) {
        }
        // A start overtaken while queued leaves the synth alone, so its programs are not loaded
        // ahead of the newer take's.
        if (self->disposed_ || self->generation_ != number) co_return;
        co_await self->ensureSynth(std::move(programs), std::move(set), askedAtOpening);
    }(this, previous, number, playing.programs(), effective, synthOpenings_)
                                                                .future();
    // A copy, because a later start may replace synthChain_ during the wait.
    const QFuture<void> chain = synthChain_;
    co_await chain;
    if (!isCurrent(number)) co_return;

    // No wait occurs from here until the count-in, so the take is installed in one piece and no
    // other request finds it half replaced.
    take_.currentArrangement = base;
    take_.takeSourceRevision = sourceRevision;
    take_.takeHarmonyRevision = harmonyRevision;
    displayGuitarFallback(*base);
    ++takeRevision_;
    // The timeline's lists pass to the take shared: copying a long set's events held the window.
    take_.actions = audio.sharedActions();
    leadInMilliseconds_ = audio.leadInMilliseconds();
    take_.performanceEvents = audio.sharedPerformanceEvents();
    durationMilliseconds_ = audio.durationMilliseconds();
    take_.segments = std::move(segments);
    // Comes after the segments and the duration, as stopPointFor reads both.
    stopAtMilliseconds_ = stopPointFor(options.stopAfterTuneIndex);
    take_.timingMap = playing.timingMap();
    take_.tempoMap = playing.tempoMap();
    take_.currentSet = effective;
    take_.takeAutoRepair = autoRepair_;
    take_.channelPrograms = playing.programs();
    transport_.expressionMark = -1;

    const std::int64_t lead = leadInMilliseconds_;
    std::int64_t position = 0;
    // A score quarter wins over a progress, and a progress over a tune index; with none of them
    // the take starts at 0. A quarter that rounds to 0 ms also starts at 0, with the lead-in.
    if (startScoreQuarter) {
        const double milliseconds =
            take_.tempoMap->millisecondsAt(take_.timingMap.scoreToPerformance(*startScoreQuarter));
        const auto rounded = static_cast<std::int64_t>(std::llround(milliseconds));
        position = rounded > 0 ? rounded + lead : 0;
    } else if (startProgress > 0.0) {
        position = positionForProgress(startProgress, durationMilliseconds_, lead);
    } else if (options.startTuneIndex) {
        const std::optional<std::int64_t> start =
            firstPassStart(take_.segments, *options.startTuneIndex);
        // A first pass that begins right after the lead-in is the opening of the take, so it
        // starts at 0 and the lead-in is heard.
        position = start && *start != lead ? *start : 0;
    }
    // The start is moved into the practice loop if there is one, then kept at least 1 ms before
    // the stop point, or the first tick would end the take.
    const std::int64_t startAt = std::clamp<std::int64_t>(
        positionInsideLoop(position), 0, std::max<std::int64_t>(stopAtMilliseconds_ - 1, 0));
    applyExpression(startAt);
    placeDispatchCursors(startAt);
    transport_.nativeScheduleIndex = 0;
    transport_.nativePerformanceIndex = 0;
    transport_.runStart = startAt;
    updatePosition(startAt);

    // A count-in belongs to the very beginning; a start further into the take goes without one.
    if (options.countInBars > 0 && startAt == 0) {
        isCountingIn_ = true;
        notify();
        const auto& spans = take_.tempoMap->spans();
        const double bpm = spans.empty() ? effective->displayBpm() : spans.front().pulseBpm();
        std::exception_ptr countInFailure;
        try {
            QFuture<void> countIn = playCountIn(std::clamp(options.countInBars, 1, 4), number,
                                                effective->countInPulsesPerBar(), bpm);
            co_await countIn;
        } catch (const std::exception&) {
            // Held back so that the counting-in state is cleared first; while it is set,
            // currentScoreBar reports no bar. The exception then goes on to playSet.
            countInFailure = std::current_exception();
        }
        if (isCurrent(number)) {
            isCountingIn_ = false;
            notify();
        }
        if (countInFailure) std::rethrow_exception(countInFailure);
        if (!isCurrent(number)) co_return;
        if (metronome) {
            co_await configureCueGain(true);
            if (!isCurrent(number)) co_return;
        }
    }

    status_ = options.startPaused ? PlaybackStatus::paused : PlaybackStatus::playing;
    restorePerformanceState(startAt);
    // A paused start has its position and performance state in place, but notes, clock and tick
    // wait for resume.
    if (!options.startPaused) {
        const QFuture<bool> restoring = restoreNotesForStart(startAt);
        if (!co_await restoring) co_return;
        co_await beginNativeScheduling(startAt);
        if (!isCurrent(number)) co_return;
        // The clock starts after the last wait. The position is runStart plus elapsed time, so a
        // clock started earlier would count setup time as played music.
        transport_.clock.reset();
        transport_.clock.start();
        // The first events go out at once instead of waiting 20 ms for the first tick.
        scheduleNativeEvents(startAt);
        startTick();
    }
    notify();
}

concurrency::UiTask<void> AudioPlaybackController::playPracticeSet(
    TradSet set, std::optional<double> startScoreQuarter, int countInBars, bool startPaused,
    double startProgress) {
    // Waits for a metronome change under way, so the start reads settled settings.
    const QFuture<void> metronomeWork = practiceMetronomeWork_;
    try {
        co_await metronomeWork;
    } catch (const std::exception&) {
        // A failed metronome change leaves its settings stored; the start goes on.
    }
    // Set right before playSet, with no wait in between, so that no other start can pick the flag
    // up.
    nextPlayIsPractice_ = true;
    PlaySetOptions options;
    options.countInBars = countInBars;
    options.startPaused = startPaused;
    co_await playSet(std::move(set), startProgress, startScoreQuarter, options);
}

// The end of the entry's last pass: passes ending at 20000 and 40000 give 40000. Without an index,
// or for an entry with no segment, it is the end of the take.
std::int64_t AudioPlaybackController::stopPointFor(std::optional<int> stopAfterTuneIndex) const {
    if (!stopAfterTuneIndex) return durationMilliseconds_;
    std::int64_t end = 0;
    for (const PlaybackSegment& segment : take_.segments)
        if (segment.entryIndex == *stopAfterTuneIndex) end = std::max(end, segment.endMilliseconds);
    return end < 1 ? durationMilliseconds_ : end;
}

// Every stop raises the generation, and a full start runs a stop, so an operation holding an older
// number learns here that it was overtaken. It has to be asked again after each wait.
bool AudioPlaybackController::isCurrent(std::int64_t number) const {
    return !disposed_ && generation_ == number;
}

// Seek, pause and stop raise the seek number, so a seek gives way to a later one even within the
// same take.
bool AudioPlaybackController::isCurrentSeek(std::int64_t number, std::int64_t seekNumber) const {
    return isCurrent(number) && seekGeneration_ == seekNumber;
}

void AudioPlaybackController::logPlaybackEnd(bool completed) const {
    qCDebug(playbackDebugLog).noquote().nospace()
        << "[PlaybackEnd] completed=" << (completed ? "true" : "false")
        << " elapsed=" << transport_.runStart + transport_.clock.elapsedMilliseconds()
        << " duration=" << durationMilliseconds_
        << " nativeScheduleIndex=" << transport_.nativeScheduleIndex
        << " actions=" << take_.actions.size()
        << " nativePerformanceIndex=" << transport_.nativePerformanceIndex
        << " performanceEvents=" << take_.performanceEvents.size()
        << " token=" << transport_.nativeToken;
}

// The tick.

void AudioPlaybackController::startTick() {
    transport_.tickTimer = environment_.timers.startRepeating(tickInterval, [this] { onTick(); });
}

// The position comes from the clock and not from counting ticks, so a late tick catches up by
// itself. Loop wrapping comes first because every later step works on the wrapped position.
void AudioPlaybackController::onTick() {
    if (disposed_) return;
    const std::int64_t position =
        wrapPracticePosition(transport_.runStart + transport_.clock.elapsedMilliseconds());
    const std::optional<std::int64_t> loopEnd = preparedLoopEnd();
    // A tick that falls in the gap between loop passes makes no live switch. When a switch is
    // made, the rest of the tick is skipped.
    if ((!loopEnd || position < *loopEnd) && switchLiveOnTick(position)) return;
    applyExpression(position);
    if (transport_.nativeActive)
        scheduleNativeEvents(position);
    else
        dispatchDueEvents(position);
    // Events follow the clock, while the screens get the heard place: at 1000 with a latency of 80
    // they show 920 once the run is under way.
    updatePosition(heardPosition(position));
    if (position - transport_.lastNotifiedPosition >= notifyStepMilliseconds) {
        transport_.lastNotifiedPosition = position;
        notify();
    }
    // The end is judged by the clock position. A looping take has none, and endHandled keeps the
    // stop from being started twice.
    if (!loopEnd && position >= stopAtMilliseconds_ && !transport_.endHandled) {
        transport_.endHandled = true;
        transport_.tickTimer.reset();
        stop(true);
    }
}

// Stop, pause, resume, seek.

concurrency::UiTask<void> AudioPlaybackController::stop(bool completed) {
    // Read before justCompleted is cleared: a stop that follows a completed take finds the notes
    // already released and does not fade them again.
    const bool alreadyReleased =
        !completed && status_ == PlaybackStatus::idle && transport_.justCompleted;
    transport_.justCompleted = false;
    transport_.metronomeHoldUntil = 0;
    sourceProgress_.reset();
    // Prefetches survive a take's natural end, so the next start can still adopt one.
    if (!completed) {
        discardPracticePrefetch();
        cancelPlayerPrefetch();
    }
    takeGenerator_->invalidate();
    // Raised before the first wait, so starts, pauses and seeks in flight find themselves
    // overtaken at their next check. This is also why playSet can work out its number beforehand.
    const std::int64_t number = ++generation_;
    cancelLiveSettings();
    if (const std::optional<QFuture<void>> live = liveOperation()) co_await *live;
    if (!isCurrent(number)) co_return;

    take_.currentArrangement.reset();
    isCountingIn_ = false;
    transport_.endHandled = true;
    ++seekGeneration_;
    // Lets the next take notify on its first tick: from position 0, the distance to -100 already
    // exceeds the 50 ms step.
    transport_.lastNotifiedPosition = -100;
    transport_.tickTimer.reset();
    // Logged before the clock is reset, since the elapsed time is read from it.
    logPlaybackEnd(completed);

    co_await cancelNativeScheduling();
    if (!isCurrent(number)) co_return;
    transport_.clock.stop();
    transport_.clock.reset();

    if (synthBridge_.isInitialized() && sfId_ && !alreadyReleased) {
        // At a natural end controller 64 at 0 lifts the sustain pedal and 123 releases all notes,
        // where another stop fades them out. The soundfont id is tested after every wait because
        // the next line dereferences it.
        if (completed) {
            for (const auto& [channel, program] : take_.channelPrograms.entries()) {
                co_await synthBridge_.controlChange(channel, 64, *sfId_, 0);
                if (!isCurrent(number) || !sfId_) co_return;
                co_await synthBridge_.controlChange(channel, 123, *sfId_, 0);
                if (!isCurrent(number) || !sfId_) co_return;
            }
        } else {
            co_await fadeAndStopNotes(number);
            if (!isCurrent(number)) co_return;
            co_await resetPitchBends();
        }
    }
    if (!isCurrent(number)) co_return;
    if (sfId_) {
        // The messages are all sent before the first is awaited, so they do not wait for one
        // another in turn.
        std::vector<QFuture<void>> neutral;
        for (const auto& [channel, program] : take_.channelPrograms.entries()) {
            if (!hasInstrumentGains(program)) continue;
            neutral.push_back(synthBridge_.controlChange(channel, 102, *sfId_, 64).future());
            if (program != 21)
                neutral.push_back(synthBridge_.controlChange(channel, 103, *sfId_, 64).future());
        }
        for (QFuture<void>& sent : neutral) co_await sent;
    }
    if (!isCurrent(number)) co_return;

    // The take is cleared only now, because the loops above still read its channel programs.
    take_.actions.clear();
    take_.performanceEvents.clear();
    take_.harmonySources.clear();
    take_.playableEntryIndexes.clear();
    // A completed take keeps its segments, so musicEndMilliseconds can still tell where its music
    // ended.
    if (!completed) take_.segments.clear();
    take_.currentSet.reset();
    take_.tempoMap.reset();
    take_.harmonyRequest.reset();
    take_.texturePlan.reset();
    take_.practiceArrangement.reset();
    take_.timingMap = audio::PerformanceTimingMap({});
    take_.isPracticeTake = false;
    clearPracticeLoop();
    transport_.loopClockOffset = 0;
    // Copied before the next line empties the programs; the next start compares its own with
    // these.
    if (completed) transport_.programsAtCompletion = take_.channelPrograms;
    take_.channelPrograms = {};
    transport_.dispatchIndex = 0;
    transport_.dispatchPerformanceIndex = 0;
    transport_.nativeScheduleIndex = 0;
    transport_.nativePerformanceIndex = 0;
    transport_.runStart = 0;

    const std::int64_t lead = leadInMilliseconds_;
    positionMilliseconds_ = completed ? stopAtMilliseconds_ : 0;
    // A completed take stays at its stop point: with a lead-in of 2000, a stop at 62000 and a
    // duration of 122000 the progress is 60000 / 120000 = 0.5. Any other stop returns to 0.
    progress_ =
        completed && durationMilliseconds_ > 0
            ? std::clamp(
                  static_cast<double>(std::max<std::int64_t>(stopAtMilliseconds_ - lead, 0)) /
                      static_cast<double>(std::max<std::int64_t>(durationMilliseconds_ - lead, 1)),
                  0.0, 1.0)
            : 0.0;
    status_ = PlaybackStatus::idle;
    endReason_ = completed ? PlaybackEndReason::completed : PlaybackEndReason::userStopped;
    if (completed) {
        ++completedPlays_;
        transport_.justCompleted = true;
        // The program guard of the next start counts from this moment.
        transport_.completedAt = environment_.clock.currentDateTimeUtc();
    }
    currentSegment_.reset();
    notify();
}

concurrency::UiTask<void> AudioPlaybackController::pause() {
    // The status is read after this wait, as the take may have stopped or paused meanwhile.
    if (const std::optional<QFuture<void>> live = liveOperation()) co_await *live;
    if (status_ != PlaybackStatus::playing) co_return;
    const std::int64_t number = generation_;
    ++seekGeneration_;
    // The place has to be saved before the clock is reset, as resume, seek and the count-in rule
    // all go by runStart.
    transport_.runStart =
        wrapPracticePosition(transport_.runStart + transport_.clock.elapsedMilliseconds());
    // Takes the clock position and not the heard one, so the place shown is the one resume
    // continues from.
    updatePosition(transport_.runStart);
    transport_.clock.stop();
    transport_.clock.reset();
    transport_.tickTimer.reset();
    co_await cancelNativeScheduling();
    if (isCurrent(number)) {
        status_ = PlaybackStatus::loading;
        if (synthBridge_.isInitialized() && sfId_) {
            co_await fadeAndStopNotes(number);
            if (!isCurrent(number)) co_return;
            co_await resetPitchBends();
        }
    }
    if (!isCurrent(number)) co_return;
    status_ = PlaybackStatus::paused;
    notify();
    applyReadyLiveWhilePaused();
}

concurrency::UiTask<void> AudioPlaybackController::resume(int countInBars) {
    if (const std::optional<QFuture<void>> live = liveOperation()) co_await *live;
    if (status_ != PlaybackStatus::paused) co_return;
    const std::int64_t number = generation_;

    if (countInBars > 0 && transport_.runStart == 0) {
        // While loading, a second resume returns at the check above, so only one count-in runs.
        status_ = PlaybackStatus::loading;
        notify();
        co_await concurrency::delay(environment_.timers, std::chrono::milliseconds(0));
        if (!isCurrent(number) || status_ != PlaybackStatus::loading) co_return;
        if (const std::shared_ptr<const TradSet> set = take_.currentSet) {
            isCountingIn_ = true;
            notify();
            const bool spans = take_.tempoMap && !take_.tempoMap->spans().empty();
            const double bpm =
                spans ? take_.tempoMap->spans().front().pulseBpm() : set->sessionPulseBpm();
            std::optional<QString> failure;
            try {
                QFuture<void> countIn = playCountIn(std::clamp(countInBars, 1, 4), number,
                                                    set->countInPulsesPerBar(), bpm);
                co_await countIn;
            } catch (const std::exception& error) {
                failure = failureText(error);
            }
            if (isCurrent(number)) isCountingIn_ = false;
            if (failure) {
                // A failed count-in leaves the take paused with the message set, so resume can be
                // tried again.
                if (isCurrent(number)) {
                    status_ = PlaybackStatus::paused;
                    errorMessage_ = failure;
                    notify();
                }
                co_return;
            }
        }
        if (!isCurrent(number) || status_ != PlaybackStatus::loading) co_return;
        // Back to paused, which the checks below and the seek to the loop's start expect.
        status_ = PlaybackStatus::paused;
    }

    // The loop may have been set while the take stood outside it. The seek leaves a paused take
    // paused, and resume then carries on from the loop's start.
    if (take_.isPracticeTake && practiceLoopRange_ &&
        positionInsideLoop(transport_.runStart) != transport_.runStart) {
        const int quarterBpm = take_.currentSet ? take_.currentSet->bpm() : 120;
        co_await seek(progressForScoreQuarter(quarterBpm, practiceLoopRange_->startQuarter));
        if (!isCurrent(number) || status_ != PlaybackStatus::paused) co_return;
    }

    co_await beginNativeScheduling(transport_.runStart);
    if (!isCurrent(number) || status_ != PlaybackStatus::paused) co_return;
    status_ = PlaybackStatus::playing;
    transport_.expressionMark = -1;
    applyExpression(transport_.runStart);
    restorePerformanceState(transport_.runStart);
    const QFuture<bool> restoring = restoreNotesForStart(transport_.runStart);
    if (!co_await restoring) co_return;
    // As in startTake, the clock starts only after the waits, so none of them counts as music.
    transport_.clock.reset();
    transport_.clock.start();
    scheduleNativeEvents(transport_.runStart);
    startTick();
    notify();
}

// Moves within the loaded take and keeps its state: a playing take plays on from the target, and
// otherwise it ends paused. Sound and tick stop first, so nothing from the old place is delivered
// while the cursors move.
concurrency::UiTask<void> AudioPlaybackController::seek(double progress) {
    if (const std::optional<QFuture<void>> live = liveOperation()) co_await *live;
    transport_.metronomeHoldUntil = 0;
    if (durationMilliseconds_ <= 0) co_return;
    const std::int64_t number = generation_;
    const std::int64_t seekNumber = ++seekGeneration_;
    // The status stays playing throughout the seek, and this earlier reading decides at the end
    // whether the clock and tick start again.
    const bool wasPlaying = status_ == PlaybackStatus::playing;
    transport_.tickTimer.reset();
    transport_.clock.stop();
    transport_.clock.reset();
    // The new run counts as a first pass, so heardPosition does not take the place before the
    // loop's restart for the end of an earlier pass.
    transport_.loopClockOffset = 0;
    co_await cancelNativeScheduling();
    if (!isCurrentSeek(number, seekNumber)) co_return;
    if (synthBridge_.isInitialized() && sfId_) {
        co_await fadeAndStopNotes(number, seekNumber);
        if (!isCurrentSeek(number, seekNumber)) co_return;
        co_await resetPitchBends();
        if (!isCurrentSeek(number, seekNumber)) co_return;
    }

    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    transport_.runStart =
        std::clamp<std::int64_t>(positionInsideLoop(positionForProgress(
                                     clamped, durationMilliseconds_, leadInMilliseconds_)),
                                 0, std::max<std::int64_t>(stopAtMilliseconds_ - 1, 0));
    // A take retimed by a live tempo change is laid onto its new tempo as a whole here, which
    // moves the target to the same score quarter on it.
    const std::int64_t target = retimeLiveForSeek(transport_.runStart);
    placeDispatchCursors(target);
    // Makes the next tick notify at once. After a seek back from 60000 to 10000, the old mark
    // would hold notifications off until 60050.
    transport_.lastNotifiedPosition = target - 100;
    transport_.expressionMark = -1;
    applyExpression(target);
    restorePerformanceState(target);
    updatePosition(target);

    if (!wasPlaying) {
        status_ = PlaybackStatus::paused;
        notify();
        co_return;
    }
    const QFuture<bool> restoring = restoreNotesForStart(target);
    if (!co_await restoring) co_return;
    co_await beginNativeScheduling(target);
    if (!isCurrentSeek(number, seekNumber)) co_return;
    // The clock was reset before the waits and starts from zero here.
    transport_.clock.start();
    scheduleNativeEvents(target);
    startTick();
    notify();
}

// The practice metronome.

QFuture<void> AudioPlaybackController::configurePracticeMetronome(bool enabled,
                                                                  MetronomeVolume volume) {
    // Metronome changes run one after another, each waiting for the last, and a failed one does
    // not hold up those behind it. The returned future ends with this change.
    const QFuture<void> previous = practiceMetronomeWork_;
    practiceMetronomeWork_ = [](AudioPlaybackController* self, QFuture<void> previous, bool enabled,
                                MetronomeVolume volume) -> concurrency::UiTask<void> {
        try {
            co_await previous;
        } catch (const std::exception&) {
        }
        co_await self->applyPracticeMetronome(enabled, volume);
    }(this, previous, enabled, volume)
                                                               .future();
    return practiceMetronomeWork_;
}

concurrency::UiTask<void> AudioPlaybackController::applyPracticeMetronome(bool enabled,
                                                                          MetronomeVolume volume) {
    if (enabled == practiceMetronomeEnabled_ && volume == metronomeVolume_) co_return;
    // The seek below clears the hold, so it is saved here to be put back when only the volume
    // changes.
    const std::int64_t heldUntil = transport_.metronomeHoldUntil;
    const bool switchedOn = enabled && !practiceMetronomeEnabled_;
    // Stored before the checks below, so without a practice take the setting still counts for the
    // next practice start.
    practiceMetronomeEnabled_ = enabled;
    if (!enabled) transport_.metronomeHoldUntil = 0;
    metronomeVolume_ = volume;

    const bool sounding = status_ == PlaybackStatus::playing || status_ == PlaybackStatus::paused;
    if (!take_.isPracticeTake || !take_.practiceArrangement || !take_.currentSet || !sounding)
        co_return;
    const std::int64_t number = generation_;
    const bool wasPlaying = status_ == PlaybackStatus::playing;
    if (wasPlaying) co_await pause();

    // The place is kept as a share of the music, because the rebuilt timeline may have another
    // lead-in and duration.
    const double at = progress_;
    if (isCurrent(number) && take_.isPracticeTake && take_.practiceArrangement) {
        // Built from the arrangement without clicks each time, so a change of volume does not lay
        // a second metronome over the first.
        const PcArrangement played = enabled
                                         ? withPracticeMetronome(*take_.practiceArrangement, volume)
                                         : *take_.practiceArrangement;
        const accompaniment::BodhranAudioTimeline audio = played.forAudio();
        ++takeRevision_;
        take_.actions = audio.sharedActions();
        leadInMilliseconds_ = audio.leadInMilliseconds();
        take_.performanceEvents = audio.sharedPerformanceEvents();
        durationMilliseconds_ = audio.durationMilliseconds();
        take_.channelPrograms = played.programs();
        co_await configurePrograms(take_.channelPrograms, take_.currentSet);
    }
    // Sets the dispatch cursors again, since the old ones index the lists just replaced.
    if (isCurrent(number)) co_await seek(at);
    if (isCurrent(number)) {
        const std::int64_t position = transport_.runStart;
        // Switched on in the middle of the music, the metronome is held until the next downbeat.
        // Switching it off clears the hold, and a change of volume keeps the one already running.
        transport_.metronomeHoldUntil =
            !enabled ? 0
            : switchedOn && position > leadInMilliseconds_
                ? nextPracticeMetronomeDownbeat(take_.actions, position, durationMilliseconds_)
                : heldUntil;
    }
    // Resumes only what this change paused, and only if nothing else has altered the status since.
    if (wasPlaying && isCurrent(number) && status_ == PlaybackStatus::paused) co_await resume();
}

}  // namespace reelvane::playback
