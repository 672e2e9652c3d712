// The controller's take preparation: score sources in chunks, a fresh seed, the arrangement
// from a generator and the audio timeline in the background; takes prepared ahead of time in
// three slots, and the read operations over the playing take.
#include <exception>

#include "core/concurrency/background.h"
#include "core/concurrency/ui_task.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/channel_presets.h"
#include "core/playback/export_match.h"
#include "core/playback/playback_log.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

using arrangement::PcArrangement;
using set_builder::TradSet;

constexpr const char* kUpcomingDeferred = "ReelVane upcoming Set preparation deferred: ";
constexpr const char* kScoreDeferred = "ReelVane score preparation deferred: ";

/// Waits for a prefetch's take without taking its one continuation.
concurrency::UiTask<void> awaitTake(std::shared_ptr<PlaybackPrefetch> prefetch) {
    QFuture<std::optional<PreparedTake>> take = prefetch->take();
    co_await take;
}

// The promise is finished before it goes out of scope, since destroying an unfinished QPromise
// cancels its future.
QFuture<void> doneFuture() {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.finish();
    return future;
}

}  // namespace

// Loads the score sources, then has the generator arrange them and the background build the audio
// timeline. isCurrent is asked after each of these waits, and an overtaken take answers none
// instead of failing; errors of the steps go to the caller. The generator is held by reference, so
// the caller must keep it alive until the future finishes.
concurrency::UiTask<std::optional<PreparedTake>> AudioPlaybackController::preparePlaybackTake(
    std::shared_ptr<const TradSet> set, TakeGenerator& generator, harmony::HarmonyRequest request,
    bool includeEnding, std::function<bool()> isCurrent, bool autoRepair,
    std::function<void(int)> onSourcesLoaded, int sourceConcurrency) {
    const std::vector<set_builder::SetEntry>& entries = set->entries();
    // At least one source is loaded at a time, since a chunk of 0 would never advance the loop.
    // With 5 entries and a concurrency of 3, the chunks are entries 0 to 2 and 3 to 4, and
    // onSourcesLoaded hears 3 and then 5.
    const std::size_t chunk = static_cast<std::size_t>(std::max(sourceConcurrency, 1));
    const score::PcScoreAssets::Options options{
        .autoRepair = autoRepair, .includeNotation = false, .request = request};
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    sources.reserve(entries.size());
    for (std::size_t first = 0; first < entries.size(); first += chunk) {
        std::vector<QFuture<score::ScoreSource>> loads;
        for (std::size_t i = first; i < std::min(first + chunk, entries.size()); ++i)
            loads.push_back(environment_.scoreAssets.forTune(entries[i].tune(), options));
        // The loads of a chunk run together but are awaited in entry order, so sources[i] belongs
        // to entries[i] whichever finishes first.
        for (QFuture<score::ScoreSource>& load : loads) {
            score::ScoreSource source = co_await load;
            sources.push_back(std::move(source));
        }
        if (!isCurrent()) co_return std::nullopt;
        if (onSourcesLoaded) onSourcesLoaded(static_cast<int>(sources.size()));
    }
    // The sources are copied into the request because the finished take hands them out too;
    // practiceHarmonySources later reads such a list by entry index.
    PerformanceRequest takeRequest{
        .ending = includeEnding, .seed = seedForTake(), .set = set, .sources = sources};
    QFuture<std::optional<PcArrangement>> generating = generator.generate(std::move(takeRequest));
    std::optional<PcArrangement> arrangement = co_await generating;
    if (!arrangement || !isCurrent()) co_return std::nullopt;
    QFuture<accompaniment::BodhranAudioTimeline> timeline = prepareAudioTimeline(*arrangement);
    accompaniment::BodhranAudioTimeline audio = co_await timeline;
    if (!isCurrent()) co_return std::nullopt;
    co_return PreparedTake{
        .arrangement = std::move(*arrangement), .audio = std::move(audio), .sources = sources};
}

std::int64_t AudioPlaybackController::seedForTake() {
    constexpr std::uint32_t range = 1u << 21;
    // Each draw has its own statement because C++ does not fix the order in which function
    // arguments are evaluated, and the same draws must give the same seed. Three draws of 21 bits
    // supply 63 bits, which fit a non-negative 64-bit integer.
    const std::uint32_t a = environment_.seeds.bounded(range);
    const std::uint32_t b = environment_.seeds.bounded(range);
    const std::uint32_t c = environment_.seeds.bounded(range);
    return takeSeedFromDraws(a, b, c);
}

// The work gets the arrangement as its argument and touches no member of the controller, as it
// runs off the UI thread.
QFuture<accompaniment::BodhranAudioTimeline> AudioPlaybackController::prepareAudioTimeline(
    const PcArrangement& arrangement) {
    return concurrency::runInBackground(
        environment_.executor, [](const PcArrangement& take) { return take.forAudio(); },
        arrangement);
}

