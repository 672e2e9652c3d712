// The practice page: which document it shows and when it loads one, its life cycle, its
// controls, the focus view and the focus strip's details line.
#include "features/practice/presentation/current_score_page.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/menus/menu_route.h"
#include "features/practice/presentation/adaptive_two_line_title.h"
#include "features/practice/presentation/focus_playback_info.h"
#include "features/practice/presentation/practice_transport.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "features/practice/practice_page_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace reelvane::practice::testing {
namespace {

using playback::PlaybackStatus;
using state::testing::FakePlayback;

// Runs the page against a fake playback port, real state objects and a score loader whose answers
// can be counted, held back or failed. A test usually chooses a set with practiseSet, builds the
// page by its first call of page(), changes port or state fields, and announces the change with
// notifyPort or notifyState before reading the page's layout, document or score view. Leaving the
// tab or hiding the application drops the score view, and coming back must rebuild it from what
// the page kept, without another load. The focus tests combine settings, practice state and port
// status. The details line at the end is checked through a static function, without a page.
class CurrentScorePageTest : public PracticePageFixture {};

// --- Document --------------------------------------------------------------------------------

TEST_F(CurrentScorePageTest, AnEmptySetShowsTheIntroductionAndLoadsNothing) {
    ASSERT_TRUE(state().practice().practiceSet.entries().empty());
    EXPECT_EQ(page().layout(), CurrentScorePage::Layout::empty);
    EXPECT_EQ(child<QLabel>("practice-empty-headline")->text(), QStringLiteral("开始一段练习"));
    EXPECT_EQ(child<QLabel>("practice-empty-message")->text(), QStringLiteral("还没有练习内容"));
    EXPECT_FALSE(child<QLabel>("practice-empty-intro")->text().isEmpty());
    EXPECT_EQ(scores.loads, 0);
    // With no entries there is nothing to identify a document by, so the signature stays empty as
    // well as the load count.
    EXPECT_TRUE(page().signature().isEmpty());
}

TEST_F(CurrentScorePageTest, PlayLoadsThePlaybackFormOnceAndPositionsLoadNothing) {
    practiseSet({0, 1});
    page();
    // Opening the page has already loaded the written form, before playback has any part in it.
    EXPECT_EQ(scores.loads, 1);
    ASSERT_NE(page().document(), nullptr);
    ASSERT_NE(page().scoreView(), nullptr);

    // The take exists: its sources answer, and the next notification reloads from them.
    port().harmonySources = reelvane::testing::reelMapsFor(state().practice().practiceSet);
    // Assigning the field tells nobody. The page learns of the new status from notifyState on the
    // next line, which is why the playback load is counted after it.
    port().playbackStatus = PlaybackStatus::playing;
    notifyState();
    EXPECT_EQ(scores.playbackLoads, 1);
    // Fifty steps move the progress from 0 to 0.98 and the position from quarter 0 to 49. Neither
    // belongs to what identifies a document, so both load counts must stay at 1.
    for (int i = 0; i < 50; ++i) {
        port().takeProgress = i / 50.0;
        state().practice().practicePositionQuarter = i;
        notifyPort();
        // State notifications are mixed in at i = 0, 10, 20, 30 and 40, because they reach the
        // page by another way than the port's and could cause a reload of their own.
        if (i % 10 == 0) notifyState();
    }
    EXPECT_EQ(scores.loads, 1);
    EXPECT_EQ(scores.playbackLoads, 1);
}

// The take notifies every 50 ms or more; in between, the score's position moves on with the
// place being heard, read at each display frame, and stands still once the take is paused.
TEST_F(CurrentScorePageTest, WhilePlayingTheScoreFollowsTheHeardPlaceBetweenNotifications) {
    practiseSet({0, 1});
    page();
    ASSERT_NE(page().scoreView(), nullptr);
    port().settle(PlaybackStatus::playing);
    notifyState();
    const int bpm = state().practice().practiceSet.bpm();
    // A minute has 60000 ms, so at 120 bpm 1500 ms is quarter 3.0. The comparisons below are
    // exact, so the page has to arrive at the very same double.
    const auto quarterAt = [&](double milliseconds) { return milliseconds * bpm / 60000.0; };
    for (const double heard : {1000.0, 1500.0, 2250.0}) {
        port().position = heard;  // no notification
        // qWaitFor keeps the event loop running for up to 200 ms, which lets display frames pass.
        // The score has to catch up within that time although no listener was called.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return page().scoreView()->inputs().positionQuarter == quarterAt(heard); }, 200))
            << "the score stays at " << page().scoreView()->inputs().positionQuarter
            << " while " << quarterAt(heard) << " is heard";
    }

    // The state is given the place of the pause first, since a paused page shows the state's
    // position instead of the port's.
    state().practice().practicePositionQuarter = quarterAt(2250.0);
    port().settle(PlaybackStatus::paused);
    settle();
    // A place far from the pause: at the same tempo it would be a different quarter, so a page
    // that still read the port at each frame would be caught by the check after the wait.
    port().position = 4000.0;
    QTest::qWait(50);
    EXPECT_EQ(page().scoreView()->inputs().positionQuarter, quarterAt(2250.0));
}

TEST_F(CurrentScorePageTest, AHeldAnswerArrivingAfterTheSignatureMovedOnIsDropped) {
    // Held answers stay pending, so the second set can be chosen while the first load is still
    // unanswered.
    scores.hold = true;
    practiseSet({0}, "First");
    page();
    practiseSet({1, 2}, "Second");
    notifyState();
    // Both loads must be waiting here. With just one pending, the release below would not test a
    // late answer at all.
    ASSERT_EQ(scores.held.size(), 2u);
    scores.release();
    settle();
    ASSERT_NE(page().document(), nullptr);
    // The entry count tells the two answers apart: the first set has one entry and the second has
    // two.
    EXPECT_EQ(page().document()->sections().back().entryCount, 2);
}

TEST_F(CurrentScorePageTest, AFailedLoadShowsItsMessageAndTheNextSignatureShowsTheDocument) {
    useLanguage("en");
    scores.failWith = QStringLiteral("broken map");
    practiseSet({0});
    page();
    ASSERT_TRUE(page().hasDocumentError());
    EXPECT_TRUE(page().scoreMessage()->text().startsWith(QStringLiteral("Score unavailable: ")));
    EXPECT_TRUE(page().scoreMessage()->text().contains(QStringLiteral("broken map")));
    // A score that cannot be shown must not block practice, so playing and changing the tempo stay
    // possible beside the message.
    EXPECT_TRUE(page().transport()->button()->isEnabled());
    EXPECT_TRUE(page().bpmStepper()->isEnabled());

    scores.failWith.reset();
    // Choosing another set changes the signature, and that is what makes the page load again. The
    // error must go together with the failed document it belonged to.
    practiseSet({1});
    notifyState();
    EXPECT_FALSE(page().hasDocumentError());
    EXPECT_NE(page().scoreView(), nullptr);
}

TEST_F(CurrentScorePageTest, SectionsCarryTheLibrarysSourceIdOfTheirTune) {
    h.tunes[0] = state::testing::withSource(h.tunes[0], QStringLiteral("123"));
    // The library gets the changed tunes before the set is practised, so the id is already there
    // when the page builds its document.
    state().library().setTunes(h.tunes);
    practiseSet({0});
    ASSERT_NE(page().document(), nullptr);
    EXPECT_EQ(page().document()->sections().front().sourceTuneId, QStringLiteral("123"));
}

// --- Tab switches and life cycle -------------------------------------------------------------

class ScrolledPageTest : public CurrentScorePageTest {
protected:
    // Makes the view 300 pixels high so that the score is taller than its window, scrolls to the
    // middle and returns the offset reached. The first settle lets the resize update the scroll
    // bar's range; without it, maximum() could still describe the old size.
    double scrollDown() {
        score::FollowingScoreView* view = page().scoreView();
        view->resize(1280, 300);
        settle();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        settle();
        return view->scrollOffset();
    }
};

TEST_F(ScrolledPageTest, AnotherTabAndBackShowsTheScoreAtTheRememberedOffsetWithoutALoad) {
    practiseSet({0, 1, 2, 3});
    // Counted before the first call of page(), because building the page adds its own listener.
    // The later counts are compared with this base.
    const std::size_t othersListening = port().listeners.size();
    page();
    const double offset = scrollDown();
    // An offset of 0 would make the test meaningless, since a score that had forgotten its place
    // would also open there.
    ASSERT_GT(offset, 0.0);
    EXPECT_EQ(port().listeners.size(), othersListening + 1);

    page().setActive(false);
    settle();
    EXPECT_EQ(page().layout(), CurrentScorePage::Layout::suspended);
    EXPECT_EQ(page().scoreView(), nullptr);
    EXPECT_EQ(page().transport(), nullptr);
    // A suspended page must have removed its listener, or playback would go on calling it while it
    // shows nothing.
    EXPECT_EQ(port().listeners.size(), othersListening);

    page().setActive(true);
    settle();
    // Still the one load from the start: the document outlives the view that was dropped.
    EXPECT_EQ(scores.loads, 1);
    ASSERT_NE(page().scoreView(), nullptr);
    EXPECT_EQ(page().scoreView()->inputs().initialScrollOffset, offset);
}

TEST_F(CurrentScorePageTest, TheTabComesBackOnTheLayoutAndPictureItLeft) {
    practiseSet({0, 1, 2, 3});
    page();
    ASSERT_NE(page().scoreView(), nullptr);
    // repaint() paints at once instead of queueing an update, so the view has laid out its score
    // by the time layout() is read.
    page().scoreView()->repaint();
    // Holding the shared pointer keeps the first layout alive. Its address therefore cannot be
    // reused, and equal pointers below do mean the same layout object.
    const std::shared_ptr<const score::ScoreLayout> shown = page().scoreView()->layout();
    ASSERT_NE(shown, nullptr);

    page().setActive(false);
    settle();
    page().setActive(true);
    settle();
    ASSERT_NE(page().scoreView(), nullptr);
    EXPECT_EQ(page().scoreView()->layout(), shown) << "the score was laid out again";

    // Another set's score is laid out afresh.
    practiseSet({1, 2});
    notifyState();
    ASSERT_NE(page().scoreView(), nullptr);
    EXPECT_NE(page().scoreView()->layout(), shown);
}

TEST_F(ScrolledPageTest, ANewRevisionOpensTheScoreAtTheTop) {
    h.loadSets({"A", "B"});
    page();
    scrollDown();
    state().practice().selectPracticeSet(1);
    settle();
    ASSERT_NE(page().scoreView(), nullptr);
    // No value, rather than an offset of 0.0: the place remembered for the old set does not belong
    // to the new one and must not be handed on.
    EXPECT_EQ(page().scoreView()->inputs().initialScrollOffset, std::nullopt);
    EXPECT_EQ(page().pendingQuarter(), std::nullopt);
}

TEST_F(ScrolledPageTest, InactiveKeepsTheScoreHiddenSuspendsAndActiveComesBackWithoutALoad) {
    practiseSet({0, 1, 2, 3});
    page();
    const double offset = scrollDown();

    // The signal is emitted by hand, which runs the page's handler without the real window
    // changing. Inactive may mean merely that another window has the focus, so the score has to
    // stay visible.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_NE(page().scoreView(), nullptr);

    // Hidden has the same effect as leaving the tab: the view is dropped, while the document and
    // the offset are kept for the return.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    settle();
    EXPECT_EQ(page().layout(), CurrentScorePage::Layout::suspended);
    EXPECT_EQ(page().scoreView(), nullptr);

    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(scores.loads, 1);
    ASSERT_NE(page().scoreView(), nullptr);
    EXPECT_EQ(page().scoreView()->inputs().initialScrollOffset, offset);
}

// --- Controls --------------------------------------------------------------------------------

TEST_F(CurrentScorePageTest, TitlesNameTheListTheSetOrTheTune) {
    h.loadSets({"A", "B", "C"});
    state().practice().selectPracticeSet(1);
    page();
    // For a list the title carries the list's name, although set B is the one selected.
    EXPECT_EQ(page().title()->text(), QStringLiteral("播单:Session"));

    state().practice().practiceName = QStringLiteral("本次练习");
    notifyState();
    EXPECT_EQ(page().title()->text(), QStringLiteral("播单:本次练习"));
    // The page returns the selector as a more general type. static_cast checks nothing at run
    // time, so it has to match the type the page really builds.
    auto* selector = static_cast<widgets::AppDropdownButton<int>*>(page().setSelector());
    EXPECT_TRUE(selector->isVisible());
    // The label counts from one while the value counts from zero: index 1 of three sets reads 2/3.
    EXPECT_EQ(selector->options().selectedItemLabels.value(1), QStringLiteral("2/3"));
    EXPECT_EQ(selector->value(), 1);

    practiseSet({0}, "Reels");
    notifyState();
    EXPECT_EQ(page().title()->text(), QStringLiteral("组曲:Reels"));
    // A single set leaves nothing to choose between, so the selector is hidden, though the object
    // still exists and can be asked.
    EXPECT_FALSE(page().setSelector()->isVisible());

    h.practice.loadPracticeQueue({h.setOf({2})}, state::PracticeKind::single, QString());
    notifyState();
    EXPECT_TRUE(page().title()->text().contains(QStringLiteral("Tune 2")));
    useLanguage("en");
    notifyState();
    EXPECT_EQ(page().title()->text(), QStringLiteral("Tune: Tune 2"));
    // The bundled texts space the English colon.
    const auto previous = l10n::TextTables::current();
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // The installed tables are shared by the whole process, so the earlier ones are kept in
    // previous and put back at the end of the test.
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    practiseSet({0}, "Reels");
    notifyState();
    EXPECT_EQ(page().title()->text(), QStringLiteral("Set: Reels"));
    // EXPECT lets the test run on after a mismatch, so this line is reached even when a title
    // above is wrong, and later tests find the tables they started with.
    l10n::TextTables::install(previous);
}

TEST_F(CurrentScorePageTest, ChoosingAnotherSetSelectsItAndTheCurrentOneDoesNothing) {
    h.loadSets({"A", "B", "C"});
    state().practice().selectPracticeSet(1);
    page();
    auto* selector = static_cast<widgets::AppDropdownButton<int>*>(page().setSelector());
    EXPECT_EQ(selector->items().at(0).text, QStringLiteral("1. A"));
    // The revision is the witness for the first click: choosing the set that is already current
    // must not begin a new practice session.
    const int revision = state().practice().practiceSessionRevision;
    ASSERT_TRUE(selector->openMenu());
    settle();
    // The rows are named by zero-based index, so practice-list-set-1 is set B, the current one,
    // and practice-list-set-0 further down is set A.
    QTest::mouseClick(selector->menu()->findChild<QWidget*>(QStringLiteral("practice-list-set-1")),
                      Qt::LeftButton);
    settle();
    EXPECT_EQ(state().practice().practiceSessionRevision, revision);
    // The first choice closed the menu although it changed nothing, so it has to be opened again
    // for the second one.
    ASSERT_TRUE(selector->openMenu());
    settle();
    QTest::mouseClick(selector->menu()->findChild<QWidget*>(QStringLiteral("practice-list-set-0")),
                      Qt::LeftButton);
    settle();
    EXPECT_EQ(state().practice().practiceIndex, 0);
}

TEST_F(CurrentScorePageTest, AListWithAnEmptyQueueShowsNoSelector) {
    practiseSet({0});
    state().practice().practiceKind = state::PracticeKind::list;
    // The kind still says list while the queue has no entries. The selector depends on both, since
    // there would be nothing to put in its menu.
    state().practice().practiceQueue.clear();
    page();
    EXPECT_FALSE(page().setSelector()->isVisible());
}

TEST_F(CurrentScorePageTest, TheStepperShowsTheSetsTempoStepsItAndRestsWhileLoading) {
    practiseSet({0});
    page();
    const set_builder::TradSet& set = state().practice().practiceSet;
    widgets::BpmStepper* stepper = page().bpmStepper();
    // The stepper shows whole numbers, so the tempo is rounded to the nearest one, with halves
    // going up: 112.5 would be shown as 113.
    EXPECT_EQ(stepper->inputs().value, static_cast<int>(std::lround(set.sessionPulseBpm())));
    EXPECT_EQ(stepper->inputs().min, set.minimumDisplayBpm());
    EXPECT_EQ(stepper->inputs().max, set.maximumDisplayBpm());
    const int before = stepper->inputs().value;
    QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
    settle();
    // One click is one step of the displayed tempo, and it has to reach the practised set, not
    // just the number in the control.
    EXPECT_EQ(state().practice().practiceSet.displayBpm(), before + 1);

    port().playbackStatus = PlaybackStatus::loading;
    notifyPort();
    // While a take loads, the callback is withdrawn as well as the control disabled, so no tempo
    // change can get through by either path.
    EXPECT_FALSE(stepper->inputs().onChanged);
    EXPECT_FALSE(stepper->isEnabled());
}

TEST_F(CurrentScorePageTest, TheSwitchAndItsLabelToggleAutoFullscreen) {
    practiseSet({0});
    page();
    child<QCheckBox>("practice-fullscreen-switch")->click();
    settle();
    EXPECT_TRUE(state().settings().autoFullscreen);
    QLabel* label = child<QLabel>("practice-fullscreen-label");
    EXPECT_EQ(label->text(), QStringLiteral("自动全屏"));
    // A QLabel does nothing on a click by itself, so the page has to pass the click on to the
    // setting.
    QTest::mouseClick(label, Qt::LeftButton);
    settle();
    EXPECT_FALSE(state().settings().autoFullscreen);
    // The switch has to follow a change it did not cause: the label turned the setting off, and
    // the box must show it.
    EXPECT_FALSE(child<QCheckBox>("practice-fullscreen-switch")->isChecked());
}

// --- Focus view ------------------------------------------------------------------------------

struct FocusCase {
    const char* name;
    // The defaults describe a page on which the focus view opens, so a case names just the fields
    // in which it differs.
    bool setting = true;
    bool armed = true;
    bool preview = false;
    bool player = false;
    bool routeCurrent = true;
    PlaybackStatus status = PlaybackStatus::playing;
    // A count-in runs while the status is still loading, and this flag is what lets the focus view
    // open in that state.
    bool countingIn = false;
    // The expected outcome: whether the page shows its focus layout.
    bool focus = true;
};

class FocusViewTest : public PracticePageFixture,
                      public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusViewTest, OpensOnlyWhenEveryConditionHolds) {
    const FocusCase& c = GetParam();
    practiseSet({0, 1});
    state().settings().autoFullscreen = c.setting;
    state().practice().practiceFullscreenArmed = c.armed;
    state().previews().previewing = c.preview;
    state().player().playerActive = c.player;
    // False stands for a sheet lying over the page. The focus view must not open underneath it.
    page().setRouteCurrent(c.routeCurrent);
    port().playbackStatus = c.status;
    port().countingIn = c.countingIn;
    // The fields above were assigned silently, so this single notification makes the page judge
    // them together.
    notifyState();
    EXPECT_EQ(page().layout() == CurrentScorePage::Layout::focus, c.focus);
}

