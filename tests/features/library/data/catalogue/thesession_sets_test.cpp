/*
 * Checks how sets of tunes are found, either through the tunes they contain or by a set id typed
 * as a query. The tunes table leads from a tune id to set ids, and the sets table from there to
 * the entries, which are rows of three texts. Unknown ids are passed over, whereas a missing table
 * or a wrong value inside a set throws.
 */
#include "features/library/data/catalogue/thesession_sets.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"

namespace reelvane::library {
namespace {

using nlohmann::json;

const json kData = json::parse(R"({
    "tunes": {"1": ["42", "7"], "2": ["7", "3"], "5": ["404"], "6": ["9"]},
    "sets": {
        "42": [["1", "10", "The Banshee"], ["3", "30", "Tom Ward's"]],
        "7": [["2", "20", "Out on the Ocean"], ["1", "11", "The Banshee"]],
        "3": "not a set",
        "9": [["6", 60, "Bad"]]
    }
})");

std::vector<QString> setIds(const std::vector<TheSessionCatalogSet>& sets) {
    std::vector<QString> result;
    for (const auto& set : sets) result.push_back(set.setId());
    return result;
}

TEST(TheSessionCatalogSetLookupTest, FindsEachSetOnceInOrderOfFirstSight) {
    // Tune 2 lists sets 7 and 3, and 3 is skipped because its value is text. Tune 1 then adds 42,
    // its 7 being known already, and 99 is unknown. The order follows the tune ids as asked, not
    // the table.
    const auto sets = TheSessionCatalogSet::lookup(kData, {"2", "1", "99"});
    EXPECT_EQ(setIds(sets), (std::vector<QString>{"7", "42"}));
    ASSERT_EQ(sets[1].entries().size(), 2u);
    EXPECT_EQ(sets[1].entries()[1], TheSessionCatalogSetEntry("3", "30", "Tom Ward's"));
}

TEST(TheSessionCatalogSetLookupTest, SkipsSetsThatAreMissingOrNotAnArray) {
    EXPECT_TRUE(TheSessionCatalogSet::lookup(kData, {"5"}).empty());
    EXPECT_EQ(setIds(TheSessionCatalogSet::lookup(kData, {"2"})), std::vector<QString>{"7"});
}

TEST(TheSessionCatalogSetLookupTest, FailsOnWrongKinds) {
    // Tune 6 leads to set 9, whose entry has the number 60 where a text is needed.
    EXPECT_THROW(TheSessionCatalogSet::lookup(kData, {"6"}), TypeError);
    EXPECT_THROW(TheSessionCatalogSet::lookup(json::parse(R"({"sets":{}})"), {"1"}), TypeError);
    EXPECT_THROW(TheSessionCatalogSet::lookup(json::parse(R"({"tunes":{"1":["2"]}})"), {"1"}),
                 TypeError);
}

TEST(TheSessionCatalogSetTest, NameJoinsTitlesAndContentKeyIgnoresThem) {
    const TheSessionCatalogSet set("7", {{"2", "20", "Out on the Ocean"}, {"1", "11", "Banshee"}});
    const TheSessionCatalogSet retitled("8", {{"2", "20", "X"}, {"1", "11", "Y"}});
    const TheSessionCatalogSet reordered("9", {{"1", "11", "Banshee"}, {"2", "20", "Ocean"}});
    EXPECT_EQ(set.name(), "Out on the Ocean, Banshee");
    // The key holds the first two values of each entry in order, so new titles leave it alone but
    // swapped entries change it.
    EXPECT_EQ(set.contentKey(), R"([["2","20"],["1","11"]])");
    EXPECT_EQ(set.contentKey(), retitled.contentKey());
    EXPECT_NE(set.contentKey(), reordered.contentKey());
}

struct QueryCase {
    std::string name;
    QString query;
    std::optional<QString> setId;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class SetIdQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(SetIdQueryTest, NamesTheSetOrNothing) {
    EXPECT_EQ(TheSessionCatalogSet::setIdFromQuery(GetParam().query), GetParam().setId);
}

// Leading zeros are dropped, so 0042 names set 42. The number must run to the end of the query
// apart from blanks, be above zero and not be too large, as the twenty nines are.
INSTANTIATE_TEST_SUITE_P(
    Queries, SetIdQueryTest,
    ::testing::Values(
        QueryCase{"upper_case_with_leading_zeros", "SET ID 0042", "42"},
        QueryCase{"set_id_colon", "set id: 123", "123"}, QueryCase{"set_word", "Set 123", "123"},
        QueryCase{"id_colon_no_blank", "id:123", "123"},
        QueryCase{"number_only_with_blanks", "  77 ", "77"}, QueryCase{"zero", "0", std::nullopt},
        QueryCase{"word_only", "set", std::nullopt},
        QueryCase{"trailing_letter", "set 12a", std::nullopt}, QueryCase{"empty", "", std::nullopt},
        QueryCase{"negative", "-5", std::nullopt},
        QueryCase{"too_large", "99999999999999999999", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(TheSessionCatalogSetFindTest, ReadsTheNamedSet) {
    EXPECT_EQ(setIds(TheSessionCatalogSet::findBySetId(kData, "SET ID 0042")),
              std::vector<QString>{"42"});
    EXPECT_TRUE(TheSessionCatalogSet::findBySetId(kData, "set 43").empty());
    // Set 3 is there but isn't an array, so it counts as not found.
    EXPECT_TRUE(TheSessionCatalogSet::findBySetId(kData, "3").empty());
    EXPECT_TRUE(TheSessionCatalogSet::findBySetId(kData, "set").empty());
}

}  // namespace
}  // namespace reelvane::library
