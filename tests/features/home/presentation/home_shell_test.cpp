// The home shell: tabs and the scene switch, the status line, the navigation's sizes, the
// settings tooltip and version line, the focus view and the seams later work fills.
#include "features/home/presentation/home_shell.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/landscape_navigation_tab.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/app_version_text.h"
#include "features/home/presentation/home_header.h"
#include "features/home/presentation/home_status_line.h"
#include "features/home/presentation/home_warnings_dialog.h"
#include "core/platform/folder_opener.h"
#include "features/home/presentation/scene_switch_dialog.h"
#include "features/home/presentation/settings_left_tooltip.h"
#include "features/home/presentation/top_navigation.h"
#include "support/shell_specimens.h"
#include "support/state/practice_harness.h"

namespace reelvane::home {
namespace {

using namespace std::chrono_literals;
using playback::MainMode;
using playback::PlaybackStatus;

/// Pages that record what the shell tells them.
class RecordingLibraryPage : public LibraryTabPage {
public:
    using LibraryTabPage::LibraryTabPage;
    // Keeps the whole sequence rather than the last value, because the tests check both the token
    // handed over at the start and each later bump.
    void setResetToken(int token) override { tokens.push_back(token); }
    void locateTune(const library::Tune& tune, std::function<void()>) override {
        located.push_back(tune.title());
    }
    std::vector<int> tokens;
    QStringList located;
};

// Records each activity change. The shell keeps pages alive while they are hidden, so this call is
// how a practice page learns that it is no longer the one shown.
class RecordingPracticePage : public PracticeTabPage {
public:
    using PracticeTabPage::PracticeTabPage;
    void setActive(bool active) override { activity.push_back(active); }
    std::vector<bool> activity;
};

class ShellTest : public ::testing::Test {
protected:
    // Text scale, theme and locale are global, and each test starts by setting them again, so a
    // test may change them without putting the scale or the theme back. The Chinese locale is why
    // the expected texts below are Chinese.
    void SetUp() override {
        testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        theme::TextScale::set(1.4);
        widgets::RouteStack::install(&window);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // The shell goes before the window and the harness, whose state it refers to. Deleting null
    // does nothing, so a test that never calls start, or that deletes the shell and nulls the
    // pointer, is fine here too.
    void TearDown() override {
        delete shell;
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }

    // Builds the shell with recording pages in place of the library and practice tabs; the set
    // collection and the player stay the shell's own. The factories run while the shell is alive
    // and store the pages in the fixture, which only observes them: the parent widget owns them.
    // Seams have to be given here, since they are moved into the constructor.
    HomeShell& start(QSize size = {420, 860}, HomeShellSeams seams = {}) {
        HomeTabPages pages;
        pages.library = [this](state::AppState&, LibraryTabHooks, QWidget* parent) {
            library = new RecordingLibraryPage(parent);
            return library;
        };
        pages.practice = [this](state::AppState&, QWidget* parent) {
            practicePage = new RecordingPracticePage(parent);
            return practicePage;
        };
        // Handing over the harness's clock puts the shell's timeouts under the test's control: a
        // notice or tooltip ends when advanceBy is called, not when real time passes.
        shell = new HomeShell(*h.harness.state, pages, std::move(seams), &window,
                              HomeShell::Options{&h.harness.time});
        window.layout()->addWidget(shell);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        settle();
        return *shell;
    }
    void settle() { state::testing::PracticeHarness::settle(); }
    template <class W = QWidget>
    W* find(const QString& name) const {
        return window.findChild<W*>(name);
    }
    // Null when no route is open and also when the top route isn't a dialog, so a comparison with
    // null serves as the check that no question was asked.
    widgets::DialogRoute* dialog() const {
        return qobject_cast<widgets::DialogRoute*>(widgets::RouteStack::of(&window)->top());
    }
    /// A practice take of one set playing.
    void playPractice() {
        // The set has to be loaded before the status turns to playing, so that the listeners find
        // a practice take with content when they are told.
        h.loadSets({"Reels"});
        h.playback.playbackStatus = PlaybackStatus::playing;
        h.playback.notifyListeners();
        h.harness.state->notifyListeners();
        settle();
    }
    /// The controller's readings changed: it tells its listeners (the state's relay among
    /// them), and the state tells the screens.
    void changed() {
        h.playback.notifyListeners();
        h.harness.state->notifyListeners();
        settle();
    }
    // Gives -1 when nothing was stored, a value that can't be mistaken for one of the pages.
    int storedPage() const {
        const auto value = h.store->getInt(QString::fromLatin1(config::keys::page));
        return static_cast<int>(value.value_or(-1));
    }

    // Members are destroyed in reverse order, so the window and the widgets in it go before the
    // harness whose state and clock they use.
    state::testing::PracticeHarness h;
    QWidget window;
    HomeShell* shell = nullptr;
    RecordingLibraryPage* library = nullptr;
    RecordingPracticePage* practicePage = nullptr;
};

// ---- Tabs ----

TEST_F(ShellTest, PageTwoInPlayerModeShowsThePlayerTabWithPracticeInactive) {
    // There are four tabs but only three stored pages. Page 2 stands for both practice and player,
    // and the main mode decides between them: page 2 with the player mode gives index 3, with the
    // practice mode index 2.
    HomeShell& s = start();
    h.practice.mainMode = MainMode::player;
    h.harness.state->settings().page = 2;
    changed();
    EXPECT_EQ(s.selectedIndex(), 3);
    EXPECT_EQ(s.pageStack()->currentWidget()->objectName(), QStringLiteral("player-page"));
    // Guards the call to back below, which is undefined on an empty vector. The last recorded
    // value counts, since the page may have been told more than once.
    ASSERT_FALSE(practicePage->activity.empty());
    EXPECT_FALSE(practicePage->activity.back());
    // Pages are made once and kept while hidden.
    EXPECT_EQ(s.pageStack()->count(), 4);
    EXPECT_EQ(s.pageStack()->widget(0), library);
}

TEST_F(ShellTest, TabReachesTheFourTabsInOrderAndSpaceStoresThePage) {
    start();
    QStringList reached;
    QWidget* at = find("settings-button");
    ASSERT_NE(at, nullptr);
    at->setFocus();
    for (int i = 0; i < 4; ++i) {
        // The focus chain links all widgets of the window, including hidden ones and ones that
        // don't take Tab, so the loop below steps over those to land where a real Tab press would.
        at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible()) at = at->nextInFocusChain();
        reached << at->objectName();
    }
    EXPECT_EQ(reached, QStringList({"top-page-tab-0", "top-page-tab-1", "top-page-tab-2",
                                    "top-page-tab-3"}));
    auto* player = find<QAbstractButton>(QStringLiteral("top-page-tab-3"));
    player->setFocus();
    QTest::keyClick(player, Qt::Key_Space);
    settle();
    // The player tab stores page 2 while its index is 3; the main mode holds the rest of the
    // choice. No dialog opens, because nothing is playing.
    EXPECT_EQ(storedPage(), 2);
    EXPECT_EQ(shell->selectedIndex(), 3);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ShellTest, TheLibraryTabChosenWhileShownBumpsTheTokenAndStopsAPreview) {
    HomeShell& s = start();
    h.harness.state->previews().previewing = true;
    // The library is already the shown tab, so this is a second choice of it. The page got 0 when
    // it was set up, gets 1 here and 2 on the next call, which lets it tell one request to reset
    // from another.
    s.navigate(0);
    settle();
    EXPECT_EQ(library->tokens, std::vector<int>({0, 1}));
    EXPECT_FALSE(h.harness.state->previews().previewing);
    s.navigate(0);
    EXPECT_EQ(library->tokens.back(), 2);
}

TEST_F(ShellTest, ThePlayingMarkPrecedesThePlayerLabelUnlessAPreviewPlays) {
    HomeShell& s = start();
    h.practice.mainMode = MainMode::player;
    // Sets up a playing player completely: the mode, the active flag, the page and the playback
    // status. The second half then changes the preview flag alone, so the mark's disappearance can
    // have no other cause.
    h.harness.state->player().playerActive = true;
    h.harness.state->settings().page = 2;
    h.playback.playbackStatus = PlaybackStatus::playing;
    changed();
    auto* tab = find(QStringLiteral("top-page-tab-3"));
    auto* mark = tab->findChild<QWidget*>(QStringLiteral("player-playing-tab-icon"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisibleTo(tab));
    // The label is looked up next to the mark, under the same parent, so that the two geometries
    // share one coordinate system and can be compared.
    auto* text = mark->parentWidget()->findChild<QLabel*>();
    EXPECT_LT(mark->geometry().right(), text->geometry().left());
    EXPECT_TRUE(s.navigationPlaying());

    h.harness.state->previews().previewing = true;
    changed();
    EXPECT_FALSE(mark->isVisibleTo(tab));
    EXPECT_FALSE(s.navigationPlaying());
}

// ---- Scene switch ----

TEST_F(ShellTest, ChoosingThePlayerDuringPracticeAsksAndCancellingChangesNothing) {
    // Walks through the question three times: Escape, Return on the button that has the focus at
    // the start, and Return on the confirming button. The first two must leave the playback, the
    // tab and the open flag as they were, so that the same click can ask again.
    HomeShell& s = start();
    playPractice();
    s.navigate(2);
    settle();
    ASSERT_EQ(s.selectedIndex(), 2);
    // Taken as a baseline after the take has started. Only the difference matters, since starting
    // it may already have counted stops.
    const int stopsBefore = h.playback.stops;

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("top-page-tab-3")), Qt::LeftButton);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("切换到播放器"));
    EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("scene-switch-message"))->text(),
              QStringLiteral("当前播放将暂停，练习进度和播放器队列会保留。"));
    // A second question while one is open is refused at once.
    const QFuture<bool> second = s.confirmTabletSwitch(MainMode::player);
    // Asserted before result is read, because result blocks until the future has one, and an
    // unanswered question would hang the test instead of failing it.
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(h.playback.stops, stopsBefore);
    EXPECT_EQ(s.selectedIndex(), 2);
    EXPECT_FALSE(s.switchDialogOpen());

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("top-page-tab-3")), Qt::LeftButton);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->filledAction()->objectName(), QStringLiteral("confirm-ipad-scene-switch"));
    // Return presses the button with the focus: on Cancel, where the dialog opens, it cancels.
    ASSERT_NE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr);
    ASSERT_NE(QApplication::focusWidget(), dialog()->filledAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(h.playback.stops, stopsBefore);
    EXPECT_EQ(s.selectedIndex(), 2);

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("top-page-tab-3")), Qt::LeftButton);
    settle();
    ASSERT_NE(dialog(), nullptr);
    // One Tab leads from Cancel to the confirming button. The assertion after it matters: if the
    // focus were elsewhere, Return would cancel and the failure would look like a broken switch.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog()->filledAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_GT(h.playback.stops, stopsBefore);
    EXPECT_EQ(h.practice.mainMode, MainMode::player);
    EXPECT_EQ(s.selectedIndex(), 3);
    EXPECT_EQ(s.pageStack()->currentWidget()->objectName(), QStringLiteral("player-page"));
}