// Each refusing case breaks one condition and leaves the others as they are, so a failure points
// to the condition that is not respected. The closing lambda turns the case name into the test
// name, which is why the names have underscores and no spaces.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FocusViewTest,
    ::testing::Values(FocusCase{.name = "all_hold"},
                      FocusCase{.name = "counting_in", .status = PlaybackStatus::loading,
                                .countingIn = true},
                      FocusCase{.name = "setting_off", .setting = false, .focus = false},
                      FocusCase{.name = "not_armed", .armed = false, .focus = false},
                      FocusCase{.name = "preview", .preview = true, .focus = false},
                      FocusCase{.name = "player", .player = true, .focus = false},
                      FocusCase{.name = "sheet_open", .routeCurrent = false, .focus = false},
                      FocusCase{.name = "paused", .status = PlaybackStatus::paused,
                                .focus = false}),
    [](const auto& info) { return std::string(info.param.name); });

class FocusExitTest : public CurrentScorePageTest {
protected:
    // Brings the page into its focus layout, either with a sounding take or during a count-in, and
    // checks that it got there. The helper returns void because GoogleTest's ASSERT macros need
    // that, and a failed one ends the helper rather than the calling test.
    void playInFocus(bool countingIn) {
        practiseSet({0, 1});
        state().settings().autoFullscreen = true;
        state().practice().practiceFullscreenArmed = true;
        port().playbackStatus = countingIn ? PlaybackStatus::loading : PlaybackStatus::playing;
        port().countingIn = countingIn;
        page();
        notifyState();
        ASSERT_EQ(page().layout(), CurrentScorePage::Layout::focus);
    }
};

