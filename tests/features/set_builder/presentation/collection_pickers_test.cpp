// The set and play-list pickers over a real state: the rows they offer, the confirmations,
// the practice lock, the multiple choice of the list form and the keyboard.
#include "features/set_builder/presentation/pickers/list_picker.h"
#include "features/set_builder/presentation/pickers/picker_rows.h"
#include "features/set_builder/presentation/pickers/set_picker.h"

#include <QApplication>
#include <QPushButton>

#include "features/set_builder/presentation/collection_sheets_fixture.h"

namespace reelvane::set_builder::testing {
namespace {

using state::testing::PracticeHarness;

// Opens the set picker and the play-list picker over seeded collections and drives them through
// rows, direct calls, clicks and keys. Each fixture fills the saved collections first, then open()
// shows the picker and settles so that its rows can be read. The returned future is the outcome:
// it stays unfinished while the picker is open, and on closing it holds an id, the new-choice
// marker or nothing. Most picks pass through a question dialog, which press() answers by button
// name. Practice locks, playback hooks and editing sessions live in the shared harness and are
// arranged before the pick they affect.
class SetPickerTest : public CollectionSheetsTest {
protected:
    void SetUp() override {
        CollectionSheetsTest::SetUp();
        // The sizes frame the bound of nine tunes: two and eight entries leave room for another,
        // nine leaves none. Tune indexes repeat, so the bound counts entries and not different
        // tunes.
        state().collections().savedSets = {
            SavedTradSet(QStringLiteral("s1"), h.setOf({0, 1}, QStringLiteral("Morning"))),
            SavedTradSet(QStringLiteral("s8"),
                         h.setOf({0, 1, 2, 3, 4, 5, 0, 1}, QStringLiteral("Eight"))),
            SavedTradSet(QStringLiteral("s9"),
                         h.setOf({0, 1, 2, 3, 4, 5, 0, 1, 2}, QStringLiteral("Nine"))),
        };
    }

    // Looked up afresh on each call, because a picker exists only from open() until its route
    // closes. It is null when the window holds none, which the tests use to tell whether the
    // picker stayed open.
    SetPicker* picker() const { return window.findChild<SetPicker*>(); }
    QStringList rowKeys() const {
        QStringList keys;
        for (const PickerRow& row : picker()->model()->rows()) keys.append(row.key);
        return keys;
    }
    // Settles before returning so that the picker and its rows exist when the caller reads them.
    // The future is normally still unfinished at that point.
    QFuture<std::optional<QString>> open(SetPickerOptions options = {}) {
        QFuture<std::optional<QString>> result = showSetPicker(page, state(), std::move(options));
        settle();
        return result;
    }
    /// Practises the saved set `id`, which locks it.
    void practise(const QString& id) {
        // A failed ASSERT leaves only this helper, not the calling test. The check of the lock
        // below is the precondition for the questions and refusals that follow.
        ASSERT_TRUE(await(h.practice.practiceSavedSet(id)));
        settle();
        ASSERT_TRUE(h.practice.isPracticeSetLocked(id));
    }
};

TEST_F(SetPickerTest, TheSessionRowComesFirstAndItsSavedSetIsLeftOut) {
    const TradSet draft = h.setOf({2, 3, 4}, QStringLiteral("Draft"));
    // The third argument ties the session to the saved set s1. That is why s1 has no row of its
    // own, and the three saved sets give one session row and two saved rows.
    state().setEditing().activeSetEditingSession.emplace(draft, draft, QStringLiteral("s1"));
    auto result = open();
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(rowKeys(), (QStringList{"active-editing-set-choice", "set-choice-s8", "set-choice-s9"}))
        << "no new-set row, and not the session's own saved set";
    // The session row describes the draft and not the saved set behind it: its title is "Draft"
    // and it counts the draft's three tunes, where s1 has two.
    const PickerRow& session = picker()->model()->row(0);
    EXPECT_EQ(session.title, "Draft");
    EXPECT_EQ(session.subtitle, l10n::AppLocalizations::current().tuneCount(3));
    EXPECT_EQ(session.trailing, "当前编辑中");

    // Choosing a saved set asks; cancelling keeps the row highlighted and the picker open.
    picker()->list()->onActivate(1);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogText(), "加入“Eight”？");
    press(QStringLiteral("collection-question-cancel"));
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->chosen(), "s8");
    EXPECT_TRUE(picker()->model()->row(1).highlighted);
    EXPECT_FALSE(result.isFinished());

