/*
 * Checks the wording that metronomeText returns for a locale and a key. Titles are looked up for
 * eight locales, covering both Chinese scripts and the fallback to English, and then the level
 * names are read in English, Korean and traditional Chinese.
 */
#include "core/playback/metronome_strings.h"

#include "core/foundation/errors.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace reelvane::playback::metronome_strings_tests {
namespace {

TEST(MetronomeText, TitleByInterfaceLanguage) {
    struct Row {
        const char* locale;
        QString title;
    };
    // A bare "zh" must give the simplified wording, as "zh_CN" does, while Taiwan and Hong Kong
    // share the traditional one. French expects the English title.
    for (const Row& row :
         {Row{"zh_TW", QStringLiteral(u"練習節拍器")}, Row{"zh_HK", QStringLiteral(u"練習節拍器")},
          Row{"zh", QStringLiteral(u"练习节拍器")}, Row{"zh_CN", QStringLiteral(u"练习节拍器")},
          Row{"ja_JP", QStringLiteral(u"練習用メトロノーム")},
          Row{"ko", QStringLiteral(u"연습 메트로놈")},
          Row{"fr_FR", QStringLiteral(u"Practice metronome")},
          Row{"en_US", QStringLiteral(u"Practice metronome")}}) {
        EXPECT_EQ(metronomeText(QLocale(QString::fromLatin1(row.locale)), u"title"), row.title)
            << row.locale;
    }
}

TEST(MetronomeText, EveryKeyOfTheSettingsPage) {
    const QLocale english(QLocale::English);
    EXPECT_EQ(metronomeText(english, u"off"), QStringLiteral("Off"));
    EXPECT_EQ(metronomeText(english, u"low"), QStringLiteral("Low"));
    EXPECT_EQ(metronomeText(english, u"medium"), QStringLiteral("Medium"));
    EXPECT_EQ(metronomeText(english, u"high"), QStringLiteral("High"));
    const QLocale korean(QLocale::Korean);
    EXPECT_EQ(metronomeText(korean, u"off"), QStringLiteral(u"끄기"));
    EXPECT_EQ(metronomeText(korean, u"high"), QStringLiteral(u"크게"));
    EXPECT_EQ(metronomeText(QLocale(QStringLiteral("zh_TW")), u"off"), QStringLiteral(u"關閉"));

    // Keys match by exact case, and an unknown or empty key throws instead of returning a blank
    // label.
    EXPECT_THROW(metronomeText(english, u"Title"), ArgumentError);
    EXPECT_THROW(metronomeText(english, u""), ArgumentError);
}

}  // namespace
}  // namespace reelvane::playback::metronome_strings_tests