TEST_F(FocusExitTest, EscapeWhilePlayingPausesAndShowsThePracticeLayout) {
    playInFocus(false);
    QTest::keyClick(child<QWidget>("practice-score-focus"), Qt::Key_Escape);
    settle();
    EXPECT_EQ(port().pauses, 1);
    EXPECT_EQ(page().layout(), CurrentScorePage::Layout::practice);
}

TEST_F(FocusExitTest, EscapeDuringACountInStops) {
    playInFocus(true);
    QTest::keyClick(child<QWidget>("practice-score-focus"), Qt::Key_Escape);
    settle();
    EXPECT_EQ(port().stops, 1);
    // Checking both counters shows that the exit chooses stop in place of pause and does not call
    // the two together.
    EXPECT_EQ(port().pauses, 0);
}

TEST_F(FocusExitTest, TheViewIsOneButtonThatSaysWhatItDoesAndKeysPressIt) {
    playInFocus(false);
    const QString says = l10n::tr(u"暂停并显示练习控制");
    // An empty text would also match a widget that has no name, and the comparisons below would
    // then prove nothing.
    ASSERT_FALSE(says.isEmpty());
    auto* exit = child<QToolButton>("desktop-exit-score-fullscreen");
    EXPECT_EQ(exit->toolTip(), says);
    EXPECT_EQ(exit->accessibleName(), says);

    auto* view = child<QWidget>("practice-score-focus");
    // Asks for what a screen reader would see. The view as a whole has to present itself as one
    // button with one press action, under the same name as the exit button inside it.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), says);
    ASSERT_NE(button->actionInterface(), nullptr);
    EXPECT_EQ(button->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    // Pressing through the accessibility interface has to take the same way out as Escape: one
    // pause, then the practice layout.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(port().pauses, 1);
    EXPECT_EQ(page().layout(), CurrentScorePage::Layout::practice);

    // Space and Return press it as they press any button.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        port().settle(PlaybackStatus::playing);
        // Armed again in each round, so that the focus view can reopen whatever the last exit did
        // to the flag.
        state().practice().practiceFullscreenArmed = true;
        notifyState();
        ASSERT_EQ(page().layout(), CurrentScorePage::Layout::focus);
        // The pointer was fetched before the first exit, so this relies on the page keeping the
        // same widget while the focus view closes and reopens.
        QTest::keyClick(view, key);
        settle();
        EXPECT_EQ(page().layout(), CurrentScorePage::Layout::practice) << key;
    }
    // One pause from the accessible press and one for each of the two keys.
    EXPECT_EQ(port().pauses, 3);
}

