/*
 * Checks the user-visible texts in each supported language by asking for a source text, a runtime
 * message or a finished sentence and comparing the whole answer. Most tests put a set of tables in
 * place for their own duration, build a localization for one locale with `in` and query it
 * directly, without making that locale the current one. Two sets serve most of them: the tables
 * shipped in the checkout, and a small set whose empty cells expose the fallback steps. The
 * installed tables and the current localization are shared by the whole process, so a test that
 * changes either must put it back. The last test is the one that changes the current localization,
 * and it follows a live widget through the switch.
 */
#include "core/l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "core/foundation/errors.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "reelvane_test_paths.h"

namespace reelvane::l10n::app_localizations_tests {
namespace {

// Returns a separate instance and installs nothing, so a test can ask in several languages without
// touching the current one. Latin-1 is enough because locale tags are plain ASCII.
AppLocalizations in(const char* locale) {
    return AppLocalizations(QLocale(QString::fromLatin1(locale)));
}

/// Installs tables for one test and puts the previous ones back.
class TablesInstalled {
public:
    // The current tables are captured in the initializer list, before the body replaces them.
    // Captured after the install, they would be the new tables and the destructor would restore
    // nothing.
    explicit TablesInstalled(std::shared_ptr<const TextTables> tables)
        : previous_(TextTables::current()) {
        TextTables::install(std::move(tables));
    }
    // Runs on every way out of the test, including an early return from a fatal assertion. The
    // guard must be a named local: an unnamed temporary would restore the old tables at the end of
    // its own statement, before any lookup.
    ~TablesInstalled() { TextTables::install(previous_); }

private:
    // Shared ownership keeps the replaced tables alive until they are put back, even if nobody
    // else still holds them.
    std::shared_ptr<const TextTables> previous_;
};

// Every caller gets the same tables, so a test may install them and also read a row from them to
// compare against.
std::shared_ptr<const TextTables> shippedTables() {
    // A function-local static is loaded on first use and then kept for the rest of the process, so
    // the many parameterized cases read the files once. If loading throws, the static stays unset
    // and the next call tries again.
    static const std::shared_ptr<const TextTables> tables = [] {
        platform::FileAssetBundle bundle(QStringLiteral(REELVANE_CHECKOUT_DIR));
        return TextTables::load(bundle);
    }();
    return tables;
}

/// Small tables that show each step of the chain on its own.
std::shared_ptr<const TextTables> fixtureTables() {
    // Each row leaves all but one translation empty, and an empty cell counts as no translation.
    // 只有日文 has just its ja cell and 只有英文 just its en cell, so an answer shows which column it came
    // from. The tabs must match the header: six columns for the texts, five for the runtime
    // messages, which have no zh_CN column. The legal entry is JSON keyed by source and then
    // language, and leaves out ja.
    return TextTables::parse({
        {QString::fromLatin1(TextTables::kTextsKey),
         QStringLiteral("source\ten\tja\tko\tzh_TW\tzh_CN\n"
                        "只有日文\t\t日本語だけ\t\t\t\n"
                        "只有英文\tEnglish only\t\t\t\t\n")},
        {QString::fromLatin1(TextTables::kRuntimeMessagesKey),
         QStringLiteral("message\ten\tja\tko\tzh_TW\n只有英文的消息。\tEnglish message.\t\t\t\n")},
        {QString::fromLatin1(TextTables::kLegalKey),
         QStringLiteral(R"({"法律条目": {"zh_CN": "简体条文", "en": "English terms"}})")},
    });
}

// --- Languages ----------------------------------------------------------------------------------

struct LanguageCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and use only
    // letters, digits and underscores. That is why the locale zh-Hant is listed as zh_Hant.
    const char* name;
    QLocale locale;
    TextLanguage expected;
};

class LocaleLanguage : public ::testing::TestWithParam<LanguageCase> {};

// No tables are installed here, because the language is chosen from the locale alone.
TEST_P(LocaleLanguage, ByTheFourTests) {
    EXPECT_EQ(AppLocalizations(GetParam().locale).language(), GetParam().expected);
}

// Chinese splits by script and territory: TW, HK, MO and the bare Hant script give Traditional,
// while CN and SG give Simplified. fr_FR stands for a locale without texts of its own, which ends
// at Simplified, the language of the sources, and not at English.
INSTANTIATE_TEST_SUITE_P(
    AppLocalizations, LocaleLanguage,
    ::testing::Values(
        LanguageCase{"en_GB", QLocale(QStringLiteral("en_GB")), TextLanguage::english},
        LanguageCase{"ja", QLocale(QStringLiteral("ja")), TextLanguage::japanese},
        LanguageCase{"ko_KR", QLocale(QStringLiteral("ko_KR")), TextLanguage::korean},
        LanguageCase{"zh_TW", QLocale(QStringLiteral("zh_TW")), TextLanguage::traditionalChinese},
        LanguageCase{"zh_HK", QLocale(QStringLiteral("zh_HK")), TextLanguage::traditionalChinese},
        LanguageCase{"zh_Hant", QLocale(QStringLiteral("zh-Hant")),
                     TextLanguage::traditionalChinese},
        LanguageCase{"zh_MO", QLocale(QStringLiteral("zh_MO")), TextLanguage::traditionalChinese},
        LanguageCase{"zh_CN", QLocale(QStringLiteral("zh_CN")), TextLanguage::simplifiedChinese},
        LanguageCase{"zh_SG", QLocale(QStringLiteral("zh_SG")), TextLanguage::simplifiedChinese},
        LanguageCase{"fr_FR", QLocale(QStringLiteral("fr_FR")), TextLanguage::simplifiedChinese}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        return std::string(info.param.name);
    });

// --- The lookup chain ---------------------------------------------------------------------------

struct TextCase {
    // Shared by three suites that differ in the tables they install or the method they call, so a
    // row has meaning only together with its suite.
    const char* name;
    const char* locale;
    // The Simplified Chinese text as written in the program, which doubles as the lookup key. It
    // is also the answer when no table applies.
    QString source;
    QString expected;
};

// An empty class of its own for each suite, because GoogleTest runs every case list of a fixture
// class against every TEST_P of that class. With one shared class, the shipped cases would also
// run on the small tables and fail.
class ShippedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ShippedText, AnswersInTheLanguage) {
    // Must come before the lookup, which reads whichever tables are installed at that moment.
    const TablesInstalled installed(shippedTables());
    EXPECT_EQ(in(GetParam().locale).text(GetParam().source), GetParam().expected);
}

