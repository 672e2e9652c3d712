// The collections tab over a real state: the frame and its empty messages, the set summary,
// the scroll strip, the row menus and their actions (practice, player, delete, share, adding),
// the learning levels, the play-list contents sheet and the keyboard.
#include "features/set_builder/presentation/collections/set_builder_page.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include "channels/method_response.h"
#include "core/theme/app_theme.h"
#include "features/imports/services/share_file_bridge.h"
#include "features/set_builder/presentation/collection_sheets_fixture.h"
#include "features/set_builder/presentation/collections/collection_actions.h"
#include "features/set_builder/presentation/collections/collection_list_model.h"
#include "features/set_builder/presentation/collections/list_contents_sheet.h"
#include "features/set_builder/presentation/collections/my_tunes_rows.h"
#include "features/set_builder/presentation/contents/set_contents_sheet.h"
#include "features/set_builder/presentation/contents/version_row.h"
#include "features/set_builder/presentation/pickers/list_picker.h"
#include "features/set_builder/presentation/pickers/picker_rows.h"
#include "features/set_builder/presentation/pickers/set_picker.h"
#include "support/recording_plugin.h"
#include "support/state/library_tunes.h"

namespace reelvane::set_builder::testing {
namespace {

using library::FavoriteLearningLevel;
using library::Tune;
using playback::MainMode;

// The factory takes no key, so its fields are taken out, the key is set on them and a new Tune is
// built from the result. The lower-cased title is handed over as the second argument, so tunes
// with different titles differ there as well.
Tune collectionTune(const QString& title, const QString& rhythm, const QString& key) {
    Tune::Fields fields = state::testing::catalogueVersion(title, title.toLower(), QStringLiteral("1"),
                                                           3, rhythm)
                              .fields();
    fields.key = key;
    return Tune(std::move(fields));
}

// Puts a real SetBuilderPage over the state and routes of the base fixture and replaces what lies
// outside the page: the two editors record their arguments and answer at once, and sharing ends in
// a fake plugin channel. Tests write collections straight into the state through saveSet and
// saveList, call changed() so that the page takes them in, then drive the page and read the state,
// the notices or the records kept here.
class SetBuilderPageTest : public CollectionSheetsTest {
protected:
    // The base has to be set up first, because makePage() builds on its `page` widget and on
    // state().
    void SetUp() override {
        CollectionSheetsTest::SetUp();
        makePage();
    }
    // May be called again within a test: the page built before is deleted first, and on the first
    // call `shown` is null, which delete ignores. With `withEditors` false, editSet and editList
    // stay unset, which is how a page without editors is described.
    void makePage(bool withEditors = true) {
        delete shown;
        CollectionPageSheets sheets;
        if (withEditors) {
            // The lambda reads setResult when the page calls it, not when the page is built, so a
            // test can choose the editor's answer at any time before the action. The future is
            // already finished, so no editor has to be closed.
            sheets.editSet = [this](QWidget*, state::AppState&, const TradSet& set,
                                    const std::optional<QString>& id) {
                editedSets.emplace_back(set, id);
                return QtFuture::makeReadyFuture(setResult);
            };
            // Works like editSet above. An absent `list` means that a new play list is wanted; a
            // present one is what the editor starts from.
            sheets.editList = [this](QWidget*, state::AppState&,
                                     const std::optional<SavedTradList>& list) {
                editedLists.push_back(list);
                return QtFuture::makeReadyFuture(listResult);
            };
        }
        sheets.shareFiles = &bridge;
        // Copies `package` at every call, so a test may change the version or build number after
        // SetUp has already built the page.
        sheets.packageInfo = [this] { return QtFuture::makeReadyFuture(package); };
        shown = new SetBuilderPage(state(), [this] { ++browsed; }, std::move(sheets), page);
        // No layout sizes the page here: its geometry is set by hand, so a test that wants another
        // window size must set this one too.
        shown->setGeometry(0, 0, 1280, 800);
        shown->show();
        settle();
    }
    SetBuilderPage* p() const { return shown; }
    CollectionListModel* model(CollectionKind kind) const { return shown->listModel(kind); }
    QStringList titles(const std::vector<widgets::MenuEntry<QString>>& items) const {
        QStringList texts;
        for (const auto& entry : items) texts.append(entry.text);
        return texts;
    }
    // Appends to the state directly, with no editor and no notification, and then sorts, so an
    // index into savedSets follows the sort and not the order of the calls. The returned value is
    // a copy and keeps its content when the state changes later.
    SavedTradSet saveSet(const QString& id, const std::vector<Tune>& tunes,
                         const QString& name = QStringLiteral("Set")) {
        TradSet::Fields fields;
        fields.storedName = name;
        for (const Tune& tune : tunes) fields.entries.push_back(state::SavedCollections::newSetEntry(tune));
        SavedTradSet saved(id, TradSet(fields));
        state().collections().savedSets.push_back(saved);
        state().collections().sortCollections();
        return saved;
    }
    // The ids are taken as given: they may repeat, and they may name a set that is not saved.
    // Several tests need just that.
    SavedTradList saveList(const QString& id, const QStringList& setIds,
                           const QString& name = QStringLiteral("List")) {
        SavedTradList list(id, name, setIds);
        state().collections().savedLists.push_back(list);
        state().collections().sortCollections();
        return list;
    }
    /// Notifies the page of the state as the tests left it.
    void changed() {
        // The helpers above change the vectors without telling anyone, so without this call the
        // page would go on showing the earlier rows.
        state().notifyListeners();
        settle();
    }
    /// Picks the row `key` of the open picker and confirms it.
    void pick(const QString& key) {
        // Looks in the topmost route, so the picker must already be open: call settle() after the
        // action that opens it. The ASSERT macros leave this helper but not the calling test,
        // which goes on with its own checks.
        auto* list = routes->top()->findChild<PickerListView*>();
        ASSERT_NE(list, nullptr);
        auto* rows = qobject_cast<PickerRowsModel*>(list->model());
        // Stays -1 when no row has the key, and the assertion below then fails and prints the key.
        int row = -1;
        for (int i = 0; i < rows->rowCount(); ++i) {
            if (rows->row(i).key == key) row = i;
        }
        ASSERT_GE(row, 0) << key.toStdString();
        list->onActivate(row);
        settle();
        // A row that opens no question ends the pick here, so the same helper can choose a row
        // that the picker refuses.
        if (dialog() != nullptr) {
            for (auto* button : dialog()->findChildren<QAbstractButton*>()) {
                // Matching the prefix lets one helper serve the pickers whatever follows
                // "confirm-" in their button's name.
                if (button->objectName().startsWith(u"confirm-")) {
                    button->click();
                    // The click may close the dialog and delete its buttons, so the loop must not
                    // touch the remaining pointers.
                    break;
                }
            }
            settle();
        }
    }
    /// Runs the event loop until `future` finished.
    static void finish(QFuture<void> future) {
        // The number of rounds is bounded, so a future that stays open fails the test instead of
        // hanging it.
        for (int i = 0; i < 200 && !future.isFinished(); ++i) settle();
        ASSERT_TRUE(future.isFinished());
    }
    std::optional<QString> noticeText() const { return notices->currentText(); }
    // Takes a point in the target's own coordinates, which may lie outside it, as in a drag past
    // the edge. A release reports no button as held, while a press and a move report the left one,
    // which makes a move part of a drag. sendEvent delivers before it returns, so the effect can
    // be read on the next line.
    void sendMouse(QWidget* target, QEvent::Type type, QPoint at) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // Must stay declared before `bridge`: members are initialised in the order of declaration, and
    // the bridge is built from this messenger.
    reelvane::testing::FakePluginChannels fake;
    imports::ShareFileBridge bridge{fake.messenger};
    platform::PackageInfo package{QStringLiteral("1.0.4"), QStringLiteral("270")};
    SetBuilderPage* shown = nullptr;
    // Empty until a test fills it, so by default the replaced set editor answers with no result.
    // listResult does the same for the play-list editor.
    std::optional<SetEditResult> setResult;
    std::optional<EditedList> listResult;
    std::vector<std::pair<TradSet, std::optional<QString>>> editedSets;
    std::vector<std::optional<SavedTradList>> editedLists;
    int browsed = 0;
};

TEST_F(SetBuilderPageTest, TheFrameFollowsTheKindAndTellsWhyAListIsEmpty) {
    EXPECT_EQ(p()->kind(), CollectionKind::set) << "the application starts on sets";
    EXPECT_TRUE(p()->tabButton(CollectionKind::set)->isChecked());
    EXPECT_EQ(p()->tabButton(CollectionKind::set)->text(), "组曲");
    EXPECT_EQ(p()->emptyLabel()->text(), "还没有组曲，点“新建组曲”创建。");
    EXPECT_TRUE(p()->emptyLabel()->isVisible());
    EXPECT_EQ(p()->createButton()->text(), "新建组曲");
    EXPECT_TRUE(p()->createButton()->isVisible());

    p()->tabButton(CollectionKind::list)->click();
    settle();
    EXPECT_EQ(state().collections().collectionKind, "list");
    EXPECT_EQ(p()->emptyLabel()->text(), "还没有播单，点“新建播单”创建。");
    EXPECT_EQ(p()->createButton()->text(), "新建播单");
    // listResult is empty here, so the click is judged by the recorded call alone and not by a
    // list that would come of it.
    p()->createButton()->click();
    settle();
    ASSERT_EQ(editedLists.size(), 1U);
    EXPECT_FALSE(editedLists[0].has_value()) << "a new play list";

    p()->tabButton(CollectionKind::stars)->click();
    settle();
    EXPECT_FALSE(p()->createButton()->isVisible()) << "My tunes has no create button";
    EXPECT_TRUE(p()->learningFilterBox()->isVisible());
    EXPECT_EQ(p()->emptyLabel()->text(), "我的曲子中还没有曲目。");
    p()->setLearningFilter(FavoriteLearningLevel::mastered);
    EXPECT_EQ(p()->emptyLabel()->text(), "我的曲子中还没有曲目。") << "whatever the filter";

    // The filter is still on mastered, which this tune does not have. The view stays empty but for
    // another reason, so the text has to change from "no tunes at all" to "none at this level".
    state().favorites().toggleFavorite(h.tunes[0]);
    settle();
    EXPECT_EQ(p()->emptyLabel()->text(), "当前等级没有曲目。");
    // A favourite without a stored level counts as "interested".
    p()->setLearningFilter(FavoriteLearningLevel::interested);
    ASSERT_EQ(model(CollectionKind::stars)->rowCount(), 1);
    EXPECT_EQ(model(CollectionKind::stars)->row(0).key, "star-row-" + h.tunes[0].id());
}

TEST_F(SetBuilderPageTest, WithoutEditorsTheCreateButtonAndTheEditItemsAreAbsent) {
    // Replaces the page that SetUp built with editors. Both ways into an editor have to go with
    // it, the button as well as the menu items, since there would be nothing for them to open.
    makePage(false);
    EXPECT_FALSE(p()->createButton()->isVisible());
    EXPECT_FALSE(titles(p()->setActionItems()).contains("编辑组曲"));
    EXPECT_FALSE(titles(p()->listActionItems()).contains("编辑列表"));
}

TEST_F(SetBuilderPageTest, TheSummaryJoinsCountRhythmsKeysAndTempo) {
    TradSet::Fields fields;
    // Jig in D, reel in G, jig in D: the count is 3, but a rhythm or key that repeats is named
    // once, in the order of its first tune, which gives Jig/Reel and Dmaj/Gmaj.
    fields.entries = {state::SavedCollections::newSetEntry(collectionTune("A", "jig", "D")),
                      state::SavedCollections::newSetEntry(collectionTune("B", "reel", "G")),
                      state::SavedCollections::newSetEntry(collectionTune("C", "jig", "D"))};
    const TradSet set(fields);
    // The tempo is asked of the set itself, so the test pins where it stands in the summary and
    // not its value.
    const QString tempo = set.displayBpmLabel() + " BPM";
    EXPECT_EQ(setListSummary(set), "3 首曲子·Jig/Reel·Dmaj/Gmaj·" + tempo);
    // From here on the texts come out in English. Of the summary only the count changes, from "3
    // 首曲子" to "3 tunes".
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    EXPECT_EQ(setListSummary(set), "3 tunes·Jig/Reel·Dmaj/Gmaj·" + tempo)
        << "the rhythm names stay untranslated";
    // None of the three entries was transposed, so there is no key to report.
    EXPECT_TRUE(transposedSetKeys(set).isEmpty());
}

TEST_F(SetBuilderPageTest, TheStripJumpsAlongTheListAndAKindSwitchEndsItsDrag) {
    // Sixty rows are more than the page can show at once. The padding to two digits makes text
    // order and number order agree: "Set 09" stands before "Set 10".
    for (int i = 0; i < 60; ++i) {
        saveSet(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), {h.tunes[0]},
                QStringLiteral("Set %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    changed();
    CollectionListView* view = p()->listView(CollectionKind::set);
    ASSERT_TRUE(view->isVisible());
    // A list that fits has nothing to scroll, and the checks on the bar's value below would then
    // say nothing about the strip.
    ASSERT_TRUE(view->overflows());
    QScrollBar* bar = view->verticalScrollBar();
    QWidget* area = view->viewport();
    const int mid = view->height() / 2;

    // This press at 21 px and the one at 19 px further down enclose the inner edge of the strip
    // from both sides.
    sendMouse(area, QEvent::MouseButtonPress, QPoint(view->width() - 21, mid));
    sendMouse(area, QEvent::MouseButtonRelease, QPoint(view->width() - 21, mid));
    EXPECT_EQ(bar->value(), 0) << "21 px from the edge is not the strip";
    routes->closeAll();  // that press was on the row's menu
    settle();

    sendMouse(area, QEvent::MouseButtonPress, QPoint(view->width() - 19, mid));
    // The press maps its height in the view to the same share of the scroll range, here about a
    // half. With a height of 701, mid is 350 and the share 0.4993; for a maximum of 1000 that is
    // 499.3, so a difference of 1 leaves room for rounding.
    EXPECT_NEAR(bar->value(), bar->maximum() * (static_cast<double>(mid) / view->height()), 1.0);
    // No release has been sent since the press, so this move continues the drag. A position
    // outside the view is held to the nearest end of the range.
    sendMouse(area, QEvent::MouseMove, QPoint(view->width() - 19, -40));
    EXPECT_EQ(bar->value(), 0) << "above the top pins the start";
    sendMouse(area, QEvent::MouseMove, QPoint(view->width() - 19, view->height() + 40));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(routes->top() != nullptr) << "the strip opens no menu and no sheet";

    // The kind changes while the button is still down. Had the drag survived, the move to y = 0
    // below would take the bar from its maximum to 0.
    p()->chooseKind(CollectionKind::list);
    settle();
    sendMouse(area, QEvent::MouseMove, QPoint(view->width() - 19, 0));
    EXPECT_EQ(bar->value(), bar->maximum()) << "the same pointer scrolls nothing";
}

TEST_F(SetBuilderPageTest, MenusListTheirActionsAndARefusedSceneReachesNothing) {
    // The comparison covers the order as well as the texts, so an action that is added, moved or
    // renamed has to be changed here too.
    EXPECT_EQ(titles(p()->setActionItems()),
              (QStringList{"开始练习", "立即播放", "加入播放器", "编辑组曲", "加入播单", "导出",
                           "分享", "删除"}));
    EXPECT_EQ(titles(p()->listActionItems()),
              (QStringList{"开始练习", "立即播放", "加入播放器", "编辑列表", "分享", "删除"}));
    EXPECT_EQ(titles(p()->starActionItems()),
              (QStringList{"立即播放", "加入播放器", "开始练习", "加入组曲", "导出", "学习等级",
                           "取消收藏"}));

    const SavedTradSet set = saveSet(QStringLiteral("a"), {h.tunes[0], h.tunes[1]});
    const SavedTradList list = saveList(QStringLiteral("l"), {QStringLiteral("a")});
    changed();
    // The menu opens from the row's trailing area and selects the row.
    CollectionListView* view = p()->listView(CollectionKind::set);
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the view.
    const QRect menu = view->menuRectOf(0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, menu.center());
    settle();
    EXPECT_EQ(p()->selected(CollectionKind::set), "a");
    ASSERT_NE(view->menuButton()->menu(), nullptr);
    routes->closeAll();
    settle();

    int asked = 0;
    // Stands for a user who declines to leave the current scene, and counts how often the question
    // is put. The future is finished already, so each action runs on to its end within one
    // settle().
    state().scene().playbackSceneConfirmer = [&asked](MainMode) {
        ++asked;
        return QtFuture::makeReadyFuture(false);
    };
    // Playback in progress makes the two player actions ask first. For the third action mainMode
    // is set to player, so that starting practice is a change of scene as well. Together that
    // makes the three questions counted below.
    h.playback.playbackStatus = playback::PlaybackStatus::playing;
    (void)p()->handleSetAction(set, QStringLiteral("player-now"));
    settle();
    (void)p()->handleListAction(list, QStringLiteral("player"));
    settle();
    h.practice.mainMode = MainMode::player;
    (void)p()->handleSetAction(set, QStringLiteral("practice"));
    settle();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(h.playback.practicePlays.empty());
    EXPECT_TRUE(h.playback.playerPlays.empty());
    // A queue that was not created and one that holds nothing both mean that no tune arrived.
    EXPECT_TRUE(state().player().playerQueue == nullptr || state().player().playerQueue->empty());
    // The confirmer holds a reference to the local `asked`, so it must not stay in the state after
    // the test body ends.
    state().scene().playbackSceneConfirmer = nullptr;
}

TEST_F(SetBuilderPageTest, PractisingASetWithoutPlayableTunesOffersTheEditor) {
    // The set does have an entry, but one whose version is missing. It is therefore not empty and
    // still has nothing to play, which is the case that leads to the notice.
    const SavedTradSet set = saveSet(
        QStringLiteral("p"), {Tune::missingVersionId(QStringLiteral("library-db/lost/x.abc"))});
    changed();
    (void)p()->handleSetAction(set, QStringLiteral("practice"));
    settle();
    EXPECT_EQ(noticeText(), "请先添加可以播放的曲目。");
    QAbstractButton* action = nullptr;
    // The button is found by its label, so this also pins the text the user sees on the notice.
    for (auto* button : notices->bar()->findChildren<QAbstractButton*>()) {
        if (button->text() == u"编辑") action = button;
    }
    ASSERT_NE(action, nullptr);
    action->click();
    settle();
    ASSERT_EQ(editedSets.size(), 1U);
    EXPECT_EQ(editedSets[0].second, "p");

    // A set that plays goes to the practice page.
    const SavedTradSet good = saveSet(QStringLiteral("g"), {h.tunes[0]});
    changed();
    (void)p()->handleSetAction(good, QStringLiteral("practice"));
    settle();
    EXPECT_EQ(state().settings().page, 2);
    EXPECT_TRUE(h.practice.isPracticeSetSelected(QStringLiteral("g")));
}

TEST_F(SetBuilderPageTest, DeletingASetNamesItsPlayListsAndDropsTheEmptiedOnes) {
    const SavedTradSet s = saveSet(QStringLiteral("S"), {h.tunes[0]}, QStringLiteral("S"));
    saveSet(QStringLiteral("T"), {h.tunes[1]}, QStringLiteral("T"));
    // E is a set without tunes. Deleting S leaves L1 {S} with nothing, L2 {S, T} with T, and L3
    // {S, E} with nothing but the empty E, which does not keep a list alive. The dialog therefore
    // speaks of 3 lists that use S and 2 that become empty.
    state().collections().savedSets.emplace_back(QStringLiteral("E"), TradSet(TradSet::Fields{}));
    saveList(QStringLiteral("L1"), {"S"}, QStringLiteral("L1"));
    saveList(QStringLiteral("L2"), {"S", "T"}, QStringLiteral("L2"));
    saveList(QStringLiteral("L3"), {"S", "E"}, QStringLiteral("L3"));
    changed();
    // One selection points at what is deleted and the other at a list that survives with fewer
    // sets: the first must be cleared and the second kept.
    p()->select(CollectionKind::set, QStringLiteral("S"));
    p()->select(CollectionKind::list, QStringLiteral("L2"));

    // The future stays open while the question is shown, so the test can examine the dialog before
    // answering it.
    auto done = p()->deleteSet(s);
    settle();
    ASSERT_NE(dialog(), nullptr);
    auto* message = dialog()->findChild<QLabel*>(QStringLiteral("collection-delete-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              "“S”已在 3 个播单中使用。确定删除并从这些播单中移除？\n\n"
              "其中 2 个播单将变空并一并删除。曲库中的曲目和收藏将保留。");
    auto* confirm = dialog()->findChild<QPushButton*>(QStringLiteral("confirm-collection-delete"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "删除");
    // The dialog opens with the focus on Cancel; Tab moves it to Delete, which Return presses.
    key(Qt::Key_Tab, QApplication::focusWidget());
    // Return goes to whatever has the focus. Without this assertion a changed tab order would
    // press Cancel and show up as a deletion that did not happen.
    ASSERT_EQ(QApplication::focusWidget(), confirm);
    key(Qt::Key_Return, QApplication::focusWidget());
    ASSERT_TRUE(done.isFinished());

    QStringList sets;
    for (const auto& saved : state().collections().savedSets) sets.append(saved.id());
    // E is gone together with S: the set without tunes does not stay among the saved sets after
    // the deletion.
    EXPECT_EQ(sets, QStringList{"T"});
    ASSERT_EQ(state().collections().savedLists.size(), 1U);
    EXPECT_EQ(state().collections().savedLists[0].id(), "L2");
    EXPECT_EQ(state().collections().savedLists[0].setIds(), QStringList{"T"});
    EXPECT_EQ(p()->selected(CollectionKind::set), "");
    EXPECT_EQ(p()->selected(CollectionKind::list), "L2");
}

TEST_F(SetBuilderPageTest, DeletingThePractisedSetEndsThePracticeFirstOrNothingHappens) {
    const SavedTradSet s = saveSet(QStringLiteral("S"), {h.tunes[0]}, QStringLiteral("S"));
    changed();
    ASSERT_TRUE(await(h.practice.practiceSavedSet(QStringLiteral("S"))));
    settle();
    // Makes sure that the set really is in use by the practice; otherwise the dialog would ask the
    // plain question and the rest would test nothing.
    ASSERT_TRUE(h.practice.isPracticeSetLocked(QStringLiteral("S")));

    // While a preview owns playback the practice cannot end: nothing is deleted.
    state().previews().previewing = true;
    auto refused = p()->deleteSet(s);
    settle();
    auto* message = dialog()->findChild<QLabel*>(QStringLiteral("collection-delete-message"));
    // Only the end is compared, since the general question about the deletion comes before it.
    EXPECT_TRUE(message->text().endsWith(
        "\n\n此项目仍用于当前练习。确认后将结束本次练习并删除此项目。"));
    EXPECT_EQ(dialog()->findChild<QPushButton*>(QStringLiteral("confirm-collection-delete"))->text(),
              "结束练习并删除");
    press(QStringLiteral("confirm-collection-delete"));
    // A finished future means that the dialog was answered and dealt with, not that something was
    // deleted. The number of saved sets tells the two apart.
    EXPECT_TRUE(refused.isFinished());
    EXPECT_EQ(state().collections().savedSets.size(), 1U);

    // The same request again with the preview over: now the practice can end, and both the set and
    // its lock must be gone.
    state().previews().previewing = false;
    auto done = p()->deleteSet(s);
    settle();
    press(QStringLiteral("confirm-collection-delete"));
    settle();
    EXPECT_TRUE(state().collections().savedSets.empty());
    EXPECT_FALSE(h.practice.isPracticeSetLocked(QStringLiteral("S")));
}

TEST_F(SetBuilderPageTest, SharingSendsASafeNameAndEveryFailureGivesOneNotice) {
    // A catalogue reel, which a share file carries as a reference.
    Tune::Fields reel;
    reel.assetPath = QStringLiteral("library-db/4101/7202.abc");
    reel.abc = QStringLiteral("X:1\nT:The Weathervane\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                              "|:FAAB AFED|FAAB d2fd|egfe dBAF|GBAF E2D2:|\n");
    reel.title = QStringLiteral("The Weathervane");
    reel.rhythm = QStringLiteral("Reel");
    reel.meter = QStringLiteral("4/4");
    reel.key = QStringLiteral("D major");
    reel.referenceNumber = QStringLiteral("1");
    reel.catalogTuneId = QStringLiteral("4101");
    reel.catalogSettingId = QStringLiteral("7202");
    reel.abcHash = QStringLiteral("sha256:") + QString(64, QLatin1Char('a'));
    const SavedTradSet set =
        saveSet(QStringLiteral("r"), {Tune(reel)}, QStringLiteral("Reels: A/B"));
    package.buildNumber = QStringLiteral("27x");
    finish(p()->shareSet(set));
    EXPECT_EQ(noticeText(), std::nullopt);
    auto calls = fake.plugin.callsOf("shareReelVane");
    ASSERT_EQ(calls.size(), 1U);
    const channels::EncodableValue* filename = calls[0].arguments.find("filename");
    const channels::EncodableValue* file = calls[0].arguments.find("content");
    ASSERT_NE(filename, nullptr);
    ASSERT_NE(file, nullptr);
    // The colon and the slash of "Reels: A/B" each become an underscore, while the space stays.
    EXPECT_EQ(filename->get<std::string>(), "Reels_ A_B.reelvane");
    const std::string content = file->get<std::string>();
    // "27x" is not a number as a whole, so the build is written as 0 and not as 27. The class
    // after the zero requires the number to end there, so a longer number starting with 0 would
    // not match.
    EXPECT_TRUE(QString::fromStdString(content).contains(
        QRegularExpression(QStringLiteral("\"build\"\\s*:\\s*0[,}\\s]"))))
        << content;
    EXPECT_EQ(noticeText(), std::nullopt);
    // Blanks around the digits do not make the number invalid.
    EXPECT_EQ(shareBuildNumber({QStringLiteral("1"), QStringLiteral(" 270 ")}), 270);

    // Each failure is one notice; what stops the share is told as it is.
    const auto failsOnce = [this](QFuture<void> share, const QString& told) {
        finish(std::move(share));
        EXPECT_EQ(noticeText(), told);
        // Takes the notice away before the next case, which could otherwise pass on the message
        // left by this one.
        notices->hideCurrent();
        settle();
    };
    const SavedTradSet empty(QStringLiteral("e"), TradSet(TradSet::Fields{}));
    failsOnce(p()->shareSet(empty), QStringLiteral("不能分享没有曲目的组曲。"));
    // The error is meant for the next call alone. The set itself encodes without trouble, so this
    // failure arises at the very end, when the finished file is handed to the platform.
    fake.plugin.answerOnce(reelvane::testing::kFakeFilesChannel, "shareReelVane",
                           channels::MethodResponse::error("save_failed", "disk full"));
    failsOnce(p()->shareSet(set), QStringLiteral("无法生成分享文件，请重试。"));
    // The list has an id in it, but no saved set answers to it, so after the lookup there is
    // nothing to share.
    failsOnce(p()->shareList(SavedTradList(QStringLiteral("gone"), QStringLiteral("Gone"),
                                           {QStringLiteral("deleted")})),
              QStringLiteral("不能分享没有组曲的播单。"));
    // The two calls are the successful share at the start and the one answered with an error. The
    // empty set and the list without sets were stopped before anything was sent.
    EXPECT_EQ(fake.plugin.callsOf("shareReelVane").size(), 2U) << "only the channel error reached it";
}

TEST_F(SetBuilderPageTest, AddingRespectsTheLimitsAndANewPlayListIsCreated) {
    state().favorites().toggleFavorite(h.tunes[5]);
    // Nine entries are the most a set takes, so these two stand just below the limit and on it.
    // Repeating one tune is enough, because entries are counted and not different tunes.
    saveSet(QStringLiteral("eight"), std::vector<Tune>(8, h.tunes[0]), QStringLiteral("Eight"));
    saveSet(QStringLiteral("nine"), std::vector<Tune>(9, h.tunes[0]), QStringLiteral("Nine"));
    changed();

    auto added = p()->addToSet(h.tunes[5]);
    settle();
    pick(QStringLiteral("set-choice-eight"));
    ASSERT_TRUE(added.isFinished());
    // Refers into savedSets, so it must be read before anything adds to or reorders that vector.
    // Index 0 is "Eight", which sorts before "Nine".
    const TradSet& eight = state().collections().savedSets[0].set();
    ASSERT_EQ(eight.entries().size(), 9U);
    EXPECT_EQ(eight.entries().back().tune().id(), h.tunes[5].id());
    // The tune goes to the end of the set, with the repeats and the numbered basis that a newly
    // added entry is expected to have.
    EXPECT_EQ(eight.entries().back().repeats(), 2);
    EXPECT_EQ(eight.entries().back().numberedBasis(), "G");
    EXPECT_EQ(noticeText(), "已加入组曲");
    notices->hideCurrent();

    auto full = p()->addToSet(h.tunes[5]);
    settle();
    pick(QStringLiteral("set-choice-nine"));
    EXPECT_EQ(noticeText(), "一个组曲最多9首曲子");
    EXPECT_EQ(state().collections().savedSets[1].set().entries().size(), 9U);
    notices->hideCurrent();

    // Play lists: twenty sets are the most; a list with room takes a set twice.
    const SavedTradSet set = state().collections().savedSets[0];
    QStringList twenty;
    // The limit counts places in the list, so twenty times the same set fills it.
    for (int i = 0; i < 20; ++i) twenty.append(QStringLiteral("eight"));
    saveList(QStringLiteral("full"), twenty, QStringLiteral("Full"));
    saveList(QStringLiteral("room"), {QStringLiteral("nine")}, QStringLiteral("Room"));
    changed();
    // The picker does not take the full list; a list that filled up while its question was
    // open is refused by the state.
    auto refused = p()->addSetToList(set);
    settle();
    pick(QStringLiteral("list-choice-full"));
    EXPECT_FALSE(refused.isFinished()) << "the full list cannot be chosen";
    EXPECT_EQ(noticeText(), "一个播单最多20个组曲") << "a full list says why";
    notices->hideCurrent();
    // The refused choice left the picker open and its future unfinished; it is closed here so that
    // the next one starts from no open route.
    routes->closeAll();
    settle();
    // pick() cannot be used for this case, because it confirms straight away. The list has to fill
    // up between the choice and the confirmation.
    auto raced = p()->addSetToList(set);
    settle();
    {
        auto* list = routes->top()->findChild<PickerListView*>();
        auto* rows = qobject_cast<PickerRowsModel*>(list->model());
        // Relies on "Room" being sorted directly after "Full"; a list with a name between the two
        // would be chosen instead.
        list->onActivate(rows->rowOf(QStringLiteral("full")) + 1);  // the row below: "room"
        settle();
    }
    ASSERT_NE(dialog(), nullptr);
    // Changes the state behind the open question and does not notify, so the dialog still rests on
    // the list with one set. The limit must therefore be checked again when the confirmation is
    // carried out.
    for (SavedTradList& saved : state().collections().savedLists) {
        if (saved.id() == u"room") saved = SavedTradList(saved.id(), saved.name(), twenty);
    }
    press(QStringLiteral("confirm-list-choice"));
    ASSERT_TRUE(raced.isFinished());
    EXPECT_EQ(noticeText(), "一个播单最多20个组曲");
    notices->hideCurrent();
    // Gives the list its single set back, so that the two additions below have room.
    for (SavedTradList& saved : state().collections().savedLists) {
        if (saved.id() == u"room") saved = SavedTradList(saved.id(), saved.name(), {"nine"});
    }
    for (int i = 0; i < 2; ++i) {
        auto twice = p()->addSetToList(set);
        settle();
        pick(QStringLiteral("list-choice-room"));
        EXPECT_EQ(noticeText(), "已加入播单");
        notices->hideCurrent();
    }
    // The list started with "nine" and received "eight" twice; a set that is already there is
    // neither refused nor merged.
    EXPECT_EQ(state().collections().savedLists[1].setIds(),
              (QStringList{"nine", "eight", "eight"}));

    // Must be set before the pick, as the replaced editor answers with it at once. The draft it is
    // given is checked separately below: it carries the default name and already holds the set
    // being added.
    listResult = EditedList{QStringLiteral("Fresh"), {QStringLiteral("eight")}};
    auto created = p()->addSetToList(set);
    settle();
    pick(QStringLiteral("new-list-choice"));
    ASSERT_EQ(editedLists.size(), 1U);
    ASSERT_TRUE(editedLists[0].has_value());
    EXPECT_EQ(editedLists[0]->name(), "新建播单");
    EXPECT_EQ(editedLists[0]->setIds(), QStringList{"eight"});
    EXPECT_EQ(noticeText(), "已创建播单");
    EXPECT_EQ(state().collections().savedLists.size(), 3U);
}

TEST_F(SetBuilderPageTest, TheLevelChooserMarksTheCurrentLevelAndAnUnchangedChoiceStoresNothing) {
    state().favorites().toggleFavorite(h.tunes[2]);
    settle();
    // Taken after settle(), so that the write caused by the new favourite is already in the count
    // and cannot be mistaken for one made by the chooser.
    const std::size_t writes = h.store->writes.size();
    auto chosen = p()->chooseLearningLevel(h.tunes[2]);
    settle();
    ASSERT_NE(routes->top(), nullptr);
    auto* interested = routes->top()->findChild<TappableRow*>(QStringLiteral("favorite-level-interested"));
    ASSERT_NE(interested, nullptr);
    // The mark is looked for inside the row of the default level and then counted in the whole
    // sheet, which together shows that no other level is marked.
    EXPECT_NE(interested->findChild<QWidget*>(QStringLiteral("favorite-level-check")), nullptr);
    EXPECT_EQ(routes->top()->findChildren<QWidget*>(QStringLiteral("favorite-level-check")).size(), 1);
    QTest::mouseClick(interested, Qt::LeftButton);
    settle();
    ASSERT_TRUE(chosen.isFinished());
    EXPECT_EQ(h.store->writes.size(), writes) << "the level it already had is not written";

    auto changedLevel = p()->chooseLearningLevel(h.tunes[2]);
    settle();
    QTest::mouseClick(routes->top()->findChild<TappableRow*>(QStringLiteral("favorite-level-learned")),
                      Qt::LeftButton);
    settle();
    EXPECT_EQ(state().favorites().favoriteLearningLevelFor(h.tunes[2]), FavoriteLearningLevel::learned);

    // Removing the favourite drops its row at once.
    p()->chooseKind(CollectionKind::stars);
    settle();
    ASSERT_EQ(model(CollectionKind::stars)->rowCount(), 1);
    (void)p()->handleStarAction(h.tunes[2], QStringLiteral("remove"));
    settle();
    EXPECT_EQ(model(CollectionKind::stars)->rowCount(), 0);
}

TEST_F(SetBuilderPageTest, ThePlayListSheetMarksRemovedSetsAndPractisesASetFromItsOwnSheet) {
    const SavedTradSet a = saveSet(QStringLiteral("a"), {h.tunes[0], h.tunes[1]}, QStringLiteral("A"));
    saveSet(QStringLiteral("b"), {h.tunes[2]}, QStringLiteral("B"));
    const SavedTradList list = saveList(QStringLiteral("l"), {"a", "b"}, QStringLiteral("Night"));
    changed();
    auto sheetDone = p()->showListContents(list);
    settle();
    auto* sheet = window.findChild<ListContentsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->name()->text(), "Night");
    ASSERT_EQ(sheet->rows().size(), 2U);
    EXPECT_EQ(sheet->rowTitle(1), "2. B");

    // The set goes while the sheet is open.
    std::erase_if(state().collections().savedSets,
                  [](const SavedTradSet& saved) { return saved.id() == u"b"; });
    changed();
    ASSERT_EQ(sheet->rows().size(), 2U);
    EXPECT_EQ(sheet->rowTitle(1), "2. 组曲已移除");
    EXPECT_EQ(sheet->rowSubtitle(1), "0 首曲子");
    EXPECT_EQ(sheet->rows()[1]->objectName(), "list-content-set-1");
    QTest::mouseClick(sheet->rows()[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(window.findChild<SetContentsSheet*>(), nullptr) << "a removed set takes no tap";

    QTest::mouseClick(sheet->rows()[0], Qt::LeftButton);
    settle();
    auto* contents = window.findChild<SetContentsSheet*>();
    ASSERT_NE(contents, nullptr);
    contents->practiceButton()->click();
    settle();
    // One click has to close two sheets and start the practice, so the event loop is given a
    // second round before the results are read.
    settle();
    EXPECT_TRUE(h.practice.isPracticeSetSelected(QStringLiteral("a"))) << "the set, not the list";
    EXPECT_FALSE(h.practice.isPracticeListSelected(QStringLiteral("l")));
    EXPECT_TRUE(sheetDone.isFinished()) << "both sheets closed";
    EXPECT_EQ(routes->top(), nullptr);
    EXPECT_EQ(state().settings().page, 2);
}

TEST_F(SetBuilderPageTest, InANarrowPortraitWindowThePlayListSheetEndsWithItsLastRow) {
    // The window, the base fixture's page and the tested page are resized one by one, since their
    // geometry is set by hand and does not follow the window.
    window.resize(420, 860);
    page->setGeometry(0, 0, 420, 860);
    p()->setGeometry(0, 0, 420, 860);
    saveSet(QStringLiteral("a"), {h.tunes[0], h.tunes[1]}, QStringLiteral("A"));
    saveSet(QStringLiteral("b"), {h.tunes[2]}, QStringLiteral("B"));
    const SavedTradList list = saveList(QStringLiteral("l"), {"a", "b"}, QStringLiteral("Night"));
    changed();
    auto sheetDone = p()->showListContents(list);
    settle();
    auto* sheet = window.findChild<ListContentsSheet*>();
    ASSERT_NE(sheet, nullptr);
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("list-contents-scroll"));
    ASSERT_NE(scroll, nullptr);
    int rows = 0;
    for (const TappableRow* row : sheet->rows()) rows += row->height();
    // The scroll area has to be exactly as high as its rows together: any more would leave an
    // empty band, any less would make a short list scroll.
    EXPECT_EQ(scroll->height(), rows);
    EXPECT_EQ(scroll->parentWidget()->height(), rows + 2) << "no empty band under the rows";
}

// In the wide header only the chosen kind has the selected segment's fill: the create button
// beside the segments is an action, not a fourth segment.
TEST_F(SetBuilderPageTest, OnlyTheChosenKindCarriesTheSelectedFill) {
    settle();
    ASSERT_TRUE(p()->createButton()->isVisible());
    const QRgb fill =
        *theme::AppTheme::of(p()).button(theme::ButtonVariant::segmented).selectedBackground;
    // The points below are widget coordinates used directly as pixel positions, which fits an
    // image drawn at a device pixel ratio of 1.
    const QImage shot = p()->grab().toImage();
    const auto filled = [&](const QAbstractButton* button) {
        // Inside the button, clear of its rounded corners and its label.
        const QPoint at = button->mapTo(p(), QPoint(4, button->height() / 2));
        return shot.pixel(at) == fill;
    };
    // The page starts on sets, so of the three segments only that one may show the fill. The
    // create button is checked on its own after the loop.
    for (CollectionKind kind : {CollectionKind::stars, CollectionKind::set, CollectionKind::list}) {
        EXPECT_EQ(filled(p()->tabButton(kind)), kind == CollectionKind::set)
            << "segment " << static_cast<int>(kind);
    }
    EXPECT_FALSE(filled(p()->createButton()));
}

// A row is drawn selected only when the user chose it: the list taking the focus selects none.
TEST_F(SetBuilderPageTest, TheFocusAloneSelectsNoRow) {
    saveSet(QStringLiteral("a"), {h.tunes[0]}, QStringLiteral("A"));
    saveSet(QStringLiteral("b"), {h.tunes[1]}, QStringLiteral("B"));
    changed();
    CollectionListView* view = p()->listView(CollectionKind::set);
    // A Qt item view may make a row current when it takes the focus, so the current row and the
    // row the user chose have to be kept apart.
    view->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(p()->selected(CollectionKind::set), "");
    // Both places are checked, the page's selected id and the flag in each row, because the row is
    // drawn from the model.
    for (int row = 0; row < model(CollectionKind::set)->rowCount(); ++row)
        EXPECT_FALSE(model(CollectionKind::set)->row(row).selected) << row;
}

TEST_F(SetBuilderPageTest, KeysSelectOpenAndShowTheMenu) {
    saveSet(QStringLiteral("a"), {h.tunes[0]}, QStringLiteral("A"));
    saveSet(QStringLiteral("b"), {h.tunes[1]}, QStringLiteral("B"));
    changed();
    CollectionListView* view = p()->listView(CollectionKind::set);
    view->setFocus();
    // Nothing is selected at first, so the first Down chooses "a" and the second "b". Return then
    // opens the chosen row, which the sheet's set id confirms.
    key(Qt::Key_Down, view);
    key(Qt::Key_Down, view);
    EXPECT_EQ(p()->selected(CollectionKind::set), "b");
    EXPECT_TRUE(model(CollectionKind::set)->row(1).selected);
    key(Qt::Key_Return, view);
    auto* contents = window.findChild<SetContentsSheet*>();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->shownSet().id(), "b");
    key(Qt::Key_Escape);
    EXPECT_EQ(routes->top(), nullptr);
    view->setFocus();
    key(Qt::Key_Menu, view);
    ASSERT_NE(view->menuButton()->menu(), nullptr);
    // The menu is found through the routes like a sheet, so it can be closed the same way.
    EXPECT_NE(routes->top()->findChild<QWidget*>(QStringLiteral("set-delete-action")), nullptr);
}

}  // namespace
}  // namespace reelvane::set_builder::testing
