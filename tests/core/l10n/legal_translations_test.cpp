/*
 * Pins down which cell of a legal row a locale reads, and when the answer is nothing at all. The
 * parameterized cases pass a small in-memory table to legalTranslation, so they do not depend on
 * what is installed. One test swaps the installed tables to exercise the overload without a table
 * argument, and must put the earlier ones back. The ShippedLegal tests share one set of tables
 * loaded from the checkout, and check its row set, its wording and the phrases that the
 * translations must carry.
 */
#include "core/l10n/legal_translations.h"

#include <gtest/gtest.h>

#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "reelvane_test_paths.h"

namespace reelvane::l10n::legal_translations_tests {
namespace {

const QString kLegal = QString::fromLatin1(TextTables::kLegalKey);

// The function-local static owns the parsed tables until the program exits, so the returned
// reference stays valid for all cases. One row has all five languages and the other just
// Simplified and English, which makes the fallbacks visible.
const TextTables& fixture() {
    static const auto tables = TextTables::parse({{kLegal, QStringLiteral(R"({
        "全": {"zh_CN": "简", "en": "EN", "ja": "日", "ko": "한", "zh_TW": "繁"},
        "缺": {"zh_CN": "简", "en": "EN"}
    })")}});
    return *tables;
}

struct LegalCase {
    const char* name;
    QLocale locale;
    // UTF-8 like the expected text; the test decodes both with fromUtf8 before comparing.
    const char* key;
    // An empty optional means the lookup must answer nothing, which is a different result from an
    // empty text.
    std::optional<const char*> expected;  // UTF-8
};

class LegalLookup : public ::testing::TestWithParam<LegalCase> {};

TEST_P(LegalLookup, ChoosesTheRowOfTheLocale) {
    const LegalCase& c = GetParam();
    const std::optional<QString> text =
        legalTranslation(fixture(), c.locale, QString::fromUtf8(c.key));
    if (c.expected) {
        // An empty optional never equals a QString, so a lookup that answers nothing fails here
        // without being dereferenced.
        EXPECT_EQ(text, QString::fromUtf8(*c.expected));
    } else {
        EXPECT_EQ(text, std::nullopt);
    }
}

// Where the row has no cell for the locale, Japanese and Korean fall back to "EN", but Taiwan gets
// no answer. The lambda makes each case's name part of the test name, so names must be unique and
// hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Locales, LegalLookup,
    ::testing::Values(
        LegalCase{"japaneseOwnRow", QLocale(QStringLiteral("ja_JP")), "全", "日"},
        LegalCase{"japaneseWithoutRowReadsEnglish", QLocale(QStringLiteral("ja_JP")), "缺", "EN"},
        LegalCase{"koreanWithoutRowReadsEnglish", QLocale(QStringLiteral("ko_KR")), "缺", "EN"},
        LegalCase{"taiwanOwnRow", QLocale(QStringLiteral("zh_TW")), "全", "繁"},
        LegalCase{"hongKongOwnRow", QLocale(QStringLiteral("zh_HK")), "全", "繁"},
        // No Traditional row: nothing, so the chain goes on instead of showing Simplified.
        LegalCase{"taiwanWithoutRowAnswersNothing", QLocale(QStringLiteral("zh_TW")), "缺",
                  std::nullopt},
        LegalCase{"simplified", QLocale(QStringLiteral("zh_CN")), "缺", "简"},
        LegalCase{"singapore", QLocale(QStringLiteral("zh_SG")), "全", "简"},
        LegalCase{"english", QLocale(QStringLiteral("en_US")), "全", "EN"},
        LegalCase{"frenchReadsEnglish", QLocale(QStringLiteral("fr_FR")), "全", "EN"},
        LegalCase{"notALegalKey", QLocale(QStringLiteral("zh_CN")), "复制链接", std::nullopt}),
    [](const ::testing::TestParamInfo<LegalCase>& info) { return info.param.name; });

TEST(LegalTranslation, ReadsTheInstalledTables) {
    // Held in a local so that the tables in place before this test can be installed again.
    const auto previous = TextTables::current();
    TextTables::install(
        TextTables::parse({{kLegal, QStringLiteral(R"({"k": {"zh_CN": "简", "en": "EN"}})")}}));
    // The row has no Japanese cell, so ja_JP reads the English one.
    EXPECT_EQ(legalTranslation(QLocale(QStringLiteral("ja_JP")), u"k"), QStringLiteral("EN"));
    // The check above is an EXPECT, which lets the test go on after a failure, so this restore
    // still runs.
    TextTables::install(previous);
    // The key exists just in the table installed above, so an answer here would mean the lookup
    // still reads the replaced tables.
    EXPECT_EQ(legalTranslation(QLocale(QStringLiteral("ja_JP")), u"k"), std::nullopt);
}

// The shipped legal texts: the rows the licence pages show, each in all five languages, written
// for the tune collections and the SoundFont this build ships.
class ShippedLegal : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so the files are read once and not
    // per test.
    static void SetUpTestSuite() {
        platform::FileAssetBundle bundle(QStringLiteral(REELVANE_CHECKOUT_DIR));
        tables_ = TextTables::load(bundle);
    }
    static void TearDownTestSuite() { tables_.reset(); }

    // A missing key gives an empty vector, so callers check for a size of 5 instead of handling a
    // null row.
    static std::vector<QString> cells(QStringView key) {
        std::vector<QString> out;
        const TextRow* row = tables_->legalRow(key);
        if (row == nullptr) return out;
        for (const QString& cell : row->cells) out.push_back(cell);
        return out;
    }

    // Null until SetUpTestSuite has run. The tables are const, so one test cannot change what the
    // next one sees.
    static inline std::shared_ptr<const TextTables> tables_;
};

TEST_F(ShippedLegal, HoldsEveryRowOfThePagesInFiveLanguages) {
    const char* const keys[] = {
        "版权与第三方许可", "曲库来源、音色采样授权与用户内容说明",
        "内置曲库",         "SoundFont 音色与采样",
        "用户导入曲谱",     "音频生成与导出",
        "完整许可证",       "复制链接",
        "链接已复制",       "复制全文",
        "全文已复制",       "许可原文语言说明",
        "法律说明英文回退", "许可证加载失败",
        "版权摘要",         "曲库许可正文",
        "曲库固定版本说明", "音色许可正文",
        "FluidR3署名",      "用户ABC许可正文",
        "音频导出许可正文", "程序库与字体许可正文",
    };
    for (const char* key : keys) {
        const std::vector<QString> row = cells(QString::fromUtf8(key));
        // Stops the test at the first key whose row is absent or short, and prints that key.
        ASSERT_EQ(row.size(), 5u) << key;
        for (const QString& cell : row) EXPECT_FALSE(cell.isEmpty()) << key;
    }
    // The loop found each of the 22 distinct keys, so an equal size proves that the table has no
    // further rows. A row added to the shipped table must be added to the list too.
    EXPECT_EQ(tables_->legalTable().size(), std::size(keys));
    // Sound sources this build does not pack have no credits.
    for (const char16_t* absent : {u"FreePats署名", u"吉他署名", u"原创采样署名"}) {
        EXPECT_EQ(tables_->legalRow(absent), nullptr);
    }
}

TEST_F(ShippedLegal, AnswersTheLicencePageRowsAsWritten) {
    EXPECT_EQ(legalTranslation(*tables_, QLocale(QStringLiteral("zh_CN")), u"许可原文语言说明"),
              QStringLiteral("以下许可证原文为英文，保留原始内容，不作翻译。"));
    EXPECT_EQ(legalTranslation(*tables_, QLocale(QStringLiteral("en_US")), u"许可原文语言说明"),
              QStringLiteral("The original licenses below are in English and are reproduced "
                             "without translation."));
    EXPECT_EQ(legalTranslation(*tables_, QLocale(QStringLiteral("zh_CN")), u"复制链接"),
              QStringLiteral("复制链接"));
}

// Phrases are matched as case-sensitive substrings. The catalogue placeholder is matched with its
// braces, so a translation must keep it exactly as spelled.
TEST_F(ShippedLegal, StatesTheTermsTheShippedSourcesRequire) {
    // Licence names are the same in every language, so each translation must carry them.
    const std::pair<const char16_t*, std::vector<QString>> required[] = {
        {u"曲库许可正文",
         {QStringLiteral("GPL-2.0-or-later"), QStringLiteral("CC BY-SA 4.0"),
          QStringLiteral("O'Neill's Music of Ireland"), QStringLiteral("Ryan's Mammoth Collection"),
          QStringLiteral("Jon Warbrick")}},
        {u"曲库固定版本说明", {QStringLiteral("{catalogue_sha256}")}},
        {u"音色许可正文", {QStringLiteral("MIT"), QStringLiteral("CC0 1.0")}},
        {u"FluidR3署名",
         {QStringLiteral("MIT"), QStringLiteral("CC0 1.0"), QStringLiteral("Frank Wen"),
          QStringLiteral("Michael Cowgill"), QStringLiteral("S. Christian Collins")}},
        {u"音频导出许可正文", {QStringLiteral("FluidSynth"), QStringLiteral("LAME")}},
        {u"程序库与字体许可正文",
         {QStringLiteral("Qt 6"), QStringLiteral("LGPL-2.1-or-later"), QStringLiteral("SQLite"),
          QStringLiteral("zlib"), QStringLiteral("ICU"), QStringLiteral("libzip"),
          QStringLiteral("mimalloc"), QStringLiteral("OpenSSL"), QStringLiteral("Apache-2.0")}},
    };
    for (const auto& [key, phrases] : required) {
        const std::vector<QString> row = cells(key);
        // Without this check a missing row would give no cells, the loops below would not run and
        // the test would pass.
        ASSERT_EQ(row.size(), 5u);
        for (const QString& cell : row) {
            for (const QString& phrase : phrases) {
                // A non-fatal check, so one run reports all phrases that are lacking, each with
                // its key and cell.
                EXPECT_TRUE(cell.contains(phrase))
                    << QString::fromUtf16(key).toStdString() << " lacks " << phrase.toStdString()
                    << " in: " << cell.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace reelvane::l10n::legal_translations_tests
