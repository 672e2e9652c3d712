// How far the user has got with a favourite tune, with its label and stored name.
#pragma once

#include <QString>

#include <array>

namespace reelvane::library {

/// Learning level of a favourite tune, in ascending order.
enum class FavoriteLearningLevel { interested, learning, learned, mastered };

/// All levels in their declared order.
inline constexpr std::array<FavoriteLearningLevel, 4> kFavoriteLearningLevels = {
    FavoriteLearningLevel::interested, FavoriteLearningLevel::learning,
    FavoriteLearningLevel::learned, FavoriteLearningLevel::mastered};

/// The Chinese source text of the level's label (shown through the text lookup).
QString label(FavoriteLearningLevel level);

/// The value name under which the level is stored ("interested", "learning", ...).
QString name(FavoriteLearningLevel level);

/// Reads a stored value name; an unknown or absent name counts as `interested`.
FavoriteLearningLevel favoriteLearningLevelFromName(const QString& name);

}  // namespace reelvane::library
