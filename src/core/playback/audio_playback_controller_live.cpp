// The controller's live changes up to their switch: the three public requests, queueing with
// the tempo-only test and the 100 ms debounce, preparation in the background with the take's
// own seed, the instrument-toggle test with its new channels configured, staging, the retimed
// snapshot of a tempo change, and what a paused take applies at once.
#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "core/concurrency/background.h"
#include "core/concurrency/ui_task.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/export_match.h"
#include "core/playback/playback_log.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

using arrangement::PcArrangement;
using set_builder::TradSet;

// Each new request drops the running timer, so changes at 0, 50 and 90 ms lead to one preparation,
// at 190 ms.
constexpr std::chrono::milliseconds kLiveDebounce{100};
const QString kLiveFailureNotice = QStringLiteral("演奏设置更新失败，已保留当前演奏。");

std::set<int> programSet(const std::vector<int>& programs) {
    return {programs.begin(), programs.end()};
}

}  // namespace

// Requests.

void AudioPlaybackController::updateLiveTempo(const TradSet& set) {
    // The base is the pending change if there is one, so quick changes add up: a chord change
    // still waiting is kept when a tempo change follows. The accompaniment and chord requests
    // below do the same.
    const TradSet* base = pendingLiveSettings_ ? pendingLiveSettings_->set.get()
                                               : take_.currentSet.get();
    if (base == nullptr) return;
    std::optional<std::vector<set_builder::SetEntry>> entries =
        detail::liveTempoEntries(*base, set, take_.playableEntryIndexes);
    if (!entries) return;
    auto target =
        std::make_shared<const TradSet>(detail::withLiveTempo(*base, set, std::move(*entries)));
    // A tempo change keeps the harmony request it finds, pending before playing. An unchanged
    // cache key is what lets queueLiveSettings take its tempo-only path.
    harmony::HarmonyRequest request = pendingLiveSettings_ ? pendingLiveSettings_->request
                                      : take_.harmonyRequest
                                          ? *take_.harmonyRequest
                                          : environment_.scoreAssets.requestFor(*target);
    queueLiveSettings(std::make_shared<const LiveSettingsRequest>(
        LiveSettingsRequest{.request = std::move(request), .set = std::move(target)}));
}

void AudioPlaybackController::updateLiveAccompaniment(const TradSet& set,
                                                      harmony::HarmonyProfile profile) {
    const TradSet* base = pendingLiveSettings_ ? pendingLiveSettings_->set.get()
                                               : take_.currentSet.get();
    if (base == nullptr) return;
    // Starts from the base and takes from the caller's set the global accompaniment and the fields
    // named here; other edits in that set do not reach the take by this route.
    auto target = std::make_shared<const TradSet>(base->withGlobalAccompaniment(set).copyWith({
        .soundfontName = set.soundfontName(),
        .performanceStyle = set.performanceStyle(),
        .guitarChordMode = set.fields().guitarChordMode,
        .melodyBasedChordTiming = set.fields().melodyBasedChordTiming,
        .phraseGuitarStrumming = set.fields().phraseGuitarStrumming,
        .correlatedHumanTiming = set.fields().correlatedHumanTiming,
        .ensembleDensity = set.fields().ensembleDensity,
        .ensembleHumanFeel = set.fields().ensembleHumanFeel,
        .dynamicRange = set.fields().dynamicRange,
    }));
    harmony::HarmonyRequest request = target->harmonyRequest(profile);
    queueLiveSettings(std::make_shared<const LiveSettingsRequest>(
        LiveSettingsRequest{.request = std::move(request), .set = std::move(target)}));
}

void AudioPlaybackController::updateGuitarChords(set_builder::AccompanimentRichness richness) {
    const TradSet* base = pendingLiveSettings_ ? pendingLiveSettings_->set.get()
                                               : take_.currentSet.get();
    if (base == nullptr) return;
    auto target = std::make_shared<const TradSet>(base->withChordModeRichness(richness).copyWith(
        {.guitarChordMode = set_builder::GuitarChordMode::wholeTuneC}));
    // The profile comes from the pending change, then the playing take, then the environment;
    // within a known request a legacy profile wins over the plain one.
    const std::optional<harmony::HarmonyRequest> known =
        pendingLiveSettings_ ? std::optional(pendingLiveSettings_->request) : take_.harmonyRequest;
    const harmony::HarmonyProfile profile =
        known ? known->legacyProfile().value_or(known->profile())
              : environment_.scoreAssets.harmonyProfile();
    harmony::HarmonyRequest request = target->harmonyRequest(profile);
    queueLiveSettings(std::make_shared<const LiveSettingsRequest>(
        LiveSettingsRequest{.request = std::move(request), .set = std::move(target)}));
}