    // The highlight left by the cancelled question does not block the row; activating it again
    // asks again.
    picker()->list()->onActivate(1);
    settle();
    press(QStringLiteral("confirm-set-choice"));
    // Asserted before result() is read, since QFuture::result() waits for an unfinished future and
    // would hang the test instead of failing it.
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), "s8");
}

TEST_F(SetPickerTest, WithoutASessionTheNewSetRowAnswersTheMarkerAndSetsShowTheirNames) {
    auto result = open();
    // With no session nothing is left out: the new-set row leads and the saved sets follow in
    // their stored order.
    EXPECT_EQ(rowKeys(), (QStringList{"new-set-choice", "set-choice-s1", "set-choice-s8",
                                      "set-choice-s9"}));
    EXPECT_EQ(picker()->model()->row(0).title, "新建组曲");
    EXPECT_TRUE(picker()->model()->row(0).adds);
    EXPECT_EQ(picker()->model()->row(1).title, "Morning");
    picker()->list()->onActivate(0);
    settle();
    EXPECT_EQ(dialogText(), "加入“新建组曲”？");
    press(QStringLiteral("confirm-set-choice"));
    ASSERT_TRUE(result.isFinished());
    // The new-set row goes through the same question and confirm button as a saved set, but
    // answers a marker in place of an id, so the caller has to compare with kNewChoice before
    // using the answer as an id.
    EXPECT_EQ(result.result(), QString(kNewChoice.toString()));
}

TEST_F(SetPickerTest, APractisedFullSetIsRefusedWithTheNoticeAndNoDialog) {
    practise(QStringLiteral("s9"));
    auto result = open();
    (void)picker()->choose(QStringLiteral("s9"), QStringLiteral("Nine"));
    settle();
    // s9 is both practised and full. The bound wins over the practice question, so nobody is asked
    // to stop a practice for a tune that would not fit.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notices->currentText(), "一个组曲最多9首曲子");
    EXPECT_FALSE(picker()->chosen());
    EXPECT_FALSE(result.isFinished());
}

TEST_F(SetPickerTest, APractisedSetWithRoomEndsThePracticeOnYes) {
    practise(QStringLiteral("s8"));
    auto result = open();
    // Counted after practising and opening, so that only a stop caused by the confirmation can
    // raise it.
    const int stops = h.playback.stops;
    (void)picker()->choose(QStringLiteral("s8"), QStringLiteral("Eight"));
    settle();
    // Eight entries leave room for a ninth, so the practised set is offered, with a question that
    // names the cost.
    EXPECT_EQ(dialogText(), "该组曲正在练习。是否停止练习并加入曲目？");
    EXPECT_EQ(dialog()->filledAction()->text(), "停止练习并加入");
    press(QStringLiteral("confirm-set-choice"));
    EXPECT_GT(h.playback.stops, stops);
    // By the time the id is answered, playback has been stopped and the set is unlocked.
    EXPECT_FALSE(h.practice.isPracticeSetLocked(QStringLiteral("s8")));
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), "s8");
}

TEST_F(SetPickerTest, WhenEndingThePracticeFailsThePickerStaysOpen) {
    practise(QStringLiteral("s8"));
    // The stop itself completes normally; what makes ending the practice fail is the session
    // revision that moves on during it. The hook is installed after practise(), so that starting
    // the practice is not disturbed.
    h.playback.onStop = [this] {
        h.practice.newPracticeSessionRevision();  // something overtook the stop
        return QtFuture::makeReadyFuture();
    };
    auto result = open();
    (void)picker()->choose(QStringLiteral("s8"), QStringLiteral("Eight"));
    settle();
    press(QStringLiteral("confirm-set-choice"));
    // A confirmed question alone is not an answer: without a completed end of practice no id is
    // handed out.
    EXPECT_FALSE(result.isFinished());
    ASSERT_NE(picker(), nullptr);
}

