// The one place score sources come from: a tune's compiled, harmonised and (on request)
// notation-enriched playback map, shared read-only, from bounded caches that two revision
// counters keep honest.
#pragma once

#include "core/concurrency/shared_completion.h"
#include "core/harmony/harmony_models.h"
#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::score {

class NotationSemantics;
class ScoreSourceWorker;

/// What a harmonised score source is cached under. Compared by value.
struct ScoreSourceKey {
    QString asset;
    /// The tune's ABC text when the request repairs or the tune is a set-local transposition.
    QString identity;
    bool repair = false;
    /// `HarmonyRequest::cacheKey` of the request.
    QString request;
    int sourceRevision = 0;

    friend bool operator==(const ScoreSourceKey&, const ScoreSourceKey&) = default;
};

/// What an unharmonised map is cached under: one read serves every harmony request.
struct RawSourceKey {
    QString asset;
    QString identity;
    bool repair = false;

    friend bool operator==(const RawSourceKey&, const RawSourceKey&) = default;
};

std::size_t qHash(const ScoreSourceKey& key, std::size_t seed = 0) noexcept;

/// A bounded cache that keeps the most recently used entries: a hit moves its entry to the
/// newest end and trimming removes the oldest. Small enough to search in order.
template <class Key, class Value>
class RecentlyUsed {
public:
    /// Removes the entry and returns its value; none when absent.
    std::optional<Value> take(const Key& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                Value value = std::move(it->second);
                entries_.erase(it);
                return value;
            }
        }
        return std::nullopt;
    }
    /// The value of the entry without moving it; none when absent.
    const Value* peek(const Key& key) const {
        for (const auto& entry : entries_) {
            if (entry.first == key) return &entry.second;
        }
        return nullptr;
    }
    void putNewest(Key key, Value value) {
        entries_.emplace_back(std::move(key), std::move(value));
    }
    void trim(std::size_t capacity) {
        if (entries_.size() > capacity)
            entries_.erase(entries_.begin(), entries_.end() - static_cast<long>(capacity));
    }
    template <class Predicate>
    void eraseIf(Predicate predicate) {
        std::erase_if(entries_, [&predicate](const auto& entry) { return predicate(entry.first); });
    }
    void clear() { entries_.clear(); }
    /// Oldest first.
    const std::vector<std::pair<Key, Value>>& entries() const { return entries_; }

private:
    std::vector<std::pair<Key, Value>> entries_;
};

/// The score source service. One instance serves the program (`shared`); services take it by
/// reference, so tests pass their own. Every call is made on the thread that created it (the UI
/// thread); compiling, harmonising, decoding and enrichment run through the worker and the
/// executor, and their results come back to that thread.
class PcScoreAssets {
public:
    using Completion = concurrency::SharedCompletion<ScoreSource>;
    /// Answers a "library-db/" asset path with the future of its compiled map, or nothing.
    using AssetResolver = std::function<std::optional<QFuture<ScoreSource>>(const QString& asset)>;
    /// Answers a catalogue tune (unchanged from the catalogue) with the future of its repaired
    /// compile, or nothing.
    using TuneResolver = std::function<std::optional<QFuture<ScoreSource>>(const library::Tune&)>;

    static constexpr std::size_t retainedCapacity = 4;
    static constexpr std::size_t recentCapacity = 24;
    static constexpr std::size_t rawCapacity = 5;
    /// Registered maps (audition tunes the library does not hold) kept at most; the oldest
    /// registration goes first.
    static constexpr std::size_t registeredCapacity = 4;

    struct Options {
        bool autoRepair = false;
        bool includeNotation = true;
        /// None: the default request, `harmonyProfile` on the legacy route.
        std::optional<harmony::HarmonyRequest> request = std::nullopt;
    };

    /// Every reference must outlive the service.
    PcScoreAssets(platform::AssetBundle& assets, concurrency::Executor& executor,
                  ScoreSourceWorker& worker, NotationSemantics& notation);
    ~PcScoreAssets();
    PcScoreAssets(const PcScoreAssets&) = delete;
    PcScoreAssets& operator=(const PcScoreAssets&) = delete;

    /// The program's instance; StateError before one is installed.
    static PcScoreAssets& shared();
    /// Installs (or, with null, removes) the program's instance.
    static void setShared(PcScoreAssets* assets);

