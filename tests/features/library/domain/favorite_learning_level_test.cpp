/*
 * Pins the labels shown for the learning levels and the names they are stored under, including
 * what an unknown name turns into.
 */
#include "features/library/domain/favorite_learning_level.h"

#include <gtest/gtest.h>

namespace reelvane::library {
namespace {

TEST(FavoriteLearningLevelTest, LabelsInOrder) {
    EXPECT_EQ(label(FavoriteLearningLevel::interested), QString("感兴趣"));
    EXPECT_EQ(label(FavoriteLearningLevel::learning), QString("正在学"));
    EXPECT_EQ(label(FavoriteLearningLevel::learned), QString("已学会"));
    EXPECT_EQ(label(FavoriteLearningLevel::mastered), QString("精通"));
}

TEST(FavoriteLearningLevelTest, StoredNameRoundTripsAndUnknownIsInterested) {
    for (const auto level : kFavoriteLearningLevels) {
        EXPECT_EQ(favoriteLearningLevelFromName(name(level)), level);
    }
    // A literal is compared as well, because the round trip alone would still pass if a stored
    // name were changed.
    EXPECT_EQ(name(FavoriteLearningLevel::mastered), QString("mastered"));
    // Unknown and empty names fall back to the first level and raise no error.
    EXPECT_EQ(favoriteLearningLevelFromName("expert"), FavoriteLearningLevel::interested);
    EXPECT_EQ(favoriteLearningLevelFromName(""), FavoriteLearningLevel::interested);
}

}  // namespace
}  // namespace reelvane::library
