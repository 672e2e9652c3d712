// The set editor over a real state: the practice lock, the name that follows the tunes, the
// draft that survives a dismissal, the entry sheets and changes, the closes and their results,
// and the empty-set panel's random set.
#include "features/set_builder/presentation/editors/set_editor.h"

#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "core/config/preference_store.h"
#include "core/state/collections/saved_collections.h"
#include "core/widgets/menus/menu_row_button.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collection_sheets_fixture.h"
#include "features/set_builder/presentation/contents/version_row.h"
#include "features/set_builder/presentation/editors/empty_set_panel.h"
#include "features/set_builder/presentation/editors/entry_option_sheets.h"
#include "support/state/library_tunes.h"

namespace reelvane::set_builder::testing {
namespace {

using library::Tune;
using namespace std::chrono_literals;

// One key serves the drafts of all sets, so the store holds a single draft at a time. What it
// belongs to is told by its content.
const QString kDraftKey = QStringLiteral("editor.set.draft.v1");

// Opens the editor through editSet, as a caller would, and reads drafts straight from the store,
// so the tests see what would survive the editor.
class SetEditorTest : public CollectionSheetsTest {
protected:
    // Without an identifier the set counts as one that has not been saved. When the editor is
    // refused, the returned future is already finished and `editor()` is null.
    QFuture<std::optional<SetEditResult>> open(const TradSet& set,
                                               std::optional<QString> identifier = std::nullopt) {
        auto result = editSet(page, state(), set, std::move(identifier));
        settle();
        return result;
    }
    SetEditor* editor() const { return window.findChild<SetEditor*>(); }
    /// The stored set draft, or null when there is none.
    nlohmann::json storedDraft() const {
        // No stored value gives a JSON null, which the tests check with is_null. A value that is
        // not a string, or a string that is not JSON, throws here, so this must not be called
        // while a broken draft is stored.
        const auto value = h.store->get(kDraftKey);
        if (!value) return nullptr;
        return nlohmann::json::parse(std::get<QString>(*value).toStdString());
    }
    void type(const QString& text) {
        // Replaces the whole text at once, and an empty string clears the field. Qt reports this
        // with textChanged but not with textEdited.
        editor()->nameField()->setText(text);
        settle();
    }
    void saveSet(const QString& id, const TradSet& set) {
        // Writes to the state directly, so the editor and its stored draft take no part in it.
        state().collections().savedSets.push_back(SavedTradSet(id, set));
    }
    /// `set` as the state reads it back from its stored form.
    TradSet stored(const TradSet& set) {
        // Goes through JSON and back, with each tune looked up in the library by path, index and
        // reference. The tunes of the set therefore have to be in the library. The result can
        // carry data that the set built in code lacks, such as the snapshot of old tempos.
        return TradSet::fromJson(set.toJson(), [this](const QString& path, int index,
                                                      const QString& reference) {
            return state().library().resolveTune(path, index, reference);
        });
    }
    /// The route on top is a dismissible sheet: Escape closes it.
    void dismiss() { key(Qt::Key_Escape); }
};

TEST_F(SetEditorTest, ALockedSetIsRefusedWithANoticeAndNoSheet) {
    saveSet(QStringLiteral("s1"), h.setOf({0, 1}, QStringLiteral("Morning")));
    ASSERT_TRUE(await(h.practice.practiceSavedSet(QStringLiteral("s1"))));
    settle();
    // The set passed in is a new one without the name "Morning". It is the identifier that ties it
    // to the set in practice.
    auto result = open(h.setOf({0, 1}), QStringLiteral("s1"));
    ASSERT_TRUE(result.isFinished());
    // A refusal gives the same empty result as a dismissal, so the notice is what tells the user
    // why nothing opened.
    EXPECT_FALSE(result.result().has_value());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(notices->currentText(), "当前练习中的组曲或播单不能修改或删除。");
}

TEST_F(SetEditorTest, TheButtonsFollowTheCountOfEntries) {
    auto result = open(TradSet());
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->emptyPanel()->isVisible());
    EXPECT_FALSE(editor()->saveButton()->isEnabled());
    EXPECT_FALSE(editor()->reorderButton()->isEnabled());
    EXPECT_TRUE(editor()->addButton()->isEnabled());
    EXPECT_EQ(editor()->addButton()->text(), "添加曲子 (0/9)");
    EXPECT_EQ(editor()->nameField()->text(), "未命名组曲");
    routes->closeAll();
    settle();

