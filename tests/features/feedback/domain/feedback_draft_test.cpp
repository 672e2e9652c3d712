/*
 * Checks the rules a feedback draft applies to the user's input before anything is sent. The
 * message and the email address are judged separately, both after trimming, and the tables put
 * cases on either side of each limit. The last test covers the conversion between feedback types
 * and their stored names.
 */
#include "features/feedback/domain/feedback_draft.h"

#include <gtest/gtest.h>

namespace reelvane::feedback {
namespace {

// Taking a QString lets the tables pass plain literals, which have no repeated() of their own.
QString repeated(const QString& piece, int times) { return piece.repeated(times); }

struct MessageCase {
    const char* name;
    QString message;
    bool valid;
};

class FeedbackMessageTest : public ::testing::TestWithParam<MessageCase> {};

// The email is left empty, since only the message is judged here.
TEST_P(FeedbackMessageTest, CountsTrimmedCodePoints) {
    EXPECT_EQ(FeedbackDraft(FeedbackType::bug, GetParam().message, {}).validMessage(),
              GetParam().valid);
}

// Valid lengths run from 10 to 4000 code points. Nine violins are 18 UTF-16 units and still too
// short, while 4000 of them, 8000 units, still fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackMessageTest,
    ::testing::Values(
        MessageCase{"NineAfterTrimming", QStringLiteral("  ") + repeated("a", 9) + "\n ", false},
        MessageCase{"Ten", repeated("a", 10), true},
        MessageCase{"FourThousand", repeated("a", 4000), true},
        MessageCase{"FourThousandAndOne", repeated("a", 4001), false},
        MessageCase{"EmojiIsOneCodePoint", repeated(QStringLiteral("\U0001F3BB"), 9), false},
        MessageCase{"TenEmoji", repeated(QStringLiteral("\U0001F3BB"), 10), true},
        MessageCase{"FourThousandEmoji", repeated(QStringLiteral("\U0001F3BB"), 4000), true}),
    [](const auto& info) { return std::string(info.param.name); });

struct EmailCase {
    const char* name;
    QString email;
    bool valid;
};

class FeedbackEmailTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(FeedbackEmailTest, AcceptsOnlyTheAddressShape) {
    EXPECT_EQ(FeedbackDraft(FeedbackType::bug, {}, GetParam().email).validEmail(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackEmailTest,
    ::testing::Values(
        EmailCase{"Empty", "", true},
        EmailCase{"Blank", "   ", true},
        EmailCase{"DottedLocalAndInnerHyphen", "first.last@my-site.example", true},
        EmailCase{"TrimmedAround", "  a.b@c.example  ", true},
        EmailCase{"SpecialAtoms", "o'neill+tunes!#$%&*/=?^_`{|}~@mail.example", true},
        EmailCase{"SingleLabel", "a@localhost", false},
        EmailCase{"LabelStartsWithHyphen", "a@-site.example", false},
        EmailCase{"LabelEndsWithHyphen", "a@site-.example", false},
        EmailCase{"DoubleDotInLocal", "a..b@site.example", false},
        EmailCase{"LeadingDot", ".a@site.example", false},
        EmailCase{"NoAt", "site.example", false},
        EmailCase{"NonAsciiLetter", QStringLiteral("é@site.example"), false},
        EmailCase{"TrailingLineFeedInside", "a@site.example\nb", false},
        EmailCase{"Bytes254", repeated("a", 241) + "@site.example", true},
        EmailCase{"Bytes255", repeated("a", 242) + "@site.example", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are matched with exact case, so BUG finds no type.
TEST(FeedbackTypeTest, ValueNamesRoundTrip) {
    for (const FeedbackType type : {FeedbackType::bug, FeedbackType::suggestion, FeedbackType::other})
        EXPECT_EQ(feedbackTypeNamed(feedbackTypeName(type)), type);
    EXPECT_FALSE(feedbackTypeNamed(QStringLiteral("BUG")).has_value());
}

}  // namespace
}  // namespace reelvane::feedback