TEST_F(SetPickerTest, TheListFormTicksUpToItsLimitAndHandsEveryTickOnInOrder) {
    QStringList picked;
    SetPickerOptions options;
    options.offerNew = false;
    options.allowMultiple = true;
    // A limit of two over three saved sets leaves one tick to be refused.
    options.maxChoices = 2;
    options.onPicked = [&picked](const QString& id) { picked.append(id); };
    auto result = open(options);
    EXPECT_EQ(rowKeys().first(), "set-choice-s1") << "no new-set row in the list form";
    EXPECT_EQ(picker()->multipleButton()->text(), "多选");
    EXPECT_FALSE(picker()->multipleCancel()->isVisible());
    picker()->multipleButton()->click();
    settle();
    EXPECT_TRUE(picker()->multipleMode());
    // One button serves both steps: it first enters the multiple mode, then confirms the ticks. In
    // that mode it is therefore disabled until something is ticked.
    EXPECT_FALSE(picker()->multipleButton()->isEnabled()) << "nothing ticked yet";
    EXPECT_EQ(picker()->model()->row(0).checkKey, "set-picker-checkbox-s1");

    // Ticked against the row order on purpose: s9 before s1 shows that the ticks keep the order in
    // which they were made.
    picker()->toggleMultipleChoice(QStringLiteral("s9"), true);
    picker()->toggleMultipleChoice(QStringLiteral("s1"), true);
    picker()->toggleMultipleChoice(QStringLiteral("s8"), true);
    EXPECT_EQ(picker()->ticked(), (std::vector<QString>{"s9", "s1"})) << "a third tick is ignored";
    EXPECT_EQ(picker()->multipleButton()->text(), "确定");

    picker()->multipleButton()->click();
    settle();
    EXPECT_EQ(dialogText(), "确认加入选中的 2 个组曲？");
    press(QStringLiteral("confirm-multiple-set-choice"));
    // The callback runs once for each tick, in tick order. The future then finishes empty, because
    // the ids have already been delivered.
    EXPECT_EQ(picked, (QStringList{"s9", "s1"}));
    ASSERT_TRUE(result.isFinished());
    EXPECT_FALSE(result.result());
}

TEST_F(SetPickerTest, TheListFormAsksToAddTheSetToThePlayListNotTunesToTheSet) {
    // The questions of the two forms are compared in English. TearDown puts back the localization
    // kept by SetUp, so nothing is restored here.
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    SetPickerOptions listForm;
    listForm.offerNew = false;
    listForm.onPicked = [](const QString&) {};
    auto listed = open(listForm);
    (void)picker()->choose(QStringLiteral("s1"), QStringLiteral("Morning"));
    settle();
    EXPECT_EQ(dialogText(), "Add “Morning” to this play list?");
    press(QStringLiteral("collection-question-cancel"));
    // The first picker must be gone before the second opens, or picker() could find the old one.
    routes->closeAll();
    settle();

    auto added = open();
    (void)picker()->choose(QStringLiteral("s1"), QStringLiteral("Morning"));
    settle();
    EXPECT_EQ(dialogText(), "Add the selected tune(s) to “Morning”?");
}

TEST_F(SetPickerTest, OneChoiceWithACallbackKeepsThePickerOpenAndCancelClearsTheTicks) {
    QStringList picked;
    SetPickerOptions options;
    options.offerNew = false;
    options.allowMultiple = true;
    options.onPicked = [&picked](const QString& id) { picked.append(id); };
    auto result = open(options);
    (void)picker()->choose(QStringLiteral("s1"), QStringLiteral("Morning"));
    settle();
    press(QStringLiteral("confirm-set-choice"));
    // A single choice goes to the callback and leaves the picker open for another, whereas
    // confirming multiple ticks closes it.
    EXPECT_EQ(picked, QStringList{"s1"});
    ASSERT_NE(picker(), nullptr);
    EXPECT_FALSE(picker()->chosen()) << "the highlight is cleared for the next choice";

    picker()->multipleButton()->click();
    picker()->toggleMultipleChoice(QStringLiteral("s8"), true);
    // This cancel leaves only the multiple mode and drops its ticks; the picker itself stays open.
    picker()->multipleCancel()->click();
    settle();
    EXPECT_FALSE(picker()->multipleMode());
    EXPECT_TRUE(picker()->ticked().empty());
    EXPECT_FALSE(result.isFinished());
}

TEST_F(SetPickerTest, TheKeyboardMovesChoosesTicksAndCloses) {
    auto result = open();
    // The new-set row is row 0, so one step down reaches s1, "Morning".
    key(Qt::Key_Down, picker()->list());
    key(Qt::Key_Return, picker()->list());
    EXPECT_EQ(dialogText(), "加入“Morning”？");
    // The focus is now inside the dialog. It is read again for each key, because Tab moves it to
    // the confirm button that Return then presses.
    key(Qt::Key_Tab, QApplication::focusWidget());
    key(Qt::Key_Return, QApplication::focusWidget());
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), "s1");

    SetPickerOptions options;
    options.offerNew = false;
    options.allowMultiple = true;
    options.onPicked = [](const QString&) {};
    auto listForm = open(options);
    picker()->multipleButton()->click();
    settle();
    // Without a new-set row s1 is row 0, so Space ticks it with no arrow key first.
    key(Qt::Key_Space, picker()->list());
    EXPECT_EQ(picker()->ticked(), std::vector<QString>{"s1"});
    // Escape closes the whole picker even in the multiple mode, and the tick is discarded.
    key(Qt::Key_Escape, picker()->list());
    ASSERT_TRUE(listForm.isFinished());
    EXPECT_FALSE(listForm.result());
}