// Simplified Chinese is not just an echo of the source: 移调升高 has an override and shows as 上移,
// while 取消循环 has none and comes back unchanged. The error text shows how languages part: in
// English the FormatException label is dropped and the rest is translated as a runtime message,
// but in Simplified Chinese the same call returns the string with its label. A source that no
// table knows is returned as written.
INSTANTIATE_TEST_SUITE_P(
    AppLocalizations, ShippedText,
    ::testing::Values(
        TextCase{"override_transpose_up", "zh_CN", QStringLiteral("移调升高"),
                 QStringLiteral("上移")},
        TextCase{"override_learning_level", "zh_CN", QStringLiteral("学习等级筛选"),
                 QStringLiteral("学习等级")},
        TextCase{"source_without_override", "zh_CN", QStringLiteral("取消循环"),
                 QStringLiteral("取消循环")},
        TextCase{"en_reset_head", "en", QStringLiteral("重设头部"), QStringLiteral("Reset Start")},
        TextCase{"en_reset_start", "en", QStringLiteral("重设起点"), QStringLiteral("Reset Start")},
        TextCase{"ja_two_measures", "ja", QStringLiteral("至少选择两小节"),
                 QStringLiteral("2小節以上を選択してください")},
        TextCase{"ko_cancel_loop", "ko", QStringLiteral("取消循环"), QStringLiteral("반복 취소")},
        TextCase{"zh_TW_custom_tempo", "zh_TW", QStringLiteral("请先切换到自定义再修改速度"),
                 QStringLiteral("請先切換到自訂再修改速度")},
        TextCase{"en_release_heading", "en", QStringLiteral("新功能"), QStringLiteral("Features")},
        TextCase{"ja_release_heading", "ja", QStringLiteral("新功能"), QStringLiteral("新機能")},
        TextCase{"zh_CN_release_heading", "zh_CN", QStringLiteral("新功能"),
                 QStringLiteral("新功能")},
        TextCase{"zh_CN_legal_note", "zh_CN", QStringLiteral("许可原文语言说明"),
                 QStringLiteral("以下许可证原文为英文，保留原始内容，不作翻译。")},
        TextCase{"en_legal_note", "en", QStringLiteral("许可原文语言说明"),
                 QStringLiteral("The original licenses below are in English and are reproduced "
                                "without translation.")},
        TextCase{"zh_CN_error_untouched", "zh_CN", QStringLiteral("FormatException: 缺少曲名 T:。"),
                 QStringLiteral("FormatException: 缺少曲名 T:。")},
        TextCase{"en_error_through_runtime", "en", QStringLiteral("FormatException: 缺少曲名 T:。"),
                 QStringLiteral("The title field T: is missing.")},
        TextCase{"unknown_source_as_written", "ja", QStringLiteral("没有任何表认识"),
                 QStringLiteral("没有任何表认识")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

class FixtureText : public ::testing::TestWithParam<TextCase> {};

// Uses the same call as the shipped suite on tables with known gaps, so edits to the shipped
// translations cannot hide or break a fallback step.
TEST_P(FixtureText, FollowsTheChain) {
    const TablesInstalled installed(fixtureTables());
    EXPECT_EQ(in(GetParam().locale).text(GetParam().source), GetParam().expected);
}

// Traced for 只有英文 in ja: the ja cell is empty, so the en cell answers with “English only”. In
// zh_TW the same row gives the source itself. Legal entries follow the same path for ja, but in
// zh_CN 法律条目 gives the stored 简体条文, because there the key is not the text to show.
INSTANTIATE_TEST_SUITE_P(
    AppLocalizations, FixtureText,
    ::testing::Values(
        // English never falls back to Japanese; Japanese and Korean fall back to English.
        TextCase{"en_with_only_a_ja_row", "en", QStringLiteral("只有日文"),
                 QStringLiteral("只有日文")},
        TextCase{"ja_own_row", "ja", QStringLiteral("只有日文"), QStringLiteral("日本語だけ")},
        TextCase{"ja_without_a_ja_row", "ja", QStringLiteral("只有英文"),
                 QStringLiteral("English only")},
        TextCase{"ko_without_a_ko_row", "ko", QStringLiteral("只有英文"),
                 QStringLiteral("English only")},
        // Traditional Chinese shows the Simplified source, never English.
        TextCase{"zh_TW_without_a_row", "zh_TW", QStringLiteral("只有英文"),
                 QStringLiteral("只有英文")},
        TextCase{"ja_legal_without_a_ja_row", "ja", QStringLiteral("法律条目"),
                 QStringLiteral("English terms")},
        TextCase{"zh_CN_legal", "zh_CN", QStringLiteral("法律条目"), QStringLiteral("简体条文")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// For these keys the source is only an identifier, so returning it unchanged, as Simplified
// Chinese does for ordinary sources, would put the key on screen.
TEST(AppLocalizations, ManualKeysAnswerTheirTextEvenInSimplifiedChinese) {
    const TablesInstalled installed(shippedTables());
    const QString practice = in("zh_CN").text(u"说明书·练习");
    // Rules out an echo of the key. The next comparison alone would also pass if the table held
    // the key as its own text.
    EXPECT_NE(practice, QStringLiteral("说明书·练习"));
    // The expected text is read from the table, so the manual can be reworded without editing this
    // test. Both dereferences rely on the row and its Simplified cell being present.
    EXPECT_EQ(practice,
              *shippedTables()->manualRow(u"说明书·练习")->in(TextLanguage::simplifiedChinese));
}

// Empty tables differ from untranslated rows: nothing can match at all, yet each call must still
// return usable text.
TEST(AppLocalizations, WithoutTablesEveryLookupAnswersItsSource) {
    const TablesInstalled installed(std::make_shared<const TextTables>());
    EXPECT_EQ(in("en").text(u"取消循环"), QStringLiteral("取消循环"));
    // The label is removed even when no translation follows, and the full-width colon counts as
    // its end: StateError：无 becomes 无. Simplified Chinese keeps the label, since `text` does not
    // treat the string as a runtime message there.
    EXPECT_EQ(in("en").text(u"StateError：无"), QStringLiteral("无"));
    EXPECT_EQ(in("zh_CN").text(u"StateError：无"), QStringLiteral("StateError：无"));
}

// A static check that needs neither tables nor a locale, so a default name is recognized whatever
// language it was created in. Surrounding spaces are ignored, but case is not, and 未命名组曲 is
// refused because it names a set and not a list.
TEST(AppLocalizations, UntitledListNamesAreTrimmedAndExact) {
    EXPECT_TRUE(AppLocalizations::isUntitledListName(u"  Untitled Setlist  "));
    EXPECT_TRUE(AppLocalizations::isUntitledListName(u"이름 없는 세트리스트"));
    EXPECT_TRUE(AppLocalizations::isUntitledListName(u"未命名播放清單"));
    EXPECT_FALSE(AppLocalizations::isUntitledListName(u"untitled setlist"));
    EXPECT_FALSE(AppLocalizations::isUntitledListName(u"未命名组曲"));
}

// --- Runtime messages ---------------------------------------------------------------------------

class ShippedRuntime : public ::testing::TestWithParam<TextCase> {};

// Calls `runtimeMessage`, which drops a leading error label in Simplified Chinese too, unlike
// `text`.
TEST_P(ShippedRuntime, TranslatesWithItsDetail) {
    const TablesInstalled installed(shippedTables());
    EXPECT_EQ(in(GetParam().locale).runtimeMessage(GetParam().source), GetParam().expected);
}

// Covers three kinds of match: a whole message, a template with values inside, and a fixed
// beginning followed by free detail. In the 晚会 case the name and the detail 坏 JSON are carried
// over untranslated into the English sentence; in the counted case the 6 is carried over. A
// full-width colon before the detail becomes a colon and a space in English. A label counts only
// at the very start, so 无法读取 StateError: x stays whole.
INSTANTIATE_TEST_SUITE_P(
    AppLocalizations, ShippedRuntime,
    ::testing::Values(
        TextCase{"en_state_error", "en", QStringLiteral("Bad state: 曲名不能为空。"),
                 QStringLiteral("The tune title cannot be empty.")},
        TextCase{"zh_CN_state_error_cleaned", "zh_CN", QStringLiteral("Bad state: 曲名不能为空。"),
                 QStringLiteral("曲名不能为空。")},
        TextCase{"zh_TW_exact_row", "zh_TW", QStringLiteral("曲名不能为空。"),
                 QStringLiteral("曲名不能為空。")},
        TextCase{"en_score_not_found", "en", QStringLiteral("找不到曲谱：x.abc；引用已保留。"),
                 QStringLiteral("Score not found: x.abc. Its reference was kept.")},
        TextCase{"ko_soundfont_switched", "ko", QStringLiteral("找不到音色库 A，已自动改用 B。"),
                 QStringLiteral("SoundFont A을(를) 찾을 수 없어 B(으)로 전환했습니다.")},
        TextCase{"en_database_moved", "en",
                 QStringLiteral("用户数据库已损坏，已移至 /data/bad.sqlite3。"),
                 QStringLiteral("The user database was damaged and has been moved to "
                                "/data/bad.sqlite3.")},
        TextCase{"en_template_with_name_and_detail", "en",
                 QStringLiteral("组曲「晚会」无法读取，已跳过并原样保留:坏 JSON"),
                 QStringLiteral("The set “晚会” could not be read; it was skipped and kept as it "
                                "is: 坏 JSON")},
        TextCase{"en_counted_skips", "en", QStringLiteral("跳过 6 条损坏的组曲:boom"),
                 QStringLiteral("Skipped 6 damaged sets: boom")},
        TextCase{"zh_TW_prefix", "zh_TW", QStringLiteral("跳过一条损坏的组曲:boom"),
                 QStringLiteral("已略過一個損壞的組曲:boom")},
        TextCase{"en_prefix", "en", QStringLiteral("跳过一条损坏的组曲:boom"),
                 QStringLiteral("Skipped a damaged set: boom")},
        TextCase{"en_prefix_after_full_width_colon", "en",
                 QStringLiteral("跳过一条损坏的播放器队列项目：坏了"),
                 QStringLiteral("Skipped a damaged player queue item: 坏了")},
        TextCase{"label_not_at_the_start_stays", "en", QStringLiteral("无法读取 StateError: x"),
                 QStringLiteral("无法读取 StateError: x")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Runtime messages are stricter than `text`: Japanese has no cell here and does not borrow the
// English one. It still loses the StateError label, so the reader gets the bare source sentence.
TEST(AppLocalizations, RuntimeMessagesFallBackToNoOtherLanguage) {
    const TablesInstalled installed(fixtureTables());
    EXPECT_EQ(in("en").runtimeMessage(QStringLiteral("StateError: 只有英文的消息。")),
              QStringLiteral("English message."));
    EXPECT_EQ(in("ja").runtimeMessage(QStringLiteral("StateError: 只有英文的消息。")),
              QStringLiteral("只有英文的消息。"));
}

TEST(AppLocalizations, RuntimeMessageOfAnErrorObjectReadsItsText) {
    const TablesInstalled installed(shippedTables());
    EXPECT_EQ(in("ko").runtimeMessage(FormatException("缺少曲名 T:。")),
              QStringLiteral("곡 이름 필드 T:가 없습니다."));
    // The error becomes the detail of a longer sentence, so it has to be cleaned and translated
    // first: the Bad state label goes, the rest turns into English, and the result follows “Score
    // unavailable: ”.
    EXPECT_EQ(in("en").scoreUnavailable(StateError("Bad state: 音色库尚未准备好。")),
              QStringLiteral("Score unavailable: The SoundFont is not ready yet."));
    // 坏 has no translation to find, so only the label is removed before it is placed in the
    // sentence.
    EXPECT_EQ(in("zh_CN").libraryLoadFailed(QStringLiteral("StateError: 坏")),
              QStringLiteral("曲库读取失败:坏"));
}

// --- Messages with values -----------------------------------------------------------------------

struct MessageCase {
    const char* name;
    const char* locale;
    // A callable, so that each case can use a different method with its own arguments. It receives
    // a const reference, which limits the cases to const methods; the temporary passed in lives
    // until the call has returned.
    std::function<QString(const AppLocalizations&)> message;
    QString expected;
};

class Message : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Message, WritesTheWholeSentence) {
    const TablesInstalled installed(shippedTables());
    EXPECT_EQ(GetParam().message(in(GetParam().locale)), GetParam().expected);
}

// Counts pick the singular only at 1 (“0 tunes”, “1 tune”) and are never grouped, so 1000 has no
// separator. In `confirmDeleteSet` the second argument is how many lists would become empty and
// the third how many use the set: (1, 2) adds the paragraph about one deleted list, while (3, 0)
// asks just “Delete “A”?”, because without any use the first count is ignored. In
// `setEntryDetails` the basis “auto” becomes a word, and G is shown as 1=G in Chinese.
INSTANTIATE_TEST_SUITE_P(
    AppLocalizations, Message,
    ::testing::Values(
        MessageCase{"en_one_tune", "en", [](auto& l) { return l.tuneCount(1); },
                    QStringLiteral("1 tune")},
        MessageCase{"en_no_tunes", "en", [](auto& l) { return l.tuneCount(0); },
                    QStringLiteral("0 tunes")},
        MessageCase{"en_numbers_are_not_grouped", "en", [](auto& l) { return l.tuneCount(1000); },
                    QStringLiteral("1000 tunes")},
        MessageCase{"zh_TW_tunes_as_simplified", "zh_TW", [](auto& l) { return l.tuneCount(3); },
                    QStringLiteral("3 首曲子")},
        MessageCase{"zh_TW_sets", "zh_TW", [](auto& l) { return l.setCount(3); },
                    QStringLiteral("3 個組曲")},
        MessageCase{"zh_CN_sets", "zh_CN", [](auto& l) { return l.setCount(3); },
                    QStringLiteral("3 个组曲")},
        MessageCase{"en_queue_progress_never_inflects", "en",
                    [](auto& l) { return l.playerQueueProgress(1, 1, 1, 1); },
                    QStringLiteral("1/1 items · 1/1 tunes")},
        MessageCase{"ja_repeat_progress", "ja", [](auto& l) { return l.repeatProgress(1, 2); },
                    QStringLiteral("1/2 回目")},
        MessageCase{"en_one_version_added", "en", [](auto& l) { return l.addedTuneVersions(1); },
                    QStringLiteral("Added 1 tune version")},
        MessageCase{"en_add_one_set", "en", [](auto& l) { return l.confirmImportSetCount(1); },
                    QStringLiteral("Add the 1 selected set?")},
        MessageCase{"en_delete_used_set", "en",
                    [](auto& l) { return l.confirmDeleteSet(u"A", 0, 2); },
                    QStringLiteral("“A” is used in 2 play lists. Delete it and remove it from "
                                   "those play lists?")},
        MessageCase{"en_delete_set_used_in_one_list_is_singular", "en",
                    [](auto& l) { return l.confirmDeleteSet(u"A", 0, 1); },
                    QStringLiteral("“A” is used in 1 play list. Delete it and remove it from "
                                   "that play list?")},
        MessageCase{"en_delete_set_emptying_a_list", "en",
                    [](auto& l) { return l.confirmDeleteSet(u"A", 1, 2); },
                    QStringLiteral("“A” is used in 2 play lists. Delete it and remove it from "
                                   "those play lists?\n\n1 play list will become empty and will also be "
                                   "deleted. Tunes in the library and My Tunes are kept.")},
        MessageCase{"en_delete_unused_set", "en",
                    [](auto& l) { return l.confirmDeleteSet(u"A", 3, 0); },
                    QStringLiteral("Delete “A”?")},
        MessageCase{"ja_delete_unused_set", "ja",
                    [](auto& l) { return l.confirmDeleteSet(u"A", 0, 0); },
                    QStringLiteral("「A」を削除しますか？")},
        MessageCase{"zh_TW_delete_playlist", "zh_TW",
                    [](auto& l) { return l.confirmDeletePlaylist(u"X"); },
                    QStringLiteral("確定刪除「X」？播放清單中的組曲會保留。")},
        MessageCase{"zh_CN_entry_details_auto", "zh_CN",
                    [](auto& l) { return l.setEntryDetails(u"D", u"auto", 2, u"Reel"); },
                    QStringLiteral("2 遍 · 自动判断 · Reel · D")},
        MessageCase{"zh_CN_entry_details_basis", "zh_CN",
                    [](auto& l) { return l.setEntryDetails(u"D", u"G", 2, u"Reel"); },
                    QStringLiteral("2 遍 · 1=G · Reel · D")},
        MessageCase{"en_entry_details_auto", "en",
                    [](auto& l) { return l.setEntryDetails(u"D", u"auto", 1, u"Reel"); },
                    QStringLiteral("1 repeat · Auto · Reel · D")},
        MessageCase{"en_version_info", "en", [](auto& l) { return l.tuneVersionInfo(); },
                    QStringLiteral("Version Info")},
        MessageCase{"ja_version_info", "ja", [](auto& l) { return l.tuneVersionInfo(); },
                    QStringLiteral("ヴァージョン情報")},
        MessageCase{"zh_CN_version_info", "zh_CN", [](auto& l) { return l.tuneVersionInfo(); },
                    QStringLiteral("版本信息")},
        MessageCase{"zh_TW_version_info", "zh_TW", [](auto& l) { return l.tuneVersionInfo(); },
                    QStringLiteral("版本資訊")},
        MessageCase{"fr_random_set_as_simplified", "fr_FR",
                    [](auto& l) { return l.randomSetBaseName(u"Reel"); },
                    QStringLiteral("随机reel")},
        MessageCase{"en_random_set", "en", [](auto& l) { return l.randomSetBaseName(u"Slip Jig"); },
                    QStringLiteral("Random slip jig")},
        MessageCase{"zh_HK_random_set", "zh_HK",
                    [](auto& l) { return l.randomSetBaseName(u"Reel"); },
                    QStringLiteral("隨機reel")},
        MessageCase{"zh_SG_sets", "zh_SG", [](auto& l) { return l.setCount(2); },
                    QStringLiteral("2 个组曲")},
        MessageCase{"en_set_to_this_list", "en",
                    [](auto& l) { return l.confirmAddSetToThisPlaylist(u"Reel Set 1"); },
                    QStringLiteral("Add “Reel Set 1” to this play list?")},
        MessageCase{"zh_TW_set_to_this_list", "zh_TW",
                    [](auto& l) { return l.confirmAddSetToThisPlaylist(u"Reel Set 1"); },
                    QStringLiteral("加入「Reel Set 1」？")},
        MessageCase{"ko_quotes_curved", "ko",
                    [](auto& l) { return l.confirmAddSetToPlaylist(u"B"); },
                    QStringLiteral("이 세트를 “B” 재생 목록에 추가할까요?")}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// --- Installation -------------------------------------------------------------------------------

/// Re-applies its text in `changeEvent`, as every page does, and counts the changes.
class RelabellingWidget : public QLabel {
public:
    // Sets the first text itself, because a language change event arrives only on a later switch.
    RelabellingWidget() { setText(l10n::tr(u"取消循环")); }
    // Counts language changes only; other change events, such as those for style or font, pass
    // through uncounted.
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) {
            ++changes;
            // Asks again for the same source instead of translating the shown text, since the
            // lookup key is the source and not its translation.
            setText(l10n::tr(u"取消循环"));
        }
        // Passed on for every event type, so QLabel's own handling of fonts, styles and the rest
        // keeps working.
        QLabel::changeEvent(event);
    }
};

// Creating a widget needs a QApplication, which must already exist when this test runs. The widget
// is declared after the tables guard and is therefore destroyed before the old tables return.
TEST(AppLocalizations, InstallingAnotherLanguageRelabelsShownWidgetsOnce) {
    const TablesInstalled installed(shippedTables());
    // The starting point has to be the fallback; a language left behind by another test would
    // falsify the texts and the count below.
    EXPECT_EQ(AppLocalizations::current(), AppLocalizations::fallback());
    EXPECT_EQ(AppLocalizations::current().locale().territory(), QLocale::China);

    RelabellingWidget widget;
    widget.show();
    // Lets the events caused by showing the widget finish, so that the later count belongs to the
    // switch alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.text(), QStringLiteral("取消循环"));

    AppLocalizations::install(in("ja"));
    // Delivers events that were posted and not sent directly, so the checks hold for either way of
    // notifying.
    QCoreApplication::processEvents();
    // Exactly one: zero would leave the old text on screen, and more would make every page redo
    // its labels for a single switch.
    EXPECT_EQ(widget.changes, 1);
    EXPECT_EQ(widget.text(), QStringLiteral("リピートを解除"));

    AppLocalizations::install(in("ja"));  // an equal instance: nothing to re-apply
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.changes, 1);

    // The tables guard does not restore the language, so it is reset by hand. The checks above are
    // non-fatal, so this line is reached even when one of them fails.
    AppLocalizations::install(AppLocalizations::fallback());
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.text(), QStringLiteral("取消循环"));
}

}  // namespace
}  // namespace reelvane::l10n::app_localizations_tests