    // The localizations are shared by the whole process and have to be in place before the editor
    // opens. The Chinese ones are installed again below, since the later tests compare Chinese
    // text.
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    open(TradSet());
    EXPECT_EQ(editor()->addButton()->text(), "Tunes 0/9");
    routes->closeAll();
    settle();
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));

    // Tunes 0, 1 and 2 occur twice, so the limit of nine counts entries and not different tunes.
    open(h.setOf({0, 1, 2, 3, 4, 5, 0, 1, 2}));
    EXPECT_EQ(editor()->addButton()->text(), "添加曲子 (9/9)");
    // A full set blocks adding alone. Saving and reordering stay available.
    EXPECT_FALSE(editor()->addButton()->isEnabled());
    EXPECT_TRUE(editor()->saveButton()->isEnabled());
    EXPECT_TRUE(editor()->reorderButton()->isEnabled());
    EXPECT_FALSE(editor()->emptyPanel()->isVisible());
}

TEST_F(SetEditorTest, AnAutomaticNameFollowsTheTunesAndATypedOneIsKept) {
    // The default name counts as no name, so the field shows the titles of the tunes instead of
    // the name that was passed in.
    auto result = open(h.setOf({0, 1}, QStringLiteral("未命名组曲")));
    SetEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nameField()->text(), "Tune 0, Tune 1");
    EXPECT_TRUE(e->automaticName());

    type(QStringLiteral("Friday"));
    EXPECT_FALSE(e->automaticName());
    EXPECT_EQ(e->value().storedName(), "Friday");
    // Leaves just "Tune 0" in the set. An automatic name would change to that title, a typed one
    // must not.
    e->removeEntry(1);
    EXPECT_EQ(e->nameField()->text(), "Friday") << "a typed name stays";

    // Clearing the field and typing the default name in English both give the name back to the
    // editor, even while the interface is Chinese. What is stored is then the default name in the
    // current language.
    for (const QString& automatic : {QString(), QStringLiteral("Untitled Set")}) {
        type(automatic);
        EXPECT_TRUE(e->automaticName()) << automatic.toStdString();
        EXPECT_EQ(e->value().storedName(), "未命名组曲");
    }
    // The set has one entry left, so the automatic name becomes the title of the new tune alone.
    e->changeEntry(0, e->draft().entries()[0].copyWith({.tune = h.tunes[3]}));
    EXPECT_EQ(e->nameField()->text(), "Tune 3") << "the field follows the tunes again";
    EXPECT_EQ(e->nameHint(), "Tune 3");
}

