// The ten catalogue versions a new user starts with as favourites.
#pragma once

#include <QString>

#include <array>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::library {

/// Picks the first version of each of ten well-known catalogue tunes.
class DefaultPopularFavorites {
public:
    DefaultPopularFavorites() = delete;

    /// The source tune ids of the ten tunes, in the order the favourites are listed.
    static constexpr std::array<const char*, 10> sourceTuneIds{"27",  "55", "1",   "10", "71",
                                                               "182", "64", "108", "9",  "8"};

    /// For each id, the version with the lowest ABC index (then the smallest `Tune::id`)
    /// among tunes that carry that source tune id, a playback path and no source version id;
    /// the ten in table order, or an empty list when any id has no version.
    static std::vector<Tune> select(const std::vector<Tune>& tunes);
};

}  // namespace reelvane::library