    /// The tune's score source. Equal requests (tune path, identity, repair, harmony request
    /// and source revision) share one load and so one map pointer. Fails with the load's error.
    QFuture<ScoreSource> forTune(const library::Tune& tune, const Options& options);
    QFuture<ScoreSource> forTune(const library::Tune& tune) { return forTune(tune, Options{}); }

    /// `TradSet::harmonyRequest` for the current harmony profile.
    harmony::HarmonyRequest requestFor(const set_builder::TradSet& set) const;

    /// The map enriched with notation data when the asset is a "library-db/" path and the map
    /// carries neither "abc_repairs" nor "notation", else the map itself. Once per map object.
    QFuture<ScoreSource> withNotation(const QString& asset, ScoreSource map);

    void setHarmonyProfile(harmony::HarmonyProfile profile);
    harmony::HarmonyProfile harmonyProfile() const { return harmonyProfile_; }
    /// Raised by every effective harmony profile change.
    int harmonyRevision() const { return harmonyRevision_; }
    /// Raised by every change of the user sources or the resolvers.
    int sourceRevision() const { return sourceRevision_; }

    void configureRetainedAssets(QSet<QString> assets);
    /// Serves `map` for the asset ahead of the resolvers: a tune no resolver knows (an
    /// audition tune). At most `registeredCapacity` are kept. Imported tunes are compiled
    /// through the asset resolver instead, and so kept only by the bounded caches.
    void registerUserSource(const QString& asset, ScoreSource map);
    /// Drops the registered map of the asset and whatever the caches hold of it.
    void removeUserSource(const QString& asset);
    /// Registers exactly these maps and drops whatever the caches hold of "user-abc/" assets.
    void configureUserSources(ScoreSourcesByPath sources);
    /// The resolvers of the library's tunes; the caches drop what they resolved before.
    void configureLibrarySourceResolver(AssetResolver assetResolver, TuneResolver tuneResolver);
    void clearLastRequest();

    /// The assets of the retained cache, least recently used first (for inspection).
    std::vector<QString> retainedCacheAssets() const;
    /// The number of registered maps (for inspection).
    std::size_t registeredSources() const { return userSources_.size(); }

private:
    Completion forAsset(const QString& asset, const std::optional<library::Tune>& transposed,
                        const std::optional<library::Tune>& repair,
                        const harmony::HarmonyRequest& request);
    Completion recent(const ScoreSourceKey& key, const std::optional<library::Tune>& transposed,
                      const std::optional<library::Tune>& repair,
                      const harmony::HarmonyRequest& request);
    QFuture<ScoreSource> load(const ScoreSourceKey& key,
                              const std::optional<library::Tune>& transposed,
                              const std::optional<library::Tune>& repair,
                              const harmony::HarmonyRequest& request);
    QFuture<ScoreSource> readForPlayback(const QString& asset,
                                         const std::optional<library::Tune>& transposed,
                                         const std::optional<library::Tune>& repair);
    QFuture<ScoreSource> repaired(const QString& asset,
                                  const std::optional<library::Tune>& transposed,
                                  const library::Tune& repair);
    QFuture<ScoreSource> read(const QString& asset);
    QFuture<ScoreSource> readPrecompiled(const QString& asset);
    // Drops the entries of the retained and raw caches and the memo whose asset matches.
    void forgetAssets(const std::function<bool(const QString&)>& matches);
    void assertOwnThread() const;

    struct NotationEntry {
        std::weak_ptr<const nlohmann::ordered_json> map;
        Completion enriched;
    };

    platform::AssetBundle* assets_;
    concurrency::Executor* executor_;
    ScoreSourceWorker* worker_;
    NotationSemantics* notation_;
    // Continuations that touch the caches resume on the owning thread through this object.
    std::unique_ptr<QObject> context_;
    QThread* thread_;

    harmony::HarmonyProfile harmonyProfile_ = harmony::HarmonyProfile::normal;
    int harmonyRevision_ = 0;
    int sourceRevision_ = 0;
    ScoreSourcesByPath userSources_;
    AssetResolver assetResolver_;
    TuneResolver tuneResolver_;
    QSet<QString> retainedAssets_;
    RecentlyUsed<ScoreSourceKey, Completion> retainedCache_;
    RecentlyUsed<ScoreSourceKey, Completion> recentCache_;
    RecentlyUsed<RawSourceKey, Completion> rawCache_;
    std::optional<std::pair<ScoreSourceKey, Completion>> lastRequest_;
    std::unordered_map<const void*, NotationEntry> notationCache_;
};

}  // namespace reelvane::score
