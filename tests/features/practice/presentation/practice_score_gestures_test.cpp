// The practice score's gestures: a double click plays on from a measure, a long press opens the
// loop menu, and the keyboard's context menu offers both.
#include "features/practice/presentation/practice_score_gestures.h"

#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/widgets/menus/menu_route.h"
#include "features/practice/practice_page_fixture.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/following_score_view.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPromise>
#include <QVBoxLayout>

#include <cmath>

#include "reelvane_test_paths.h"

namespace reelvane::practice::testing {
namespace {

using playback::PlaybackStatus;
using score::ScoreLoopSelection;

// Calls the page's measure callbacks directly or sends keys to its score view, then checks what
// reached the fake playback port and the practice state. showScore has to come first: it builds
// the page and its document, and returns the start quarters that turn a measure number into the
// position the callbacks take. Menus and sheets open as routes above the page, so the helpers look
// in the top route, after settle has let it appear. The double click cases follow seeks, resumes
// and new starts; the menu cases follow the loop selection.
class GesturesTest : public PracticePageFixture {
protected:
    /// A set of three tunes on the page; the start quarters of its loop measures.
    std::vector<double> showScore() {
        practiseSet({0, 1, 2});
        page();
        std::vector<double> starts;
        for (const auto& measure : *ScoreLoopSelection::measuresFor(*page().document()))
            starts.push_back(measure.startQuarter);
        return starts;
    }
    // The tempo as the port is asked about it: quarters per minute, rounded to a whole number in
    // the same way as the page does.
    int quarterBpm() {
        return static_cast<int>(std::lround(state().practice().practiceSet.baseQuarterBpm()));
    }
    widgets::RouteStack& routes() { return *widgets::RouteStack::of(&page()); }
    // Looks for a named child in the route that is on top, and gives null when no route is open or
    // the child is missing or not a T. A row of a menu lying below the top one is therefore not
    // found.
    template <class T>
    T* inRoute(const QString& name) {
        widgets::Route* top = routes().top();
        return top ? top->findChild<T*>(name) : nullptr;
    }
    QAbstractButton* row(const char* name) {
        return inRoute<QAbstractButton>(QString::fromLatin1(name));
    }
    /// The loop menu of the measure starting at `quarter`, as a long press opens it.
    void longPress(double quarter) {
        // Enters where the gesture has already been recognised, so no test has to hold a mouse
        // button down for the length of a long press.
        page().onMeasureLongPress(quarter);
        settle();
    }
    /// The texts of the loop menu's rows and its note, in layout order.
    QStringList menuTexts() {
        QStringList texts;
        QWidget* body = inRoute<QWidget>(QStringLiteral("score-loop-menu-body"));
        // Without an open loop menu the list stays empty, so a comparison fails with readable
        // texts instead of crashing.
        if (!body) return texts;
        for (int i = 0; i < body->layout()->count(); ++i) {
            QWidget* item = body->layout()->itemAt(i)->widget();
            if (auto* button = qobject_cast<QAbstractButton*>(item)) {
                // A button is written as name=text, with a mark when it cannot be chosen, as in
                // score-loop-end=循环终点 (disabled). One string thus checks identity, wording and
                // state, and the list checks the order. Layout items that are neither button nor
                // label are skipped.
                texts.append(button->objectName() + u'=' + button->text() +
                             (button->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
            } else if (auto* label = qobject_cast<QLabel*>(item)) {
                texts.append(label->text());
            }
        }
        return texts;
    }
};

// --- Double click ----------------------------------------------------------------------------

struct DoubleClickCase {
    const char* name;
    PlaybackStatus status;
    int countInBars;
    /// The measure clicked (0: the first).
    int measure;
    /// A practice start with this start measure and count-in bars; none: no start.
    std::optional<std::pair<int, int>> start = std::nullopt;
    // Expects one seek, to the progress the port gave for the measure.
    bool seeks = false;
    // Expects one resume with a count-in of 0 bars, whatever the setting says.
    bool resumes = false;
};

class DoubleClickTest : public GesturesTest,
                        public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClickTest, PlaysOnFromTheMeasure) {
    const DoubleClickCase& c = GetParam();
    const std::vector<double> starts = showScore();
    // Guards the lookups by measure number below, which reach as far as measure 3.
    ASSERT_GT(starts.size(), 4u);
    state().settings().practiceCountInBars = c.countInBars;
    port().playbackStatus = c.status;
    // The port's canned answer when it is asked what progress belongs to a quarter. A seek to 0.25
    // therefore proves that the answer was used.
    port().scoreProgress = 0.25;
    const double quarter = starts[static_cast<std::size_t>(c.measure)];

    page().onMeasureDoubleTap(quarter);
    settle();

    ASSERT_FALSE(port().progressQuestions.empty());
    // The port is asked in every case, even where a new start follows and its answer leads to no
    // seek.
    EXPECT_EQ(port().progressQuestions.back(), std::make_pair(quarterBpm(), quarter));
    if (c.start) {
        ASSERT_EQ(port().practicePlays.size(), 1u);
        const auto& play = port().practicePlays.back();
        // Measure numbers in the case become quarters here, so the start has to fall exactly on
        // the first beat of the measure.
        EXPECT_EQ(play.startQuarter, starts[static_cast<std::size_t>(c.start->first)]);
        EXPECT_EQ(play.countInBars, c.start->second);
    } else {
        EXPECT_TRUE(port().practicePlays.empty());
    }
    // Comparing the whole list also catches a second seek, or one made where a new start was
    // expected.
    EXPECT_EQ(port().seeks, c.seeks ? std::vector<double>{0.25} : std::vector<double>{});
    EXPECT_EQ(port().resumeCountIns, c.resumes ? std::vector<int>{0} : std::vector<int>{});
    // Playing on from a measure arms the automatic full screen in each of these cases, as it would
    // for any other start of practice.
    EXPECT_TRUE(state().practice().practiceFullscreenArmed);
    EXPECT_FALSE(page().pendingQuarter().has_value());
}

// The count-in setting counts at the top of the set and not further in: with 2 bars set, measure 0
// starts anew with 2, while measure 3 starts with 0. A take that is playing or paused is moved by
// a seek, except where the top needs its count-in. Idle and failed playback have no take to move,
// so they get a new start.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleClickTest,
    ::testing::Values(
        DoubleClickCase{.name = "top_while_playing_with_count_in",
                        .status = PlaybackStatus::playing, .countInBars = 2, .measure = 0,
                        .start = std::pair{0, 2}},
        DoubleClickCase{.name = "top_while_playing_without_count_in",
                        .status = PlaybackStatus::playing, .countInBars = 0, .measure = 0,
                        .seeks = true},
        DoubleClickCase{.name = "later_measure_while_paused", .status = PlaybackStatus::paused,
                        .countInBars = 2, .measure = 3, .seeks = true, .resumes = true},
        DoubleClickCase{.name = "later_measure_while_idle", .status = PlaybackStatus::idle,
                        .countInBars = 2, .measure = 3, .start = std::pair{3, 0}},
        DoubleClickCase{.name = "top_while_failed_without_count_in",
                        .status = PlaybackStatus::error, .countInBars = 0, .measure = 0,
                        .start = std::pair{0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GesturesTest, TheScoreShowsTheMeasureUntilTheStartEndsAlsoWhenItFails) {
    const std::vector<double> starts = showScore();
    // An unfinished promise keeps the start in progress for as long as the test wants, which makes
    // the time between the gesture and the sound observable.
    auto held = std::make_shared<QPromise<void>>();
    held->start();
    port().onPlay = [held] { return held->future(); };

    // Called on the gestures object instead of through the page's callback, because the returned
    // future is needed to see how the start ended.
    const QFuture<void> done = page().gestures().seekAndContinue(page().document(), starts[4]);
    settle();
    EXPECT_EQ(page().pendingQuarter(), starts[4]);
    // No take has reported a position yet, so the score has to show the clicked measure from the
    // pending quarter.
    EXPECT_DOUBLE_EQ(page().scoreView()->inputs().positionQuarter, starts[4]);

    // The exception has to be stored before finish(), since a finished promise takes no more
    // results.
    held->setException(std::make_exception_ptr(StateError("no sound")));
    held->finish();
    settle();
    EXPECT_FALSE(page().pendingQuarter().has_value());
    // Checked first, so that the wait on the next line returns at once and cannot hang the test.
    ASSERT_TRUE(done.isFinished());
    // waitForFinished rethrows the stored exception. It is not a const member, so it is called on
    // a copy, which shares its state with done.
    EXPECT_THROW(QFuture<void>(done).waitForFinished(), StateError);
}

TEST_F(GesturesTest, ADocumentWithoutLengthDoesNothing) {
    showScore();
    // A document without events or sections and with a length of 0.0. No position in it has a
    // progress, so the gesture has to end before it asks the port anything.
    const auto empty = std::make_shared<const score::ScoreDocument>(
        std::vector<score::ScoreEvent>{}, std::vector<score::ScoreSection>{},
        std::vector<score::ScoreChord>{}, 0.0, nullptr);
    page().gestures().seekAndContinue(empty, 0.0);
    settle();
    EXPECT_TRUE(port().progressQuestions.empty());
    EXPECT_TRUE(port().practicePlays.empty());
    EXPECT_FALSE(page().pendingQuarter().has_value());
}

// --- Loop menu -------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // The defaults describe practice at rest, in which the menu may open. A refusing case sets
    // what stands in its way.
    PlaybackStatus status = PlaybackStatus::idle;
    bool countingIn = false;
    bool preview = false;
    bool player = false;
    bool opens = false;
};

class LoopMenuRefusalTest : public GesturesTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

/// The checkout's text tables while it exists.
struct CheckoutTexts {
    CheckoutTexts() {
        platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
        l10n::TextTables::install(l10n::TextTables::load(checkout));
    }
    // Runs on each way out of the test, including the early return of a failed ASSERT, so the
    // tables cannot leak into the next test.
    ~CheckoutTexts() { l10n::TextTables::install(previous); }
    // Member initialisers run before the constructor's body, so this holds the earlier tables by
    // the time the constructor installs the new ones.
    std::shared_ptr<const l10n::TextTables> previous = l10n::TextTables::current();
};

TEST_P(LoopMenuRefusalTest, OpensOnlyWhilePracticeRests) {
    const RefusalCase& c = GetParam();
    // Has to live until the title has been read, since the expected English words come from the
    // checkout's tables.
    const CheckoutTexts texts;
    useLanguage("en");
    const std::vector<double> starts = showScore();
    // Port and state are changed without a notification, so the decision has to be made from their
    // values at the moment of the press.
    port().playbackStatus = c.status;
    port().countingIn = c.countingIn;
    state().previews().previewing = c.preview;
    state().player().playerActive = c.player;
    longPress(starts[1]);
    EXPECT_EQ(!routes().isEmpty(), c.opens);
    if (c.opens) {
        QWidget* title = inRoute<QWidget>(QStringLiteral("option-sheet-title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->accessibleName(), QStringLiteral("Loop Section"));
    }
}

// counting_in is combined with paused on purpose: paused alone opens the menu, so the refusal can
// come from nothing but the count-in. Failed playback counts as rest, just like idle.
INSTANTIATE_TEST_SUITE_P(
    Conditions, LoopMenuRefusalTest,
    ::testing::Values(RefusalCase{.name = "playing", .status = PlaybackStatus::playing},
                      RefusalCase{.name = "loading", .status = PlaybackStatus::loading},
                      RefusalCase{.name = "counting_in", .status = PlaybackStatus::paused,
                                  .countingIn = true},
                      RefusalCase{.name = "previewing", .preview = true},
                      RefusalCase{.name = "player_active", .player = true},
                      RefusalCase{.name = "paused", .status = PlaybackStatus::paused,
                                  .opens = true},
                      RefusalCase{.name = "idle", .opens = true},
                      RefusalCase{.name = "failed", .status = PlaybackStatus::error,
                                  .opens = true}),
    [](const auto& info) { return std::string(info.param.name); });

struct OfferCase {
    const char* name;
    // Start and end as zero-based measure numbers. A missing end means that the loop has been
    // begun but not closed.
    ScoreLoopSelection selection;
    int measure;
    QStringList texts;
};

class LoopMenuOfferTest : public GesturesTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(LoopMenuOfferTest, RowsFollowTheSelectionAndTheNoteComesLastWhileALoopIsChosen) {
    const OfferCase& c = GetParam();
    const std::vector<double> starts = showScore();
    state().practice().practiceLoopSelection = c.selection;
    longPress(starts[static_cast<std::size_t>(c.measure)]);
    EXPECT_EQ(menuTexts(), c.texts);
}

// A loop covers at least two measures, and the rows follow from that. After a start at 2, pressing
// 4 can end the loop, but pressing 2 would leave one measure, so the end row is disabled. The same
// holds for moving the end of loop 2 to 5 onto measure 2. The note about two measures disappears
// once the loop is complete.
INSTANTIATE_TEST_SUITE_P(
    Selections, LoopMenuOfferTest,
    ::testing::Values(
        OfferCase{.name = "no_loop", .selection = {}, .measure = 3,
                  .texts = {QStringLiteral("score-loop-start=循环起点"),
                            QStringLiteral("至少选择两小节")}},
        OfferCase{.name = "start_of_a_complete_loop", .selection = {2, 5}, .measure = 2,
                  .texts = {QStringLiteral("score-loop-resetStart=重设头部"),
                            QStringLiteral("score-loop-resetEnd=重设尾部 (disabled)"),
                            QStringLiteral("score-loop-cancel=取消循环")}},
        OfferCase{.name = "after_a_start", .selection = {2, std::nullopt}, .measure = 4,
                  .texts = {QStringLiteral("score-loop-resetStart=重设起点"),
                            QStringLiteral("score-loop-end=循环终点"),
                            QStringLiteral("score-loop-cancelStart=取消起点"),
                            QStringLiteral("至少选择两小节")}},
        OfferCase{.name = "on_the_start_itself", .selection = {2, std::nullopt}, .measure = 2,
                  .texts = {QStringLiteral("score-loop-resetStart=重设起点"),
                            QStringLiteral("score-loop-end=循环终点 (disabled)"),
                            QStringLiteral("score-loop-cancelStart=取消起点"),
                            QStringLiteral("至少选择两小节")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GesturesTest, ALoopEndStoresTheLoopAndHandsThePortItsRange) {
    const std::vector<double> starts = showScore();
    state().practice().practiceLoopSelection = ScoreLoopSelection(2, std::nullopt);
    // Drops what the port was told while the page was being set up, so the last entry has to come
    // from the click below.
    port().practiceLoops.clear();
    longPress(starts[5]);
    ASSERT_NE(row("score-loop-end"), nullptr);
    row("score-loop-end")->click();
    settle();
    EXPECT_TRUE(routes().isEmpty());
    EXPECT_EQ(state().practice().practiceLoopSelection, ScoreLoopSelection(2, 5));
    ASSERT_FALSE(port().practiceLoops.empty());
    ASSERT_TRUE(port().practiceLoops.back().has_value());
    // The range begins at the start chosen earlier, measure 2, and not at the measure that was
    // pressed.
    EXPECT_DOUBLE_EQ(port().practiceLoops.back()->startQuarter, starts[2]);
}

TEST_F(GesturesTest, ADismissedSheetOrANewSessionAppliesNothing) {
    const std::vector<double> starts = showScore();
    longPress(starts[3]);
    ASSERT_FALSE(routes().isEmpty());
    QTest::keyClick(routes().top(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(routes().isEmpty());
    // Opening the menu must not store anything by itself; the selection changes when a row is
    // chosen.
    EXPECT_EQ(state().practice().practiceLoopSelection, ScoreLoopSelection::empty);

    longPress(starts[3]);
    QAbstractButton* start = row("score-loop-start");
    ASSERT_NE(start, nullptr);
    // The session changes while the sheet is still open. Its measure belongs to the old session,
    // so the click that follows must be dropped rather than start a loop in the new one.
    state().practice().newPracticeSessionRevision();
    start->click();
    settle();
    EXPECT_EQ(state().practice().practiceLoopSelection, ScoreLoopSelection::empty);
}

TEST_F(GesturesTest, ArrowsMoveBetweenEnabledRowsAndReturnChooses) {
    const std::vector<double> starts = showScore();
    state().practice().practiceLoopSelection = ScoreLoopSelection(2, std::nullopt);
    longPress(starts[2]);
    QWidget* body = inRoute<QWidget>(QStringLiteral("score-loop-menu-body"));
    ASSERT_NE(body, nullptr);
    // resetStart (enabled), end (disabled on the start), cancelStart.
    row("score-loop-resetStart")->setFocus();
    // The disabled end row lies between the two, so a single Down has to pass over it.
    QTest::keyClick(row("score-loop-resetStart"), Qt::Key_Down);
    EXPECT_TRUE(row("score-loop-cancelStart")->hasFocus());
    QTest::keyClick(row("score-loop-cancelStart"), Qt::Key_Return);
    settle();
    EXPECT_TRUE(routes().isEmpty());
    // Return acts like a click on the focused row: cancelling the start takes the selection back
    // to no loop.
    EXPECT_EQ(state().practice().practiceLoopSelection, ScoreLoopSelection::empty);
}

// --- Context menu ----------------------------------------------------------------------------

TEST_F(GesturesTest, TheMenuKeyOffersPlayAndTheLoopForTheShownMeasure) {
    const std::vector<double> starts = showScore();
    port().playbackStatus = PlaybackStatus::paused;
    port().scoreProgress = 0.4;
    // Half a quarter into measure 3. The menu works on measures, so playing from it has to ask for
    // starts[3] and not for this position.
    state().practice().practicePositionQuarter = starts[3] + 0.5;
    notifyState();

    QTest::keyClick(page().scoreView(), Qt::Key_Menu);
    settle();
    // Gives null when no route is open or the top one is another kind, which the ASSERT below
    // turns into a clear failure.
    auto* menu = qobject_cast<widgets::MenuRoute*>(routes().top());
    ASSERT_NE(menu, nullptr);
    QStringList rows;
    for (QWidget* row : menu->rowWidgets())
        rows.append(row->objectName() +
                    (row->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("practice-score-menu-play"),
                                 QStringLiteral("practice-score-menu-loop")}));

    QTest::keyClick(menu->rowWidgets().front(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(routes().isEmpty());
    ASSERT_FALSE(port().progressQuestions.empty());
    EXPECT_EQ(port().progressQuestions.back().second, starts[3]);
    // A paused take is moved to the progress the port answered and then resumed, the same path as
    // a double click on a later measure.
    EXPECT_EQ(port().seeks, std::vector<double>{0.4});
    EXPECT_EQ(port().resumes, 1);
}

TEST_F(GesturesTest, ShiftF10WhilePlayingOffersTheLoopDisabled) {
    showScore();
    port().playbackStatus = PlaybackStatus::playing;
    notifyState();
    QTest::keyClick(page().scoreView(), Qt::Key_F10, Qt::ShiftModifier);
    settle();
    auto* menu = qobject_cast<widgets::MenuRoute*>(routes().top());
    ASSERT_NE(menu, nullptr);
    // Playing from a measure stays possible during playback, but a loop can be changed only at
    // rest. Its row is shown disabled instead of left out, so the rows keep their places.
    EXPECT_TRUE(menu->rowWidgets().at(0)->isEnabled());
    EXPECT_FALSE(menu->rowWidgets().at(1)->isEnabled());
}

TEST_F(GesturesTest, TheLoopEntryOfTheContextMenuOpensTheLoopMenuOfThatMeasure) {
    const std::vector<double> starts = showScore();
    // The measure is passed in explicitly, so the menu concerns measure 4 whatever position the
    // score shows. The point is where the menu is asked for.
    page().onMeasureContextMenu(starts[4], QPoint(200, 200));
    settle();
    auto* menu = qobject_cast<widgets::MenuRoute*>(routes().top());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu->rowWidgets().at(1), Qt::Key_Return);
    settle();
    // The loop menu is on top now, which is why row finds it. Its start row must still know the
    // measure the context menu was opened for.
    ASSERT_NE(row("score-loop-start"), nullptr);
    row("score-loop-start")->click();
    settle();
    EXPECT_EQ(state().practice().practiceLoopSelection, ScoreLoopSelection(4, std::nullopt));
}

}  // namespace
}  // namespace reelvane::practice::testing