// The counterpart to the question above: with nothing playing there is nothing to interrupt, so
// changing between player and practice takes effect at once and the main mode follows the tab.
TEST_F(ShellTest, ThePracticeTabWhileIdleSwitchesWithoutAsking) {
    HomeShell& s = start();
    s.navigate(3);
    settle();
    ASSERT_EQ(s.selectedIndex(), 3);
    s.navigate(2);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(s.selectedIndex(), 2);
    EXPECT_EQ(h.practice.mainMode, MainMode::practice);
}

TEST_F(ShellTest, TheConfirmerIsClearedWithTheShell) {
    start();
    // The shell registers a callback with the scene object, which outlives it. If the callback
    // stayed after the shell's end, a later switch would call into a deleted widget.
    EXPECT_TRUE(static_cast<bool>(h.scene.playbackSceneConfirmer));
    delete shell;
    // TearDown deletes the shell too, so the pointer must not keep the old address.
    shell = nullptr;
    EXPECT_FALSE(static_cast<bool>(h.scene.playbackSceneConfirmer));
}

// ---- Status line ----

struct StatusCase {
    const char* name;
    // Run after the shell has started, so that the line has to react to a change and not merely
    // read the values at construction.
    std::function<void(state::testing::PracticeHarness&)> arrange;
    QString text;
    bool error;
    bool retry;
};