// Queueing.

bool AudioPlaybackController::sameLiveSettings(const LiveSettingsRequest& a,
                                               const LiveSettingsRequest* b) const {
    // Both the harmony's cache key and the set must agree; a missing request or set equals
    // nothing, not even another missing one.
    if (b == nullptr || !a.set || !b->set) return false;
    return a.request.cacheKey() == b->request.cacheKey() &&
           exportMatchesPlayingSet(*a.set, b->set.get());
}

std::int64_t AudioPlaybackController::livePosition() const {
    // The start of the run plus the time since: a run begun at 12000 ms whose clock shows 3500 ms
    // stands at 15500 ms.
    return transport_.runStart + transport_.clock.elapsedMilliseconds();
}

void AudioPlaybackController::queueLiveSettings(std::shared_ptr<const LiveSettingsRequest> r) {
    if (take_.harmonySources.empty() || disposed_) return;
    if (status_ != PlaybackStatus::playing && status_ != PlaybackStatus::paused) return;
    // A repeat of the pending request leaves its timer or preparation running instead of starting
    // over.
    if (sameLiveSettings(*r, pendingLiveSettings_.get())) return;
    // A request that leads back to what is playing cancels the pending change: going from 100 to
    // 110 and back to 100 before the switch leaves nothing to do. While a channel set-up is
    // running this shortcut is not taken.
    if (!liveOperation_ && take_.currentSet && take_.harmonyRequest) {
        const LiveSettingsRequest playing{.request = *take_.harmonyRequest,
                                          .set = take_.currentSet};
        if (sameLiveSettings(*r, &playing)) {
            cancelLiveSettings();
            return;
        }
    }
    // The order matters: cancelLiveSettings clears pendingLiveSettings_ and liveTempoOnly_, so
    // both are set after it. The new pointer also makes a preparation still in flight stale at its
    // next check.
    cancelLiveSettings();
    pendingLiveSettings_ = r;

    if (transport_.clock.isRunning() && take_.currentSet && take_.currentArrangement &&
        take_.harmonyRequest && take_.harmonyRequest->cacheKey() == r->request.cacheKey()) {
        // The test lays the requested tempos over the playing set; if that matches the request,
        // the tempo is the whole change. Going from 100 to 110 alone passes and needs neither
        // debounce nor a new arrangement; with another chord mode as well it falls through to the
        // timer.
        const TradSet overlay = detail::withLiveTempo(*take_.currentSet, *r->set, r->set->entries());
        if (exportMatchesPlayingSet(overlay, r->set.get())) {
            liveTempoOnly_ = true;
            setLiveTempoBoundary(livePosition());
            return;
        }
    }
    startLivePreparationTimer(std::move(r), generation_);
}

void AudioPlaybackController::startLivePreparationTimer(
    std::shared_ptr<const LiveSettingsRequest> request, std::int64_t generation) {
    // The generation is the one at queueing time, so if it moves on within the 100 ms the request
    // fails liveRequestIsCurrent and is not applied.
    liveSettingsTimer_ = environment_.timers.startSingleShot(
        kLiveDebounce, [this, request = std::move(request), generation] {
            liveSettingsTimer_.reset();
            prepareAndStageLive(request, generation);
        });
}

void AudioPlaybackController::cancelLiveSettings() {
    // liveOperation_ is left alone: channels already being configured are finished, and the next
    // preparation waits for that. A preparation in flight is not stopped either; its result is
    // discarded because the pending pointer no longer matches.
    liveSettingsTimer_.reset();
    pendingLiveSettings_.reset();
    stagedLiveChange_.reset();
    transport_.liveBoundary.reset();
    transport_.liveBoundaryGeneration.reset();
    liveSeamQuarter_.reset();
    liveTempoOnly_ = false;
    liveTempoPreparation_.reset();
    liveTempoWaits_ = 0;
}

std::optional<QFuture<void>> AudioPlaybackController::liveOperation() const {
    if (!liveOperation_) return std::nullopt;
    return QFuture<void>(liveOperation_->future());
}