// Before adoption only cancelling or disposal ends a prefetch, so starting other takes does not
// disturb it. Once adopted it follows its start: adopted for generation 7, it is outdated when
// generation_ becomes 8.
bool AudioPlaybackController::prefetchIsCurrent(const PlaybackPrefetch& prefetch) const {
    if (disposed_ || prefetch.isCancelled()) return false;
    return !prefetch.adoptingGeneration() || *prefetch.adoptingGeneration() == generation_;
}

// An empty slot never matches. The current repair setting and both score revisions are compared
// along with the set, so a change to any of them makes a prepared take unusable.
bool AudioPlaybackController::prefetchMatches(const PlaybackPrefetch* prefetch,
                                              const TradSet& set) const {
    return prefetch != nullptr &&
           prefetch->matches(set, autoRepair_, environment_.scoreAssets.harmonyRevision(),
                             environment_.scoreAssets.sourceRevision());
}

// Resetting the slot alone would not stop the work, because the running coroutine holds its own
// shared pointer; the cancel mark is what prefetchIsCurrent sees at its next check.
void AudioPlaybackController::dropPrefetch(std::shared_ptr<PlaybackPrefetch>& slot) {
    if (slot) slot->cancel();
    slot.reset();
}

void AudioPlaybackController::discardPracticePrefetch() { dropPrefetch(practicePrefetch_); }

void AudioPlaybackController::cancelPlayerPrefetch() { dropPrefetch(playerPrefetch_); }

// Starts the work and stores its future in the prefetch. Standard exceptions are logged and turned
// into none, so a waiter sees a failed prefetch just like an overtaken one.
void AudioPlaybackController::startPrefetch(const std::shared_ptr<PlaybackPrefetch>& prefetch,
                                            int sourceConcurrency, const char* failureLog) {
    // All the coroutine needs is passed as parameters, since captures would die with this
    // temporary lambda at the end of the statement.
    QFuture<std::optional<PreparedTake>> take =
        [](AudioPlaybackController* self, std::shared_ptr<PlaybackPrefetch> prefetch,
           int sourceConcurrency,
           const char* failureLog) -> concurrency::UiTask<std::optional<PreparedTake>> {
        try {
            const harmony::HarmonyRequest request =
                self->environment_.scoreAssets.requestFor(*prefetch->set());
            // The bare pointer stays valid because this coroutine's frame holds the shared one
            // until the preparation has ended; the generator reference depends on the same.
            PlaybackPrefetch* own = prefetch.get();
            QFuture<std::optional<PreparedTake>> preparing = self->preparePlaybackTake(
                prefetch->set(), prefetch->generator(), request, true,
                [self, own] { return self->prefetchIsCurrent(*own); }, prefetch->autoRepair(), {},
                sourceConcurrency);
            std::optional<PreparedTake> prepared = co_await preparing;
            co_return prepared;
        } catch (const std::exception& error) {
            logPlaybackDebug(failureLog + QString::fromUtf8(error.what()));
        }
        co_return std::nullopt;
    }(this, prefetch, sourceConcurrency, failureLog);
    prefetch->setTake(std::move(take));
}

// Answers the prefetch already in the slot when it matches, so repeated requests do not start the
// work again; otherwise the old one is cancelled and replaced. Null means that this set cannot be
// prefetched.
std::shared_ptr<PlaybackPrefetch> AudioPlaybackController::prefetchUpcomingSet(
    const TradSet& requested, bool practice) {
    auto set = std::make_shared<const TradSet>(withFiddleSettings(requested));
    if (!canPrefetch(*set)) return nullptr;
    // A reference to the member, so that assigning to it below fills the chosen slot itself.
    std::shared_ptr<PlaybackPrefetch>& slot = practice ? practicePrefetch_ : playerPrefetch_;
    if (prefetchMatches(slot.get(), *set)) return slot;
    if (practice)
        discardPracticePrefetch();
    else
        cancelPlayerPrefetch();
    slot = std::make_shared<PlaybackPrefetch>(
        set, autoRepair_, environment_.scoreAssets.harmonyRevision(),
        environment_.scoreAssets.sourceRevision(), environment_.makeTakeGenerator());
    std::shared_ptr<PlaybackPrefetch> prefetch = slot;
    startPrefetch(prefetch, 1, kUpcomingDeferred);
    return prefetch;
}

// The future ends when the take is ready, overtaken or failed, and at once when there is nothing
// to prepare; it does not tell these apart.
QFuture<void> AudioPlaybackController::prefetchPlayerSet(const TradSet& set) {
    if (disposed_ || take_.isPracticeTake || status_ != PlaybackStatus::playing)
        return doneFuture();
    std::shared_ptr<PlaybackPrefetch> prefetch = prefetchUpcomingSet(set, false);
    if (!prefetch) return doneFuture();
    return awaitTake(std::move(prefetch));
}

