// The library's search state: search identities and names, the search index with its background
// build, the hits of the current query, and the browse index published from a worker.
#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/concurrency/shared_completion.h"
#include "features/library/domain/tune.h"
#include "features/library/domain/tune_search.h"

class QObject;

namespace reelvane::library {
class LibraryBrowseIndex;
class TuneGroup;
}  // namespace reelvane::library

namespace reelvane::state {

class LibraryState;

/// Decides when the search index and the browse index are built, on what input, and which
/// result is kept. Stale background results are recognised by a build number and by the list
/// object and browse generation captured at the start, never by locks. UI thread only.
class LibrarySearchState {
public:
    /// From this many tunes up the search index is prepared on a worker.
    static constexpr std::size_t kBackgroundSearchTunes = 5000;
    /// Above this many tunes the browse index is built on a worker.
    static constexpr std::size_t kBackgroundBrowseTunes = 500;
    /// The name of the search index's background build, in its failure line.
    static constexpr const char* kSearchWorkerLabel = "tune-search-index";

    explicit LibrarySearchState(LibraryState& library);
    ~LibrarySearchState();

    /// The key that joins the versions of one tune in the search: "local:<id>" for an imported
    /// tune, else the catalogue tune id, else "thesession:<outside-site id>", else
    /// "legacy:<normalised title>".
    static QString tuneSearchIdentity(const library::Tune& tune);
    static QString tuneSearchIdentity(const library::Tune& tune, const QString& normalizedTitle);

    /// Hands `yield` the names the search index is built from, one at a time: every tune's
    /// title, and the aliases of its title the first time its identity is met.
    void tuneSearchNames(const std::function<void(library::TuneSearchEntry)>& yield) const;

    /// The hits of the current query by search identity, computed once per trimmed query. An
    /// identifier hit (no alias, penalty 0, tier -1) replaces a text hit.
    const library::TuneSearchResults& searchHits();
    /// The alias through which the current query hit the group; none without an active query,
    /// without the group's search identity, or when a title or an identifier matched.
    std::optional<QString> matchedAliasForGroup(const library::TuneGroup& group);

    /// Builds the search index on a worker for large libraries; completes once the build was
    /// published or dropped, at once when nothing is to be done. Never fails.
    QFuture<void> prepareTuneSearch();
    /// Makes the browse index current; completes once it is published (or at once), or with
    /// the error of a failed background build.
    QFuture<void> prepareLibraryBrowseIndex();

    bool hasSearchIndex() const { return searchIndex_.has_value(); }
    bool searchBuildPending() const { return pendingSearch_.has_value(); }
    /// True when a browse index is published for the very list object `tunes` holds now and
    /// for the current browse generation.
    bool browseIndexCurrent() const;
    /// The current browse index, or null.
    std::shared_ptr<const library::LibraryBrowseIndex> currentBrowseIndex() const;
    std::int64_t browseGeneration() const { return browseGeneration_; }

    /// Forgets the search index, its pending build and the cached hits (the catalogue changed).
    void invalidateCatalogue();
    /// Drops the published browse index and starts a new browse generation.
    void invalidateBrowseIndex();

private:
    struct PendingSearch {
        std::uint64_t build;
        concurrency::SharedCompletion<bool> done;
    };
    struct PendingBrowse {
        std::shared_ptr<const std::vector<library::Tune>> tunes;
        std::int64_t generation;
        std::uint64_t build;
        concurrency::SharedCompletion<bool> done;
    };

    const library::TuneSearchIndex& ensureSearchIndex();
    library::TuneSearchResults computeHits(const QString& query);
    void publishBrowseIndex(std::shared_ptr<const library::LibraryBrowseIndex> index,
                            const std::shared_ptr<const std::vector<library::Tune>>& tunes,
                            std::int64_t generation);

    LibraryState& library_;
    std::unique_ptr<QObject> context_;

    std::optional<library::TuneSearchIndex> searchIndex_;
    std::optional<PendingSearch> pendingSearch_;
    std::uint64_t builds_ = 0;
    std::optional<QString> hitsQuery_;
    library::TuneSearchResults hits_;

    std::shared_ptr<const library::LibraryBrowseIndex> browseIndex_;
    std::shared_ptr<const std::vector<library::Tune>> browseIndexTunes_;
    std::int64_t browseGeneration_ = 0;
    std::int64_t browseIndexGeneration_ = -1;
    std::optional<PendingBrowse> pendingBrowse_;
};

}  // namespace reelvane::state
