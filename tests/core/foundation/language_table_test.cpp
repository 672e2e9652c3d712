/*
 * Looks up texts in a small table by locale and key, and lists the keys of the table in row order.
 */
#include "core/foundation/language_table.h"

#include <gtest/gtest.h>

namespace reelvane {
namespace {

// After the key come the English, simplified Chinese, traditional Chinese, Japanese and Korean
// texts. A locale without a column, such as de_DE, reads the English one.
constexpr LanguageTableRow kRows[] = {
    {u"ok", {u"OK", u"好", u"好的", u"はい", u"확인"}},
    {u"no", {u"No", u"否", u"否的", u"いいえ", u"아니요"}},
};

TEST(LanguageTableTest, EachLocaleReadsItsOwnColumn) {
    const struct {
        const char* locale;
        const char16_t* text;
    } cases[] = {
        {"en_GB", u"OK"},  {"zh_CN", u"好"},  {"zh_SG", u"好"},    {"zh_TW", u"好的"},
        {"zh_HK", u"好的"}, {"ja_JP", u"はい"}, {"ko_KR", u"확인"}, {"de_DE", u"OK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageTableText(kRows, QLocale(QString::fromLatin1(c.locale)), u"ok"),
                  QString::fromUtf16(c.text))
            << c.locale;
    }
}

TEST(LanguageTableTest, AnUnknownKeyHasNoTextAndTheKeysKeepTheirOrder) {
    // Only a missing language falls back to English; a missing key gives nullopt.
    EXPECT_EQ(languageTableText(kRows, QLocale(QStringLiteral("en")), u"maybe"), std::nullopt);
    EXPECT_EQ(languageTableKeys(kRows), (QStringList{QStringLiteral("ok"), QStringLiteral("no")}));
}

}  // namespace
}  // namespace reelvane
