/*
 * Drives the ABC import sheet as a user does: text goes into the source field, the check either
 * shows an error below it or opens the confirm stage, and saving puts the tune into the library.
 * The fixture supplies the page, the route stack, the store and the notices, and the tests compare
 * the sheet's labels and fields with what the library holds afterwards. Checks and saves finish
 * later than the key press or click that starts them, so each step waits with settle before it
 * looks at the outcome. Tests that load other text tables put the previous ones back.
 */
#include "features/imports/presentation/abc_import_editor.h"

#include "core/config/preference_keys.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/widgets/settings/side_labeled_field.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "imported_scores_stage.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

namespace reelvane::imports {
namespace {

using scores_stage::ImportedScoresStage;
using scores_stage::jig;

class AbcImportEditorTest : public ImportedScoresStage {};

// One text the check must refuse. The name becomes the test's suffix; message is the error
// expected with the texts in use at the start, english the one expected after the English texts
// are installed.
struct CheckCase {
    std::string name;
    QString text;
    QString message;
    QString english;
};
// GoogleTest finds this by argument lookup and prints the short name when a case fails; without it
// the struct would be dumped as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class AbcImportCheckTest : public ImportedScoresStage,
                           public ::testing::WithParamInterface<CheckCase> {};

// Each refused text goes through two rounds, one per language, each with a sheet of its own.
TEST_P(AbcImportCheckTest, ShowsTheErrorUnderTheSourceAndStaysInThePasteStage) {
    // The text tables belong to the whole process, so the ones in use are kept here and put back
    // after the loop.
    const auto previous = l10n::TextTables::current();
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // The Chinese round has to come first: the English one replaces both the tables and the
    // locale, and nothing in the loop undoes that.
    for (const bool english : {false, true}) {
        if (english) {
            l10n::TextTables::install(l10n::TextTables::load(checkout));
            l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
        }
        AbcImportEditor* editor = openImport();
        ASSERT_NE(editor, nullptr);
        check(editor, GetParam().text);
        EXPECT_FALSE(editor->confirming());
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(labelText(editor, "abc-import-source-error").toStdString(),
                  (english ? GetParam().english : GetParam().message).toStdString());
        // The pasted text must survive the refusal unchanged, so that the user can correct it in
        // place.
        EXPECT_TRUE(editor->source()->toPlainText() == GetParam().text);
        // The sheet is closed and the page given time to become idle before the next round opens
        // another.
        stack->closeAll();
        settle([this] { return !page->busy(); });
    }
    l10n::TextTables::install(previous);
    EXPECT_TRUE(imported().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AbcImportCheckTest,
    ::testing::Values(
        CheckCase{"Blank", "  \n\t ", "ABC 内容不能为空。", "ABC content cannot be empty."},
        CheckCase{"TwoTunes", jig("One") + "\n" + jig("Two"), "一次只能导入一首 ABC 曲谱。",
                  "Only one ABC tune can be imported at a time."},
        CheckCase{"OddQuotes", "T:A\nM:6/8\nK:G\n\"G GAB|\n", "和弦引号没有成对闭合。",
                  "Chord quotation marks are not closed."},
        CheckCase{"UnequalBraces", "T:A\nM:6/8\nK:G\n{g GAB|\n", "装饰音花括号没有成对闭合。",
                  "Ornament braces are not closed."},
        CheckCase{"NoKey", "T:A\nM:6/8\nGAB|\n", "缺少调号 K:。", "The key field K: is missing."},
        CheckCase{"ThreeFifths", "T:A\nM:3/5\nK:G\nGAB|\n",
                  "第 2 行第 1 列的拍号“M:3/5”无法读取，应写成类似 4/4 或 6/8 的拍号。",
                  "Line 2, column 1: the meter “M:3/5” cannot be read; write a meter such as 4/4 "
                  "or 6/8."},
        CheckCase{"NoNoteAfterKey", "T:A\nM:6/8\nK:G\n| [K:D] |\n",
                  "K: 后没有可识别的音符或休止符。", "No recognizable note or rest follows K:."},
        CheckCase{"ZeroLengthNote", "T:A\nM:6/8\nK:G\nGAB cBA|\n\"G\"GAB [Bd]/0 BA|\n",
                  "第 5 行第 8 列的时值“[Bd]/0”以 0 作除数，无法播放。",
                  "Line 5, column 8: the length of “[Bd]/0” divides by zero, so it cannot be "
                  "played."},
        // What the save would refuse, or play otherwise than written, is refused at the check
        // with its place and its text.
        CheckCase{"UnitLengthOfZero", "T:A\nM:4/4\nL:1/0\nK:D\nDEFG ABcd|\n",
                  "第 3 行第 1 列的单位音长“L:1/0”无法读取，应写成类似 L:1/8 的分数。",
                  "Line 3, column 1: the unit note length “L:1/0” cannot be read; write it as a "
                  "fraction such as L:1/8."},
        CheckCase{"InlineUnitLengthOfZero", "T:A\nM:4/4\nK:D\nDEFG [L:0/8] ABcd|\n",
                  "第 4 行第 6 列的单位音长“[L:0/8]”无法读取，应写成类似 L:1/8 的分数。",
                  "Line 4, column 6: the unit note length “[L:0/8]” cannot be read; write it as "
                  "a fraction such as L:1/8."},
        CheckCase{"EndlessNote", "T:A\nM:4/4\nK:D\nDE A999999999|\n",
                  "第 4 行第 4 列的时值“A999999999”超出了可以播放的长度。",
                  "Line 4, column 4: the length of “A999999999” is longer than can be played."},
        CheckCase{"NoteOfZeroLength", "T:A\nM:4/4\nK:D\nDE A0 FG|\n",
                  "第 4 行第 4 列的时值“A0”为 0，无法播放。",
                  "Line 4, column 4: the length of “A0” is zero, so it cannot be played."},
        CheckCase{"OpenInlineField", "T:A\nM:4/4\nK:D\nDE [K:G\nFG|\n",
                  "第 4 行第 4 列的字段“[K:G”缺少结尾的“]”。",
                  "Line 4, column 4: the inline field “[K:G” has no closing “]”."},
        CheckCase{"TupletBeforeARepeat", "T:A\nM:4/4\nK:D\n|:DEF (3:|ABc|\n",
                  "第 4 行第 7 列的连音“(3”之后没有音符。",
                  "Line 4, column 7: the tuplet “(3” has no notes after it."},
        CheckCase{"PitchBeyondMidi", "T:A\nM:4/4\nK:D\nDE c''''''''' F|\n",
                  "第 4 行第 4 列的音符“c'''''''''”超出了 MIDI 音高范围（0 到 127）。",
                  "Line 4, column 4: the note “c'''''''''” is outside the MIDI pitch range (0 to "
                  "127)."},
        CheckCase{"OpenChord", "\nT:A\nM:4/4\nK:D\n\"D\"[DFA B c\n",
                  "第 5 行第 4 列的和弦“[DFA B c”缺少结尾的“]”。",
                  "Line 5, column 4: the chord “[DFA B c” has no closing “]”."},
        CheckCase{"TupletOfZero", "T:A\nM:4/4\nK:D\n(0DEF G2|\n",
                  "第 4 行第 1 列的连音“(0”以 0 计数，无法播放。",
                  "Line 4, column 1: the tuplet “(0” counts zero, so it cannot be played."},
        CheckCase{"TupletOfZeroTime", "T:A\nM:4/4\nK:D\nD (3:0EFG A|\n",
                  "第 4 行第 3 列的连音“(3:0”以 0 计数，无法播放。",
                  "Line 4, column 3: the tuplet “(3:0” counts zero, so it cannot be played."},
        CheckCase{"NoTitle", "M:4/4\nK:D\nDEFG|\n", "缺少曲名 T:。",
                  "The title field T: is missing."},
        CheckCase{"MeterOfZero", "T:A\nM:0/0\nK:G\nGAB|\n",
                  "第 2 行第 1 列的拍号“M:0/0”无法读取，应写成类似 4/4 或 6/8 的拍号。",
                  "Line 2, column 1: the meter “M:0/0” cannot be read; write a meter such as 4/4 "
                  "or 6/8."},
        CheckCase{"OneOverTheLengthLimit",
                  "T:A\nM:6/8\nK:G\nGAB|\n" +
                      QString(QStringLiteral("%%") + QString(78, u'x') + "\n")
                          .repeated(library::AbcCompileLimits::maxStoredAbcLength / 80 + 1),
                  // As shown: the full-width colon of the message becomes ASCII.
                  "ABC 曲谱过长，无法播放:文本最多 262144 个字符。",
                  "The ABC score is too long to play: its text may hold at most 262144 "
                  "characters."}),
    [](const auto& info) { return info.param.name; });

/// The sounding events of a compiled tune: how many notes sound together, and for how long.
std::vector<std::pair<std::size_t, double>> soundingOf(const library::Tune& tune) {
    // Compiles from the fields of the stored tune, not from the pasted text, so a change made on
    // the way into the library shows up in the result.
    const library::CompiledUserAbc compiled = library::UserAbcImport::compile(
        {.assetPath = tune.assetPath(),
         .source = tune.abc(),
         .title = tune.title(),
         .rhythm = tune.rhythm(),
         .meter = tune.meter(),
         .key = tune.key(),
         .alreadyStored = true});
    std::vector<std::pair<std::size_t, double>> sounding;
    for (const auto& event : compiled.playback().at("events")) {
        // An event without the is_rest entry counts as a note.
        if (event.value("is_rest", false)) continue;
        // Events with no pitches to sound are left out, whether the entry is absent, not an array
        // or empty.
        const auto pitches = event.find("midi_pitches");
        if (pitches == event.end() || !pitches->is_array() || pitches->empty()) continue;
        // Rounded to three decimals so that lengths can be compared exactly: a third of a quarter,
        // 0.33333…, becomes 333 / 1000 and equals the 0.333 of the table.
        sounding.emplace_back(pitches->size(),
                              std::round(event.value("duration_quarter", 0.0) * 1000) / 1000);
    }
    return sounding;
}

// What the check passes, the save stores, and the stored tune plays as it is written: the
// unit, the chord, the tuplet and the long notes each as many quarters as written.
TEST_F(AbcImportEditorTest, WhatTheCheckPassesIsSavedAndPlaysAsWritten) {
    using Sounding = std::vector<std::pair<std::size_t, double>>;
    // Lengths are in quarters. With L:1/4 a plain letter lasts 1.0, with L:1/8 it lasts 0.5, so A8
    // is 8 × 0.5 = 4.0 and d16 is 8.0. The triplet puts three eighths into the time of two: 0.5 ×
    // 2 / 3 = 0.333 each.
    const std::pair<QString, Sounding> cases[] = {
        {"T:Unit\nM:4/4\nL:1/4\nK:D\nDEFG|ABcd|\n",
         {{1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}, {1, 1.0}}},
        // A chord sounds its first written note (the lead plays one line), for its whole length.
        {"T:Chord\nM:4/4\nL:1/8\nK:D\n[DFA]2 B c d4|\n", {{1, 1.0}, {1, 0.5}, {1, 0.5}, {1, 2.0}}},
        {"T:Tuplet\nM:4/4\nL:1/8\nK:D\n(3DEF G A B2 c2|\n",
         {{1, 0.333}, {1, 0.333}, {1, 0.333}, {1, 0.5}, {1, 0.5}, {1, 1.0}, {1, 1.0}}},
        {"T:Held\nM:4/4\nL:1/8\nK:D\nA8|d16|\n", {{1, 4.0}, {1, 8.0}}},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(text.toStdString());
        AbcImportEditor* editor = openImport();
        ASSERT_NE(editor, nullptr);
        check(editor, text);
        ASSERT_TRUE(editor->confirming()) << labelText(editor, "abc-import-source-error").toStdString();
        // The library keeps the tunes of the earlier rounds, so the save is judged by growth of
        // one and not by a fixed count.
        const std::size_t before = imported().size();
        press(editor, "abc-import-save");
        // Waits for the page and not only for the sheet, since the new tune is read from the
        // library next.
        ASSERT_TRUE(settle([this] { return !page->busy(); }));
        ASSERT_EQ(imported().size(), before + 1) << labelText(editor, "abc-import-error").toStdString();
        // The page keeps its tunes in title order: the saved one is found by its title.
        const QString title = text.section(u'\n', 0, 0).mid(2);
        // One list is held for the whole search, so that begin, end and the iterator found belong
        // to the same container.
        const auto tunes = imported();
        const auto saved = std::find_if(tunes.begin(), tunes.end(),
                                        [&](const auto& tune) { return tune.title() == title; });
        ASSERT_NE(saved, tunes.end()) << title.toStdString();
        // Compares the whole sequence, so a lost, added or reordered note fails as well as a wrong
        // length.
        EXPECT_EQ(soundingOf(*saved), written);
        stack->closeAll();
        settle([this] { return !page->busy(); });
    }
}

// Header lines that are absent do not stop the import: a missing R: leaves the dance type empty.
// The meter is shown as it was written, so C and C| keep their letters and are not turned into
// fractions.
TEST_F(AbcImportEditorTest, AcceptedTextsReachTheConfirmStageWithTheirHeader) {
    AbcImportEditor* editor = openImport();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->source()->hasFocus()) << "the source field is focused on open";
    // No X: line, "C" as meter, no R: line.
    check(editor, "T:Common\nM:C\nK:Em\nEFG ABc|\n");
    ASSERT_TRUE(editor->confirming());
    EXPECT_EQ(editor->titleField()->text(), "Common");
    EXPECT_EQ(editor->rhythmField()->text(), "");
    EXPECT_EQ(editor->meterField()->text(), "C");
    EXPECT_EQ(editor->keyField()->text(), "Em");

    // The source field belongs to the paste stage, so the sheet goes back before the second text
    // is checked.
    press(editor, "abc-import-back");
    check(editor, "T:Cut\nM:C|\nK:D\nDEF|\n");
    EXPECT_TRUE(editor->confirming());
    EXPECT_EQ(editor->meterField()->text(), "C|");
}

// A tune of several voices: the confirm stage says which one the import plays, in the
// program's language, and a tune of one voice says nothing.
TEST_F(AbcImportEditorTest, TheConfirmStageSaysWhichVoiceIsPlayed) {
    // Kept for the end of the test, because the tables loaded below replace those of the whole
    // process.
    const auto previous = l10n::TextTables::current();
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    // Two V: lines make two voices. The first of them, V:Tune, is the one the notice has to name.
    const QString duet = "T:Duet\nM:4/4\nL:1/8\nK:D\nV:Tune\nDEFG ABcd|\nV:Bass\nD,4 A,4|\n";
    // The notices of the languages already tried. Each new one must differ from all of these, so a
    // language that falls back to another's text is found.
    std::vector<QString> seen;
    for (const char* locale : {"zh_CN", "en", "ja", "ko", "zh_TW"}) {
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QString::fromLatin1(locale))));
        AbcImportEditor* editor = openImport();
        ASSERT_NE(editor, nullptr);
        check(editor, duet);
        ASSERT_TRUE(editor->confirming()) << labelText(editor, "abc-import-source-error").toStdString();
        const QString notice = labelText(editor, "abc-import-notice");
        SCOPED_TRACE(std::string(locale) + ": " + notice.toStdString());
        // The voice's name comes from the tune and stays as written in every language.
        EXPECT_TRUE(notice.contains(u"V:Tune"));
        // Only the English wording is fixed here; the other languages are held to naming the voice
        // and differing from one another.
        if (std::string(locale) == "en") {
            EXPECT_EQ(notice, "This tune has 2 voices: only the first, “V:Tune”, is played; the other "
                              "voices are left out.");
        }
        for (const QString& other : seen) EXPECT_NE(notice, other);
        seen.push_back(notice);
        // The same sheet then takes a tune of one voice, so the notice left by the duet has to be
        // cleared, not merely absent from a fresh sheet.
        press(editor, "abc-import-back");
        check(editor, jig("Solo"));
        ASSERT_TRUE(editor->confirming());
        EXPECT_TRUE(labelText(editor, "abc-import-notice").isEmpty());
        stack->closeAll();
        settle([this] { return !page->busy(); });
    }
    l10n::TextTables::install(previous);
}