bool AudioPlaybackController::hasLiveChange() const {
    return pendingLiveSettings_ || stagedLiveChange_ || liveOperation_ || liveSeamQuarter_;
}

// Preparing and staging.

bool AudioPlaybackController::liveRequestIsCurrent(
    const std::shared_ptr<const LiveSettingsRequest>& request, std::int64_t generation) const {
    // Compared by pointer, so a later request object makes the earlier one stale whatever its
    // settings. prepareAndStageLive asks again after its waits, since the state can change during
    // them.
    return !disposed_ && generation_ == generation && pendingLiveSettings_ == request;
}

concurrency::UiTask<void> AudioPlaybackController::prepareAndStageLive(
    std::shared_ptr<const LiveSettingsRequest> request, std::int64_t generation) {
    std::optional<QString> failure;
    try {
        if (const std::optional<QFuture<void>> running = liveOperation()) co_await *running;
        if (!liveRequestIsCurrent(request, generation)) co_return;
        QFuture<std::optional<LiveSnapshot>> preparing = prepareLiveSnapshot(request, generation);
        std::optional<LiveSnapshot> made = co_await preparing;
        if (!liveRequestIsCurrent(request, generation)) co_return;
        // No snapshot with the request still current means the generator gave no arrangement, so
        // the request goes through the debounce once more.
        if (!made) {
            startLivePreparationTimer(request, generation);
            co_return;
        }
        auto snapshot = std::make_shared<const LiveSnapshot>(std::move(*made));
        bool toggle = false;
        if (status_ == PlaybackStatus::playing) {
            QFuture<bool> testing = prepareInstrumentToggle(snapshot);
            toggle = co_await testing;
        }
        if (!liveRequestIsCurrent(request, generation)) co_return;
        // A splice keeps the tempo that is sounding, seam included.
        std::optional<audio::TempoMap> retimeOnto;
        if (toggle && take_.tempoMap && take_.tempoMap->liveRetimed()) retimeOnto = *take_.tempoMap;
        // The switch's tick only swaps the take in: its audio timeline is made here.
        QFuture<std::shared_ptr<const PreparedLiveTake>> readying =
            prepareLiveTakeInBackground(snapshot, std::move(retimeOnto));
        std::shared_ptr<const PreparedLiveTake> prepared = co_await readying;
        if (!liveRequestIsCurrent(request, generation)) co_return;
        // The snapshot is taken from the prepared take, whose base may have been retimed.
        // liveTakeFor compares base pointers, and the snapshot handed in could fail that test and
        // cause the timeline to be made again.
        stagedLiveChange_ =
            StagedLiveChange{.toggle = toggle,
                             .snapshot = std::make_shared<const LiveSnapshot>(prepared->snapshot),
                             .prepared = prepared};
        transport_.liveBoundary.reset();
        transport_.liveBoundaryGeneration.reset();
        if (!toggle && status_ == PlaybackStatus::playing && transport_.clock.isRunning())
            setLiveBoundary(livePosition());
        applyReadyLiveWhilePaused();
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // A failure of a request that has been replaced is dropped in silence. For a current one the
    // reset comes before the notice, so listeners are told of a state that no longer holds the
    // failed change.
    if (!failure || !liveRequestIsCurrent(request, generation)) co_return;
    cancelLiveSettings();
    reportLiveSettingsError(*failure);
    notify();
}

concurrency::UiTask<std::optional<LiveSnapshot>> AudioPlaybackController::prepareLiveSnapshot(
    std::shared_ptr<const LiveSettingsRequest> request, std::int64_t generation) {
    const std::vector<set_builder::SetEntry>& entries = request->set->entries();
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    // Scores are loaded again only when the harmony key differs; otherwise the playing take's
    // sources serve.
    if (!take_.harmonyRequest || take_.harmonyRequest->cacheKey() != request->request.cacheKey()) {
        const score::PcScoreAssets::Options options{
            .autoRepair = take_.takeAutoRepair, .includeNotation = true, .request = request->request};
        // The loads are started before the first is awaited, so they can overlap, and are gathered
        // in entry order whatever order they finish in.
        std::vector<QFuture<score::ScoreSource>> loads;
        for (const set_builder::SetEntry& entry : entries)
            if (entry.tune().playbackPath())
                loads.push_back(environment_.scoreAssets.forTune(entry.tune(), options));
        for (QFuture<score::ScoreSource>& load : loads) {
            score::ScoreSource source = co_await load;
            sources.push_back(std::move(source));
        }
    } else {
        sources = take_.harmonySources;
    }
    // Sources pair with entries by position; a set whose entries they do not cover cannot be
    // arranged without misplacing a tune.
    if (sources.size() != entries.size())
        throw StateError("Live settings need a score source for every set entry.");
    // Tested before the request goes out, because takeGenerator_ is shared by the controller's
    // takes and a stale request could overtake newer work.
    if (disposed_ || generation_ != generation) co_return std::nullopt;
    // Seed and ending are the playing take's, so the new performance differs by its settings and
    // not by a new draw.
    PerformanceRequest takeRequest{.ending = take_.includeEnding,
                                   .seed = take_.takeSeed,
                                   .set = request->set,
                                   .sources = sources};
    QFuture<std::optional<PcArrangement>> generating =
        takeGenerator_->generate(std::move(takeRequest));
    std::optional<PcArrangement> arrangement = co_await generating;
    if (!arrangement || disposed_ || generation_ != generation) co_return std::nullopt;
    co_return LiveSnapshot{.base = std::make_shared<const PcArrangement>(std::move(*arrangement)),
                           .sources = std::move(sources),
                           .target = std::move(request)};
}

concurrency::UiTask<bool> AudioPlaybackController::prepareInstrumentToggle(
    std::shared_ptr<const LiveSnapshot> snapshot) {
    const TradSet& target = *snapshot->target->set;
    if (!take_.currentSet || !transport_.clock.isRunning()) co_return false;
    // A toggle may differ from the playing take in its accompaniment programs alone: same harmony
    // key, and sets that match once the programs are made equal. Otherwise false sends the change
    // through the ordinary switch at a boundary.
    if (!take_.harmonyRequest ||
        take_.harmonyRequest->cacheKey() != snapshot->target->request.cacheKey())
        co_return false;
    if (programSet(take_.currentSet->accompanimentPrograms()) ==
        programSet(target.accompanimentPrograms()))
        co_return false;
    if (!exportMatchesPlayingSet(
            take_.currentSet->copyWith({.accompanimentPrograms = target.accompanimentPrograms()}),
            &target))
        co_return false;
    const arrangement::ChannelProgramMap& programs = snapshot->base->programs();
    std::set<int> added;
    // With channel 0 playing program 24, a target of {0: 24, 2: 0} adds channel 2 and passes; {0:
    // 0} is refused, since it would reprogram a channel in use. Channels missing from the target
    // are not examined, so purely removing an instrument leaves nothing to configure.
    for (const auto& [channel, program] : programs.entries()) {
        const std::optional<int> playing = take_.channelPrograms.programFor(channel);
        if (!playing) {
            added.insert(channel);
        } else if (*playing != program) {
            co_return false;
        }
    }
    if (added.empty()) co_return true;

    // The new channels get their programs while the old take, which has no notes on them, plays.
    concurrency::SharedCompletion<bool> operation;
    // Published so that later preparations wait, and applyReadyLiveWhilePaused holds back, until
    // the channels are ready.
    liveOperation_ = operation;
    std::exception_ptr failure;
    try {
        QFuture<void> configuring =
            configurePrograms(programs, snapshot->target->set, std::move(added));
        co_await configuring;
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed on failure too, or those waiting on it would hang. The slot is emptied only if it
    // still holds this operation, and the error then goes to prepareAndStageLive, which turns it
    // into a notice.
    operation.complete(true);
    if (liveOperation_ == operation) liveOperation_.reset();
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

LiveSnapshot AudioPlaybackController::retimeLiveSnapshot(
    std::shared_ptr<const LiveSettingsRequest> request, std::optional<double> seam) const {
    if (!take_.currentArrangement || !take_.tempoMap)
        throw StateError("No take is playing to retime.");
    return retimedLiveSnapshot(*take_.currentArrangement, take_.harmonySources, *take_.tempoMap,
                               std::move(request), seam);
}

std::optional<MetronomeVolume> AudioPlaybackController::liveMetronome() const {
    // An empty result means no metronome in the take. Prepared takes keep this value, so a changed
    // volume shows them to be out of date.
    if (!take_.isPracticeTake || !practiceMetronomeEnabled_) return std::nullopt;
    return metronomeVolume_;
}

QFuture<std::shared_ptr<const PreparedLiveTake>>
AudioPlaybackController::prepareLiveTakeInBackground(std::shared_ptr<const LiveSnapshot> snapshot,
                                                      std::optional<audio::TempoMap> retimeOnto) {
    // The controller's state is read before the job starts and passed as arguments, so the job
    // does not touch members that the controller may change meanwhile.
    return concurrency::runInBackground(
        environment_.executor,
        [](const std::shared_ptr<const LiveSnapshot>& given,
           const std::optional<audio::TempoMap>& onto, std::optional<MetronomeVolume> metronome,
           const std::vector<int>& playable) {
            LiveSnapshot ready = *given;
            if (onto) ready.base = std::make_shared<const PcArrangement>(ready.base->retimed(*onto));
            return std::make_shared<const PreparedLiveTake>(
                prepareLiveTake(std::move(ready), metronome, playable));
        },
        std::move(snapshot), std::move(retimeOnto), liveMetronome(), take_.playableEntryIndexes);
}

std::shared_ptr<const PreparedLiveTake> AudioPlaybackController::liveTakeFor(
    const LiveSnapshot& snapshot, const std::shared_ptr<const PreparedLiveTake>& prepared) const {
    const std::optional<MetronomeVolume> metronome = liveMetronome();
    // The prepared take is reused only for the same base and target objects and the same
    // metronome; a volume changed after staging has it made again here, on the calling thread.
    if (prepared && prepared->snapshot.base == snapshot.base &&
        prepared->snapshot.target == snapshot.target && prepared->metronome == metronome)
        return prepared;
    return std::make_shared<const PreparedLiveTake>(
        prepareLiveTake(snapshot, metronome, take_.playableEntryIndexes));
}

LiveTempoInputs AudioPlaybackController::liveTempoInputs() const {
    if (!take_.currentArrangement || !take_.tempoMap)
        throw StateError("No take is playing to retime.");
    if (!pendingLiveSettings_) throw StateError("No tempo change to apply.");
    // A practice loop's switch publishes the retimed take whole; any other continues the
    // sounding timeline from the pulse.
    const bool continuous = !transport_.practiceLoop;
    std::optional<detail::LivePulseBoundary> pulse;
    if (continuous && transport_.liveBoundary && liveSeamQuarter_)
        pulse = detail::LivePulseBoundary{.milliseconds = *transport_.liveBoundary,
                                          .quarter = *liveSeamQuarter_};
    return LiveTempoInputs{
        .arrangement = take_.currentArrangement,
        .sources = take_.harmonySources,
        .sounding = *take_.tempoMap,
        .request = pendingLiveSettings_,
        .playable = take_.playableEntryIndexes,
        .metronome = liveMetronome(),
        .pulse = pulse,
        .leadIn = leadInMilliseconds_,
        .duration = durationMilliseconds_,
        .actions = continuous ? take_.actions : std::vector<arrangement::MidiAction>{},
        .performanceEvents = continuous ? take_.performanceEvents
                                        : std::vector<arrangement::MidiPerformanceEvent>{},
    };
}

bool AudioPlaybackController::liveTempoPreparationMatches() const {
    if (!liveTempoPreparation_) return false;
    const LiveTempoPreparation& running = *liveTempoPreparation_;
    std::optional<detail::LivePulseBoundary> pulse;
    // Must be built as in liveTempoInputs, or a running preparation would not be recognised and
    // would be started again on the next call.
    if (!transport_.practiceLoop && transport_.liveBoundary && liveSeamQuarter_)
        pulse = detail::LivePulseBoundary{.milliseconds = *transport_.liveBoundary,
                                          .quarter = *liveSeamQuarter_};
    return running.request == pendingLiveSettings_ && running.pulse == pulse &&
           running.metronome == liveMetronome() && running.takeRevision == takeRevision_;
}

void AudioPlaybackController::startLiveTempoPreparation() {
    if (!liveTempoOnly_ || !pendingLiveSettings_ || !transport_.liveBoundary ||
        !liveSeamQuarter_ || !take_.currentArrangement || !take_.tempoMap)
        return;
    // Called again with nothing changed, this keeps the running job; a changed boundary, volume or
    // take replaces it, and the old result is dropped.
    if (liveTempoPreparationMatches()) return;
    LiveTempoInputs inputs = liveTempoInputs();
    // Copied out before inputs is moved into the job, as they are part of the key by which the
    // result is later recognised.
    const std::shared_ptr<const LiveSettingsRequest> request = inputs.request;
    const std::optional<detail::LivePulseBoundary> pulse = inputs.pulse;
    const std::optional<MetronomeVolume> metronome = inputs.metronome;
    QFuture<std::shared_ptr<const PreparedLiveTake>> take = concurrency::runInBackground(
        environment_.executor,
        [](const LiveTempoInputs& given) {
            return std::make_shared<const PreparedLiveTake>(retimeLiveTake(given));
        },
        std::move(inputs));
    liveTempoPreparation_ = LiveTempoPreparation{.request = request,
                                                 .pulse = pulse,
                                                 .metronome = metronome,
                                                 .takeRevision = takeRevision_,
                                                 .take = std::move(take)};
}

std::shared_ptr<const PreparedLiveTake> AudioPlaybackController::readyLiveTempoSwitch() {
    startLiveTempoPreparation();
    // Three outcomes: the finished take, null while the job still runs, so the caller must ask
    // again, or a take made on the spot when no matching job could be started. result() rethrows
    // what the job threw.
    if (!liveTempoPreparationMatches())
        return std::make_shared<const PreparedLiveTake>(retimeLiveTake(liveTempoInputs()));
    if (!liveTempoPreparation_->take.isFinished()) return nullptr;
    return liveTempoPreparation_->take.result();
}

void AudioPlaybackController::applyReadyLiveWhilePaused() {
    if (status_ != PlaybackStatus::paused || liveOperation_) return;
    if (liveTempoOnly_) {
        try {
            if (!take_.tempoMap || !pendingLiveSettings_)
                throw StateError("No tempo change to apply.");
            // While paused, runStart is the position. The lead-in has no place on the tempo map
            // and is taken off, not below zero: 9000 with a lead-in of 2000 gives 7000, and 1500
            // gives 0.
            const double seam = take_.tempoMap->quarterAtMilliseconds(static_cast<double>(
                std::max<std::int64_t>(0, transport_.runStart - leadInMilliseconds_)));
            auto snapshot = std::make_shared<const LiveSnapshot>(
                retimeLiveSnapshot(pendingLiveSettings_, seam));
            // Cleared only after the retiming has succeeded, as the change now goes on as an
            // ordinary switch.
            liveTempoOnly_ = false;
            liveSeamQuarter_.reset();
            liveTempoPreparation_.reset();
            startLiveSwitch(std::move(snapshot), transport_.runStart, false);
        } catch (const std::exception& error) {
            cancelLiveSettings();
            reportLiveSettingsError(failureText(error));
            notify();
        }
        return;
    }
    if (stagedLiveChange_)
        startLiveSwitch(stagedLiveChange_->snapshot, transport_.runStart, false,
                        stagedLiveChange_->prepared);
}

void AudioPlaybackController::reportLiveSettingsError(const QString& error) {
    logPlaybackWarning(QStringLiteral("ReelVane live settings update failed: ") + error);
    // The cause goes to the log and the user gets the fixed notice. Calling notify() is left to
    // the caller.
    noticeMessage_ = kLiveFailureNotice;
}

std::int64_t AudioPlaybackController::retimeLiveForSeek(std::int64_t target) {
    if (!take_.tempoMap || !take_.tempoMap->liveRetimed() || !take_.currentSet ||
        !take_.harmonyRequest)
        return target;
    try {
        // The target is read at the set's base tempo rounded to whole BPM, so 112.5 counts as 113,
        // and becomes a place in the score, which stays valid when the tempo map is replaced.
        const double quarter = scoreQuarterForPositionMilliseconds(
            target, static_cast<int>(std::lround(take_.currentSet->baseQuarterBpm())));
        const LiveSnapshot snapshot = retimeLiveSnapshot(
            std::make_shared<const LiveSettingsRequest>(
                LiveSettingsRequest{.request = *take_.harmonyRequest, .set = take_.currentSet}),
            std::nullopt);
        publishLiveSnapshot(*liveTakeFor(snapshot, nullptr), std::nullopt, quarter);
    } catch (const std::exception& error) {
        // The take keeps its seam; the seek goes on within it.
        reportLiveSettingsError(failureText(error));
    }
    return transport_.runStart;
}

}  // namespace reelvane::playback
