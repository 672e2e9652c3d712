/*
 * Turns requests into takes one at a time along a chain of futures: a call puts its own future at
 * the tail, awaits the one it replaced and releases its own on leaving. Once its turn comes, it
 * gives up if its generation is no longer current; otherwise it answers from the cache or has the
 * executor render the take. A second generation check after that decides whether the take is
 * returned and cached. The coroutine shares ownership of the queue and cache, so waiting calls
 * survive the generator.
 */
#include "core/playback/performance_generation.h"

#include <QPromise>
#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/concurrency/background.h"
#include "core/concurrency/generation_counter.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/performance/dynamic_engine.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "core/performance/shared_performance_core.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

using arrangement::PcArrangement;
using set_builder::GuitarChordMode;
using set_builder::TradSet;
using Sources = std::vector<std::shared_ptr<const nlohmann::ordered_json>>;

namespace detail {

/// The last take that finished while current.
struct CachedTake {
    PcArrangement baseline;
    std::string key;
    // Holding the pointers keeps the maps alive, so a new map cannot reuse an old address and pass
    // for a cached one.
    Sources sources;
};

struct PerformanceGeneratorState {
    explicit PerformanceGeneratorState(concurrency::Executor& executor) : executor(executor) {
        // The chain starts with a finished future, so the first call awaits the tail like any
        // other.
        QPromise<void> done;
        tail = done.future();
        done.start();
        done.finish();
    }

    concurrency::Executor& executor;
    concurrency::GenerationCounter generations;
    /// Finishes when the latest call has finished in any way.
    QFuture<void> tail;
    std::optional<CachedTake> cache;
};

}  // namespace detail

namespace {

using detail::PerformanceGeneratorState;

std::string utf8(const QString& text) { return text.toStdString(); }

/// Everything but the source maps that makes one take differ from another, as compact JSON.
std::string cacheKey(const PerformanceRequest& request, const TradSet& set) {
    // Values are told apart by their place in the array, which is why a missing audition program
    // is written as null and not left out.
    nlohmann::ordered_json key = nlohmann::ordered_json::array();
    key.push_back(request.seed);
    key.push_back(request.ending);
    if (const std::optional<int> audition = set.auditionProgram()) {
        key.push_back(*audition);
    } else {
        key.push_back(nullptr);
    }
    key.push_back(utf8(set_builder::fiddleComparisonName(set.fiddleComparison())));
    key.push_back(set.fiddleMonoBows());
    key.push_back(set.fiddleBowExpression());
    key.push_back(set.melodyBasedChordTiming());
    key.push_back(set.phraseGuitarStrumming());
    key.push_back(set.correlatedHumanTiming());
    key.push_back(utf8(performance::ensembleHumanFeelName(set.ensembleHumanFeel())));
    key.push_back(utf8(performance::dynamicRangeName(set.dynamicRange())));
    // The chord-B options are stripped before the set is added, so requests that differ only in
    // them share a key and can reuse one baseline.
    key.push_back(set.withoutGuitarBOptions().toJson());
    // The extra element keeps whole-tune keys apart from those of the other modes, whose arrays
    // are one shorter.
    if (set.guitarChordMode() == GuitarChordMode::wholeTuneC) {
        key.push_back("whole-tune:" +
                      utf8(set_builder::accompanimentRichnessName(set.effectiveGuitarCRichness())));
    }
    return json::dumpCompact(key);
}

// The reference is wanted only outside mode A, and only while program 24 is among the enabled
// ones.
bool needsGuitarReference(const TradSet& set) {
    if (set.guitarChordMode() == GuitarChordMode::currentA) return false;
    const std::vector<int> programs = set.enabledMusicalPrograms();
    return std::find(programs.begin(), programs.end(), 24) != programs.end();
}

/// The cached take when it was made from this key over the very same source maps.
const detail::CachedTake* cacheHit(const std::optional<detail::CachedTake>& cache,
                                   const std::string& key, bool guitarReference,
                                   const Sources& sources) {
    if (!cache || cache->key != key) return nullptr;
    // A baseline first made for mode A may lack the reference. It then counts as a miss when
    // another mode needs it, even though the key matches.
    if (guitarReference && cache->baseline.guitarABReference() == nullptr) return nullptr;
    if (cache->sources.size() != sources.size()) return nullptr;
    // Compares addresses, not contents, so equal maps loaded separately count as different.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (cache->sources[i].get() != sources[i].get()) return nullptr;
    }
    return &*cache;
}