/// A tune of about `bytes` characters, its header filled with comment lines: a paste whose
/// check takes a while.
QString largeTune(const QString& title, qsizetype bytes) {
    // The header comes first and K: last, so the comment lines between them stay part of the
    // header. A comment line is 80 characters with its break, and the count is rounded down, so
    // the result is at most the size asked for. For the title "Large" and 245760, the head has 31
    // characters and the tail 19, which leaves room for 3071 lines: 245730 characters in all.
    const QString head = "X:1\nT:" + title + "\nR:Reel\nM:4/4\nL:1/8\n";
    const QString tail = "%\nK:D\n|:DEFG ABcd:|";
    const QString comment = "%" + QString(78, u'x') + "\n";
    return head + comment.repeated((bytes - head.size() - tail.size()) / comment.size()) + tail;
}

TEST_F(AbcImportEditorTest, TheCheckRunsOffTheUiThreadAndOnlyTheCurrentTextsResultIsTaken) {
    AbcImportEditor* editor = openImport();
    auto* button = editor->findChild<QPushButton*>(QStringLiteral("abc-import-check"));
    // Large enough that the check is still under way when the press returns; with a short tune the
    // checks on the running state below could come too late.
    const QString large = largeTune(QStringLiteral("Large"), 240 * 1024);
    editor->source()->setPlainText(large);
    QElapsedTimer slot;
    // Times only the press itself, the part that would hold up the window.
    slot.start();
    press(editor, "abc-import-check");
    const qint64 slotMs = slot.elapsed();
    EXPECT_TRUE(editor->checking()) << "the slot returns before the check is done";
    EXPECT_FALSE(editor->confirming());
    // Disabled while a check runs, so that a second one for the same text cannot be started from
    // the button.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("正在检查格式…"));
    EXPECT_FALSE(editor->source()->isReadOnly()) << "the text stays editable meanwhile";

    // An edit drops the check under way: its draft arrives and is not taken.
    editor->source()->setPlainText(jig("Edited"));
    // The edit alone ends the checking state and frees the button, before the worker has been
    // waited for.
    EXPECT_FALSE(editor->checking());
    EXPECT_TRUE(button->isEnabled());
    // First the worker is let finish, then the event loop runs for 50 ms under a condition that is
    // never met. Both are needed: the result reaches the sheet through the event loop, and without
    // the wait the checks below would pass only because nothing had arrived yet.
    QThreadPool::globalInstance()->waitForDone(60000);
    settle([] { return false; }, 50);
    EXPECT_FALSE(editor->confirming());
    EXPECT_EQ(labelText(editor, "abc-import-source-error"), "");

    // The current text's result is taken; how long the worker took is the slot's saving.
    QElapsedTimer worker;
    worker.start();
    check(editor, large);
    const qint64 workerMs = worker.elapsed();
    ASSERT_TRUE(editor->confirming());
    EXPECT_EQ(editor->titleField()->text(), "Large");
    EXPECT_EQ(button->text(), QStringLiteral("检查格式并继续"));
    // The times are printed and not asserted, since they depend on the machine.
    std::cout << "[ figures  ] check of 240 KB: slot " << slotMs << " ms, worker " << workerMs
              << " ms\n";

    // Closing the sheet while a check runs drops its result with the sheet.
    press(editor, "abc-import-back");
    press(editor, "abc-import-check");
    stack->closeAll();
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    // The same wait as after the edit: the late result has to have its chance to arrive before the
    // library is found empty.
    QThreadPool::globalInstance()->waitForDone(60000);
    settle([] { return false; }, 50);
    EXPECT_TRUE(imported().empty());
}

