/*
 * Checks the list page of imported scores: its rows and their order, the keys and mouse clicks
 * that open a row's menu, and the deletion of a score with its consequences. Scores come in
 * through the stage's stored(), the model reflects them, and the page acts on a row number.
 * Deleting runs from the page's remove() to a confirmation dialog, then to a change of library and
 * collections or to a message dialog saying why it was refused. The page is busy while such a flow
 * runs, so the tests wait for busy() to end before they look at the result.
 */
#include "features/imports/presentation/imported_scores_page.h"

#include <QListView>
#include <QStackedWidget>

#include "core/config/preference_keys.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "imported_scores_stage.h"

namespace reelvane::imports {
namespace {

using scores_stage::ImportedScoresStage;

class ImportedScoresPageTest : public ImportedScoresStage {
protected:
    // Joins the two texts of a row into one string, so a single comparison covers numbering, order
    // and details.
    QStringList rows() const {
        QStringList shown;
        for (int i = 0; i < page->model()->rowCount(); ++i) {
            const QModelIndex index = page->model()->index(i);
            shown << index.data(ImportedScoresModel::numberedTitleRole).toString() + " | " +
                         index.data(ImportedScoresModel::detailsRole).toString();
        }
        return shown;
    }
    // Answers the first row with exactly this title, or -1 when none has it. Titles within a test
    // must therefore differ.
    int rowOf(const QString& title) const {
        for (int i = 0; i < page->model()->rowCount(); ++i) {
            if (page->model()->tuneAt(i)->title() == title) return i;
        }
        return -1;
    }
    /// Runs Delete on `title` and answers the dialog's text.
    QString askToDelete(const QString& title) {
        // The number is looked up at the moment of the call, because storing or deleting a score
        // renumbers the rows after it.
        page->remove(rowOf(title));
        settle([this] { return dialog() != nullptr; });
        return dialog() == nullptr ? QString() : labelText(dialog(), "imported-score-delete-text");
    }
    QString message() {
        // Waits in two steps, because the page may stop being busy shortly before its message
        // opens. The second wait gives the dialog another 500 ms; without one the answer is an
        // empty string.
        settle([this] { return dialog() != nullptr || !page->busy(); });
        settle([this] { return dialog() != nullptr; }, 500);
        return dialog() == nullptr ? QString()
                                   : labelText(dialog(), "imported-score-message-text");
    }
};

TEST_F(ImportedScoresPageTest, EmptyPageShowsTheImportRowAndItsNote) {
    auto* body = page->findChild<QStackedWidget*>();
    ASSERT_NE(body, nullptr);
    // The empty page is itself the label, so the same object name serves for this check and for
    // the text below.
    EXPECT_EQ(body->currentWidget()->objectName(), "imported-scores-empty");
    EXPECT_EQ(labelText(page, "imported-scores-empty"), "尚未导入曲目");
    EXPECT_TRUE(page->importRow()->isEnabled());
}

TEST_F(ImportedScoresPageTest, RowsAreNumberedInTitleOrderAndResetOnlyOnChange) {
    const library::Tune zeta = stored("Zeta");
    stored("alpha");
    stored("Mid");
    // The scores were stored as Zeta, alpha, Mid. Comparing by character code would give Mid,
    // Zeta, alpha, so this order also shows that case is ignored.
    EXPECT_EQ(rows(), QStringList({"1. alpha | Jig · 6/8 · Gmaj", "2. Mid | Jig · 6/8 · Gmaj",
                                   "3. Zeta | Jig · 6/8 · Gmaj"}));
    // The row key carries the tune's id and not its position, so it stays with the tune when rows
    // move.
    EXPECT_EQ(page->model()->index(2).data(ImportedScoresModel::rowKeyRole).toString(),
              "imported-score-row-" + zeta.id());
    EXPECT_EQ(page->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    int resets = 0;
    QObject::connect(page->model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    // Announces a change although the list is the same. A model reset would drop a view's
    // selection and scroll position, so none may happen.
    emit state.changed();
    EXPECT_EQ(resets, 0) << "an unchanged list keeps its rows";
}

TEST_F(ImportedScoresPageTest, ReturnPreviewsAndTheMenuKeyOpensEditAndDelete) {
    const library::Tune tune = stored("Keys");
    page->list()->setFocus();
    // The key acts on the current row, so both focus and current index are set before it is
    // pressed.
    page->list()->setCurrentIndex(page->model()->index(0));
    QTest::keyClick(page->list(), Qt::Key_Menu);
    auto* menu = qobject_cast<widgets::MenuRoute*>(stack->top());
    ASSERT_NE(menu, nullptr);
    // The menu button is named after the tune it stands for, which shows that the menu belongs to
    // the current row.
    EXPECT_EQ(page->menuButton()->objectName(), "imported-score-menu-" + tune.id());
    EXPECT_NE(menu->findChild<QWidget*>("imported-score-edit"), nullptr);
    EXPECT_NE(menu->findChild<QWidget*>("imported-score-delete"), nullptr);
    stack->closeAll();
    // The menu has to be gone first, since the next check takes a non-empty stack as proof that
    // the preview opened.
    settle([this] { return stack->isEmpty(); });

    page->list()->setFocus();
    QTest::keyClick(page->list(), Qt::Key_Return);
    EXPECT_TRUE(settle([this] { return !stack->isEmpty(); }, 2000)) << "the preview sheet opens";
}

TEST_F(ImportedScoresPageTest, AMenuOpenedWithTheMouseActsOnTheRowItWasOpenedFrom) {
    stored("First");
    const library::Tune second = stored("Second");
    stored("Third");
    // The first row is current at the start. A menu that used the current row instead of the
    // clicked one would open First, and the checks below would fail.
    ASSERT_EQ(page->list()->currentIndex().row(), 0);
    // Click row 2's dots, then move to the menu and choose: the pointer leaves the list.
    const auto openSecondRowsMenu = [this]() -> widgets::MenuRoute* {
        // Index 1 is Second, as the titles sort to First, Second, Third. The rectangle is in
        // viewport coordinates, which is why the events go to the viewport and not to the list.
        const QRect row = page->list()->visualRect(page->model()->index(1));
        // Aims 28 pixels in from the row's right edge: a row ending at x = 900 is clicked at x =
        // 872.
        const QPoint dots(row.right() - 4 - 24, row.center().y());
        QTest::mouseMove(page->list()->viewport(), dots);
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, dots);
        return qobject_cast<widgets::MenuRoute*>(stack->top());
    };

    widgets::MenuRoute* menu = openSecondRowsMenu();
    ASSERT_NE(menu, nullptr);
    // Moves the pointer out of the list before choosing, so a row remembered only by hovering
    // would be lost here.
    QTest::mouseMove(&window, QPoint(2, 2));
    QTest::mouseClick(menu->findChild<QWidget*>("imported-score-edit"), Qt::LeftButton);
    ASSERT_TRUE(settle([this] { return top<ImportedAbcEditor>() != nullptr; }));
    EXPECT_TRUE(top<ImportedAbcEditor>()->source()->toPlainText().contains("T:Second"));
    stack->closeAll();
    settle([this] { return stack->isEmpty(); });

    menu = openSecondRowsMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseMove(&window, QPoint(2, 2));
    QTest::mouseClick(menu->findChild<QWidget*>("imported-score-delete"), Qt::LeftButton);
    ASSERT_TRUE(settle([this] { return dialog() != nullptr; }));
    EXPECT_EQ(labelText(dialog(), "imported-score-delete-text"),
              l10n::AppLocalizations::current().confirmDeleteImportedTune(u"Second"));
    press(dialog(), "confirm-imported-score-delete");
    ASSERT_TRUE(settle([this] { return imported().size() == 2 && !page->busy(); }));
    // The count alone would also fit the deletion of a neighbour, so the ids left are compared.
    for (const library::Tune& left : imported()) EXPECT_NE(left.id(), second.id());
}

TEST_F(ImportedScoresPageTest, DeletingAnUnusedScoreAsksWithoutTheInUseParagraph) {
    stored("Unused");
    const QString text = askToDelete("Unused");
    // Compares the whole text, so an added paragraph about use would make this fail.
    EXPECT_EQ(text, l10n::AppLocalizations::current().confirmDeleteImportedTune(u"Unused"));
    press(dialog(), "confirm-imported-score-delete");
    ASSERT_TRUE(settle([this] { return imported().empty() && !page->busy(); }));
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ImportedScoresPageTest, TheOnlyTuneOfASavedSetTakesTheSetAndItsListAlong) {
    const library::Tune tune = stored("Alone");
    std::vector<set_builder::SetEntry> entries{set_builder::SetEntry(tune)};
    state.collections().savedSets.emplace_back(
        "s1", state.settings().defaults.copyWith({.name = "Alone", .entries = entries}));
    // The list names nothing but s1, so it becomes empty once that set goes.
    state.collections().savedLists.emplace_back("l1", "Only", QStringList{"s1"});
    // The paragraph about use follows the usual question, hence the check of the ending alone.
    EXPECT_TRUE(askToDelete("Alone").endsWith(
        "此曲谱正在使用。删除会移除相关引用，清理因此变空的组曲或播单，并结束受影响的练习或草稿。"));
    press(dialog(), "confirm-imported-score-delete");
    ASSERT_TRUE(settle([this] { return imported().empty() && !page->busy(); }));
    // The removal runs on in steps: the tune leaves the set, the empty set goes, and the list left
    // without sets goes with it.
    EXPECT_TRUE(state.collections().savedSets.empty());
    EXPECT_TRUE(state.collections().savedLists.empty());
}

TEST_F(ImportedScoresPageTest, RefusedDeletionsExplainThemselves) {
    const library::Tune tune = stored("Busy");
    std::vector<set_builder::SetEntry> entries{set_builder::SetEntry(tune)};
    const set_builder::TradSet set =
        state.settings().defaults.copyWith({.name = "Busy", .entries = entries});

    // During its own preview.
    state.previews().previewing = true;
    // The playback needs a current set with this tune in it; together with the flag above, that
    // makes the tune part of a running preview.
    harness.playback->current = std::make_shared<const set_builder::TradSet>(set);
    askToDelete("Busy");
    press(dialog(), "confirm-imported-score-delete");
    EXPECT_EQ(message(), "删除失败，请重试。");
    EXPECT_EQ(dialog()->titleLabel()->text(), "无法删除导入曲目");
    press(dialog(), "imported-score-message-ok");
    // The old message must be closed first, or the next askToDelete() would take it for its own
    // dialog.
    settle([this] { return stack->isEmpty(); });
    state.previews().previewing = false;
    harness.playback->current.reset();

    // Used only after the dialog opened.
    askToDelete("Busy");
    // The set appears between question and answer. Use is looked at again on confirmation, so the
    // deletion is refused and does not silently remove a set the user was not told about.
    state.collections().savedSets.emplace_back("s1", set);
    press(dialog(), "confirm-imported-score-delete");
    EXPECT_EQ(message(),
              "此曲目仍被组曲、练习、播放器或编辑草稿使用，请先移除引用后再删除。");
    EXPECT_EQ(imported().size(), 1u);
}

TEST_F(ImportedScoresPageTest, BusyWhileTheImportSheetIsOpen) {
    stored("Row");
    AbcImportEditor* editor = openImport();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->importRow()->isEnabled());
    EXPECT_FALSE(page->menuButton()->isEnabled());
    // Calls the page directly, past the disabled controls, so the refusal has to come from
    // remove() itself.
    page->remove(0);
    EXPECT_EQ(top<AbcImportEditor>(), editor) << "no deletion starts while busy";
    stack->closeAll();
    // Closing the sheet ends the busy state through the event loop, not necessarily within
    // closeAll().
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    EXPECT_TRUE(page->importRow()->isEnabled());
}

}  // namespace
}  // namespace reelvane::imports
