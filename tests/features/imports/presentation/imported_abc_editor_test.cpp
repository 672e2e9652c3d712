/*
 * Opens the ABC editor sheet from the imported scores page and checks what closing and saving do
 * to the stored tune. The tests put a tune into the library with the stage's stored(), open its
 * sheet through openEditor(), then type, click and press keys as a user would. Leaving with
 * changed text leads to a dialog on the same route stack, so the topmost route tells sheet, dialog
 * and page apart. A save changes the tune in place or, when a saved set uses it, adds a new
 * version; a refused save keeps the typed text.
 */
#include "features/imports/presentation/imported_abc_editor.h"

#include "core/config/preference_keys.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "features/player/domain/player_queue.h"
#include "imported_scores_stage.h"

namespace reelvane::imports {
namespace {

using scores_stage::ImportedScoresStage;
using scores_stage::jig;

class ImportedAbcEditorTest : public ImportedScoresStage {
protected:
    // Finds the row by id, because the page edits by row number and the rows are sorted by title.
    // The result is null if the sheet does not open in time, so callers check it before use.
    ImportedAbcEditor* openEditor(const library::Tune& tune) {
        int row = -1;
        for (int i = 0; i < page->model()->rowCount(); ++i) {
            if (page->model()->tuneAt(i)->id() == tune.id()) row = i;
        }
        EXPECT_GE(row, 0);
        page->edit(row);
        settle([this] { return top<ImportedAbcEditor>() != nullptr; });
        return top<ImportedAbcEditor>();
    }
    // Looks in the topmost route alone, so a dialog lying over the sheet also makes this true. A
    // test that must rule that out checks dialog() as well.
    bool closed() { return settle([this] { return top<ImportedAbcEditor>() == nullptr; }, 2000); }
    set_builder::TradSet setOf(const std::vector<library::Tune>& tunes) {
        std::vector<set_builder::SetEntry> entries;
        for (const library::Tune& tune : tunes) entries.emplace_back(tune);
        return state.settings().defaults.copyWith({.name = "Set", .entries = entries});
    }
    // Reads the library's present version of the tune, to compare with the value the test took
    // when it was stored. The id must still be in the library, as the result is dereferenced.
    library::Tune current(const library::Tune& tune) {
        return *state.library().tuneForId(tune.id());
    }
};

TEST_F(ImportedAbcEditorTest, LeavingUntouchedOrEditedBackNeedsNoDialog) {
    const library::Tune tune = stored("Plain");
    ImportedAbcEditor* editor = openEditor(tune);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->saveButton()->text(), "保存");
    press(editor, "imported-abc-close");
    EXPECT_TRUE(closed());

