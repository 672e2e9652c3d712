/*
 * Reads JSON tables of reference numbers by source id and checks what a lookup answers. The tests
 * build their links from small literals, and numbers() reduces an answer to plain integers for
 * comparison. A bad table already fails while being read, before a lookup.
 */
#include "features/library/data/catalogue/lq_reference_links.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"

namespace reelvane::library {
namespace {

using nlohmann::json;

std::vector<std::int64_t> numbers(const std::vector<LqReferenceLink>& links) {
    std::vector<std::int64_t> result;
    for (const auto& link : links) result.push_back(link.number());
    return result;
}

TEST(LqReferenceLinksTest, KeepsPositiveIntegersOnlyAndAnswersEachNumberOnceAscending) {
    const LqReferenceLinks links = LqReferenceLinks::fromJson(json::parse(R"({
        "by_thesession_tune_id": {"1": [30, 0, -3, 2.5, "4", 5, null], "2": [5, 12], "3": []}
    })"));
    EXPECT_EQ(numbers(links.lookup({"1"})), (std::vector<std::int64_t>{5, 30}));
    // Number 5 stands under both 1 and 2 yet comes out once, and the empty row 3 and the unknown
    // 404 add nothing.
    EXPECT_EQ(numbers(links.lookup({"2", "1", "3", "404"})),
              (std::vector<std::int64_t>{5, 12, 30}));
    EXPECT_TRUE(links.lookup({}).empty());
}

TEST(LqReferenceLinksTest, IgnoresMembersThatAreNotSourceIds) {
    // The value of 07 is no array, but the leading zero makes the member skipped before its value
    // is checked.
    const LqReferenceLinks links = LqReferenceLinks::fromJson(json::parse(R"({
        "by_thesession_tune_id": {"07": "not read", "x": 5, "7": [1]}
    })"));
    EXPECT_TRUE(links.lookup({"07"}).empty());
    EXPECT_EQ(numbers(links.lookup({"7"})), std::vector<std::int64_t>{1});
}

TEST(LqReferenceLinksTest, FailsWithoutTheTableOrOnAReadMemberThatIsNotAnArray) {
    EXPECT_THROW(LqReferenceLinks::fromJson(json::object()), TypeError);
    EXPECT_THROW(LqReferenceLinks::fromJson(json::parse(R"({"by_thesession_tune_id":[]})")),
                 TypeError);
    EXPECT_THROW(LqReferenceLinks::fromJson(json::parse(R"({"by_thesession_tune_id":{"7":5}})")),
                 TypeError);
}

}  // namespace
}  // namespace reelvane::library