TEST_F(SetEditorTest, SaveAnswersTheNamedSetAfterTheDraftIsCleared) {
    auto result = open(h.setOf({0, 1}, QStringLiteral("Morning")), QStringLiteral("s1"));
    type(QStringLiteral("Friday"));
    // Moves the test's clock instead of waiting, which is enough for the autosave to run. The
    // draft must exist before the save, or its absence afterwards would prove nothing.
    h.harness.time.advanceBy(300ms);
    settle();
    ASSERT_FALSE(storedDraft().is_null()) << "the edit was autosaved";
    // Return in the name field saves.
    key(Qt::Key_Return, editor()->nameField());
    ASSERT_TRUE(result.isFinished());
    const std::optional<SetEditResult> edited = result.result();
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->set().storedName(), "Friday");
    EXPECT_EQ(edited->set().entries().size(), 2u);
    // The same result type also reports the other ways to close the editor. With all three flags
    // false the caller just stores the set.
    EXPECT_FALSE(edited->browseLibrary() || edited->startPractice() || edited->addToPlayer());
    EXPECT_TRUE(storedDraft().is_null());
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(SetEditorTest, ADismissalKeepsTheDraftForTheSameSetOnly) {
    // As stored sets are: read back from their stored form.
    const TradSet morning = stored(h.setOf({0, 1}, QStringLiteral("Morning")));
    const TradSet evening = stored(h.setOf({2, 3}, QStringLiteral("Evening")));
    saveSet(QStringLiteral("s1"), morning);
    saveSet(QStringLiteral("s2"), evening);
    auto result = open(morning, QStringLiteral("s1"));
    editor()->removeEntry(0);
    // Shorter than the 300 ms that the other tests allow for the autosave, so the save is still
    // pending when the sheet is dismissed and the dismissal itself has to write it.
    h.harness.time.advanceBy(100ms);
    dismiss();
    ASSERT_TRUE(result.isFinished());
    EXPECT_FALSE(result.result().has_value());
    settle();
    const nlohmann::json draft = storedDraft();
    ASSERT_TRUE(draft.is_object()) << "the pending save was written at the dismissal";
    // The draft is kept together with the identifier and the set it started from, which lets the
    // editor tell whether it belongs to the set being opened.
    EXPECT_TRUE(draft.contains("identifier") && draft.contains("base") && draft.contains("draft"));
    EXPECT_EQ(draft["draft"]["entries"].size(), 1u);

    open(evening, QStringLiteral("s2"));
    // The stored draft belongs to "s1". Opening "s2" must neither use it nor, when closed without
    // an edit, remove it, as the next opening of "s1" needs it.
    EXPECT_FALSE(editor()->restored());
    EXPECT_EQ(editor()->draft().entries().size(), 2u);
    routes->closeAll();
    settle();

    open(morning, QStringLiteral("s1"));
    ASSERT_TRUE(editor()->restored());
    EXPECT_TRUE(editor()->findChild<QLabel*>(QStringLiteral("set-editor-restored"))->isVisible());
    EXPECT_EQ(editor()->draft().entries().size(), 1u);
    routes->closeAll();
    settle();

    // Overwrites the draft with text that cannot be parsed. The editor has to fall back to the set
    // it was given, with its two entries.
    h.store->set(kDraftKey, QStringLiteral("{not json"));
    open(morning, QStringLiteral("s1"));
    EXPECT_FALSE(editor()->restored()) << "an undecodable draft is ignored";
    EXPECT_EQ(editor()->draft().entries().size(), 2u);
}