TEST_F(AbcImportEditorTest, CtrlReturnChecksAndReturnInTheKeyFieldSaves) {
    AbcImportEditor* editor = openImport();
    editor->source()->setPlainText(jig("Keyboard"));
    // The shortcut only starts the check, so the confirm stage is waited for. The text is compared
    // afterwards because an unhandled Return would also have put a line break into the source.
    QTest::keyClick(editor->source(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(settle([editor] { return editor->confirming(); }));
    EXPECT_EQ(editor->source()->toPlainText(), jig("Keyboard")) << "no line break was typed";
    // Return walks the fields, and in the key field saves.
    editor->titleField()->setFocus();
    // Return moves from title to dance type to meter to key. In each of these it must not save;
    // only the last press, in the key field, does.
    QTest::keyClick(editor->titleField(), Qt::Key_Return);
    EXPECT_TRUE(editor->rhythmField()->hasFocus());
    QTest::keyClick(editor->rhythmField(), Qt::Key_Return);
    QTest::keyClick(editor->meterField(), Qt::Key_Return);
    EXPECT_TRUE(editor->keyField()->hasFocus());
    QTest::keyClick(editor->keyField(), Qt::Key_Return);
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    ASSERT_EQ(imported().size(), 1u);
    EXPECT_EQ(imported().front().title(), "Keyboard");
    EXPECT_EQ(notices->currentText(), QStringLiteral("已加入曲库"));
}

// A refused save leaves the sheet in the confirm stage with its buttons usable. The title and the
// key are made wrong one after the other, so that each message is seen by itself.
TEST_F(AbcImportEditorTest, ConfirmStageRefusalsKeepEverythingAndBackRefillsTheFields) {
    AbcImportEditor* editor = openImport();
    check(editor, jig("First"));
    // Spaces alone count as an empty title.
    editor->titleField()->setText("  ");
    press(editor, "abc-import-save");
    // The sheet stays open after a refusal, so the wait is for its own saving state to end.
    ASSERT_TRUE(settle([editor] { return !editor->saving(); }));
    EXPECT_EQ(labelText(editor, "abc-import-error"), "曲名不能为空。");
    EXPECT_TRUE(imported().empty());
    EXPECT_TRUE(editor->findChild<QPushButton*>("abc-import-save")->isEnabled());
    EXPECT_TRUE(editor->findChild<QPushButton*>("abc-import-back")->isEnabled());

    // The title is made good again first; otherwise its error could hide the one about the key.
    editor->titleField()->setText("First");
    editor->keyField()->setText("H");
    press(editor, "abc-import-save");
    ASSERT_TRUE(settle([editor] { return !editor->saving(); }));
    EXPECT_EQ(labelText(editor, "abc-import-error"), "调号必须以 A–G 开头。");

    // Back and a new check replace all four edited values.
    editor->rhythmField()->setText("Reel");
    editor->meterField()->setText("4/4");
    press(editor, "abc-import-back");
    EXPECT_FALSE(editor->confirming());
    EXPECT_EQ(labelText(editor, "abc-import-source-error"), "");
    // The typed Reel, 4/4 and H give way to Jig, 6/8 and G from the new text's header.
    check(editor, jig("Second"));
    EXPECT_EQ(editor->titleField()->text(), "Second");
    EXPECT_EQ(editor->rhythmField()->text(), "Jig");
    EXPECT_EQ(editor->meterField()->text(), "6/8");
    EXPECT_EQ(editor->keyField()->text(), "G");
}

// The save combines two sources: the notes come from the text that passed the check, the title and
// the other header values from the fields as they stand when save is pressed.
TEST_F(AbcImportEditorTest, SavesTheCheckedTextWithTheTypedValues) {
    AbcImportEditor* editor = openImport();
    // Spaces before the first field and blank lines after the last are accepted. There is no R:
    // line, so the dance type stays empty.
    check(editor, "  T:Loose\nM:6/8\nK:G\nGAB cBA|\n\n");
    // Edits of the source after the check do not reach the library.
    editor->source()->setPlainText("T:Other\nM:6/8\nK:G\nz|\n");
    EXPECT_TRUE(editor->rhythmField()->text().isEmpty());
    editor->titleField()->setText(" the kesh ");
    press(editor, "abc-import-save");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    ASSERT_EQ(imported().size(), 1u);
    const library::Tune tune = imported().front();
    // An empty dance type is stored as Unknown.
    EXPECT_EQ(tune.rhythm(), "Unknown");
    // The spaces around the typed title are dropped, its small letters are kept.
    EXPECT_EQ(tune.title(), "the kesh");
    EXPECT_TRUE(tune.abc().contains("GAB cBA|")) << tune.abc().toStdString();
    EXPECT_EQ(notices->currentText(), QStringLiteral("已作为同名曲目的新版本加入曲库"))
        << "the title matches the catalogue's apart from case and spacing";
}

TEST_F(AbcImportEditorTest, ARefusedWriteShowsTheStorageErrorAndStoresNothing) {
    AbcImportEditor* editor = openImport();
    check(editor, jig("Refused"));
    // Makes the store refuse the key that holds the user's tunes. It is set after the check, so
    // only the save meets it.
    store->refusedKeys.insert(config::keys::userAbc);
    press(editor, "abc-import-save");
    // Waits for the save to end, not for the page to become idle, because the sheet is expected to
    // remain open.
    ASSERT_TRUE(settle([editor] { return !editor->saving(); }));
    EXPECT_FALSE(labelText(editor, "abc-import-error").isEmpty());
    EXPECT_TRUE(imported().empty());
    EXPECT_EQ(top<AbcImportEditor>(), editor) << "the sheet stays open";
    EXPECT_FALSE(notices->currentText().has_value()) << "errors stay in the sheet";
}

TEST_F(AbcImportEditorTest, AnOpenSheetTakesUpALiveChangeOfLanguage) {
    const auto previous = l10n::TextTables::current();
    AbcImportEditor* editor = openImport();
    check(editor, jig("Live"));
    ASSERT_TRUE(editor->confirming());
    // The label belongs to the row around the field, so the row is fetched through the field's
    // parent; the cast gives null if the parent is of another type.
    auto* titleRow = qobject_cast<widgets::SideLabeledField*>(editor->titleField()->parentWidget());
    ASSERT_NE(titleRow, nullptr);
    // Establishes the text before the change, so that the later comparison shows a real switch.
    EXPECT_EQ(titleRow->label(), "曲目名称");

    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    // The change of language reaches the widgets through the event loop.
    EXPECT_TRUE(settle([titleRow] { return titleRow->label() == "Title"; }, 2000));
    EXPECT_EQ(editor->titleField()->accessibleName(), "Title");
    EXPECT_EQ(labelText(editor, "abc-import-source-label"), "Source");
    EXPECT_EQ(editor->titleField()->text(), "Live") << "the typed values stay";
    // In a narrow window "Dance type" needs a wider column than "Title": the four fields
    // still start on one line.
    window.resize(420, 860);
    // The condition is never met, so this simply runs the event loop for 100 ms and lets the
    // layout follow the new width.
    settle([] { return false; }, 100);
    // Each field sits in a row of its own, and its x() would count from that row. Mapping to the
    // sheet makes the four positions comparable.
    const int left = editor->titleField()->mapTo(editor, QPoint()).x();
    for (QWidget* field : {static_cast<QWidget*>(editor->rhythmField()),
                           static_cast<QWidget*>(editor->meterField()),
                           static_cast<QWidget*>(editor->keyField())}) {
        EXPECT_EQ(field->mapTo(editor, QPoint()).x(), left) << field->accessibleName().toStdString();
    }
    l10n::TextTables::install(previous);
}

// A draft that has passed its check is still only a draft: closing from the confirm stage stores
// nothing and shows no notice.
TEST_F(AbcImportEditorTest, ClosingWithoutSavingChangesNothing) {
    AbcImportEditor* editor = openImport();
    check(editor, jig("Dropped"));
    stack->closeAll();
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    EXPECT_TRUE(imported().empty());
    EXPECT_FALSE(notices->currentText().has_value());
}

TEST_F(AbcImportEditorTest, ATuneAtTheLengthLimitImportsAndABackupOfItPreviews) {
    // The test aims at the limit exactly, the longest text that may pass; one character more would
    // belong to the refused cases.
    constexpr qsizetype limit = library::AbcCompileLimits::maxStoredAbcLength;
    // Comment lines fill the header; the body has a limit of its own, far below.
    const QString head = "X:1\nT:Long\nR:Reel\nM:4/4\nL:1/8\n";
    // The tail opens with a percent sign, so the filling characters put before it join it in one
    // comment line.
    const QString tail = "%\nK:D\n|:DEFG ABcd:|";
    const QString comment = "%" + QString(78, u'x') + "\n";
    // One character is set aside for the line break added on storing. With a limit of 262144, a
    // head of 30 and a tail of 19, fill is 262094: 3276 comment lines of 80 and 14 percent signs
    // over. The text is then 262143 characters long and is stored as 262144.
    const qsizetype fill = limit - 1 - head.size() - tail.size();
    // Stored as the trimmed text plus its final line break.
    const QString text = head + comment.repeated(fill / comment.size()) +
                         QString(fill % comment.size(), u'%') + tail;
    AbcImportEditor* editor = openImport();
    check(editor, text);
    ASSERT_TRUE(editor->confirming());
    press(editor, "abc-import-save");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    ASSERT_EQ(imported().size(), 1u);
    EXPECT_EQ(imported().front().abc().size(), limit);

    // A tune at the limit must also survive the backup: it is exported, encoded to text and read
    // back as a preview.
    auto backup = state.backup().exportPersonalBackup();
    ASSERT_TRUE(state::testing::waitFor(QFuture<void>(backup)));
    auto preview = state.backup().previewPersonalBackup(
        QString::fromStdString(backup.result().encode()));
    ASSERT_TRUE(state::testing::waitFor(QFuture<void>(preview)));
    // waitForFinished() throws again an exception kept in the future, which is how a refused
    // preview would show here.
    EXPECT_NO_THROW(preview.waitForFinished());
}

}  // namespace
}  // namespace reelvane::imports
