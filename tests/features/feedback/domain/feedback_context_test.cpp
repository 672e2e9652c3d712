/*
 * Checks how a feedback context is reduced to what the website accepts and how it is written as
 * JSON. forWebsite() drops each unusable field on its own and gives no context at all when nothing
 * is left, while toJson() writes the fields that are present in a fixed order. The identifier
 * cases run through one parameterised test; the others build a context directly.
 */
#include "features/feedback/domain/feedback_context.h"

#include <gtest/gtest.h>

namespace reelvane::feedback {
namespace {

struct IdCase {
    const char* name;
    QString id;
    bool kept;
};

class FeedbackContextIdTest : public ::testing::TestWithParam<IdCase> {};

// The same text goes in as tune and setting identifier, so both follow one rule. The title and bar
// are valid, which keeps the context alive when the identifiers are dropped.
TEST_P(FeedbackContextIdTest, KeepsOnlyDecimalIdentifiersInRange) {
    const FeedbackContext context(QStringLiteral("The Kesh"), GetParam().id, GetParam().id, 3);
    const auto website = context.forWebsite();
    ASSERT_TRUE(website.has_value());
    EXPECT_EQ(website->tuneId().has_value(), GetParam().kept);
    EXPECT_EQ(website->settingId().has_value(), GetParam().kept);
    if (GetParam().kept) {
        EXPECT_EQ(*website->tuneId(), GetParam().id);
    }
}

// Identifiers stay text, so 00123 keeps its zeros. The upper bound is 2147483647, the largest
// signed 32-bit value, and the last case is too long even for 64 bits.
INSTANTIATE_TEST_SUITE_P(Cases, FeedbackContextIdTest,
                         ::testing::Values(IdCase{"LeadingZerosStay", "00123", true},
                                           IdCase{"Largest", "2147483647", true},
                                           IdCase{"TooLarge", "2147483648", false},
                                           IdCase{"Letter", "12a", false},
                                           IdCase{"Negative", "-1", false},
                                           IdCase{"Empty", "", false},
                                           IdCase{"ManyDigits", "99999999999999999999999", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FeedbackContextTest, ABlankTitleWithNothingElseIsNone) {
    EXPECT_FALSE(FeedbackContext(QStringLiteral("  "), std::nullopt, std::nullopt, std::nullopt)
                     .forWebsite()
                     .has_value());
    // Every field given here is unusable, so dropping them one by one leaves nothing.
    EXPECT_FALSE(FeedbackContext({}, QStringLiteral("x1"), std::nullopt, -4).forWebsite().has_value());
}

// Each symbol takes two UTF-16 units, so the kept 100 are 200 units long. Trimming has to come
// first: cutting first would spend one place on the leading space and leave 99.
TEST(FeedbackContextTest, ALongTitleIsTrimmedThenCutToAHundredCodePoints) {
    const QString title = QStringLiteral(" ") + QStringLiteral("\U0001D11E").repeated(150) + " ";
    const auto website = FeedbackContext(title, {}, {}, {}).forWebsite();
    ASSERT_TRUE(website.has_value());
    EXPECT_EQ(website->tuneTitle(), QStringLiteral("\U0001D11E").repeated(100));
}

TEST(FeedbackContextTest, JsonHasOnlyPresentKeysInOrder) {
    EXPECT_EQ(json::dumpCompact(FeedbackContext(QStringLiteral("Jig"), QStringLiteral("7"),
                                                QStringLiteral("9"), 12)
                                    .toJson()),
              R"({"tune_title":"Jig","tune_id":"7","setting_id":"9","bar":12})");
    EXPECT_EQ(json::dumpCompact(FeedbackContext({}, std::nullopt, QStringLiteral("9"), {}).toJson()),
              R"({"setting_id":"9"})");
    EXPECT_EQ(compactContextJson(std::nullopt), "null");
}

// One above the signed 32-bit maximum. Only the bar goes; the title still makes a context.
TEST(FeedbackContextTest, BarOutsideTheRangeIsDropped) {
    const auto website = FeedbackContext(QStringLiteral("Reel"), {}, {}, 2147483648LL).forWebsite();
    ASSERT_TRUE(website.has_value());
    EXPECT_FALSE(website->bar().has_value());
}

}  // namespace
}  // namespace reelvane::feedback
