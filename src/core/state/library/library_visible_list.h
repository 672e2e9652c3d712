// The library page's list: the query, the rhythm filter, the visible tunes and groups with their
// order, the rhythm choices, and the request to show one tune.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::library {
class TuneGroup;
}

namespace reelvane::state {

class LibraryState;

/// Computes the groups the library page shows and keeps them until the query, the filter, the
/// sort, the ratings or the browse index change. UI thread only.
class LibraryVisibleList {
public:
    using Groups = std::shared_ptr<const std::vector<library::TuneGroup>>;

    /// A pending request to show a tune, as the home shell takes it.
    struct TuneRequest {
        std::optional<library::Tune> tune;
        /// Called by the library page when the player returns; may be empty.
        std::function<void()> onReturn;
    };

    /// The filter value that shows every rhythm.
    static const QString& allRhythms();

    explicit LibraryVisibleList(LibraryState& library);

    const QString& query() const { return query_; }
    /// True when the query is not empty after trimming.
    bool queryActive() const;
    /// "All" or a canonical rhythm.
    const QString& libraryRhythmFilter() const { return rhythmFilter_; }

    /// The tunes that pass the query and the rhythm filter, in list order; not cached.
    std::vector<library::Tune> visibleTunes();
    /// The rows in page order: from the browse index while no query is active and it is
    /// current, else computed once and cached.
    Groups visibleGroups();
    /// The filter's choices without "All", by UTF-16 code unit.
    QStringList libraryRhythms();

    /// Stores the query and notifies.
    void setQuery(const QString& text);
    /// Stores "All" as it is, anything else as its canonical rhythm, and notifies.
    void setLibraryFilters(const QString& rhythm);
    /// Empties the query and shows every rhythm, dropping the cached rows; no notification.
    void clearQueryAndFilter();
    /// Drops the cached rows and the browse index, which gets a new generation.
    void invalidateLibraryGroups();
    /// Drops the cached rows only.
    void dropCache() { cache_.reset(); }
    bool hasCachedGroups() const { return cache_ != nullptr; }

    /// Asks the library page to show `tune`: opens the library page, stores the score-view
    /// preferences and notifies.
    void requestLibraryTune(const library::Tune& tune, std::function<void()> onReturn = {});
    /// Takes the pending request for the home shell; clears it without notifying.
    TuneRequest takeLibraryTuneRequest();
    const std::optional<library::Tune>& libraryTuneRequest() const { return request_.tune; }
    bool hasLibraryTuneRequestCallback() const { return static_cast<bool>(request_.onReturn); }
    int libraryTuneRequestCount() const { return requestCount_; }

private:
    Groups computeGroups();

    LibraryState& library_;
    QString query_;
    QString rhythmFilter_;
    Groups cache_;
    TuneRequest request_;
    int requestCount_ = 0;
};

}  // namespace reelvane::state
