// The library part of the application state: every tune (catalogue versions, imported tunes,
// placeholders), the lookups over them, the search state and the library page's list.
#pragma once

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/library/library_search_state.h"
#include "core/state/library/library_visible_list.h"
#include "core/state/library/tune_catalog_index.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/data/catalogue/title_aliases.h"
#include "features/library/domain/tune.h"

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::library {
class TheSessionCatalogSet;
class PackedCatalogDataSets;
}  // namespace reelvane::library

namespace reelvane::state {

class StateContext;
class SettingsState;
class FavoritesState;
class SavedCollections;
class ScoreAssetsPort;

/// The read side over the library's tunes. The catalogue index is built whole on the first
/// lookup after `invalidateTuneCatalogCaches`, which every change of `tunes` must be followed
/// by; until then lookups answer from the list they were built from. Nothing here notifies
/// except the list's setters. UI thread only.
class LibraryState {
public:
    using TuneList = TuneCatalogIndex::TuneList;

    /// What the part uses of the rest of the state; wired by the façade.
    struct Links {
        StateContext& context;
        SettingsState& settings;
        const FavoritesState& favorites;
        const SavedCollections& collections;
        concurrency::Executor& executor;
        /// The program's read-only assets (the catalogue's look-up data sets); null where none
        /// are packed, and then every data-set lookup fails.
        std::shared_ptr<platform::AssetBundle> assets;
        /// The score-asset loader, or null while none exists.
        std::shared_ptr<ScoreAssetsPort> scoreAssets;
        /// Opens the library page through the score-view preferences, which stores them and
        /// notifies.
        std::function<void()> openLibraryPage;
        /// Drops what other parts derived from the catalogue; may be empty.
        std::function<void()> catalogueChanged;
    };

    explicit LibraryState(Links links);
    ~LibraryState();
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    /// Every tune; replacing it makes a new list object (the browse index keeps the object it
    /// was built from to tell whether it is current).
    TuneList tunes = std::make_shared<const std::vector<library::Tune>>();
    /// Title → alternative titles of catalogue tunes.
    library::TitleAliases tuneAliases;
    QStringList soundfonts{QStringLiteral("reelvane.sf2")};

    /// Replaces `tunes` with a new list object holding `list`.
    void setTunes(std::vector<library::Tune> list);
    /// Replaces `tunes` with `list` sorted by lower-cased title; equal titles keep their order.
    void setTunesByTitle(std::vector<library::Tune> list);
    /// Replaces `tunes` with its tunes and `added`, sorted as `setTunesByTitle` sorts them.
    /// When `tunes` is the list `setTunesByTitle` (or this) made last, only the added titles
    /// are sorted and placed: the library's own are in order already.
    void addTunesByTitle(std::vector<library::Tune> added);
    /// `list` sorted as `setTunesByTitle` sorts it; a plain function, fit for a worker.
    static std::vector<library::Tune> sortedByTitle(std::vector<library::Tune> list);
    /// Replaces `tunes` with `list`, which is sorted by title already, and takes `index`, built
    /// over that very list (on a worker, say), as the catalogue index; drops every other cache
    /// `invalidateTuneCatalogCaches` drops.
    void adoptTunesByTitle(TuneList list, std::shared_ptr<const TuneCatalogIndex> index);

    LibrarySearchState& search() { return search_; }
    /// The run's one set of catalogue look-up data sets (recordings, album covers, publishers,
    /// catalogue sets, reference numbers), read from the asset bundle on first use through the
    /// part's executor. Its futures may finish on a worker: continue them on the UI thread
    /// with `.then(widget, …)`, so that an answer for a widget gone meanwhile is dropped.
    library::PackedCatalogDataSets& catalogDataSets() { return *dataSets_; }
    LibraryVisibleList& list() { return list_; }

    /// The catalogue index, built first when missing.
    const TuneCatalogIndex& catalogIndex();
    /// The same index, kept alive for a worker for as long as it holds it: a worker may read
    /// only what the index built up front (the look-ups by id, path, setting id and site
    /// reference), never what it makes on first use.
    std::shared_ptr<const TuneCatalogIndex> sharedCatalogIndex();
    /// Drops the catalogue index, the folded title index, the search index with its pending
    /// build and hits, and what other parts derived from the catalogue.
    void invalidateTuneCatalogCaches();
    bool catalogIndexBuilt() const { return index_ != nullptr; }

