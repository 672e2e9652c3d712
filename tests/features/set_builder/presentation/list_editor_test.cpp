// The play-list editor over a real state: the untitled name and its draft, the twenty-set
// bound, Save of the sets that still exist, and practice from a set's contents.
#include "features/set_builder/presentation/editors/list_editor.h"

#include <QLineEdit>
#include <QPushButton>

#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collection_sheets_fixture.h"
#include "features/set_builder/presentation/contents/set_contents_sheet.h"

namespace reelvane::set_builder::testing {
namespace {

using namespace std::chrono_literals;

// Edits play lists made of two saved sets and checks what Save, Escape and practice leave behind.
// The tests open the editor on a new or an existing list and change its rows by set id, through
// direct calls. Two outcomes matter: the future, which holds a result only after Save, and the
// draft in the harness's store, which can outlive a closed editor. Draft writing follows the
// harness clock, so time has to be advanced by hand.
class ListEditorTest : public CollectionSheetsTest {
protected:
    void SetUp() override {
        CollectionSheetsTest::SetUp();
        state().collections().savedSets = {
            SavedTradSet(QStringLiteral("s1"), h.setOf({0, 1}, QStringLiteral("Morning"))),
            SavedTradSet(QStringLiteral("s2"), h.setOf({2}, QStringLiteral("Evening"))),
        };
    }
    // No list means a new one; a given list is edited under its own id.
    QFuture<std::optional<ListEditResult>> open(std::optional<SavedTradList> list = std::nullopt) {
        auto result = editList(page, state(), std::move(list));
        settle();
        return result;
    }
    ListEditor* editor() const { return window.findChild<ListEditor*>(); }
};

TEST_F(ListEditorTest, ANewListIsUntitledAndThatNameIsAlreadyADraft) {
    auto result = open();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->nameField()->text(), "未命名播单");
    EXPECT_FALSE(editor()->saveButton()->isEnabled());
    EXPECT_EQ(editor()->addButton()->text(), "添加组曲 (0/20)");
    // The draft is written with a delay on the harness clock; 300 ms is enough for it to fall due,
    // and settling lets the write happen.
    h.harness.time.advanceBy(300ms);
    settle();
    EXPECT_TRUE(h.store->contains(QStringLiteral("editor.list.draft.v1")));
    // Escape answers nothing but keeps the draft, which is what the second open finds.
    key(Qt::Key_Escape);
    ASSERT_TRUE(result.isFinished());
    EXPECT_FALSE(result.result().has_value());

    open();
    EXPECT_TRUE(editor()->restored()) << "the next new list opens the untouched draft";
    EXPECT_EQ(editor()->nameField()->text(), "未命名播单");
}

TEST_F(ListEditorTest, TwentyRowsDisableAddAndSaveKeepsTheExistingSetsInOrder) {
    QStringList twenty;
    // Every third id names no saved set: indexes 2, 5, 8, 11, 14 and 17 are "gone", so 14 of the
    // 20 rows survive Save. Repeated sets among them are kept.
    for (int i = 0; i < 20; ++i) twenty.append(i % 3 == 2 ? QStringLiteral("gone") : (i % 2 ? QStringLiteral("s2") : QStringLiteral("s1")));
    auto result = open(SavedTradList(QStringLiteral("l1"), QStringLiteral("Friday"), twenty));
    ListEditor* e = editor();
    EXPECT_EQ(e->addButton()->text(), "添加组曲 (20/20)");
    EXPECT_FALSE(e->addButton()->isEnabled());
    // Called directly, past the disabled button, to show that append() keeps the bound itself.
    e->append(QStringLiteral("s1"));
    EXPECT_EQ(e->ids().size(), 20) << "no twenty-first row";
    // Object names count rows from 0 and the text counts from 1, so row 2, the first "gone", reads
    // "3.".
    EXPECT_EQ(e->findChild<QLabel*>(QStringLiteral("list-editor-entry-title-2"))->toolTip(),
              "3. 组曲已移除");

    press(QStringLiteral("list-editor-save"));
    ASSERT_TRUE(result.isFinished());
    ASSERT_TRUE(result.result().has_value());
    QStringList kept;
    for (const QString& id : twenty) {
        if (id != u"gone") kept.append(id);
    }
    EXPECT_EQ(result.result()->setIds(), kept);
    EXPECT_EQ(result.result()->name(), "Friday");
    EXPECT_FALSE(h.store->contains(QStringLiteral("editor.list.draft.v1")));
}

TEST_F(ListEditorTest, OnlyRemovedSetsAreNotSavedAndAnEditingPickShowsAsRemoved) {
    auto result = open();
    ListEditor* e = editor();
    // The marker for the set being edited is not the id of a saved set, so its row reads as
    // removed.
    e->append(kEditingSetChoice.toString());
    EXPECT_EQ(e->findChild<QLabel*>(QStringLiteral("list-editor-entry-title-0"))->toolTip(),
              "1. 组曲已移除");
    // A row is enough to enable Save, even one that names no saved set; the refusal comes when it
    // is pressed.
    EXPECT_TRUE(e->saveButton()->isEnabled());
    press(QStringLiteral("list-editor-save"));
    EXPECT_FALSE(result.isFinished()) << "every row names a removed set";

    e->append(QStringLiteral("s2"));
    e->append(QStringLiteral("s1"));
    e->setReordering(true);
    // Moves the row at 2 to 1, so s1 passes s2. Removing row 0 twice then leaves s1 and s2, and
    // finally s2 alone.
    e->reorder(2, 1);
    EXPECT_EQ(e->ids(), (QStringList{kEditingSetChoice.toString(), "s1", "s2"}));
    e->remove(0);
    EXPECT_TRUE(e->reordering());
    e->remove(0);
    EXPECT_FALSE(e->reordering()) << "one row left ends reorder mode";
    press(QStringLiteral("list-editor-save"));
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result()->setIds(), QStringList{"s2"});
}

TEST_F(ListEditorTest, PractiseFromTheContentsClosesBothSheetsAndKeepsTheDraft) {
    auto result = open(SavedTradList(QStringLiteral("l1"), QStringLiteral("Friday"),
                                     {QStringLiteral("s1"), QStringLiteral("s2")}));
    // Makes an unsaved change, so that the draft can be told apart from the list as it was opened.
    editor()->remove(1);
    auto contents = editor()->showSetContents(0);
    settle();
    auto* sheet = window.findChild<SetContentsSheet*>();
    ASSERT_NE(sheet, nullptr);
    press(QStringLiteral("set-contents-practice"));
    settle();
    ASSERT_TRUE(result.isFinished());
    EXPECT_FALSE(result.result().has_value());
    EXPECT_EQ(window.findChild<SetContentsSheet*>(), nullptr);
    EXPECT_EQ(state().settings().page, 2);
    // Restoring takes the list as it was opened, with both sets; the single id that comes back is
    // the unsaved edit.
    const auto draft = state().setEditing().restoreListEditorDraft(
        SavedTradList(QStringLiteral("l1"), QStringLiteral("Friday"),
                      {QStringLiteral("s1"), QStringLiteral("s2")}));
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->ids, QStringList{"s1"});
}

}  // namespace
}  // namespace reelvane::set_builder::testing
