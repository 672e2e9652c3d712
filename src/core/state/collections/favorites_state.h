// Favourite tunes, their learning levels and the user's ratings.
#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "features/library/domain/favorite_learning_level.h"

namespace reelvane::state {

/// The favourites in insertion order (each version id once), the learning level of favourites
/// and the star ratings the user gave, by `Tune::id`, in insertion order.
class FavoritesState {
public:
    std::vector<QString> favorites;
    std::vector<std::pair<QString, library::FavoriteLearningLevel>> learningLevels;
    std::vector<std::pair<QString, int>> ratingOverrides;
};

}  // namespace reelvane::state
