/*
 * Builds the snapshot by moving its four collections in; repeated favourites are dropped on the
 * way, while sets, lists and profiles are kept as given.
 */
#include "core/data/repository_snapshot.h"

#include <QSet>

#include <utility>

namespace reelvane::data {

RepositorySnapshot::RepositorySnapshot(std::vector<QString> favorites,
                                       std::vector<set_builder::SavedTradSet> savedSets,
                                       std::vector<set_builder::SavedTradList> savedLists,
                                       std::vector<set_builder::AccompanimentProfile> profiles)
    : savedSets_(std::move(savedSets)),
      savedLists_(std::move(savedLists)),
      profiles_(std::move(profiles)) {
    QSet<QString> seen;
    favorites_.reserve(favorites.size());
    for (QString& id : favorites) {
        if (!seen.contains(id)) {
            // Recorded before the move takes the text away; b, a, b ends as b, a.
            seen.insert(id);
            favorites_.push_back(std::move(id));
        }
    }
}

}  // namespace reelvane::data
