/*
 * Checks the order of managed items: names compare without regard to ASCII case, and the
 * identifier decides between names that are then equal. The parameterised rows feed one test body
 * that compares each pair in both directions; the other two tests cover the case fold alone and a
 * whole sort.
 */
#include "core/state/persistence/managed_order.h"

#include <gtest/gtest.h>

namespace reelvane::state::managed_order_tests {
namespace {

struct OrderCase {
    const char* name;
    QString firstName, firstId, secondName, secondId;
};

class ManagedNameOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ManagedNameOrder, FirstSortsBeforeSecond) {
    const OrderCase& c = GetParam();
    EXPECT_LT(managedNameCompare(c.firstName, c.firstId, c.secondName, c.secondId), 0);
    // The swapped call catches a comparison that returns a negative number whichever way round it
    // is asked.
    EXPECT_GT(managedNameCompare(c.secondName, c.secondId, c.firstName, c.firstId), 0);
}

// In the first three rows the identifiers run backwards ("2", then "1"), so only the names can
// give the expected result.
INSTANTIATE_TEST_SUITE_P(
    Rows, ManagedNameOrder,
    ::testing::Values(OrderCase{"FoldedLowerBeforeUpperG", "beta", "2", "Gamma", "1"},
                      OrderCase{"NonAsciiAfterUpperZ", "Zed", "2", QString::fromUtf8("Éire"), "1"},
                      OrderCase{"NonAsciiAfterLowerZ", "zed", "2", QString::fromUtf8("Éire"), "1"},
                      OrderCase{"CaseOnlyDifferenceByIdentifier", "Reels", "a", "reels", "b"},
                      OrderCase{"CaseOnlyDifferenceByIdentifierReversed", "reels", "a", "Reels",
                                "b"},
                      OrderCase{"IdentifiersUnfolded", "x", "B", "x", "a"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(ManagedOrder, SqliteNoCaseFoldsOnlyAsciiCapitals) {
    // "[" directly follows "Z" in ASCII, so it catches a range that runs one character too far.
    EXPECT_EQ(sqliteNoCase(QString::fromUtf8("AbZ[Éé")), QString::fromUtf8("abz[Éé"));
}

TEST(ManagedOrder, ProfilesDifferingOnlyInCaseAreOrderedById) {
    using set_builder::AccompanimentProfile;
    const std::vector<AccompanimentProfile> sorted = sortedProfiles({
        AccompanimentProfile("b", "Jigs", "", {}),
        AccompanimentProfile("c", "beta", "", {}),
        AccompanimentProfile("a", "jigs", "", {}),
    });
    std::vector<QString> ids;
    for (const auto& profile : sorted) ids.push_back(profile.id());
    // "Jigs" and "jigs" tie once folded, so "a" precedes "b" although it was passed last.
    EXPECT_EQ(ids, (std::vector<QString>{"c", "a", "b"}));
}

}  // namespace
}  // namespace reelvane::state::managed_order_tests