    // --- Lookups -------------------------------------------------------------------------
    std::optional<library::Tune> tuneForId(const QString& id);
    std::optional<library::Tune> tuneForAssetPath(const QString& path);
    /// The tune of a stored set entry: a "missing-catalog/" path resolves like a stored
    /// version id, any other path only by its exact identity.
    std::optional<library::Tune> resolveTune(const QString& path, int versionIndex,
                                             const QString& reference);
    /// A stored version id: by identity or legacy key, a placeholder's setting id once the
    /// catalogue has the tune, the legacy relative path, then a scan for a tune whose path
    /// ends the stored path.
    std::optional<library::Tune> resolveTuneVersion(const QString& versionId);
    /// The same over `index`, which may be one of the caller's own (any thread).
    static std::optional<library::Tune> resolveTuneVersionIn(const TuneCatalogIndex& index,
                                                             const QString& versionId);
    /// The versions sharing the tune's normalised title; empty when none. Valid until the
    /// catalogue changes.
    const std::vector<library::Tune>& versionsFor(const library::Tune& tune);
    const std::vector<library::Tune>& versionsForSourceTuneId(const QString& id);
    /// (position, count) of the tune (or of its source version) among its title's versions.
    VersionPosition versionPositionFor(const library::Tune& tune);
    /// The one-version group the tune information sheet shows.
    library::TuneGroup tuneInfoGroupFor(const library::Tune& tune);
    /// The library version a queued tune stands for; none for a placeholder.
    std::optional<library::Tune> libraryVersionForQueueTune(const library::Tune& tune);
    /// The id a preview names the tune by: its outside-site id, else its imported tune id.
    std::optional<QString> previewSourceTuneId(const library::Tune& tune);
    const std::vector<library::Tune>& importedTunes();

    /// The aliases of the tune's title; none for an imported tune.
    const std::vector<QString>& aliasesForTune(const library::Tune& tune) const;
    /// The aliases of all versions, each once, without the group's own title.
    QStringList aliasesForGroup(const library::TuneGroup& group) const;
    /// The group a typed alias names, when it names exactly one other tune than `shown`.
    std::optional<library::TuneGroup> versionGroupForAlias(const QString& alias,
                                                           const library::TuneGroup& shown);

    /// The library's versions of a catalogue set in entry order; none unless every entry (1
    /// to 9 of them) names a catalogue version this library has.
    std::optional<std::vector<library::Tune>> catalogSetVersions(
        const library::TheSessionCatalogSet& set);
    /// True when a saved set holds exactly the catalogue set's versions, in order.
    bool hasCatalogSet(const library::TheSessionCatalogSet& set);

    /// The asset paths of the favourites and of every saved set's tunes.
    QSet<QString> retainedScoreAssetPaths();
    /// Tells the score-asset loader which score maps to keep.
    void syncScoreAssetScope();
    /// Installs the library's source lookups in the score-asset loader.
    void installScoreResolvers();

    /// The user's rating of the tune, else its stars, within 0 to 5.
    int ratingFor(const library::Tune& tune) const;
    /// The best `ratingFor` of the group's versions; 0 without versions.
    int ratingForGroup(const library::TuneGroup& group) const;
    /// The user's ratings by `Tune::id`.
    QHash<QString, int> ratingOverrides() const;

    static bool isUserTune(const library::Tune& tune);
    static QString normalizedTuneTitle(const QString& title) {
        return library::normalizedTuneTitle(title);
    }
    static int alphabeticalCategory(const QString& title) {
        return library::alphabeticalCategory(title);
    }

private:
    friend class LibrarySearchState;
    friend class LibraryVisibleList;

    /// The title lookup key of a normalised title or alias, remembered for the run.
    const QString& foldedTitle(const QString& normalized);
    const QString& foldedAlias(const QString& normalized);
    /// The lookup key → the normalised titles that have a version that is not a placeholder.
    const QHash<QString, QStringList>& foldedTitleIndex();
    /// "thesession:<id>" when the outside-site id is present, else the search identity.
    static QString aliasIdentity(const library::Tune& tune);

    Links links_;
    std::shared_ptr<const TuneCatalogIndex> index_;
    /// The last list sorted by title; expired or another than `tunes` once `tunes` changed.
    std::weak_ptr<const std::vector<library::Tune>> sortedByTitle_;
    std::optional<QHash<QString, QStringList>> foldedTitleIndex_;
    QHash<QString, QString> foldedTitles_;
    QHash<QString, QString> foldedAliases_;
    /// Expires with the part, so lookups handed to the score-asset loader answer nothing then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<library::PackedCatalogDataSets> dataSets_;
    LibrarySearchState search_;
    LibraryVisibleList list_;
};

}  // namespace reelvane::state
