#include "core/l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace reelvane::l10n::app_localizations_tests {
namespace {

TEST(AppLocalizations, RepeatProgressByLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_GB", "Repeat 1/2"}, {"ja_JP", "1/2 回目"},  {"ko_KR", "1/2회"},
        {"zh_CN", "第 1/2 遍"},  {"zh_TW", "第 1/2 遍"},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(AppLocalizations(QLocale(QString::fromLatin1(locale))).repeatProgress(1, 2),
                  QString::fromUtf8(expected))
            << locale;
    }
}

TEST(AppLocalizations, FallbackIsSimplifiedChineseAndAnswersTheSource) {
    const AppLocalizations fallback = AppLocalizations::fallback();
    EXPECT_EQ(fallback.languageCode(), QStringLiteral("zh"));
    EXPECT_FALSE(fallback.isEnglish());
    EXPECT_EQ(fallback.text(QStringLiteral("导入曲目")), QStringLiteral("导入曲目"));
    EXPECT_TRUE(AppLocalizations(QLocale(QStringLiteral("en_US"))).isEnglish());
    EXPECT_EQ(fallback, AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
    EXPECT_FALSE(fallback == AppLocalizations(QLocale(QStringLiteral("ja_JP"))));
}

}  // namespace
}  // namespace reelvane::l10n::app_localizations_tests