void AudioPlaybackController::prefetchPracticeSet(const TradSet& set) {
    if (disposed_ || !take_.isPracticeTake || status_ != PlaybackStatus::playing) return;
    prefetchUpcomingSet(set, true);
}

QFuture<void> AudioPlaybackController::prepareScoreSet(const TradSet& requested) {
    if (disposed_ || status_ == PlaybackStatus::loading) return doneFuture();
    auto set = std::make_shared<const TradSet>(withFiddleSettings(requested));
    if (!canPrefetch(*set)) return doneFuture();
    // The set that is already sounding needs no second take, but only if its audition program
    // agrees as well, which is tested apart from the export match.
    const bool sounding = status_ == PlaybackStatus::playing || status_ == PlaybackStatus::paused;
    if (sounding && take_.currentSet &&
        take_.currentSet->auditionProgram() == set->auditionProgram() &&
        exportMatchesPlayingSet(*set, take_.currentSet.get())) {
        return doneFuture();
    }
    if (!prefetchMatches(scorePrefetch_.get(), *set)) {
        if (scorePrefetch_) scorePrefetch_->cancel();
        scorePrefetch_ = std::make_shared<PlaybackPrefetch>(
            set, autoRepair_, environment_.scoreAssets.harmonyRevision(),
            environment_.scoreAssets.sourceRevision(), environment_.makeTakeGenerator());
        // While a take is playing, sources load one at a time to leave room for it; otherwise
        // three load together.
        startPrefetch(scorePrefetch_, status_ == PlaybackStatus::playing ? 1 : 3, kScoreDeferred);
    }
    return awaitTake(scorePrefetch_);
}

// Looks in the slot for the kind of take first and then in the score slot, and may hand over a
// prefetch that is still running, which the caller then waits for.
std::shared_ptr<PlaybackPrefetch> AudioPlaybackController::adoptPrefetch(
    const TradSet& requested, bool practice, std::int64_t startGeneration) {
    const TradSet set = withFiddleSettings(requested);
    for (std::shared_ptr<PlaybackPrefetch>* slot :
         {practice ? &practicePrefetch_ : &playerPrefetch_, &scorePrefetch_}) {
        if (!prefetchMatches(slot->get(), set)) continue;
        // The pointer leaves the slot, so a later drop or replacement there cannot cancel the take
        // that is now starting.
        std::shared_ptr<PlaybackPrefetch> adopted = std::move(*slot);
        slot->reset();
        adopted->adopt(startGeneration);
        return adopted;
    }
    return nullptr;
}

// Lets the sources of the playing practice take be used again, but only if the wanted set has the
// same tunes with the same repeats in the same order. One changed repeat count is enough to answer
// none.
std::optional<score::ScoreSourcesByPath> AudioPlaybackController::practiceHarmonySources(
    const TradSet& set) const {
    if (!take_.isPracticeTake || !take_.currentSet) return std::nullopt;
    const std::vector<set_builder::SetEntry>& wanted = set.entries();
    const std::vector<set_builder::SetEntry>& playing = take_.currentSet->entries();
    // The third size is compared too because harmonySources is read below with the index of the
    // wanted entries.
    if (wanted.size() != playing.size() || wanted.size() != take_.harmonySources.size())
        return std::nullopt;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i].tune().assetPath() != playing[i].tune().assetPath() ||
            wanted[i].repeats() != playing[i].repeats()) {
            return std::nullopt;
        }
    }
    score::ScoreSourcesByPath sources;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        sources.set(wanted[i].tune().assetPath(), take_.harmonySources[i]);
    return sources;
}

// Hands out a copy of the sounding arrangement, so an export can match what is heard and playback
// may go on changing its own.
std::optional<PcArrangement> AudioPlaybackController::preparedTakeForExport(
    const TradSet& set) const {
    const bool sounding = status_ == PlaybackStatus::playing || status_ == PlaybackStatus::paused;
    if (!sounding || !take_.currentArrangement) return std::nullopt;
    if (!exportMatchesPlayingSet(withFiddleSettings(set), take_.currentSet.get()))
        return std::nullopt;
    // A take whose tempo was changed while playing no longer has the timing it was arranged with,
    // so it is not offered.
    if (take_.currentArrangement->tempoMap().liveRetimed()) return std::nullopt;
    return *take_.currentArrangement;
}

// Progress is shown only while sources load: the count-in also falls under the loading status and
// is excluded by its own flag.
std::optional<SourceProgress> AudioPlaybackController::practiceSourceProgress() const {
    if (!take_.isPracticeTake || status_ != PlaybackStatus::loading || isCountingIn_)
        return std::nullopt;
    return sourceProgress_;
}

std::optional<SourceProgress> AudioPlaybackController::sourceLoadingProgress() const {
    if (status_ != PlaybackStatus::loading || isCountingIn_) return std::nullopt;
    return sourceProgress_;
}

}  // namespace reelvane::playback
