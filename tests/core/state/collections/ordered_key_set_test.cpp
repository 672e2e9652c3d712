/*
 * Checks that an ordered key set keeps keys in the order of their first insertion, without
 * duplicates, and that a removed key goes to the end when it is added again.
 */
#include "core/state/collections/ordered_key_set.h"

#include <gtest/gtest.h>

namespace reelvane::state::ordered_key_set_tests {
namespace {

TEST(OrderedKeySet, KeepsTheFirstPlaceOfAKeyAndPutsAKeyAddedAgainAfterRemovalLast) {
    OrderedKeySet keys = std::vector<QString>{"b", "a", "b", "c"};
    EXPECT_EQ(keys, (std::vector<QString>{"b", "a", "c"}));
    // push_back and remove answer whether the set changed.
    EXPECT_FALSE(keys.push_back("a"));
    EXPECT_TRUE(keys.remove("b"));
    EXPECT_FALSE(keys.contains("b"));
    EXPECT_FALSE(keys.remove("b"));
    EXPECT_TRUE(keys.push_back("b"));
    EXPECT_EQ(keys, (std::vector<QString>{"a", "c", "b"}));
    EXPECT_TRUE(keys.contains("b"));
    keys.clear();
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(keys.contains("a"));
}

}  // namespace
}  // namespace reelvane::state::ordered_key_set_tests