    editor = openEditor(tune);
    editor->source()->setPlainText(tune.abc() + "z|");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // Putting the exact stored text back disables saving again: the sheet compares texts and does
    // not merely remember that something was typed.
    editor->source()->setPlainText(tune.abc());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClick(editor->source(), Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ImportedAbcEditorTest, AnOpenSheetTakesUpALiveChangeOfLanguage) {
    // The text tables are shared by the whole process, and TearDown puts back the localizations
    // but not the tables. The test keeps the old ones and reinstalls them at its end.
    const auto previous = l10n::TextTables::current();
    ImportedAbcEditor* editor = openEditor(stored("Live"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(labelText(editor, "imported-abc-heading"), "编辑 ABC 谱");
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    // The change of language reaches the widgets through the event loop.
    EXPECT_TRUE(settle([&] { return labelText(editor, "imported-abc-heading") == "Edit ABC"; }, 2000));
    EXPECT_EQ(editor->saveButton()->text(), "Save");
    l10n::TextTables::install(previous);
}

TEST_F(ImportedAbcEditorTest, DiscardingKeepsTheStoredTextAndTheDialogOpensOnce) {
    const library::Tune tune = stored("Kept");
    ImportedAbcEditor* editor = openEditor(tune);
    editor->source()->setPlainText(jig("Changed"));
    QTest::keyClick(editor->source(), Qt::Key_Escape);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->titleLabel()->text(), "保存曲谱修改？");
    // A second close while the question is already showing must leave that one dialog on top and
    // not stack another.
    editor->close();
    EXPECT_TRUE(editor->closeDialogOpen());
    EXPECT_EQ(stack->top(), dialog());
    int dialogs = 0;
    // The topmost route alone could not reveal a duplicate dialog underneath, so the overlay's
    // children are counted.
    for (QObject* child : stack->overlay()->children()) {
        if (qobject_cast<widgets::DialogRoute*>(child) != nullptr) ++dialogs;
    }
    EXPECT_EQ(dialogs, 1);

    press(dialog(), "imported-abc-cancel-close");
    ASSERT_TRUE(settle([this] { return top<ImportedAbcEditor>() != nullptr && dialog() == nullptr; }));
    EXPECT_EQ(editor->source()->toPlainText(), jig("Changed")) << "cancel keeps the editor as it was";

    // The text still differs from the stored one after the cancel, so closing asks again.
    editor->close();
    press(dialog(), "imported-abc-discard");
    EXPECT_TRUE(closed());
    EXPECT_EQ(current(tune).abc(), tune.abc());
}

TEST_F(ImportedAbcEditorTest, AScoreInASavedSetIsSavedAsANewVersion) {
    const library::Tune tune = stored("In Set");
    // The saved set is what forces a new version here; the note, the button and the dialog title
    // all change with it.
    state.collections().savedSets.emplace_back("s1", setOf({tune, kesh}));
    ImportedAbcEditor* editor = openEditor(tune);
    EXPECT_TRUE(editor->findChild<QLabel*>("imported-abc-copy-note")->isVisible());
    EXPECT_EQ(editor->saveButton()->text(), "另存为新版本");
    editor->source()->setPlainText(jig("In Set v2"));
    editor->close();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->titleLabel()->text(), "另存曲谱修改？");
    EXPECT_EQ(dialog()->filledAction()->text(), "另存为新版本");
    press(dialog(), "imported-abc-confirm-save");
    EXPECT_TRUE(closed());
    // The original stays beside the new version, and the set goes on pointing at the original's
    // id.
    ASSERT_EQ(imported().size(), 2u);
    EXPECT_EQ(current(tune).abc(), tune.abc());
    EXPECT_EQ(state.collections().savedSets.front().set().entries()[0].tune().id(), tune.id());
}

TEST_F(ImportedAbcEditorTest, AScoreOnlyInThePlayerQueueChangesInPlaceWithCtrlS) {
    const library::Tune tune = stored("Queued");
    player::PlayerState& player = state.player();
    // The queue is placed straight into the player's state with one single-tune block, so the tune
    // is in use there and in no saved set.
    player.playerQueue = std::make_shared<const std::vector<player::PlayerQueueBlock>>(
        std::vector<player::PlayerQueueBlock>{player::PlayerQueueBlock(
            {.id = "b1", .sourceType = player::PlayerSourceType::single, .title = "Queued",
             .set = setOf({tune})})});
    player.playerQueueItemId = "b1";
    ImportedAbcEditor* editor = openEditor(tune);
    EXPECT_FALSE(editor->mustSaveCopy());
    editor->source()->setPlainText(jig("Renamed"));
    QTest::keyClick(editor->source(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(closed());
    ASSERT_EQ(imported().size(), 1u);
    EXPECT_EQ(current(tune).title(), "Renamed");
    // The queue holds its own copy of the tune, so the rename has to reach it too. It is read
    // through the player again because the vector is const and cannot be changed in place.
    EXPECT_EQ((*player.playerQueue)[0].set().entries()[0].tune().title(), "Renamed");
}

TEST_F(ImportedAbcEditorTest, RefusalsShowUnderTheFieldAndKeepTheText) {
    const library::Tune tune = stored("Checked");
    ImportedAbcEditor* editor = openEditor(tune);
    QString withoutKey = tune.abc();
    // Takes out the whole key line with its line break, so the missing key is the one thing wrong
    // with the text.
    withoutKey.remove(QStringLiteral("K:G\n"));
    editor->source()->setPlainText(withoutKey);
    press(editor, "imported-abc-save");
    ASSERT_TRUE(settle([editor] { return !editor->saving(); }));
    EXPECT_EQ(labelText(editor, "imported-abc-error"), "缺少调号 K:。");
    EXPECT_EQ(editor->source()->toPlainText(), withoutKey);
    editor->source()->insertPlainText("z");
    // labelText() also answers an empty string for a hidden label, so this holds whether the error
    // is emptied or hidden.
    EXPECT_EQ(labelText(editor, "imported-abc-error"), "") << "a change clears the error";

    editor->source()->setPlainText(jig("Refused"));
    // The text is valid this time; the store refuses to write this key, so the save fails at the
    // writing step and not at the check.
    store->refusedKeys.insert(config::keys::userAbc);
    press(editor, "imported-abc-save");
    ASSERT_TRUE(settle([editor] { return !editor->saving(); }));
    EXPECT_EQ(labelText(editor, "imported-abc-error"), "无法保存曲谱，请重试。");
    EXPECT_EQ(editor->source()->toPlainText(), jig("Refused"));
    // After the failed write the library still has the old title, so memory and store do not drift
    // apart.
    EXPECT_EQ(current(tune).title(), "Checked");
}

}  // namespace
}  // namespace reelvane::imports
