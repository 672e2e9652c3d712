/*
 * Checks which language column of the manual a locale reads, and that the checkout's manual and
 * release-note tables are complete. The column cases and the missing-cell cases pass an in-memory
 * table to manualTranslation, while one test goes through the installed tables and restores them
 * afterwards. The shipped tests mostly read rows directly from freshly loaded tables, so that a
 * fallback to another language cannot hide a missing cell. Their size checks also tie the tables
 * to the keys and counts written here.
 */
#include "core/l10n/manual_translations.h"

#include <gtest/gtest.h>

#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "reelvane_test_paths.h"

namespace reelvane::l10n::manual_translations_tests {
namespace {

const QString kManual = QString::fromLatin1(TextTables::kManualKey);
const QString kReleaseNotes = QString::fromLatin1(TextTables::kReleaseNotesKey);

// Loads the tables anew on each call. Callers keep the returned pointer in a local for as long as
// they use rows taken from it.
std::shared_ptr<const TextTables> checkout() {
    platform::FileAssetBundle bundle(QStringLiteral(REELVANE_CHECKOUT_DIR));
    return TextTables::load(bundle);
}

// The first row has all five languages. The second has Simplified alone, so that a lookup in
// another language has neither its own cell nor an English one to fall back on.
const TextTables& fixture() {
    static const auto tables = TextTables::parse(
        {{kManual, QStringLiteral(R"({"说明书·练习": {"en": "EN", "zh_CN": "简", "zh_TW": "繁",
                                                       "ja": "日", "ko": "한"},
                                      "半": {"zh_CN": "简"}})")}});
    return *tables;
}

struct ColumnCase {
    const char* name;
    QLocale locale;
    // Not optional, unlike a lookup's answer: all cases read the full row, so each must get a
    // text.
    const char* expected;  // UTF-8
};

class ManualColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ManualColumn, FollowsTheLocale) {
    EXPECT_EQ(manualTranslation(fixture(), GetParam().locale, u"说明书·练习"),
              QString::fromUtf8(GetParam().expected));
}

// Hong Kong and Macau must read the same Traditional cell as Taiwan, and the traditionalScript
// case reaches it through a script with no territory named. The names become parts of test names,
// so they must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Locales, ManualColumn,
    ::testing::Values(
        ColumnCase{"english", QLocale(QStringLiteral("en_US")), "EN"},
        ColumnCase{"simplified", QLocale(QStringLiteral("zh_CN")), "简"},
        ColumnCase{"singapore", QLocale(QStringLiteral("zh_SG")), "简"},
        ColumnCase{"taiwan", QLocale(QStringLiteral("zh_TW")), "繁"},
        ColumnCase{"hongKong", QLocale(QStringLiteral("zh_HK")), "繁"},
        ColumnCase{"macau", QLocale(QStringLiteral("zh_MO")), "繁"},
        ColumnCase{
            "traditionalScript",
            QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::AnyTerritory),
            "繁"},
        ColumnCase{"japanese", QLocale(QStringLiteral("ja_JP")), "日"},
        ColumnCase{"korean", QLocale(QStringLiteral("ko_KR")), "한"},
        // A language the manual is not written in reads English, not the Simplified source.
        ColumnCase{"french", QLocale(QStringLiteral("fr_FR")), "EN"}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return info.param.name; });

// Covers an unknown key and a row with a single cell. For the Simplified-only row, ja_JP finds
// neither a Japanese nor an English cell and gets nothing, not the Simplified text, while zh_CN
// still reads its own cell.
TEST(ManualTranslation, AnswersNothingForOtherKeysAndMissingCells) {
    EXPECT_EQ(manualTranslation(fixture(), QLocale(QStringLiteral("en_US")), u"说明书·不存在"),
              std::nullopt);
    EXPECT_EQ(manualTranslation(fixture(), QLocale(QStringLiteral("ja_JP")), u"半"), std::nullopt);
    EXPECT_EQ(manualTranslation(fixture(), QLocale(QStringLiteral("zh_CN")), u"半"),
              QStringLiteral("简"));
}

TEST(ManualTranslation, ReadsTheInstalledTables) {
    // Kept so that the tables installed before this test can be put back for the tests that
    // follow.
    const auto previous = TextTables::current();
    // Gives the row as a plain array instead of an object with language codes, so position decides
    // the language: Korean must read the fifth element, "o".
    TextTables::install(
        TextTables::parse({{kManual, QStringLiteral(R"({"k": ["e", "c", "t", "j", "o"]})")}}));
    EXPECT_EQ(manualTranslation(QLocale(QStringLiteral("ko_KR")), u"k"), QStringLiteral("o"));
    TextTables::install(previous);
    // The key "k" was in the replaced table, so no answer here shows that the lookup follows the
    // restored tables.
    EXPECT_EQ(manualTranslation(QLocale(QStringLiteral("ko_KR")), u"k"), std::nullopt);
}

