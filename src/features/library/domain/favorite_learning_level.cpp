/*
 * Maps each learning level to a display label and to a stored name, and reads the stored name back
 * by trying each level's name in turn.
 */
#include "features/library/domain/favorite_learning_level.h"

namespace reelvane::library {

QString label(FavoriteLearningLevel level) {
    switch (level) {
        case FavoriteLearningLevel::interested: return QStringLiteral("感兴趣");
        case FavoriteLearningLevel::learning: return QStringLiteral("正在学");
        case FavoriteLearningLevel::learned: return QStringLiteral("已学会");
        case FavoriteLearningLevel::mastered: return QStringLiteral("精通");
    }
    // Reached only by a value outside the four enumerators, for instance one cast from an integer.
    return {};
}

QString name(FavoriteLearningLevel level) {
    switch (level) {
        case FavoriteLearningLevel::interested: return QStringLiteral("interested");
        case FavoriteLearningLevel::learning: return QStringLiteral("learning");
        case FavoriteLearningLevel::learned: return QStringLiteral("learned");
        case FavoriteLearningLevel::mastered: return QStringLiteral("mastered");
    }
    return {};
}

FavoriteLearningLevel favoriteLearningLevelFromName(const QString& stored) {
    for (const FavoriteLearningLevel level : kFavoriteLearningLevels) {
        // Compares exactly, case included, so "Learned" is not recognised and ends as interested.
        if (name(level) == stored) return level;
    }
    return FavoriteLearningLevel::interested;
}

}  // namespace reelvane::library
