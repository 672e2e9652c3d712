/*
 * Checks which texts count as source ids and how a publisher is looked up in the parsed data.
 * Lookups for tunes and for settings share the fixture kData but read separate tables in it. An
 * invalid id, a missing row and a row of two nulls give no publisher, while a row of the wrong
 * shape throws.
 */
#include "features/library/data/catalogue/thesession_publisher.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"

namespace reelvane::library {
namespace {

using nlohmann::json;

struct SourceIdCase {
    std::string name;
    QString text;
    bool valid;
};
void PrintTo(const SourceIdCase& c, std::ostream* os) { *os << c.name; }

class SourceIdTest : public ::testing::TestWithParam<SourceIdCase> {};

TEST_P(SourceIdTest, AcceptsPositiveDecimalsWithoutLeadingZeros) {
    EXPECT_EQ(TheSessionPublisher::isSourceId(GetParam().text), GetParam().valid);
}

// The Arabic-Indic digit one is a Unicode digit too, so the last case pins the rule to the ASCII
// digits 0 to 9.
INSTANTIATE_TEST_SUITE_P(Texts, SourceIdTest,
                         ::testing::Values(SourceIdCase{"one_digit", "7", true},
                                           SourceIdCase{"with_zero_inside", "1005", true},
                                           SourceIdCase{"zero", "0", false},
                                           SourceIdCase{"leading_zero", "07", false},
                                           SourceIdCase{"empty", "", false},
                                           SourceIdCase{"negative", "-1", false},
                                           SourceIdCase{"blank_around", " 12", false},
                                           SourceIdCase{"letter_inside", "1a", false},
                                           SourceIdCase{"arabic_indic_digit", "\u0661", false}),
                         [](const auto& info) { return info.param.name; });

// Rows hold a member id and a name, and either may be null. Rows 10 and 11 are malformed on
// purpose: one is too short, the other has its member id as text.
const json kData = json::parse(R"({
    "publishers": {"5": [5, null], "6": [null, "Ann"], "8": [null, null], "9": [12, "Bo"],
                   "10": [3], "11": ["3", "Cy"]},
    "version_publishers": {"5": [77, "Setter"]}
})");

TEST(TheSessionPublisherTest, ReadsMemberIdAndName) {
    EXPECT_EQ(TheSessionPublisher::lookup(kData, "5"), TheSessionPublisher(5, std::nullopt));
    EXPECT_EQ(TheSessionPublisher::lookup(kData, "6"), TheSessionPublisher(std::nullopt, "Ann"));
    EXPECT_EQ(TheSessionPublisher::lookup(kData, "9"), TheSessionPublisher(12, "Bo"));
}

TEST(TheSessionPublisherTest, GivesNoneForAnEmptyRowAMissingRowOrAnInvalidId) {
    EXPECT_EQ(TheSessionPublisher::lookup(kData, "8"), std::nullopt);
    EXPECT_EQ(TheSessionPublisher::lookup(kData, "404"), std::nullopt);
    // Row 5 exists, but 05 isn't reduced to 5; the id is refused as it stands.
    EXPECT_EQ(TheSessionPublisher::lookup(kData, "05"), std::nullopt);
    EXPECT_EQ(TheSessionPublisher::lookup(json::object(), "5"), std::nullopt);
}

TEST(TheSessionPublisherTest, SettingsComeFromTheirOwnTable) {
    EXPECT_EQ(TheSessionPublisher::lookupVersion(kData, "5"), TheSessionPublisher(77, "Setter"));
    // Id 6 has a row in publishers only, so a setting without its own row does not fall back to
    // the tune table.
    EXPECT_EQ(TheSessionPublisher::lookupVersion(kData, "6"), std::nullopt);
}

TEST(TheSessionPublisherTest, FailsOnARowOfTheWrongShape) {
    EXPECT_THROW(TheSessionPublisher::lookup(kData, "10"), TypeError);
    EXPECT_THROW(TheSessionPublisher::lookup(kData, "11"), TypeError);
    EXPECT_THROW(TheSessionPublisher::lookup(json::parse(R"({"publishers":[]})"), "5"), TypeError);
}

TEST(TheSessionPublisherTest, NeedsAMemberIdOrAName) {
    EXPECT_THROW(TheSessionPublisher(std::nullopt, std::nullopt), ArgumentError);
}

}  // namespace
}  // namespace reelvane::library