// The shipped manual: the newest release's notes keyed by their Simplified wording, the
// introduction and the fourteen sections under symbolic keys, every one in all five languages.
TEST(ShippedManual, HoldsTheNewestReleaseAndEverySectionInFiveLanguages) {
    const auto tables = checkout();
    // These strings are the table keys themselves, so rewording a note in the shipped table needs
    // the same change here, down to the punctuation.
    const char* const releaseLines[] = {
        "练习页新增 A–B 选段循环练习（长按小节）。",
        "曲目信息页汇集组曲、专辑、封面和别名，并显示外部曲目索引的 Lq ID；播放器可显示封面图片。",
        "统一导出入口，支持 MP3、PDF、原谱及带生成和弦的 ABC，组曲可打包 ZIP。",
        "新增 BPM 调速窗口，播放中可迅速调速。",
        "更新浅色、深色主题及多语言使用引导，优化 iPad、Mac 和 Windows 大屏布局。",
        "优化界面布局和响应速度。",
        "改善音频播放的流畅程度，修复部分编辑草稿及页面返回问题。",
        "修复 Android MP3 导出、Windows 文件保存问题。",
    };
    const char* const sections[] = {
        "说明书·简介",         "说明书·Session 与 Set", "说明书·曲库",       "说明书·曲目信息",
        "说明书·我的曲集",     "说明书·练习",           "说明书·播放器",     "说明书·谱面设置",
        "说明书·乐器配置方案", "说明书·自动伴奏",       "说明书·音色库",     "说明书·速度与节拍",
        "说明书·导入与分享",   "说明书·导出",           "说明书·信息与重置",
    };
    // The braces deduce a std::initializer_list whose backing array lives as long as this local,
    // so both loops below can use it.
    const auto all = {TextLanguage::english, TextLanguage::simplifiedChinese,
                      TextLanguage::traditionalChinese, TextLanguage::japanese,
                      TextLanguage::korean};
    for (const char* line : releaseLines) {
        const QString key = QString::fromUtf8(line);
        const TextRow* row = tables->manualRow(key);
        // Fatal, because the lines below dereference the row.
        ASSERT_NE(row, nullptr) << line;
        for (TextLanguage language : all) EXPECT_NE(row->in(language), nullptr) << line;
        // A release note is keyed by its own wording, so its Simplified cell must repeat the key
        // exactly.
        EXPECT_EQ(*row->in(TextLanguage::simplifiedChinese), key);
    }
    for (const char* section : sections) {
        const QString key = QString::fromUtf8(section);
        const TextRow* row = tables->manualRow(key);
        ASSERT_NE(row, nullptr) << section;
        for (TextLanguage language : all) {
            // Fatal for the same reason: the next checks dereference the cell, and a missing one
            // is null.
            ASSERT_NE(row->in(language), nullptr) << section;
            // Section keys are symbolic, so a cell equal to its key would show the reader a key in
            // place of the text.
            EXPECT_NE(*row->in(language), key) << section;
            // One to three paragraphs.
            EXPECT_LE(row->in(language)->count(QStringLiteral("\n\n")), 2) << section;
        }
    }
    // Eight release lines and fifteen sections make 23 rows. All of them were found above, so an
    // equal size leaves no room for extra rows, such as notes of an earlier release.
    EXPECT_EQ(tables->manualTable().size(), std::size(releaseLines) + std::size(sections));

    // Goes through the lookup itself, with a British locale, to show that the English column does
    // not depend on the territory.
    EXPECT_EQ(manualTranslation(*tables, QLocale(QStringLiteral("en_GB")),
                                u"练习页新增 A–B 选段循环练习（长按小节）。"),
              QStringLiteral("Added A–B loop practice. Long-press a bar on the practice score to "
                             "select a passage."));
}

// Checks single headings and a release summary by key, then walks the whole release-note table for
// missing cells and for keys shared with the manual table.
TEST(ShippedReleaseNotes, HoldTheHeadingsAndTheEarlierReleases) {
    const auto tables = checkout();
    const TextRow* features = tables->releaseNoteRow(u"新功能");
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(*features->in(TextLanguage::english), QStringLiteral("Features"));
    EXPECT_EQ(*features->in(TextLanguage::japanese), QStringLiteral("新機能"));
    EXPECT_NE(tables->releaseNoteRow(u"问题修复"), nullptr);
    // Two headings, eleven lines of 1.0.3+220 and the summary of 1.0.2+139.
    EXPECT_EQ(tables->releaseNoteTable().size(), 14u);
    EXPECT_NE(tables->releaseNoteRow(u"改善练习、谱面操作和自动伴奏，更新播放器界面，并加入 "
                                     u"Windows 支持、iPad 独立标签页和 Mac 宽幅谱面。"),
              nullptr);
    for (const auto& [key, row] : tables->releaseNoteTable()) {
        // Simplified is not in this list, so a row without that cell still passes.
        for (TextLanguage language : {TextLanguage::english, TextLanguage::traditionalChinese,
                                      TextLanguage::japanese, TextLanguage::korean}) {
            EXPECT_NE(row.in(language), nullptr) << qPrintable(key);
        }
        // A note of the newest release lives in the manual table only.
        EXPECT_EQ(tables->manualRow(key), nullptr) << qPrintable(key);
    }
}

}  // namespace
}  // namespace reelvane::l10n::manual_translations_tests