TEST_F(SetEditorTest, TheDraftOfASetBuiltInCodeRestoresThoughItsStoredFormGainsASnapshot) {
    // Under the legacy tempo rule a set read back from storage carries a snapshot of its old
    // tempo keys, which the set as built here has not.
    const TradSet built = h.setOf({0, 1}, QStringLiteral("Built"));
    // These two checks secure the premise: the built set and its stored form do differ. Without
    // that difference the test would pass without testing anything.
    ASSERT_EQ(built.legacyTempoSnapshot(), nullptr);
    ASSERT_NE(stored(built).legacyTempoSnapshot(), nullptr);
    struct Case {
        const char* name;
        std::optional<QString> identifier;
    };
    for (const Case& c : {Case{"saved", QStringLiteral("b1")}, Case{"unsaved", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty collection, so in the unsaved case no saved set is left
        // that equals the one being edited.
        state().collections().savedSets.clear();
        if (c.identifier) saveSet(*c.identifier, built);
        open(built, c.identifier);
        ASSERT_FALSE(editor()->restored());
        editor()->removeEntry(0);
        // The clock is not moved here, so the draft reaches the store through the dismissal.
        dismiss();
        settle();
        ASSERT_TRUE(storedDraft().is_object());
        // Opens the same set as built in code, without the snapshot. A plain comparison with the
        // base read back from the store would find a difference and drop the draft.
        open(built, c.identifier);
        EXPECT_TRUE(editor()->restored());
        EXPECT_EQ(editor()->draft().entries().size(), 1u);
        routes->closeAll();
        settle();
        // The key is shared, so the draft of this case has to go before the next one expects an
        // editor that restores nothing.
        h.store->remove(kDraftKey);
    }
}

TEST_F(SetEditorTest, TheRepeatsAndBasisSheetsCheckTheValueInForce) {
    TradSet set = h.setOf({0, 1});
    std::vector<SetEntry> entries = set.entries();
    // Seven is more than the sheet offers. The sheet marks the choice 5 for it, but the entry
    // keeps its 7 until the user chooses.
    entries[0] = entries[0].copyWith({.repeats = 7});
    auto result = open(set.copyWith({.entries = entries}));
    SetEditor* e = editor();

    auto repeats = e->handleEntryAction(0, QStringLiteral("repeats"));
    settle();
    auto* five = routes->top()->findChild<widgets::MenuRowButton*>(
        QStringLiteral("set-entry-repeat-choice-5"));
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(five->marked());
    EXPECT_EQ(routes->top()->findChildren<widgets::MenuRowButton*>().size(), 5);
    EXPECT_EQ(e->draft().entries()[0].repeats(), 7) << "nothing changes before a choice";
    press(QStringLiteral("set-entry-repeat-choice-3"));
    EXPECT_EQ(e->draft().entries()[0].repeats(), 3);

    auto basis = e->handleEntryAction(0, QStringLiteral("numbered"));
    settle();
    const auto rows = routes->top()->findChildren<widgets::MenuRowButton*>();
    // Sixteen rows are the automatic choice, which comes first, and fifteen keys, ending with Cb.
    ASSERT_EQ(rows.size(), 16);
    EXPECT_EQ(rows.front()->text(), "自动判断");
    EXPECT_EQ(rows.back()->text(), "1=Cb");
    // The test sets no basis of its own, so G is the one that a new entry already has.
    EXPECT_TRUE(routes->top()->findChild<widgets::MenuRowButton*>(QStringLiteral("set-entry-basis-G"))
                    ->marked());
    press(QStringLiteral("set-entry-basis-Bb"));
    EXPECT_EQ(e->draft().entries()[0].numberedBasis(), "Bb");
    // Changing the basis must leave the repeats chosen a moment ago as they are.
    EXPECT_EQ(e->draft().entries()[0].repeats(), 3);
}

TEST_F(SetEditorTest, RemovingAndReorderingKeepSelectionAndReorderModeInStep) {
    auto result = open(h.setOf({0, 1, 2}));
    SetEditor* e = editor();
    e->setReordering(true);
    ASSERT_TRUE(e->reordering());
    EXPECT_NE(e->findChild<QWidget*>(QStringLiteral("set-editor-drag-2")), nullptr);

    // The second argument is the position the entry ends up in: tunes 0, 1, 2 become 1, 2, 0. The
    // selection moves along with the entry.
    e->reorder(0, 2);
    EXPECT_EQ(e->draft().entries()[2].tune().title(), "Tune 0");
    EXPECT_EQ(e->selectedIndex(), 2);
    e->removeEntry(2);
    EXPECT_EQ(e->selectedIndex(), 1) << "removing the last row selects the new last row";
    EXPECT_TRUE(e->reordering());
    // Going from two entries to one leaves nothing to reorder, so the mode ends by itself.
    e->removeEntry(0);
    EXPECT_FALSE(e->reordering()) << "one entry left ends reorder mode";
    e->removeEntry(0);
    // An empty set keeps the index 0 and not -1, so code that uses the selected index has to check
    // that an entry exists.
    EXPECT_EQ(e->selectedIndex(), 0);
    EXPECT_TRUE(e->emptyPanel()->isVisible());
    // Index 3 lies outside the set, which is empty by now. The call still has to return a future
    // that is not cancelled.
    EXPECT_FALSE(e->handleEntryAction(3, QStringLiteral("delete")).isCanceled());
}

// No row is drawn selected until the user chooses one, though the keys start at the first.
TEST_F(SetEditorTest, ARowIsDrawnSelectedOnlyOnceTheUserChoseOne) {
    auto result = open(h.setOf({0, 1, 2}));
    // Looks the rows up by name on each call, so it does not hold on to row widgets while the
    // editor changes. A row that is not there is passed over.
    const auto highlighted = [this] {
        QList<int> rows;
        for (int i = 0; i < 3; ++i) {
            auto* row = editor()->findChild<TappableRow*>(QStringLiteral("set-editor-entry-%1").arg(i));
            if (row != nullptr && row->highlighted()) rows.append(i);
        }
        return rows;
    };
    EXPECT_EQ(highlighted(), QList<int>());
    auto* second = editor()->findChild<TappableRow*>(QStringLiteral("set-editor-entry-1"));
    ASSERT_NE(second, nullptr);
    // The click does two things: it selects the row and opens the preview of the tune. The preview
    // has to be closed before the rows are checked again.
    QTest::mouseClick(second, Qt::LeftButton);
    settle();
    dismiss();  // the tune's preview
    EXPECT_EQ(highlighted(), QList<int>{1});
}

TEST_F(SetEditorTest, AddTunesHandsTheSetToAnEditingSessionAndKeepsTheDraft) {
    auto result = open(h.setOf({0}), QStringLiteral("s1"));
    // Empties the draft, so that the session below can be told apart: it must carry the edited set
    // with no entries, not the set that was passed in.
    editor()->removeEntry(0);
    h.harness.time.advanceBy(300ms);
    settle();
    press(QStringLiteral("set-editor-add"));
    ASSERT_TRUE(result.isFinished());
    ASSERT_TRUE(result.result().has_value());
    EXPECT_TRUE(result.result()->browseLibrary());
    const auto& session = state().setEditing().activeSetEditingSession;
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->identifier(), QStringLiteral("s1"));
    EXPECT_TRUE(session->draft().entries().empty());
    // Saving clears the draft, but this way of closing does not, since the edit goes on in the
    // library.
    EXPECT_FALSE(storedDraft().is_null()) << "the draft is kept";
}

TEST_F(SetEditorTest, TheMenuKeyOpensTheSelectedEntrysActions) {
    auto result = open(h.setOf({0, 1}));
    // Selects through the method and not by a click, since a click would also open a preview on
    // top of the editor.
    editor()->select(1);
    key(Qt::Key_Menu, editor());
    // The button is named after the row, so this shows that the key acts on the selected second
    // entry and not on the first.
    auto* menu = editor()->findChild<widgets::PopupMenuButtonBase*>(
        QStringLiteral("set-entry-actions-1"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->menu(), nullptr);
}

/// The empty-set panel over a library of well-rated tunes with melodies of their own.
class RandomSetTest : public SetEditorTest {
protected:
    static Tune rated(const QString& title, const QString& body, const QString& rhythm) {
        Tune::Fields fields = state::testing::catalogueVersion(title, QStringLiteral("r-") + title,
                                                               title, 5, rhythm)
                                  .fields();
        // The body is the only music in the ABC text, so two tunes share a melody exactly when
        // they get the same body. The header gives 6/8 for reels too: the rhythm comes from the
        // argument, not from the meter.
        fields.abc = QStringLiteral("X:1\nT:%1\nM:6/8\nL:1/8\nK:D\n%2\n").arg(title, body);
        return Tune(std::move(fields));
    }
    // Within one rhythm the melodies all differ, while a jig and a reel may share one. Without the
    // third jig there are two jigs and three reels, and the panel then starts with Reel instead of
    // Jig.
    void useLibrary(bool threeJigs) {
        std::vector<Tune> tunes = {
            rated(QStringLiteral("Kesh"), QStringLiteral("DEF GAB|"), QStringLiteral("jig")),
            rated(QStringLiteral("Banish Misfortune"), QStringLiteral("d2c BAG|"),
                  QStringLiteral("jig")),
            rated(QStringLiteral("Reel A"), QStringLiteral("DEF GAB|"), QStringLiteral("reel")),
            rated(QStringLiteral("Reel B"), QStringLiteral("d2c BAG|"), QStringLiteral("reel")),
            rated(QStringLiteral("Reel C"), QStringLiteral("FAA FBB|"), QStringLiteral("reel")),
        };
        if (threeJigs) {
            tunes.push_back(
                rated(QStringLiteral("Connaughtman"), QStringLiteral("FAA FBB|"), QStringLiteral("jig")));
        }
        state().library().setTunes(tunes);
        state().library().invalidateTuneCatalogCaches();
    }
};

TEST_F(RandomSetTest, TheRandomSetOfJigsClosesTheEditorToPractise) {
    state().settings().appLanguage = state::AppLanguage::simplifiedChinese;
    useLibrary(true);
    auto result = open(TradSet());
    ASSERT_EQ(editor()->randomRhythm(), QStringLiteral("Jig"));
    EXPECT_EQ(editor()->emptyPanel()->startButton()->text(), "随机生成并开始练习");
    press(QStringLiteral("generate-random-set"));
    ASSERT_TRUE(result.isFinished());
    const std::optional<SetEditResult> edited = result.result();
    ASSERT_TRUE(edited.has_value());
    EXPECT_TRUE(edited->startPractice());
    EXPECT_FALSE(edited->addToPlayer());
    QStringList titles;
    // The order of the tunes is random, so the titles are collected as they come and a sorted copy
    // is compared. The unsorted list is still needed for the name.
    for (const SetEntry& entry : edited->set().entries()) {
        titles.append(entry.tune().title());
        EXPECT_EQ(entry.repeats(), 2);
        EXPECT_EQ(entry.numberedBasis(), "G");
    }
    QStringList sorted = titles;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"Banish Misfortune", "Connaughtman", "Kesh"}));
    // The name lists the titles in the order of the set. With Kesh first, then Connaughtman and
    // Banish Misfortune, it is "随机jig-Kesh, Connaughtman, Banish Misfortune".
    EXPECT_EQ(edited->set().storedName(), QStringLiteral("随机jig-") + titles.join(", "));
}