TEST_F(FocusExitTest, APauseFromElsewhereClosesTheFocusView) {
    playInFocus(false);
    // The pause comes from the port and not from the page's own exit, so the page has to close the
    // view on the port's notification.
    port().settle(PlaybackStatus::paused);
    settle();
    EXPECT_EQ(page().layout(), CurrentScorePage::Layout::practice);
}

TEST_F(FocusExitTest, TheStripFollowsThePlayingSegment) {
    playInFocus(false);
    playback::PlaybackSegment segment;
    // The index counts from zero: entry 1 of a set of two is announced as 第 2/2 首.
    segment.entryIndex = 1;
    segment.tune = h.tunes[1];
    segment.repeats = 2;
    port().segment = std::make_shared<const playback::PlaybackSegment>(segment);
    notifyPort();
    EXPECT_EQ(page().focusInfo()->titleText(), QStringLiteral("Tune 1"));
    EXPECT_TRUE(page().focusInfo()->detailsText().contains(QStringLiteral("第 2/2 首")));
}

// --- The focus strip's details line ----------------------------------------------------------

struct DetailsCase {
    const char* name;
    std::optional<QString> sourceId;
    // When present, it replaces the tune's own meter in the line: 2/4 is shown instead of 4/4.
    std::optional<QString> meterOverride;
    QString rhythm;
    QString expected;
    // Matters when there is no source id. With the empty default the tune is labelled an import,
    // while a path inside the library database leaves the label out.
    const char* assetPath = "";
};