/// Releases the next waiting call when this one leaves, whichever way it leaves.
class TurnRelease {
public:
    TurnRelease() { promise_.start(); }
    // Runs on every co_return and also when an exception leaves the coroutine, so a failed call
    // cannot block those behind it.
    ~TurnRelease() { promise_.finish(); }
    TurnRelease(const TurnRelease&) = delete;
    TurnRelease& operator=(const TurnRelease&) = delete;

    QFuture<void> future() { return promise_.future(); }

private:
    QPromise<void> promise_;
};

concurrency::UiTask<std::optional<PcArrangement>> generateInTurn(
    std::shared_ptr<PerformanceGeneratorState> state, PerformanceRequest request) {
    const concurrency::GenerationCounter::Generation call = state->generations.next();
    TurnRelease release;
    // If three calls are made in one turn, the second awaits the first and the third awaits the
    // second; the first two then find a newer generation and answer none.
    QFuture<void> previous = std::exchange(state->tail, release.future());
    // Resumes from the event loop even when the previous call has already finished, so every
    // call made in one turn but the last finds itself overtaken.
    co_await previous;
    if (!state->generations.isCurrent(call)) co_return std::nullopt;

    // Checked after the generation, so an overtaken request without a set answers none and does
    // not fail.
    if (!request.set) throw ArgumentError("A performance request needs a set.");
    const TradSet& set = *request.set;
    std::string key = cacheKey(request, set);
    const bool guitarReference = needsGuitarReference(set);
    const detail::CachedTake* hit = cacheHit(state->cache, key, guitarReference, request.sources);

    std::optional<PerformanceGenerator::Outcome> outcome;
    // Mode A needs only the audition filter on top of the baseline, so no worker is involved.
    if (hit != nullptr && set.guitarChordMode() == GuitarChordMode::currentA) {
        outcome.emplace(PerformanceGenerator::Outcome{
            hit->baseline, hit->baseline.forAudition(set.auditionProgram())});
    } else {
        std::optional<PcArrangement> cachedBaseline;
        // Copied before the await, so the worker never reads the cache, and `hit` is not used
        // after the suspension.
        if (hit != nullptr) cachedBaseline = hit->baseline;
        QFuture<PerformanceGenerator::Outcome> work =
            concurrency::runInBackground(state->executor, &PerformanceGenerator::render, request,
                                         std::move(cachedBaseline), guitarReference);
        outcome.emplace(co_await work);
    }
    // An overtaken take is dropped before the cache is touched, so the earlier entry stays.
    if (!state->generations.isCurrent(call)) co_return std::nullopt;
    // Also reached after a hit. The outcome holds its own copy of the baseline, so replacing the
    // entry it came from is harmless, and the request's sources are no longer needed by the
    // worker.
    state->cache.emplace(
        detail::CachedTake{outcome->baseline, std::move(key), std::move(request.sources)});
    co_return std::move(outcome->result);
}

}  // namespace

PerformanceGenerator::PerformanceGenerator(concurrency::Executor& executor)
    : state_(std::make_shared<PerformanceGeneratorState>(executor)) {}

PerformanceGenerator::~PerformanceGenerator() = default;

QFuture<std::optional<PcArrangement>> PerformanceGenerator::generate(PerformanceRequest request) {
    return generateInTurn(state_, std::move(request)).future();
}

// Only the generation changes: a render under way runs to its end, and its take is dropped at the
// next check.
void PerformanceGenerator::invalidate() { state_->generations.invalidate(); }

// Works from its arguments alone, since it runs on the executor while the generator's state
// belongs to the calling thread.
PerformanceGenerator::Outcome PerformanceGenerator::render(
    const PerformanceRequest& request, const std::optional<PcArrangement>& cachedBaseline,
    bool guitarReference) {
    const TradSet& set = *request.set;
    // Mode C ignores a cached baseline and arranges with the full set, chord-B options included.
    if (set.guitarChordMode() == GuitarChordMode::wholeTuneC) {
        PcArrangement take = performance::SharedPerformanceCore::generatePerformance(
            request.sources, set, request.ending, request.seed);
        PcArrangement result = take.forAudition(set.auditionProgram());
        return {std::move(take), std::move(result)};
    }
    PcArrangement baseline = cachedBaseline
                                 ? *cachedBaseline
                                 : performance::SharedPerformanceCore::generatePerformance(
                                       request.sources, set.withoutGuitarBOptions(), request.ending,
                                       request.seed, guitarReference);
    // Variations and the audition filter work on a derived take, so the baseline stays complete
    // and can serve a later request with other chord-B options.
    PcArrangement result = baseline.withGuitarVariations(set).forAudition(set.auditionProgram());
    return {std::move(baseline), std::move(result)};
}

}  // namespace reelvane::playback