TEST_F(RandomSetTest, InPlayerModeTheSetGoesToThePlayerAndTooFewTitlesKeepTheEditorOpen) {
    useLibrary(false);
    // Set before the editor opens, because the mode decides both the text of the button and the
    // flag in the result.
    state().practice().mainMode = playback::MainMode::player;
    auto result = open(TradSet());
    ASSERT_EQ(editor()->randomRhythm(), QStringLiteral("Reel")) << "no jigs: the first rhythm";
    EXPECT_EQ(editor()->emptyPanel()->startButton()->text(), "加入播放器");
    press(QStringLiteral("generate-random-set"));
    ASSERT_TRUE(result.isFinished());
    ASSERT_TRUE(result.result().has_value());
    EXPECT_TRUE(result.result()->addToPlayer());
    EXPECT_FALSE(result.result()->startPractice());

    // A rhythm whose tunes share melodies cannot be made.
    state().library().setTunes({rated(QStringLiteral("A"), QStringLiteral("DEF GAB|"),
                                      QStringLiteral("reel")),
                                rated(QStringLiteral("B"), QStringLiteral("DEF GAB|"),
                                      QStringLiteral("reel")),
                                rated(QStringLiteral("C"), QStringLiteral("DEF GAB|"),
                                      QStringLiteral("reel"))});
    state().library().invalidateTuneCatalogCaches();
    // The first editor has closed with its result, so `editor()` finds this new one.
    auto again = open(TradSet());
    // Three titles are enough for Reel to be offered. That they share one melody comes to light
    // when the set is generated.
    ASSERT_EQ(editor()->randomRhythm(), QStringLiteral("Reel"));
    press(QStringLiteral("generate-random-set"));
    // A failed attempt gives a notice and keeps the editor open, so the user can still choose
    // another rhythm or add tunes by hand.
    EXPECT_FALSE(again.isFinished());
    EXPECT_EQ(notices->currentText(), "没有足够的不重复高评分曲目");
}

}  // namespace
}  // namespace reelvane::set_builder::testing
