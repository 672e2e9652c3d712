/*
 * Checks how TextTables turns the l10n files into lookup rows. The first tests hand parse() small
 * in-memory texts, so the cell, JSON and template rules can be seen without disk access, and a
 * parameterized suite hands it broken texts and expects a FormatException naming file and line.
 * The later tests load files through a FileAssetBundle and look for missing languages, full-width
 * colons in runtime keys and prefixes that begin one another. Loading is a separate step from
 * install(), so a failed load must leave current() as it was.
 */
#include "core/l10n/text_tables.h"

#include <gtest/gtest.h>

#include "core/foundation/errors.h"
#include "core/platform/file_asset_bundle.h"
#include "reelvane_test_paths.h"

namespace reelvane::l10n::text_tables_tests {
namespace {

using Files = TextTables::Files;

const QString kTexts = QString::fromLatin1(TextTables::kTextsKey);
const QString kTemplates = QString::fromLatin1(TextTables::kRuntimeTemplatesKey);
const QString kPrefixes = QString::fromLatin1(TextTables::kRuntimePrefixesKey);
const QString kManual = QString::fromLatin1(TextTables::kManualKey);
const QString kReleaseNotes = QString::fromLatin1(TextTables::kReleaseNotesKey);
const QString kLegal = QString::fromLatin1(TextTables::kLegalKey);

const QString kTextsHeader = QStringLiteral("source\ten\tja\tko\tzh_TW\tzh_CN\n");
const QString kTemplatesHeader = QStringLiteral("pattern\ten\tja\tko\tzh_TW\n");

std::shared_ptr<const TextTables> checkout() {
    // The path is a build-time macro, so the shipped-file tests read the source tree itself. The
    // bundle dies on return while the tables live on in the shared pointer.
    platform::FileAssetBundle bundle(QStringLiteral(REELVANE_CHECKOUT_DIR));
    return TextTables::load(bundle);
}

TEST(TextTables, CellsUnescapeAndEmptyCellsAreNoText) {
    // The C++ literal doubles its backslashes: the file text holds backslash-t, which parse()
    // turns into a tab, so the lookup below uses a real tab. Real tabs separate cells, and the
    // three in a row after the English cell leave Japanese and Korean empty.
    const auto tables = TextTables::parse(
        {{kTexts, kTextsHeader + QStringLiteral("# comment\n\n"
                                                "a\\tb\tline\\none\t\t\tA\\\\B\t\n")}});
    const TextRow* row = tables->languageRow(u"a\tb");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(*row->in(TextLanguage::english), QStringLiteral("line\none"));
    // An empty cell comes back as null rather than as an empty string, so a caller has to test the
    // pointer before dereferencing it.
    EXPECT_EQ(row->in(TextLanguage::japanese), nullptr);
    EXPECT_EQ(*row->in(TextLanguage::traditionalChinese), QStringLiteral("A\\B"));
    EXPECT_EQ(row->in(TextLanguage::simplifiedChinese), nullptr);
    // Skipped lines still count: header 1, comment 2, blank 3, row 4.
    EXPECT_EQ(row->line, 4);
}

TEST(TextTables, JsonRowsTakeTheirColumnsInOrder) {
    // Array position decides the language, and the order depends on the file: manual rows run en,
    // zh_CN, zh_TW, ja, ko, while the third cell of a release-note row is Japanese. Object rows
    // name their languages, so their key order doesn't matter and a language left out reads as
    // null.
    const auto tables = TextTables::parse({
        {kManual, QStringLiteral(R"({"m": ["en", "cn", "tw", "ja", "ko"],
                                     "n": {"ko": "k", "zh_CN": "c"}})")},
        {kReleaseNotes,
         QStringLiteral(R"({"新功能": ["Features", "新功能", "新機能", "새 기능"]})")},
        {kLegal, QStringLiteral(R"({"复制链接": {"zh_CN": "复制链接", "en": "Copy Link"}})")},
    });
    EXPECT_EQ(*tables->manualRow(u"m")->in(TextLanguage::traditionalChinese), QStringLiteral("tw"));
    EXPECT_EQ(*tables->manualRow(u"n")->in(TextLanguage::korean), QStringLiteral("k"));
    EXPECT_EQ(tables->manualRow(u"n")->in(TextLanguage::english), nullptr);
    EXPECT_EQ(*tables->releaseNoteRow(u"新功能")->in(TextLanguage::japanese),
              QStringLiteral("新機能"));
    // A release-note array has four cells and none is Simplified Chinese, even though the row's
    // key is written in it.
    EXPECT_EQ(tables->releaseNoteRow(u"新功能")->in(TextLanguage::simplifiedChinese), nullptr);
    EXPECT_EQ(*tables->legalRow(u"复制链接")->in(TextLanguage::english),
              QStringLiteral("Copy Link"));
}

TEST(TextTables, TemplateFormsPlaceTheirGroups) {
    const auto tables = TextTables::parse(
        {{kTemplates,
          kTemplatesHeader + QStringLiteral("^找不到 (.+)，改用 (.+)。$\t$1 → $2\t\t\t$2$1\n")}});
    ASSERT_EQ(tables->runtimeTemplates().size(), 1u);
    const RuntimeTemplate& found = tables->runtimeTemplates().front();
    // Group 1 captures A and group 2 captures B. The English form puts them in order, and the
    // zh_TW form $2$1 swaps them to BA, so a translation may reorder its groups.
    const auto match = found.pattern().match(QStringLiteral("找不到 A，改用 B。"));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(found.apply(match, TextLanguage::english), QStringLiteral("A → B"));
    EXPECT_EQ(found.apply(match, TextLanguage::traditionalChinese), QStringLiteral("BA"));
    // The leading ^ in the pattern must hold: one extra character in front is enough to refuse the
    // message.
    EXPECT_FALSE(found.pattern().match(QStringLiteral("x找不到 A，改用 B。")).hasMatch());
}

struct BadFile {
    // Becomes the end of the generated test name, so it must be unique and made of letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    QString key;
    QString text;
    const char* where;  ///< the "file:line" the message must start with
};

class TextTablesRefuse : public ::testing::TestWithParam<BadFile> {};

TEST_P(TextTablesRefuse, NamingFileAndLine) {
    const BadFile& bad = GetParam();
    try {
        TextTables::parse({{bad.key, bad.text}});
        // Reached when parse() accepts the bad text. An exception of another type passes the
        // handler below and is reported by GoogleTest as a failure.
        FAIL() << "no FormatException";
    } catch (const FormatException& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QString::fromUtf8(bad.where)))
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextTables, TextTablesRefuse,
    ::testing::Values(
        BadFile{"wrong_header", kTexts, QStringLiteral("source\ten\n"), "assets/l10n/texts.tsv:1:"},
        BadFile{"five_cells", kTexts, kTextsHeader + QStringLiteral("a\tA\t\t\t\t\nb\tB\t\t\t\n"),
                "assets/l10n/texts.tsv:3:"},
        BadFile{"duplicate_source", kTexts,
                kTextsHeader + QStringLiteral("a\tA\t\t\t\t\n\na\tB\t\t\t\t\n"),
                "assets/l10n/texts.tsv:4:"},
        BadFile{"bad_escape", kTexts, kTextsHeader + QStringLiteral("a\tA\\x\t\t\t\t\n"),
                "assets/l10n/texts.tsv:2:"},
        BadFile{"carriage_return", kTexts, kTextsHeader + QStringLiteral("a\tA\t\t\t\t\r\n"),
                "assets/l10n/texts.tsv:2:"},
        BadFile{"template_does_not_compile", kTemplates,
                kTemplatesHeader + QStringLiteral("^(a$\tx\tx\tx\tx\n"),
                "assets/l10n/runtime_templates.tsv:2:"},
        BadFile{"template_uses_a_missing_group", kTemplates,
                kTemplatesHeader + QStringLiteral("^(a)$\t$1\t$2\t$1\t$1\n"),
                "assets/l10n/runtime_templates.tsv:2:"},
        BadFile{"duplicate_prefix", kPrefixes,
                QStringLiteral("phrase\ten\tja\tko\tzh_TW\na:\tA\tA\tA\tA\na:\tB\tB\tB\tB\n"),
                "assets/l10n/runtime_prefixes.tsv:3:"},
        BadFile{"malformed_json", kManual, QStringLiteral("{\n\"a\": [\"x\",\n}"),
                "assets/l10n/manual.json:3:"},
        BadFile{"duplicate_json_key", kLegal,
                QStringLiteral("{\n\"a\": {\"zh_CN\": \"x\"},\n\"a\": {\"zh_CN\": \"y\"}\n}"),
                "assets/l10n/legal.json:3:"},
        BadFile{"legal_row_without_simplified", kLegal,
                QStringLiteral("{\n\"a\": {\"en\": \"x\"}\n}"), "assets/l10n/legal.json:2:"},
        BadFile{"release_row_of_three", kReleaseNotes,
                QStringLiteral("{\"a\": [\"x\", \"y\", \"z\"]}"),
                "assets/l10n/release_notes.json:1:"},
        BadFile{"unknown_language", kManual, QStringLiteral("{\"a\": {\"fr\": \"x\"}}"),
                "assets/l10n/manual.json:1:"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(TextTables, AFiveCellLineFailsTheLoadAndNothingIsInstalled) {
    const auto before = TextTables::current();
    platform::FileAssetBundle bundle(QStringLiteral(REELVANE_TEST_DATA_DIR "/l10n/five_cells"));
    try {
        // load() runs first, as the argument, and throws, so install() is never entered.
        TextTables::install(TextTables::load(bundle));
        FAIL() << "no FormatException";
    } catch (const FormatException& error) {
        // Compares the whole message, so a change of wording fails here, unlike in the suite
        // above, which checks the start.
        EXPECT_STREQ(error.what(), "assets/l10n/texts.tsv:3: 5 cells where the header has 6");
    }
    EXPECT_EQ(TextTables::current(), before);
}

TEST(TextTables, EveryShippedFileLoads) { ASSERT_NO_THROW(checkout()); }

/// The languages a row lacks, as "<key> (line n): en ja …".
QStringList gaps(const TextTable& table, std::initializer_list<TextLanguage> languages) {
    // Indexed by the numeric value of TextLanguage, so the order must follow the enum; a new
    // language needs an entry here before it is passed in.
    static const char* const kNames[] = {"en", "ja", "ko", "zh_TW", "zh_CN"};
    QStringList found;
    for (const auto& [key, row] : table) {
        QString missing;
        for (TextLanguage language : languages) {
            if (row.in(language) == nullptr) {
                missing += u' ' + QLatin1String(kNames[static_cast<int>(language)]);
            }
        }
        if (!missing.isEmpty())
            found << key + QStringLiteral(" (line %1):").arg(row.line) + missing;
    }
    return found;
}

// Simplified Chinese is left out because the template and prefix headers have no zh_CN column and
// release-note rows give null for it.
constexpr std::initializer_list<TextLanguage> kFour = {TextLanguage::english,
                                                       TextLanguage::japanese, TextLanguage::korean,
                                                       TextLanguage::traditionalChinese};

TEST(TextTables, ShippedRowsHaveEveryLanguage) {
    const auto tables = checkout();
    // Comparing with an empty list, rather than checking a flag, makes a failure print the rows
    // and languages at fault.
    EXPECT_EQ(gaps(tables->languageTable(), kFour), QStringList());
    EXPECT_EQ(gaps(tables->runtimeTable(), kFour), QStringList());
    EXPECT_EQ(gaps(tables->releaseNoteTable(), kFour), QStringList());
    EXPECT_EQ(gaps(tables->manualTable(), {TextLanguage::english, TextLanguage::simplifiedChinese,
                                           TextLanguage::traditionalChinese, TextLanguage::japanese,
                                           TextLanguage::korean}),
              QStringList());
    for (const RuntimePrefix& prefix : tables->runtimePrefixes()) {
        for (TextLanguage language : kFour) {
            EXPECT_NE(prefix.row.in(language), nullptr) << prefix.phrase.toStdString();
        }
    }
    for (const RuntimeTemplate& form : tables->runtimeTemplates()) {
        for (TextLanguage language : kFour) {
            EXPECT_TRUE(form.hasForm(language)) << "template on line " << form.line();
        }
    }
}

TEST(TextTables, ShippedRuntimeKeysAreCleanedMessages) {
    // Lookups see messages after full-width colons became ASCII: a key with one never matches.
    const auto tables = checkout();
    for (const auto& [message, row] : tables->runtimeTable()) {
        EXPECT_FALSE(message.contains(u'：')) << message.toStdString();
    }
    for (const RuntimePrefix& prefix : tables->runtimePrefixes()) {
        EXPECT_FALSE(prefix.phrase.contains(u'：')) << prefix.phrase.toStdString();
        // The phrase must end with an ASCII colon, as "a:" does; the check above refuses the
        // full-width one anywhere in it.
        EXPECT_TRUE(prefix.phrase.endsWith(u':')) << prefix.phrase.toStdString();
    }
}

TEST(TextTables, NoShippedPrefixBeginsAnother) {
    // Then the order of the prefix rows never changes a result.
    const auto tables = checkout();
    for (const RuntimePrefix& a : tables->runtimePrefixes()) {
        for (const RuntimePrefix& b : tables->runtimePrefixes()) {
            // Compares addresses, not phrases, so a row skips itself but two rows with equal
            // phrases still fail. Both orders of a pair are visited, so "a:" against "a:b:" is
            // caught whichever row comes first.
            if (&a != &b) {
                EXPECT_FALSE(b.phrase.startsWith(a.phrase))
                    << a.phrase.toStdString() << " begins " << b.phrase.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace reelvane::l10n::text_tables_tests
