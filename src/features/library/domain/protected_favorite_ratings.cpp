/*
 * Collects the catalogue tune ids behind the favourites in a first pass, then finds in a second
 * pass the versions of those tunes whose stars changed. Two passes are needed because a version
 * may come before its favourite sibling in the list.
 */
#include "features/library/domain/protected_favorite_ratings.h"

#include <algorithm>

namespace reelvane::library {

std::map<QString, int> protectedFavoriteRatings(const std::set<QString>& favoriteIds,
                                                const std::map<QString, int>& userRatings,
                                                const std::map<QString, int>& previousRatings,
                                                const std::vector<Tune>& tunes) {
    std::set<QString> favoriteCatalogTunes;
    for (const Tune& tune : tunes) {
        if (tune.catalogTuneId() && favoriteIds.contains(tune.id())) {
            favoriteCatalogTunes.insert(*tune.catalogTuneId());
        }
    }
    std::map<QString, int> result;
    if (favoriteCatalogTunes.empty()) return result;
    for (const Tune& tune : tunes) {
        if (!tune.catalogTuneId() || !favoriteCatalogTunes.contains(*tune.catalogTuneId()))
            continue;
        const QString id = tune.id();
        // The presence of an entry decides, not its value: a rating of the user's own is left
        // alone.
        if (userRatings.contains(id)) continue;
        const auto previous = previousRatings.find(*tune.catalogTuneId());
        if (previous == previousRatings.end() || previous->second == tune.stars()) continue;
        result[id] = std::clamp(previous->second, 0, 5);
    }
    return result;
}

}  // namespace reelvane::library
