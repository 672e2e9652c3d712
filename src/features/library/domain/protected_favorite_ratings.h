// Keeps a user's view of their favourites' ratings when a new catalogue changes the stars.
#pragma once

#include <QString>

#include <map>
#include <set>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::library {

/// `Tune::id` -> previous rating (clamped to 0..5) for every version of a favourite catalogue
/// tune (favourite itself or not) that has no rating of the user's own and whose previous
/// catalogue rating differs from its current stars. Tunes without a catalogue tune id never
/// take part.
std::map<QString, int> protectedFavoriteRatings(const std::set<QString>& favoriteIds,
                                                const std::map<QString, int>& userRatings,
                                                const std::map<QString, int>& previousRatings,
                                                const std::vector<Tune>& tunes);

}  // namespace reelvane::library