class FocusDetailsTest : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(FocusDetailsTest, JoinsThePartsThatAreThere) {
    const DetailsCase& c = GetParam();
    library::Tune::Fields fields;
    fields.title = QStringLiteral("The Tune");
    fields.assetPath = QString::fromLatin1(c.assetPath);
    fields.rhythm = c.rhythm;
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    // The language is given explicitly, so the expected texts do not depend on the locale of the
    // machine running the test.
    const l10n::AppLocalizations zh{QLocale(QStringLiteral("zh_CN"))};
    // The 3 and the first 2 are totals, for the tunes and the repeats. Of the two 1s, one is a
    // zero-based index shown as 2/3 and the other is shown unchanged as 1/2. The line also spells
    // reel as Reel and the key D as Dmaj.
    EXPECT_EQ(CurrentScorePage::debugFocusDetails(c.meterOverride, 2, 1, c.sourceId, zh,
                                                  library::Tune(fields), 3, 1),
              c.expected);
}

// The cases add, replace or leave out one part at a time. empty_rhythm shows that a missing part
// takes its separator along, so no double dot is left between the repeat and the meter.
INSTANTIATE_TEST_SUITE_P(
    Parts, FocusDetailsTest,
    ::testing::Values(
        DetailsCase{"with_id", QStringLiteral("123"), std::nullopt, QStringLiteral("reel"),
                    QStringLiteral("ID:123·第 2/3 首·第 1/2 遍·Reel·4/4·Dmaj")},
        DetailsCase{"without_id", std::nullopt, std::nullopt, QStringLiteral("reel"),
                    QStringLiteral("导入曲目·第 2/3 首·第 1/2 遍·Reel·4/4·Dmaj")},
        // A catalogue setting without an outside-site id is no import: no label at all.
        DetailsCase{"catalogue_without_id", std::nullopt, std::nullopt, QStringLiteral("reel"),
                    QStringLiteral("第 2/3 首·第 1/2 遍·Reel·4/4·Dmaj"), "library-db/1/2.abc"},
        DetailsCase{"meter_override", QStringLiteral("123"), QStringLiteral("2/4"),
                    QStringLiteral("reel"),
                    QStringLiteral("ID:123·第 2/3 首·第 1/2 遍·Reel·2/4·Dmaj")},
        DetailsCase{"empty_rhythm", QStringLiteral("123"), std::nullopt, QString(),
                    QStringLiteral("ID:123·第 2/3 首·第 1/2 遍·4/4·Dmaj")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::practice::testing