class ListPickerTest : public CollectionSheetsTest {
protected:
    void SetUp() override {
        CollectionSheetsTest::SetUp();
        state().collections().savedSets = {
            SavedTradSet(QStringLiteral("s1"), h.setOf({0}, QStringLiteral("One"))),
            SavedTradSet(QStringLiteral("s2"), h.setOf({1}, QStringLiteral("Two"))),
        };
        // Twenty copies of one id fill a play list, because the bound counts entries and not
        // different sets.
        QStringList twenty;
        for (int i = 0; i < 20; ++i) twenty.append(QStringLiteral("s1"));
        // The order fixes the row numbers used below: row 0 is the new list, 1 the full one, 2
        // "Evening" and 3 "Night".
        state().collections().savedLists = {
            set_builder::SavedTradList(QStringLiteral("full"), QStringLiteral("Full"), twenty),
            set_builder::SavedTradList(QStringLiteral("l1"), QStringLiteral("Evening"), {"s1"}),
            set_builder::SavedTradList(QStringLiteral("l2"), QStringLiteral("Night"), {"s2"}),
        };
    }
    ListPicker* picker() const { return window.findChild<ListPicker*>(); }
    QFuture<std::optional<QString>> open() {
        QFuture<std::optional<QString>> result = pickList(page, state());
        settle();
        return result;
    }
};

TEST_F(ListPickerTest, TheNewRowAndAnotherListAreConfirmedAndAnswered) {
    auto result = open();
    ASSERT_NE(picker(), nullptr);
    const auto& rows = picker()->model()->rows();
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].key, "new-list-choice");
    EXPECT_EQ(rows[0].title, "新建播单");
    EXPECT_TRUE(rows[0].adds);
    EXPECT_EQ(rows[2].key, "list-choice-l1");
    EXPECT_EQ(rows[2].subtitle, l10n::AppLocalizations::current().setCount(1));

    picker()->list()->onActivate(2);
    settle();
    EXPECT_EQ(dialogText(), "加入“Evening”？");
    press(QStringLiteral("confirm-list-choice"));
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), "l1");

    auto fresh = open();
    picker()->list()->onActivate(0);
    settle();
    press(QStringLiteral("confirm-list-choice"));
    ASSERT_TRUE(fresh.isFinished());
    EXPECT_EQ(fresh.result(), QString(kNewChoice.toString()));
}

TEST_F(ListPickerTest, AFullListAndAPractisedListCannotBeChosen) {
    ASSERT_TRUE(await(h.practice.practiceSavedList(QStringLiteral("l2"))));
    settle();
    auto result = open();
    const auto& rows = picker()->model()->rows();
    EXPECT_TRUE(rows[1].enabled) << "a full list is shown";
    // The two refusals differ: the full list stays enabled so that a click can explain itself with
    // a notice, while the practised one is disabled in the model's item flags too.
    EXPECT_FALSE(rows[3].enabled) << "the practised list is disabled";
    EXPECT_FALSE(picker()->model()->flags(picker()->model()->index(3)).testFlag(Qt::ItemIsEnabled));

    // A click on the full list says why nothing happens.
    const QRect full = picker()->list()->visualRect(picker()->model()->index(1));
    // Sent to the viewport because visualRect() answers in viewport coordinates, and a real click
    // takes the view's own mouse path.
    QTest::mouseClick(picker()->list()->viewport(), Qt::LeftButton, {}, full.center());
    settle();
    EXPECT_EQ(notices->currentText(), "一个播单最多20个组曲");
    EXPECT_EQ(dialog(), nullptr);
    // Activation and choose() are called directly, past the disabled flag, to show that the lock
    // is checked there as well.
    picker()->list()->onActivate(3);
    (void)picker()->choose(QStringLiteral("l2"), QStringLiteral("Night"));
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(picker()->chosen());
    EXPECT_FALSE(result.isFinished());
}

}  // namespace
}  // namespace reelvane::set_builder::testing
