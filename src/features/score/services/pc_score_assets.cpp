/*
 * Serves the score maps of tunes through several caches that hold shared completions, so equal
 * requests join one load instead of starting another. forTune turns a tune and its options into a
 * key; forAsset answers from the retained cache or a memo of the last request, and otherwise goes
 * through the recent cache to load. load takes the map without harmony from the raw cache or reads
 * it, then has the worker harmonise it; notation is added last, outside these caches. Changes to
 * the sources raise a revision that is part of the key and drop the entries they touch. The caches
 * have no locks and rely on use from one thread.
 */
#include "features/score/services/pc_score_assets.h"

#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/playback_map.h"
#include "features/library/services/packed_json_asset_loader.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/trad_set.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

namespace reelvane::score {

namespace {

using Json = nlohmann::ordered_json;

const QLatin1String kLibraryPrefix("library-db/");
const QLatin1String kUserPrefix("user-abc/");

// Not owned: whoever installs the service keeps it alive, and its destructor takes the pointer
// back.
PcScoreAssets* sharedInstance = nullptr;

QFuture<ScoreSource> ready(ScoreSource map) { return QtFuture::makeReadyFuture(std::move(map)); }

bool hasMember(const ScoreSource& map, const char* key) {
    return map && map->is_object() && map->contains(key);
}

// The events the maps of one cache may hold together. A map costs some kilobytes per event (a
// dense 26 KB tune compiles to some 7,000 events and 45 MB), so the caches are bounded by
// their events as well as by their entries: an ordinary catalogue tune has a few hundred.
constexpr std::size_t kCachedEventBudget = 30000;

// The events of a settled map; nothing for one still loading or failed.
std::size_t eventsOf(const PcScoreAssets::Completion& completion) {
    // Asking an unfinished future for its result would block this thread until the load is done,
    // so a loading map counts as zero for now.
    if (!completion.isSettled()) return 0;
    QFuture<ScoreSource> settled = completion.future();
    try {
        const ScoreSource map = settled.result();
        if (!map || !map->is_object()) return 0;
        const auto events = map->find(library::MapKey::events);
        return events != map->end() && events->is_array() ? events->size() : 0;
    } catch (...) {
        return 0;
    }
}

// Drops the oldest entries while the cache's maps hold more events than the budget; the newest
// entry always stays.
template <class Key>
void trimToEventBudget(RecentlyUsed<Key, PcScoreAssets::Completion>& cache) {
    // Counted afresh after each removal. Maps of 20,000, 8,000 and 7,000 events, oldest first,
    // make 35,000, so the first goes and the remaining 15,000 fit. A single map above the budget
    // is still kept.
    while (cache.entries().size() > 1) {
        std::size_t events = 0;
        for (const auto& entry : cache.entries()) events += eventsOf(entry.second);
        if (events <= kCachedEventBudget) return;
        cache.trim(cache.entries().size() - 1);
    }
}

}  // namespace

// Equal keys must give equal hashes, so a field mixed in here has to take part in the key's
// comparison as well.
std::size_t qHash(const ScoreSourceKey& key, std::size_t seed) noexcept {
    return qHashMulti(seed, key.asset, key.identity, key.repair, key.request, key.sourceRevision);
}

// The constructing thread becomes the service's own: context_ is created on it, so continuations
// bound to context_ run there, and assertOwnThread compares with it.
PcScoreAssets::PcScoreAssets(platform::AssetBundle& assets, concurrency::Executor& executor,
                             ScoreSourceWorker& worker, NotationSemantics& notation)
    : assets_(&assets),
      executor_(&executor),
      worker_(&worker),
      notation_(&notation),
      context_(std::make_unique<QObject>()),
      thread_(QThread::currentThread()) {}

PcScoreAssets::~PcScoreAssets() {
    // Compared first, so that destroying one service does not uninstall another that has been set
    // since.
    if (sharedInstance == this) sharedInstance = nullptr;
}

PcScoreAssets& PcScoreAssets::shared() {
    if (sharedInstance == nullptr) throw StateError("The score source service is not installed");
    return *sharedInstance;
}

void PcScoreAssets::setShared(PcScoreAssets* assets) { sharedInstance = assets; }

// Q_ASSERT_X checks this only in builds with Qt's assertions switched on; elsewhere the rule rests
// on the callers.
void PcScoreAssets::assertOwnThread() const {
    Q_ASSERT_X(QThread::currentThread() == thread_, "PcScoreAssets",
               "used from a thread other than its own");
}

QFuture<ScoreSource> PcScoreAssets::forTune(const library::Tune& tune, const Options& options) {
    assertOwnThread();
    std::optional<library::Tune> repair;
    // Repairing means compiling the ABC text again, so a tune without text is served its ordinary
    // map even when autoRepair is set.
    if (options.autoRepair && !tune.abc().isEmpty()) repair = tune;
    std::optional<library::Tune> transposed;
    // A tune with a source version id is compiled from its own text instead of being read by its
    // asset path. It can be set together with the repair, and is then the fallback when the repair
    // gives no map.
    if (tune.sourceVersionId()) transposed = tune;
    const harmony::HarmonyRequest request = options.request.value_or(
        harmony::HarmonyRequest(harmonyProfile_, harmony::HarmonyPolicy::legacy151));
    QFuture<ScoreSource> source = forAsset(tune.assetPath(), transposed, repair, request).future();
    // Notation is added behind the caches, so one cached map serves requests with and without it.
    if (!options.includeNotation) return source;
    return source
        .then(context_.get(), [this, asset = tune.assetPath()](
                                  ScoreSource map) { return withNotation(asset, std::move(map)); })
        .unwrap();
}

harmony::HarmonyRequest PcScoreAssets::requestFor(const set_builder::TradSet& set) const {
    return set.harmonyRequest(harmonyProfile_);
}

PcScoreAssets::Completion PcScoreAssets::forAsset(const QString& asset,
                                                  const std::optional<library::Tune>& transposed,
                                                  const std::optional<library::Tune>& repair,
                                                  const harmony::HarmonyRequest& request) {
    // The ABC text enters the key only when the map is compiled from it, so two texts under one
    // asset path get separate entries; otherwise the path identifies the map. The repair flag
    // keeps the repaired and the plain compile of one text apart, and the revision puts maps from
    // earlier sources out of reach.
    ScoreSourceKey key{asset,
                       repair       ? repair->abc()
                       : transposed ? transposed->abc()
                                    : QString(),
                       repair.has_value(), request.cacheKey(), sourceRevision_};
    // Taking the entry out and putting it back as newest means trim drops the one unused for
    // longest. A miss goes through the recent cache, so an asset that has just become retained can
    // reuse a load already there.
    if (retainedAssets_.contains(asset)) {
        std::optional<Completion> found = retainedCache_.take(key);
        Completion completion = found ? *found : recent(key, transposed, repair, request);
        retainedCache_.putNewest(std::move(key), completion);
        retainedCache_.trim(retainedCapacity);
        return completion;
    }
    // The memo answers a repeated request even after the recent cache has dropped it, for instance
    // under the event budget.
    if (lastRequest_ && lastRequest_->first == key) return lastRequest_->second;
    lastRequest_.reset();
    Completion completion = recent(key, transposed, repair, request);
    lastRequest_.emplace(std::move(key), completion);
    return completion;
}

PcScoreAssets::Completion PcScoreAssets::recent(const ScoreSourceKey& key,
                                                const std::optional<library::Tune>& transposed,
                                                const std::optional<library::Tune>& repair,
                                                const harmony::HarmonyRequest& request) {
    // A hit is trimmed as well: maps that were still loading at the last count may have settled
    // since and now add their events.
    if (std::optional<Completion> found = recentCache_.take(key)) {
        recentCache_.putNewest(key, *found);
        recentCache_.trim(recentCapacity);
        trimToEventBudget(recentCache_);
        return *found;
    }
    // Entered while still loading, so a second equal request joins this load.
    const Completion loading = Completion::from(load(key, transposed, repair, request));
    recentCache_.putNewest(key, loading);
    recentCache_.trim(recentCapacity);
    trimToEventBudget(recentCache_);
    // A failed load leaves the recent cache, so the next equal request loads again; the memo
    // and the retained cache keep their own hold on it. (Entered first: a load may fail at once.)
    loading.future().onFailed(context_.get(), [this, key, loading]() -> ScoreSource {
        // By the time the failure arrives the key may belong to a newer load, so only the entry
        // holding this very completion is removed.
        if (const Completion* entry = recentCache_.peek(key); entry && *entry == loading)
            recentCache_.take(key);
        // Needed only for the handler's return type: the future it feeds is discarded, and holders
        // of `loading` still receive the error.
        return nullptr;
    });
    return loading;
}

QFuture<ScoreSource> PcScoreAssets::load(const ScoreSourceKey& key,
                                         const std::optional<library::Tune>& transposed,
                                         const std::optional<library::Tune>& repair,
                                         const harmony::HarmonyRequest& request) {
    // The raw key has neither harmony request nor revision. One read map can therefore serve
    // several harmony requests, and a change of sources reaches this cache only through
    // forgetAssets.
    RawSourceKey raw{key.asset, key.identity, key.repair};
    std::optional<Completion> unharmonised = rawCache_.take(raw);
    if (!unharmonised)
        unharmonised = Completion::from(readForPlayback(key.asset, transposed, repair));
    rawCache_.putNewest(std::move(raw), *unharmonised);
    rawCache_.trim(rawCapacity);
    trimToEventBudget(rawCache_);
    ScoreSourceWorker* worker = worker_;
    return unharmonised->future()
        .then(context_.get(),
              [worker, request](ScoreSource map) {
                  return worker->harmonize(std::move(map), request);
              })
        .unwrap();
}

QFuture<ScoreSource> PcScoreAssets::readForPlayback(const QString& asset,
                                                    const std::optional<library::Tune>& transposed,
                                                    const std::optional<library::Tune>& repair) {
    // Captures copies, because it may run after the repair attempt has finished, when the
    // reference parameters are gone.
    const auto ordinary = [this, asset, transposed]() -> QFuture<ScoreSource> {
        if (transposed) return worker_->compile(*transposed, false, false);
        return read(asset);
    };
    if (!repair) return ordinary();
    return repaired(asset, transposed, *repair)
        .then(context_.get(),
              [ordinary](QFuture<ScoreSource> attempt) -> QFuture<ScoreSource> {
                  // The continuation takes the future and not the map, so it also runs after a
                  // failure. The attempt has finished by then: waitForFinished does not wait, but
                  // throws the stored error. A FormatException or a null map leads to the ordinary
                  // map; other errors go on to the caller.
                  try {
                      attempt.waitForFinished();
                      if (attempt.resultCount() > 0 && attempt.result())
                          return ready(attempt.result());
                  } catch (const FormatException&) {
                      // A tune the repair cannot compile still has its ordinary map.
                  }
                  return ordinary();
              })
        .unwrap();
}

// The repaired compile: the tune resolver's answer, else the repairing compile when it repaired
// something; null when neither gives a map.
QFuture<ScoreSource> PcScoreAssets::repaired(const QString& asset,
                                             const std::optional<library::Tune>& transposed,
                                             const library::Tune& repair) {
    const bool bundled = asset.startsWith(kLibraryPrefix);
    ScoreSourceWorker* worker = worker_;
    const auto compile = [worker, repair, bundled]() {
        return worker->compile(repair, bundled, true)
            .then(QtFuture::Launch::Sync, [](ScoreSource map) {
                // A compile that had nothing to repair counts as no answer, which sends
                // readForPlayback on to the ordinary map.
                return hasMember(map, library::MapKey::abcRepairs) ? map : ScoreSource();
            });
    };
    // The resolver may decline by returning no future, or answer with a null map; both lead to the
    // compile. Transposed tunes are not offered to it.
    if (tuneResolver_ && !transposed) {
        if (std::optional<QFuture<ScoreSource>> resolved = tuneResolver_(repair)) {
            return resolved
                ->then(
                    context_.get(),
                    [compile](ScoreSource map) { return map ? ready(std::move(map)) : compile(); })
                .unwrap();
        }
    }
    return compile();
}

QFuture<ScoreSource> PcScoreAssets::read(const QString& asset) {
    // Registered sources come first and so override both the resolver and the bundled file of the
    // same path. After them the resolver is asked, and the bundled file is read when it declines
    // or answers null; a resolver that fails passes its error on.
    if (ScoreSource registered = userSources_.find(asset)) return ready(std::move(registered));
    if (assetResolver_) {
        if (std::optional<QFuture<ScoreSource>> resolved = assetResolver_(asset)) {
            return resolved
                ->then(context_.get(),
                       [this, asset](ScoreSource map) {
                           return map ? ready(std::move(map)) : readPrecompiled(asset);
                       })
                .unwrap();
        }
    }
    return readPrecompiled(asset);
}

// "<prefix>/<tune>/<version>.abc" is stored as "assets/scores/<tune>__<version>.json.gz".
QFuture<ScoreSource> PcScoreAssets::readPrecompiled(const QString& asset) {
    const std::optional<QString> key = precompiledScoreKey(asset);
    if (!key) {
        // Reported through the future and not thrown, so the error takes the same path as a failed
        // read.
        return QtFuture::makeExceptionalFuture<ScoreSource>(
            std::make_exception_ptr(StateError("No score source for " + asset.toStdString())));
    }
    return library::loadPackedAsset<ScoreSource>(
        library::assetBytesOf(*assets_), *executor_, *key, [](const QByteArray& bytes) {
            Json map = library::PackedJsonAsset::decode(bytes);
            // Changes the map in place, so it has to come before the map becomes shared and const.
            library::PlaybackMap::unifyGuitarMaps(map);
            return std::make_shared<const Json>(std::move(map));
        });
}

QFuture<ScoreSource> PcScoreAssets::withNotation(const QString& asset, ScoreSource map) {
    assertOwnThread();
    // Maps that were repaired or already carry notation are handed back as they are and take no
    // cache entry.
    if (!asset.startsWith(kLibraryPrefix) || !map || hasMember(map, library::MapKey::abcRepairs) ||
        hasMember(map, library::MapKey::notation))
        return ready(std::move(map));
    // Entries whose map has gone drop out here; an address may then be reused by a new map.
    std::erase_if(notationCache_, [](const auto& entry) { return entry.second.map.expired(); });
    // Looked up by the map object and not by asset: different maps of one tune are enriched
    // separately, while repeated requests for the same cached map share one result.
    const auto found = notationCache_.find(map.get());
    if (found != notationCache_.end()) return found->second.enriched.future();
    Completion enriched = Completion::from(notation_->enrich(asset, map));
    notationCache_.emplace(map.get(), NotationEntry{map, enriched});
    return enriched.future();
}

void PcScoreAssets::setHarmonyProfile(harmony::HarmonyProfile profile) {
    assertOwnThread();
    // Setting the same profile again keeps the caches.
    if (profile == harmonyProfile_) return;
    ++harmonyRevision_;
    harmonyProfile_ = profile;
    // The raw cache stays, since its maps carry no harmony yet; the next request only has to
    // harmonise them again.
    retainedCache_.clear();
    recentCache_.clear();
    lastRequest_.reset();
}

// The recent cache is not searched. Callers raise sourceRevision_ first, so entries left there
// carry an old revision, match no new key and age out. Raw entries have no revision and must be
// erased here.
void PcScoreAssets::forgetAssets(const std::function<bool(const QString&)>& matches) {
    retainedCache_.eraseIf([&matches](const ScoreSourceKey& key) { return matches(key.asset); });
    rawCache_.eraseIf([&matches](const RawSourceKey& key) { return matches(key.asset); });
    if (lastRequest_ && matches(lastRequest_->first.asset)) lastRequest_.reset();
}

void PcScoreAssets::registerUserSource(const QString& asset, ScoreSource map) {
    assertOwnThread();
    ++sourceRevision_;
    userSources_.set(asset, std::move(map));
    while (userSources_.size() > registeredCapacity) {
        // A copy, because the path is still needed after remove has destroyed the entry it came
        // from.
        const QString oldest = userSources_.begin()->first;
        userSources_.remove(oldest);
        forgetAssets([&oldest](const QString& other) { return other == oldest; });
    }
    forgetAssets([&asset](const QString& other) { return other == asset; });
}

void PcScoreAssets::removeUserSource(const QString& asset) {
    assertOwnThread();
    ++sourceRevision_;
    userSources_.remove(asset);
    forgetAssets([&asset](const QString& other) { return other == asset; });
}

void PcScoreAssets::configureUserSources(ScoreSourcesByPath sources) {
    assertOwnThread();
    ++sourceRevision_;
    userSources_ = ScoreSourcesByPath();
    // Kept to the same bound as single registrations: the newest ones.
    const std::size_t skipped =
        sources.size() > registeredCapacity ? sources.size() - registeredCapacity : 0;
    // With three sources more than registeredCapacity, the first three are passed over and the
    // rest registered in their order.
    std::size_t n = 0;
    for (const auto& [path, map] : sources) {
        if (n++ >= skipped) userSources_.set(path, map);
    }
    // Dropped by prefix, so paths that were registered before and are absent from the new set go
    // as well.
    forgetAssets([](const QString& asset) { return asset.startsWith(kUserPrefix); });
}

void PcScoreAssets::configureLibrarySourceResolver(AssetResolver assetResolver,
                                                   TuneResolver tuneResolver) {
    assertOwnThread();
    ++sourceRevision_;
    assetResolver_ = std::move(assetResolver);
    tuneResolver_ = std::move(tuneResolver);
    // The asset resolver answers imported tunes too.
    forgetAssets([](const QString& asset) {
        return asset.startsWith(kLibraryPrefix) || asset.startsWith(kUserPrefix);
    });
}

void PcScoreAssets::configureRetainedAssets(QSet<QString> assets) {
    assertOwnThread();
    retainedAssets_ = std::move(assets);
    retainedCache_.eraseIf(
        [this](const ScoreSourceKey& key) { return !retainedAssets_.contains(key.asset); });
    // Once an asset is retained, forAsset no longer looks at the memo for it, so a memo entry of
    // such an asset moves over to remain findable.
    if (lastRequest_ && retainedAssets_.contains(lastRequest_->first.asset)) {
        // Removes an entry already held under this key, so the move leaves one entry for it. The
        // key is moved from in the next line, so this has to come first.
        retainedCache_.take(lastRequest_->first);
        retainedCache_.putNewest(std::move(lastRequest_->first), std::move(lastRequest_->second));
        lastRequest_.reset();
        retainedCache_.trim(retainedCapacity);
    }
}

// Gives up only the memo's hold; the map lives on while another cache or a caller still has it.
void PcScoreAssets::clearLastRequest() {
    assertOwnThread();
    lastRequest_.reset();
}

// One path per entry, so an asset held under two harmony requests is listed twice.
std::vector<QString> PcScoreAssets::retainedCacheAssets() const {
    std::vector<QString> assets;
    for (const auto& entry : retainedCache_.entries()) assets.push_back(entry.first.asset);
    return assets;
}

}  // namespace reelvane::score