// ShellTest already derives from the test base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class StatusLineOrder : public ShellTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineOrder, ShowsTheFirstPresentText) {
    HomeShell& s = start();
    GetParam().arrange(h);
    changed();
    // The text, the error look and the retry button are checked apart because they don't follow
    // from one another: a line can show one message and offer the retry for another.
    EXPECT_EQ(s.statusLine()->text(), GetParam().text);
    EXPECT_EQ(s.statusLine()->isError(), GetParam().error);
    EXPECT_EQ(s.statusLine()->retryButton()->isVisibleTo(s.statusLine()), GetParam().retry);
    EXPECT_TRUE(s.statusLine()->isVisibleTo(shell));
}

// The rows fix the order of precedence: playback error, playback notice, failed save, last
// warning. In noticeBeforeSaveFailure the text is the notice N, yet the line looks like an error
// and offers the retry, because the save has failed all the same. Two warnings with nothing above
// them show the later one, W2, without a retry.
INSTANTIATE_TEST_SUITE_P(
    HomeShell, StatusLineOrder,
    ::testing::Values(
        StatusCase{"playbackErrorFirst",
                   [](auto& p) {
                       p.playback.error = QStringLiteral("E");
                       p.playback.notice = QStringLiteral("N");
                       p.harness.state->health().saveError = QStringLiteral("disk");
                   },
                   QStringLiteral("E"), true, true},
        StatusCase{"noticeBeforeSaveFailure",
                   [](auto& p) {
                       p.playback.notice = QStringLiteral("N");
                       p.harness.state->health().saveError = QStringLiteral("disk");
                   },
                   QStringLiteral("N"), true, true},
        StatusCase{"saveFailureBeforeWarning",
                   [](auto& p) {
                       p.harness.state->health().warn(QStringLiteral("W"));
                       p.harness.state->health().saveError = QStringLiteral("disk");
                   },
                   QStringLiteral("保存失败，点右侧重试"), true, true},
        StatusCase{"lastWarning",
                   [](auto& p) {
                       p.harness.state->health().warn(QStringLiteral("W1"));
                       p.harness.state->health().warn(QStringLiteral("W2"));
                   },
                   QStringLiteral("W2"), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, TheRetryButtonEnqueuesTheFullWrite) {
    HomeShell& s = start();
    h.harness.state->health().saveError = QStringLiteral("disk");
    changed();
    // Compared as greater than, not as one more, since the test asks only that the click leads to
    // a write, not how many commits it takes.
    const int commits = h.store->commits;
    EXPECT_EQ(s.statusLine()->retryButton()->toolTip(), QStringLiteral("重试保存"));
    QTest::mouseClick(s.statusLine()->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_GT(h.store->commits, commits);
}

TEST_F(ShellTest, AFailedWriteStaysShownUntilAWriteSucceedsOverSheetsToo) {
    // The same error twice: the second failure is as much news as the first, and neither
    // passes while the change is not saved.
    HomeShell& s = start();
    // Refusing this one key makes each full write fail, so persist produces a save error on both
    // passes of the loop.
    h.store->refusedKeys = {QString::fromLatin1(config::keys::defaults)};
    for (int attempt = 0; attempt < 2; ++attempt) {
        h.harness.state->persist();
        settle();
        ASSERT_TRUE(h.harness.state->health().saveError.has_value());
        EXPECT_EQ(s.statusLine()->text(), QStringLiteral("保存失败，点右侧重试"));
        // Cut to the width the row gives it, not to the width it had while hidden.
        EXPECT_EQ(s.statusLine()->label()->text(), QStringLiteral("保存失败，点右侧重试"));
        // Sixty seconds is twenty times the three seconds after which a notice passes, so a save
        // failure that shared the notice's timer would be gone by now.
        h.harness.time.advanceBy(60s);
        EXPECT_TRUE(s.statusLine()->isVisibleTo(shell)) << "attempt " << attempt;
        EXPECT_TRUE(s.statusLine()->retryButton()->isVisibleTo(shell)) << "attempt " << attempt;
    }
    // Out of sight under a sheet: the line shows over it, at the foot of the window, and its
    // retry writes again.
    ASSERT_NE(s.statusOverlay(), nullptr);
    EXPECT_FALSE(s.statusOverlay()->isVisible());
    // A bare dialog route is enough to cover the page. The overlay reacts to a route being on the
    // stack, not to what the route contains.
    auto* sheet = new widgets::DialogRoute(QStringLiteral("sheet"), nullptr);
    widgets::RouteStack::of(&window)->push(sheet);
    settle();
    HomeStatusOverlay* over = s.statusOverlay();
    ASSERT_TRUE(over->isVisible());
    // QRect::bottom is the last row inside the rectangle, so a line flush with the foot of the
    // window ends at its height minus one.
    EXPECT_EQ(over->geometry().bottom(), window.height() - 1);
    const QPoint retryCentre = over->retryButton()->mapTo(&window, over->retryButton()->rect().center());
    // childAt gives the topmost widget at that point. Visibility alone would not show that a click
    // gets through, because a widget under the sheet counts as visible too.
    EXPECT_EQ(window.childAt(retryCentre), over->retryButton()) << "the sheet covers the retry";
    EXPECT_EQ(over->label()->text(), QStringLiteral("保存失败，点右侧重试"));
    h.harness.time.advanceBy(60s);
    EXPECT_TRUE(over->isVisible());
    // From here the store accepts the key again, so the retry from the overlay clears the error,
    // and that alone has to take both lines away.
    h.store->refusedKeys.clear();
    QTest::mouseClick(over->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(h.harness.state->health().saveError.has_value());
    EXPECT_FALSE(over->isVisible()) << "the line stayed after the write succeeded";
    EXPECT_FALSE(s.statusLine()->isVisibleTo(shell));
    // The sheet is taken off the stack before the fixture is torn down.
    sheet->finish();
    settle();
}

// Only the playback notice passes; a playback error stays until dismissed or cleared, and
// the warnings under it stay until dismissed, however long the program runs.
TEST_F(ShellTest, OnlyAPlaybackNoticePassesErrorsAndWarningsStayUntilDismissed) {
    HomeShell& s = start();
    HomeStatusLine* line = s.statusLine();
    h.playback.notice = QStringLiteral("N1");
    changed();
    EXPECT_TRUE(line->isVisibleTo(shell));
    // The bounds are exact: 2999 ms leave the notice standing and one more makes the full three
    // seconds.
    h.harness.time.advanceBy(2999ms);
    EXPECT_TRUE(line->isVisibleTo(shell));
    h.harness.time.advanceBy(1ms);
    EXPECT_FALSE(line->isVisibleTo(shell));
    // A further notification with an unchanged notice must not start its time again. A different
    // text, N2 below, counts as new and does.
    changed();
    EXPECT_FALSE(line->isVisibleTo(shell)) << "the same notice stays collapsed";
    h.playback.notice = QStringLiteral("N2");
    changed();
    EXPECT_TRUE(line->isVisibleTo(shell));

    // An error stays, the warning raised under it waits; dismissed, the warning shows.
    h.playback.error = QStringLiteral("E");
    changed();
    h.harness.state->health().warn(QStringLiteral("W1"));
    h.harness.state->health().warn(QStringLiteral("W2"));
    changed();
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    // Long enough for N2 to have run out if its time were counted from when it was raised. It
    // hasn't been seen yet, though, and after the error is dismissed it still gets its own three
    // seconds.
    h.harness.time.advanceBy(60s);
    EXPECT_TRUE(line->isVisibleTo(shell));
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    ASSERT_TRUE(line->dismissButton()->isVisibleTo(shell));
    QTest::mouseClick(line->dismissButton(), Qt::LeftButton);
    settle();
    // The notice under it has its time, then the warnings show.
    EXPECT_EQ(line->text(), QStringLiteral("N2"));
    h.harness.time.advanceBy(3s);
    EXPECT_EQ(line->text(), QStringLiteral("W2"));
    EXPECT_EQ(line->kind(), state::StatusLine::Kind::warning);
    h.harness.time.advanceBy(60s);
    EXPECT_TRUE(line->isVisibleTo(shell)) << "a warning passed without being read";
    EXPECT_TRUE(line->detailsButton()->isVisibleTo(shell));
    // The line shows the last warning only, while the count on the button covers both that are
    // waiting.
    EXPECT_EQ(line->detailsButton()->text(), QStringLiteral("2 条提示"));
    // The same error again once cleared is news again, and stays once the controller has let
    // go of it, until it is closed (or a take plays).
    h.playback.error.reset();
    // The cleared error is notified on its own before E is set again. Without this step the shell
    // would see E before and E after, and a dismissed error with the same text would stay
    // dismissed.
    changed();
    h.playback.error = QStringLiteral("E");
    changed();
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    // With the error and the notice both gone from the controller, only the line itself still
    // holds E. This is the difference between an error and a notice that the test is after.
    h.playback.error.reset();
    h.playback.notice.reset();
    changed();
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    QTest::mouseClick(line->dismissButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(line->text(), QStringLiteral("W2"));

    // Dismissed, the warnings leave the line until one is raised again.
    QTest::mouseClick(line->dismissButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(line->isVisibleTo(shell));
    // Dismissing doesn't erase: the history keeps both warnings, and only the waiting ones are
    // emptied. That is why the count below is 1 after W1 is raised again, not 3.
    EXPECT_EQ(h.harness.state->health().warnings().size(), 2);
    h.harness.state->health().warn(QStringLiteral("W1"));
    changed();
    EXPECT_EQ(line->text(), QStringLiteral("W1"));
    EXPECT_EQ(line->detailsButton()->text(), QStringLiteral("1 条提示"));
}

// A playback failure is one: the practice page and the player tell it over their own controls,
// so the line there shows what lies under it; elsewhere the line tells it, and a take that
// plays lets go of it everywhere.
TEST_F(ShellTest, OnThePracticeAndPlayerTabsThePageTellsThePlaybackFailure) {
    HomeShell& s = start();
    HomeStatusLine* line = s.statusLine();
    h.harness.state->health().warn(QStringLiteral("W"));
    h.playback.playbackStatus = PlaybackStatus::error;
    h.playback.error = QStringLiteral("E");
    changed();
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    // These two indexes are practice and player. The warning is raised beforehand so that the line
    // has something to show once the error is left to the page; an empty line would not tell
    // skipping the error from losing everything.
    for (const int page : {2, 3}) {
        s.navigate(page);
        settle();
        ASSERT_EQ(s.selectedIndex(), page);
        EXPECT_EQ(line->text(), QStringLiteral("W")) << "page " << page;
    }
    s.navigate(0);
    settle();
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    h.playback.error.reset();
    // Clearing the controller's error isn't enough, since the line holds on to it. The take
    // reaching the playing state is what lets go of it, and W comes up.
    h.playback.settle(PlaybackStatus::playing);
    changed();
    EXPECT_EQ(line->text(), QStringLiteral("W"));
}

// After a start that kept damaged data aside, the line tells that, not the newer score not
// found: what happened, without the side file's place, and how many notices wait. The list,
// wide enough to read a place in a line or two, gives each place once, copied as written,
// and opens its folder through the platform; "知道了" dismisses them all.
TEST_F(ShellTest, TheWarningListGivesEachPlaceOnceAndTheLineTheMostSeriousWarning) {
    HomeShell& s = start({1280, 800});
    QStringList opened;
    // Stands in for the platform, so no real folder window opens, and returns true to report
    // success. It is declared after the list that its function refers to and is therefore
    // destroyed first.
    platform::ScopedFolderOpener opener([&opened](const QString& folder) {
        opened.append(folder);
        return true;
    });
    const QString kept = sideFileFolder() + QStringLiteral(
        "/reelvane_preferences.json.library.rating_overrides.v1.corrupt-20261217T101500Z");
    h.harness.state->health().warn(QStringLiteral("有 1 条曲目评分无法读取，原始记录已保存到 ") + kept +
                                   QStringLiteral("。"));
    // Raised last, so it would win if the line simply took the newest warning. The line must
    // prefer the earlier one about the data kept aside.
    h.harness.state->health().warn(QStringLiteral("找不到曲谱:user-abc/4617.abc；引用已保留。"));
    changed();
    HomeStatusLine* line = s.statusLine();
    // The sentence is cut where the place begins and ends in an ellipsis; the whole text is left
    // to the list.
    EXPECT_EQ(line->text(), QStringLiteral("有 1 条曲目评分无法读取，原始记录已保存到…"));
    EXPECT_EQ(line->detailsButton()->text(), QStringLiteral("2 条提示"));
    // The line starts where the page does, beside the rail.
    EXPECT_GT(line->label()->mapTo(&window, QPoint(0, 0)).x(), 40);

    QTest::mouseClick(line->detailsButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("home-warnings-dialog"));
    EXPECT_GE(dialog()->card()->width(), 700) << "a place reads in a line or two";
    const QList<QTextBrowser*> texts =
        dialog()->findChildren<QTextBrowser*>(QStringLiteral("home-warning-text"));
    ASSERT_EQ(texts.size(), 2);
    // Whole and as written: the place once, no break marks inside it.
    const QString first = texts[0]->toPlainText();
    // Checked on the plain text, where a place altered for wrapping would show. The zero-width
    // space tested two lines on is invisible on screen but would spoil a copied path.
    EXPECT_TRUE(first.endsWith(kept + QStringLiteral("。"))) << first.toStdString();
    EXPECT_EQ(first.count(kept), 1);
    EXPECT_FALSE(first.contains(QChar(0x200B)));
    texts[0]->selectAll();
    texts[0]->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
    EXPECT_TRUE(dialog()->findChildren<QLabel*>(QStringLiteral("home-warning-file")).isEmpty());
    EXPECT_GE(texts[0]->height(), texts[0]->heightForWidth(texts[0]->width()))
        << "the text shows whole";

    const QList<QPushButton*> copies =
        dialog()->findChildren<QPushButton*>(QStringLiteral("home-warning-copy-place"));
    // Two warnings but one button: only the warning that names a side file has a place to copy,
    // and the missing score's reference isn't one.
    ASSERT_EQ(copies.size(), 1);
    QTest::mouseClick(copies[0], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kept);
    auto* open = dialog()->findChild<QPushButton*>(QStringLiteral("home-warning-open-folder"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    // The folder that holds the file is opened, not the file itself, and exactly once.
    EXPECT_EQ(opened, QStringList{sideFileFolder()});

    QTest::mouseClick(dialog()->findChild<QPushButton*>(QStringLiteral("home-warnings-dismiss")),
                      Qt::LeftButton);
    settle();
    // Dismissing in the dialog has to empty the same list that feeds the line, or the line would
    // come back as soon as the dialog closes.
    EXPECT_TRUE(h.harness.state->health().pendingWarnings().isEmpty());
    EXPECT_FALSE(s.statusLine()->isVisibleTo(shell));
}

// With a failed save and a dialog open, the line is drawn once: over the dialog, where its
// retry can be reached; the shell's own line under the scrim keeps its place but draws nothing.
TEST_F(ShellTest, AFailedSaveUnderADialogIsDrawnOnce) {
    HomeShell& s = start();
    h.harness.state->health().saveError = QStringLiteral("disk");
    changed();
    EXPECT_TRUE(s.statusLine()->label()->isVisibleTo(shell));
    // Measured before the dialog opens. The shell's own line must give up its content but not its
    // height, or the page under the scrim would shift.
    const int height = s.statusLine()->height();
    auto* sheet = new widgets::DialogRoute(QStringLiteral("sheet"), nullptr);
    widgets::RouteStack::of(&window)->push(sheet);
    settle();
    ASSERT_TRUE(s.statusOverlay()->isVisible());
    int drawn = 0;
    // Counts over the whole window by accessible name, so it finds the shell's button and the
    // overlay's alike. isVisible is used because it reports what is really shown, with all parents
    // taken into account.
    for (QToolButton* retry : window.findChildren<QToolButton*>()) {
        if (retry->isVisible() && retry->accessibleName() == QStringLiteral("重试保存")) ++drawn;
    }
    EXPECT_EQ(drawn, 1);
    EXPECT_FALSE(s.statusLine()->label()->isVisible());
    EXPECT_EQ(s.statusLine()->height(), height) << "the page under the dialog moved";
    sheet->finish();
    settle();
    EXPECT_TRUE(s.statusLine()->label()->isVisible());
    EXPECT_TRUE(s.statusLine()->retryButton()->isVisible());
}

// ---- Navigation sizes and fonts ----

TEST_F(ShellTest, SizesFollowTheTextScale) {
    HomeShell& s = start();
    // Scaled sizes are fractions: 42.7 and 39.7 at the scale of 1.4 that SetUp installs. The
    // widgets below take whole pixels, 43 and 40, so nothing is cut off.
    EXPECT_NEAR(TopNavigation::tabBarHeight(), 42.7, 1e-9);
    EXPECT_NEAR(HomeHeader::headerHeight(), 39.7, 1e-9);
    EXPECT_GE(TopNavigation::railWidth(&s), 96.0);
    EXPECT_EQ(s.tabBar()->height(), 43);
    EXPECT_EQ(s.header()->height(), 40);
    // QMargins runs left, top, right, bottom. These are the portrait margins of an ordinary tab,
    // and the practice and landscape tests below measure against them.
    EXPECT_EQ(s.padding(), QMargins(14, 4, 14, 12));
}

// "My Collections" is wider than a quarter of a narrow window: its tab takes room from the
// shorter labels, every label's text fits inside its tab, and no tab moves when another is chosen.
TEST_F(ShellTest, InANarrowEnglishWindowEveryTabLabelFitsAndTheTabsStayPut) {
    theme::TextScale::set(1.0);
    // Loads the shipped text tables from the source tree, because the test depends on the real
    // length of the English labels. The tables installed before are kept and put back at the end.
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    const auto previousTables = l10n::TextTables::current();
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    const QLocale english(QStringLiteral("en"));
    l10n::AppLocalizations::install(l10n::AppLocalizations(english));
    // The theme is adapted to English as well, since the font decides how wide the labels come
    // out.
    theme::AppTheme::install(theme::AppTheme::forLocale(theme::AppTheme::light(), english));
    HomeShell& s = start();
    std::vector<QRect> first;
    for (int page = 0; page < 3; ++page) {
        h.harness.state->settings().page = page;
        changed();
        ASSERT_EQ(s.selectedIndex(), page);
        std::vector<QRect> tabs;
        for (int i = 0; i < s.tabBar()->tabCount(); ++i) {
            QAbstractButton* tab = s.tabBar()->tab(i);
            // Stored in the shell's coordinates, so a shift of the whole bar between pages would
            // be noticed too, not just a shift of a tab within it.
            tabs.emplace_back(tab->mapTo(&s, QPoint()), tab->size());
            const auto* label = tab->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            // Measures the text with the label's own font and compares it with the room the label
            // got; a label squeezed by the layout would be narrower than its text.
            const double text = QFontMetricsF(label->font()).horizontalAdvance(label->text());
            EXPECT_LE(text, label->width()) << page << " " << label->text().toStdString();
            const QRect placed(label->mapTo(tab, QPoint()), label->size());
            EXPECT_TRUE(tab->rect().contains(placed)) << page << " " << i;
        }
        // The first page sets the places the other pages are held to, so the font or weight of the
        // chosen tab must not influence the layout.
        if (first.empty()) first = tabs;
        EXPECT_EQ(tabs, first) << page;
    }
    EXPECT_EQ(s.tabBar()->tab(1)->findChild<QLabel*>()->text(), QStringLiteral("My Collections"));
    EXPECT_GT(first[1].width(), first[0].width());
    // QRect::right lies one pixel short of the outer edge, hence the added 1. The tabs together
    // span exactly the width of the bar: what the long label gains is taken from the others.
    EXPECT_EQ(first.back().right() - first.front().left() + 1, s.tabBar()->contentsRect().width());
    l10n::TextTables::install(previousTables);
}

TEST_F(ShellTest, ThePracticeTabGivesItsSidePaddingToThePagesWideScore) {
    HomeShell& s = start();
    // The header's label and the first tab serve as markers, mapped to the shell so that places
    // taken on different tabs can be compared.
    const auto framePlace = [&] {
        return std::pair(s.header()->findChild<QLabel*>()->mapTo(&s, QPoint()),
                         s.tabBar()->tab(0)->mapTo(&s, QPoint()));
    };
    const auto onLibrary = framePlace();
    h.harness.state->settings().page = 2;
    changed();
    settle();
    // The side margins shrink from 14 to 6 in portrait. In landscape the right one goes from 14 to
    // 2, while the left is 0 on the other tabs as well because the rail is there.
    EXPECT_EQ(s.padding(), QMargins(6, 4, 6, 12));
    // The header and tab bar stay where every other tab has them.
    EXPECT_EQ(framePlace(), onLibrary);
    window.resize(1280, 800);
    settle();
    changed();
    ASSERT_TRUE(s.landscape());
    EXPECT_EQ(s.padding(), QMargins(0, 8, 2, 12));
}

TEST_F(ShellTest, OnAShortWindowTheFiveRailTabsShrinkTogetherAndFit) {
    HomeShell& s = start({900, 250});
    ASSERT_TRUE(s.landscape());
    ASSERT_TRUE(s.railFrame()->isVisibleTo(shell));
    EXPECT_FALSE(s.tabBar()->isVisibleTo(shell));
    EXPECT_EQ(s.padding(), QMargins(0, 8, 14, 12));
    const QRect rail = s.rail()->rect();
    int height = -1;
    for (int i = 0; i < 5; ++i) {
        // The height of the first tab becomes the measure for the others. One pixel of difference
        // is allowed, since the height of the rail need not divide evenly by five.
        QAbstractButton* tab = s.rail()->tab(i);
        EXPECT_TRUE(rail.contains(tab->geometry())) << i;
        if (height < 0) height = tab->height();
        EXPECT_NEAR(tab->height(), height, 1) << i;
    }
    // 56 is the height a tab has when there is room, so a smaller value shows that the tabs really
    // gave way instead of running out of the rail.
    EXPECT_LT(height, 56);
    EXPECT_EQ(s.railFrame()->width(), static_cast<int>(TopNavigation::railWidth(&s)));
}

TEST_F(ShellTest, RailLabelsUseTheLatinSansInEnglishAndTheThemeFontInChinese) {
    HomeShell& s = start({1280, 800});
    // Looks the label up anew on each call, because the language change below may replace it. An
    // empty family list gives an empty string rather than a bad access.
    auto labelFamily = [&s] {
        return s.rail()->tab(0)->findChild<QLabel*>()->font().families().value(0);
    };
    EXPECT_EQ(labelFamily(), theme::AppTheme::current().text().bodyMedium.families().value(0));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    settle();
    EXPECT_EQ(labelFamily(), theme::AppFonts::latinSansFamily());
}

// ---- Tooltip and version ----

TEST_F(ShellTest, AHeldPressShowsTheSettingsLabelUntilAfterTheRelease) {
    start();
    auto* button = find<QToolButton>(QStringLiteral("settings-button"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("设置"));
    QTest::mousePress(button, Qt::LeftButton);
    // The button stays pressed while the clock moves by exactly the long-press time; the release
    // follows further down.
    h.harness.time.advanceBy(std::chrono::milliseconds(SettingsLeftTooltip::longPressMs));
    auto* label = find(QStringLiteral("settings-left-tooltip"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("设置"));
    const QPoint buttonLeft = button->mapTo(&window, QPoint(0, button->height() / 2));
    // The label sits to the left of the button. The first column past its right edge has to be gap
    // pixels before the button's left edge, both measured in the window's coordinates.
    EXPECT_EQ(label->geometry().right() + 1, buttonLeft.x() - SettingsLeftTooltip::gap);
    QTest::mouseRelease(button, Qt::LeftButton);
    // 1499 ms after the release the label is still there, and one more millisecond, 1500 in all,
    // ends it.
    h.harness.time.advanceBy(1499ms);
    EXPECT_NE(find(QStringLiteral("settings-left-tooltip")), nullptr);
    h.harness.time.advanceBy(1ms);
    // The widget is removed through deleteLater, and advancing the test clock runs no event loop,
    // so the deferred delete has to be delivered by hand before the label can be looked for.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(find(QStringLiteral("settings-left-tooltip")), nullptr);

    // A press dragged off the button is cancelled: the label goes at once.
    QTest::mousePress(button, Qt::LeftButton);
    h.harness.time.advanceBy(std::chrono::milliseconds(SettingsLeftTooltip::longPressMs));
    ASSERT_NE(find(QStringLiteral("settings-left-tooltip")), nullptr);
    // Twenty pixels above and to the left of the button's corner lie outside it while the mouse
    // button is still held. The next check runs without advancing the clock or delivering deletes,
    // so the label has to be gone from the window at once.
    QTest::mouseMove(button, QPoint(-20, -20));
    EXPECT_EQ(find(QStringLiteral("settings-left-tooltip")), nullptr);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));

    // Resting the pointer on the button is the desktop's long press.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent directly, so the test doesn't depend on where the real pointer is. The
    // clock isn't advanced: hovering shows the label without the delay of a press.
    QApplication::sendEvent(button, &enter);
    EXPECT_NE(find(QStringLiteral("settings-left-tooltip")), nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(find(QStringLiteral("settings-left-tooltip")), nullptr);
}

struct VersionCase {
    const char* name;
    // An empty optional means that there is no information yet or at all, while unknown is a value
    // that carries no usable version. Both end in the same fallback text.
    std::optional<platform::PackageInfo> info;
    bool japanese;
    QString text;
};

class VersionLine : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionLine, ShowsTheVersionWithItsPrefix) {
    EXPECT_EQ(AppVersionText::versionLine(GetParam().info, GetParam().japanese), GetParam().text);
}

// The second value, 270, never appears in the line. Japanese drops the v in front of the fallback
// too: 1.0.0 against v1.0.0.
INSTANTIATE_TEST_SUITE_P(
    HomeShell, VersionLine,
    ::testing::Values(
        VersionCase{"known", platform::PackageInfo{"1.0.4", "270"}, false, "v1.0.4"},
        VersionCase{"japaneseHasNoPrefix", platform::PackageInfo{"1.0.4", "270"}, true, "1.0.4"},
        VersionCase{"noInformation", std::nullopt, false, "v1.0.0"},
        VersionCase{"unknownVersion", platform::PackageInfo::unknown(), false, "v1.0.0"},
        VersionCase{"noInformationInJapanese", std::nullopt, true, "1.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppVersionText, AFailedLookupLeavesTheFallback) {
    QPromise<platform::PackageInfo> promise;
    // The widget gets the future before the lookup has even started, so it shows the fallback
    // first and then has to survive the exception that arrives later.
    AppVersionText text(nullptr, promise.future());
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("no package")));
    promise.finish();
    state::testing::PracticeHarness::settle();
    EXPECT_EQ(text.text(), QStringLiteral("v1.0.0"));
}

// ---- Focus view ----

TEST_F(ShellTest, TheFocusViewHidesTheFurnitureWhilePracticePlays) {
    HomeShell& s = start();
    h.harness.state->settings().autoFullscreen = true;
    // The setting alone isn't the trigger: the test both allows the full screen and arms it before
    // the take starts playing.
    h.scene.armPracticeFullscreen();
    s.navigate(2);
    settle();
    playPractice();
    ASSERT_TRUE(s.focusView());
    // The casts give the list a single element type, which a braced list in a loop needs.
    for (QWidget* part : {static_cast<QWidget*>(s.header()), static_cast<QWidget*>(s.tabBar()),
                          s.railFrame(), static_cast<QWidget*>(s.statusLine())}) {
        EXPECT_FALSE(part->isVisibleTo(shell)) << part->objectName().toStdString();
    }
    EXPECT_EQ(s.padding(), QMargins());
    EXPECT_TRUE(s.viewport()->fillHeight());

    // A preview suspends the focus view and its end brings it back without arming again, because
    // the take is still playing. The take going idle ends it for good.
    h.harness.state->previews().previewing = true;
    changed();
    EXPECT_FALSE(s.focusView());
    EXPECT_TRUE(s.header()->isVisibleTo(shell));
    h.harness.state->previews().previewing = false;
    changed();
    ASSERT_TRUE(s.focusView());
    h.playback.playbackStatus = PlaybackStatus::idle;
    changed();
    EXPECT_FALSE(s.focusView());
    EXPECT_TRUE(s.tabBar()->isVisibleTo(shell));
}

// ---- Seams ----

TEST_F(ShellTest, ASettingsSheetClosingWithSetsOpensTheSetCollection) {
    std::optional<widgets::RouteHandle<thesession_import::TheSessionImportDestination>> handle;
    HomeShellSeams seams;
    // Keeps the handle that the shell gives to the sheet, so the test can close the sheet as the
    // settings page would, with a destination or without one.
    seams.settingsSheet = [&handle](state::AppState&, auto given) {
        handle = given;
        return new QWidget;
    };
    HomeShell& s = start({420, 860}, std::move(seams));
    // Starts from another kind, so the change to set after closing is visible and can't be a
    // leftover default.
    h.harness.state->collections().setCollectionKind(QStringLiteral("stars"));
    s.showSettings();
    settle();
    ASSERT_TRUE(handle.has_value());
    handle->pop(thesession_import::TheSessionImportDestination::sets);
    settle();
    EXPECT_EQ(h.harness.state->collections().collectionKind, QStringLiteral("set"));
    EXPECT_EQ(s.selectedIndex(), 1);

    s.navigate(0);
    s.showSettings();
    settle();
    // Dismissing carries no destination, so the shell stays on the tab it was on. The collection
    // kind is still set from the first round, not chosen again.
    handle->dismiss();
    settle();
    EXPECT_EQ(s.selectedIndex(), 0);
    EXPECT_EQ(h.harness.state->collections().collectionKind, QStringLiteral("set"));
}

TEST_F(ShellTest, WithoutTheSettingsPagesTheSheetIsEmptyUnderItsHeading) {
    HomeShell& s = start();
    s.showSettings();
    settle();
    auto* sheet = find(QStringLiteral("settings-sheet-absent"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<QLabel*>(), nullptr);
    // 860 * 0.97 is 834.2, cut to 834 whole pixels.
    EXPECT_EQ(sheet->height(), static_cast<int>(860 * 0.97));
}

TEST_F(ShellTest, AnEditorResultAskingForPracticeSavesItAndOpensPractice) {
    QPromise<std::optional<set_builder::SetEditResult>> answer;
    int editorCalls = 0;
    HomeShellSeams seams;
    // The editor's future stays open until the test answers it, which makes it possible to look at
    // the shell while the editor is up. Counting the calls shows whether a second one was opened.
    seams.editSet = [&](QWidget*, state::AppState&, const set_builder::TradSet&,
                        const std::optional<QString>&, const set_builder::TradSet&) {
        ++editorCalls;
        answer.start();
        return answer.future();
    };
    HomeShell& s = start({420, 860}, std::move(seams));
    const set_builder::TradSet draft = h.setOf({0, 1}, QStringLiteral("Draft"));
    // An unfinished session is already in the state, so choosing the set collection tab is enough
    // to open the editor again.
    h.harness.state->setEditing().activeSetEditingSession.emplace(draft, draft, std::nullopt);
    s.navigate(1);
    settle();
    ASSERT_EQ(editorCalls, 1);
    EXPECT_TRUE(s.resumingEditor());
    s.resumeActiveSetEditor();
    EXPECT_EQ(editorCalls, 1) << "one editor at a time";

    // The result carries the set and the wish to practise it. The shell has to save first, end the
    // session, load the set into practice and then change to tab 2; the checks below cover each of
    // these effects.
    answer.addResult(set_builder::SetEditResult(draft, {.startPractice = true}));
    answer.finish();
    settle();
    EXPECT_FALSE(s.resumingEditor());
    EXPECT_FALSE(h.harness.state->setEditing().activeSetEditingSession.has_value());
    ASSERT_EQ(h.harness.state->collections().savedSets.size(), 1u);
    EXPECT_EQ(h.practice.practiceSet.storedName(), QStringLiteral("Draft"));
    EXPECT_EQ(s.selectedIndex(), 2);
}

TEST_F(ShellTest, ADismissedEditorEndsTheSessionWithoutSaving) {
    HomeShellSeams seams;
    seams.editSet = [](QWidget*, state::AppState&, const set_builder::TradSet&,
                       const std::optional<QString>&, const set_builder::TradSet&) {
        // A finished future holding an empty optional is how the editor says that it was closed
        // without a result, as opposed to a result that can't be saved.
        return QtFuture::makeReadyFuture(std::optional<set_builder::SetEditResult>());
    };
    HomeShell& s = start({420, 860}, std::move(seams));
    const set_builder::TradSet draft = h.setOf({0}, QStringLiteral("Draft"));
    h.harness.state->setEditing().activeSetEditingSession.emplace(draft, draft, std::nullopt);
    s.resumeActiveSetEditor();
    settle();
    EXPECT_FALSE(s.resumingEditor());
    EXPECT_FALSE(h.harness.state->setEditing().activeSetEditingSession.has_value());
    EXPECT_TRUE(h.harness.state->collections().savedSets.empty());
}

TEST_F(ShellTest, AnEditorResultThatCannotBeSavedKeepsTheSession) {
    HomeShellSeams seams;
    seams.editSet = [](QWidget*, state::AppState&, const set_builder::TradSet&,
                       const std::optional<QString>&, const set_builder::TradSet&) {
        // A set made from default fields is refused when saving. The session has to survive that,
        // since it holds the only copy of the user's draft, whereas a dismissal ends it.
        return QtFuture::makeReadyFuture(std::optional<set_builder::SetEditResult>(
            set_builder::SetEditResult(set_builder::TradSet(set_builder::TradSet::Fields{}))));
    };
    HomeShell& s = start({420, 860}, std::move(seams));
    const set_builder::TradSet draft = h.setOf({0}, QStringLiteral("Draft"));
    h.harness.state->setEditing().activeSetEditingSession.emplace(draft, draft, std::nullopt);
    s.resumeActiveSetEditor();
    settle();
    EXPECT_FALSE(s.resumingEditor());
    EXPECT_TRUE(h.harness.state->setEditing().activeSetEditingSession.has_value());
    EXPECT_TRUE(h.harness.state->collections().savedSets.empty());
}

// ---- Landscape tab ----

TEST(LandscapeNavigationTab, SelectingItAddsTheBarAndMovesNothingElse) {
    theme::AppTheme::install(theme::AppTheme::light());
    widgets::LandscapeNavigationTab tab;
    auto* label = new QLabel(QStringLiteral("Library"));
    tab.setLabel(label);
    tab.resize(120, 56);
    tab.show();
    // Unselected, the bar has no rectangle at all; the label's inset is kept free regardless, so
    // selecting doesn't push the text aside.
    EXPECT_TRUE(tab.barRect().isNull());
    EXPECT_EQ(label->geometry().right() + 1, 120 - widgets::LandscapeNavigationTab::labelInset);
    const QRect before = label->geometry();
    tab.setSelected(true);
    EXPECT_EQ(label->geometry(), before);
    // On a tab of 120 by 56 the bar takes the last two columns, 118 and 119, and is centred: 17
    // pixels above it, 22 of bar and 17 below.
    EXPECT_EQ(tab.barRect(), QRect(118, 17, 2, 22));
    EXPECT_TRUE(tab.isChecked());
    // An ordinary checkable button would toggle itself off here. The tab must stay as its owner
    // set it, because the shell may refuse the change of page.
    tab.click();
    EXPECT_TRUE(tab.selected()) << "a click leaves the selection to the owner";
}

}  // namespace
}  // namespace reelvane::home
