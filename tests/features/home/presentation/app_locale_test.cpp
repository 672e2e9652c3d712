// The interface locale from the requested and the system's preferred locale, and the text scale.
#include "features/home/presentation/app_locale.h"

#include <gtest/gtest.h>

namespace reelvane::home {
namespace {

// A null system means that no system locale is passed at all. The name becomes the name of the
// generated test, so it has to be unique among the rows.
struct LocaleCase {
    const char* name;
    std::optional<state::AppLanguage> requested;
    const char* system;
    const char* expected;
};

class ResolveAppLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(ResolveAppLocaleTest, ResolvesToOneOfTheFive) {
    const LocaleCase& c = GetParam();
    // The language choice system goes through requestedLocale as well, so the rows that use it
    // also check that this choice lets the system's locale decide instead of overriding it.
    const std::optional<QLocale> requested =
        c.requested ? requestedLocale(*c.requested) : std::nullopt;
    const std::optional<QLocale> system =
        c.system ? std::optional<QLocale>(QLocale(QString::fromLatin1(c.system))) : std::nullopt;
    EXPECT_EQ(resolveAppLocale(requested, system).name(), QString::fromLatin1(c.expected));
}

// In the Chinese rows a Traditional script tag or the regions HK, MO and TW lead to zh_TW, while
// zh-SG and bare zh lead to zh_CN. The script outweighs the region: zh-Hant-CN gives zh_TW. A
// language outside the five, such as pt-BR, gives en_US, and so does a null system locale. In the
// last three rows an explicit request beats the system.
INSTANTIATE_TEST_SUITE_P(
    Locales, ResolveAppLocaleTest,
    ::testing::Values(
        LocaleCase{"hant", state::AppLanguage::system, "zh-Hant", "zh_TW"},
        LocaleCase{"hant_of_china", state::AppLanguage::system, "zh-Hant-CN", "zh_TW"},
        LocaleCase{"hong_kong", state::AppLanguage::system, "zh-HK", "zh_TW"},
        LocaleCase{"macao", state::AppLanguage::system, "zh-MO", "zh_TW"},
        LocaleCase{"taiwan", state::AppLanguage::system, "zh-TW", "zh_TW"},
        LocaleCase{"singapore", state::AppLanguage::system, "zh-SG", "zh_CN"},
        LocaleCase{"plain_chinese", state::AppLanguage::system, "zh", "zh_CN"},
        LocaleCase{"brazil", state::AppLanguage::system, "pt-BR", "en_US"},
        LocaleCase{"japanese", state::AppLanguage::system, "ja-JP", "ja_JP"},
        LocaleCase{"korean", state::AppLanguage::system, "ko", "ko_KR"},
        LocaleCase{"no_system_locale", state::AppLanguage::system, nullptr, "en_US"},
        LocaleCase{"traditional_over_french", state::AppLanguage::traditionalChinese, "fr-FR",
                   "zh_TW"},
        LocaleCase{"simplified_over_taiwan", state::AppLanguage::simplifiedChinese, "zh-TW",
                   "zh_CN"},
        LocaleCase{"english_over_korean", state::AppLanguage::english, "ko-KR", "en_US"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// 1.4 is a floor, not a factor: 1.0 is raised to 1.4, while 2.0 and 3.5 come back unchanged.
TEST(AppTextScaleTest, IsNeverBelowOnePointFourAndHasNoMaximum) {
    EXPECT_DOUBLE_EQ(appTextScale(1.0), 1.4);
    EXPECT_DOUBLE_EQ(appTextScale(1.4), 1.4);
    EXPECT_DOUBLE_EQ(appTextScale(2.0), 2.0);
    EXPECT_DOUBLE_EQ(appTextScale(3.5), 3.5);
}

}  // namespace
}  // namespace reelvane::home
