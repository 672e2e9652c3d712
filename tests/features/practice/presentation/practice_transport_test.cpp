// The practice transport: the play button's action per status, the slider while idle and while
// playing, the tune and loop markers and the loading bar.
#include "features/practice/presentation/practice_transport.h"

#include "core/widgets/controls/stable_slider.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_loop_selection.h"
#include "features/practice/practice_page_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>

namespace reelvane::practice::testing {
namespace {

using playback::PlaybackStatus;

// Most tests write fields of port() or state() directly and then call notifyPort() or
// notifyState(), so that the widgets take up the new values before they are read. Clicks, keys and
// drags are mostly followed by settle() before their effect is checked.
class PracticeTransportTest : public PracticePageFixture {
protected:
    // Asks the page again on each call instead of keeping a pointer. A fatal ASSERT_NE cannot
    // stand here, because it expands to a plain return and this function returns a reference.
    PracticeTransport& transport() {
        PracticeTransport* shown = page().transport();
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    /// A take of the current set whose segments start each entry's passes, 1000 ms apart.
    void planTake(int passesPerEntry = 1) {
        // The entries are read from the state, so practiseSet() has to run before this.
        const auto& entries = state().practice().practiceSet.entries();
        port().plan.clear();
        std::int64_t at = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Passes count from 1 while entryIndex counts from 0. Three entries with two passes
            // give six segments starting at 0, 1000, up to 5000.
            for (int pass = 1; pass <= passesPerEntry; ++pass) {
                playback::PlaybackSegment segment;
                segment.entryIndex = static_cast<int>(i);
                segment.pass = pass;
                segment.startMilliseconds = at;
                segment.endMilliseconds = at + 1000;
                port().plan.push_back(segment);
                at += 1000;
            }
        }
        // The duration is the end of the last segment, so a segment's start divided by it is that
        // segment's progress, from 0 to 1.
        port().duration = static_cast<double>(at);
    }
};

// One state of the port with the button's expected label and the call a click must record. The
// name becomes part of the test's name, so it may hold letters, digits and underscores but no
// spaces.
struct ButtonCase {
    const char* name;
    PlaybackStatus status;
    bool countingIn = false;
    double progress = 0.0;
    QString accessibleName;
    QString call;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one of the page fixture.
class TransportButtonTest : public PracticeTransportTest,
                            public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(TransportButtonTest, ActsOnTheShownStatus) {
    const ButtonCase& c = GetParam();
    practiseSet({0, 1});
    // Two bars are set for each status, but among these cases the number shows up only in
    // "resume(2)", the resume from the start.
    state().settings().practiceCountInBars = 2;
    port().playbackStatus = c.status;
    port().countingIn = c.countingIn;
    port().takeProgress = c.progress;
    notifyPort();
    QAbstractButton* button = transport().button();
    EXPECT_EQ(button->accessibleName(), c.accessibleName);
    // Drops what the setup recorded, so front() below is the first call made by the click.
    port().calls.clear();
    button->click();
    settle();
    // Holds for each status in the table, also where the click pauses or stops.
    EXPECT_TRUE(state().practice().practiceFullscreenArmed);
    ASSERT_FALSE(port().calls.isEmpty());
    EXPECT_EQ(port().calls.front(), c.call);
}

// A paused take at 0.00005 still counts as being at its start and resumes with the count-in, while
// one at 0.5 resumes without. A count-in has the status playing too, so the countingIn flag must
// be looked at first: it turns pause into stop.
INSTANTIATE_TEST_SUITE_P(
    Statuses, TransportButtonTest,
    ::testing::Values(
        ButtonCase{"paused_at_start", PlaybackStatus::paused, false, 0.00005,
                   QStringLiteral("继续"), QStringLiteral("resume(2)")},
        ButtonCase{"paused_midway", PlaybackStatus::paused, false, 0.5, QStringLiteral("继续"),
                   QStringLiteral("resume()")},
        ButtonCase{"playing", PlaybackStatus::playing, false, 0.3, QStringLiteral("暂停"),
                   QStringLiteral("pause()")},
        ButtonCase{"counting_in", PlaybackStatus::playing, true, 0.0, QStringLiteral("停止"),
                   QStringLiteral("stop()")},
        ButtonCase{"idle", PlaybackStatus::idle, false, 0.0, QStringLiteral("播放"),
                   QStringLiteral("playPracticeSet(Reels)")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PracticeTransportTest, IdleStartsWithACountInAndTabThenSpaceStartsToo) {
    practiseSet({0});
    state().settings().practiceCountInBars = 2;
    QAbstractButton* button = transport().button();
    // Focus is set directly instead of by pressing Tab; that Tab can reach the button is checked
    // at the end through its focus policy.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    settle();
    ASSERT_EQ(port().practicePlays.size(), 1u);
    EXPECT_EQ(port().practicePlays.front().countInBars, 2);
    // Compared through a mask because a policy such as Qt::StrongFocus holds the Tab bit together
    // with others.
    EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST_F(PracticeTransportTest, AStopDuringACountInClearsTheSelection) {
    practiseSet({0, 1});
    // The port is still idle here, so the drag leaves a selection behind instead of seeking.
    transport().slider()->dragStart(0.5);
    transport().slider()->change(0.5);
    transport().slider()->dragEnd(0.5);
    // Without a selection at this point the nullopt checks at the end would prove nothing.
    ASSERT_TRUE(transport().selectedProgress());
    port().playbackStatus = PlaybackStatus::playing;
    port().countingIn = true;
    notifyPort();
    transport().press();
    settle();
    // The place is held twice, as progress in the transport and as a quarter in the page, and the
    // stop has to clear both.
    EXPECT_EQ(transport().selectedProgress(), std::nullopt);
    EXPECT_EQ(page().pendingQuarter(), std::nullopt);
}

TEST_F(PracticeTransportTest, IdleShowsTheParkedProgressAndADragMovesTheScoreNotThePort) {
    practiseSet({0, 1});
    state().practice().practiceParkedProgress = 0.25;
    notifyState();
    widgets::StableSlider* slider = transport().slider();
    EXPECT_DOUBLE_EQ(slider->inputs().value, 0.25);

    port().calls.clear();
    slider->dragStart(0.43);
    slider->change(0.43);
    slider->dragEnd(0.43);
    settle();
    const double snapped = *transport().selectedProgress();
    // Snapping a value that is already snapped gives it back unchanged, so this equality shows
    // that the drag ended on a measure's place and not on the raw 0.43.
    EXPECT_DOUBLE_EQ(snapped, transport().measureProgress(snapped));
    EXPECT_TRUE(port().calls.isEmpty());
    // The page keeps the dragged place as a quarter until play is pressed.
    ASSERT_TRUE(page().pendingQuarter());
    EXPECT_GT(*page().pendingQuarter(), 0.0);

    transport().press();
    settle();
    ASSERT_EQ(port().practicePlays.size(), 1u);
    const auto& play = port().practicePlays.front();
    ASSERT_TRUE(play.startQuarter);
    const score::ScoreLoopMeasures measures =
        score::ScoreLoopSelection::measuresFor(*page().document());
    // The start has to match some measure's start. The tolerance of 1e-6 quarters absorbs
    // floating-point rounding.
    const bool atMeasureStart =
        std::any_of(measures->begin(), measures->end(),
                    [&](const auto& m) { return std::abs(m.startQuarter - *play.startQuarter) < 1e-6; });
    EXPECT_TRUE(atMeasureStart) << *play.startQuarter;
    // Starting uses the selection up, so it no longer overrides the slider.
    EXPECT_EQ(transport().selectedProgress(), std::nullopt);
}

TEST_F(PracticeTransportTest, IdleAfterARestartShowsTheKeptPlaceTheScoreShows) {
    practiseSet({0, 1});
    // The workspace of an earlier run kept a place and no parked progress; nothing has played.
    state().practice().practicePositionQuarter = 24.0;
    state().practice().practiceResumeQuarter = 24.0;
    notifyState();
    const double expected =
        page().document()->progressForQuarter(state().practice().practiceSet, 24.0);
    // At 0 the next check would also pass for a slider that simply rests at the start.
    ASSERT_GT(expected, 0.0);
    EXPECT_DOUBLE_EQ(transport().slider()->inputs().value, expected);
    // The port still reports 0, so the slider's value cannot have come from it.
    EXPECT_DOUBLE_EQ(port().progress(), 0.0);
}

TEST_F(PracticeTransportTest, APlayingDragSeeksOncePerMeasureCrossed) {
    practiseSet({0, 1});
    // The status has to be playing before the drag begins, since an idle drag does not seek.
    port().playbackStatus = PlaybackStatus::playing;
    port().takeProgress = 0.0;
    notifyPort();
    widgets::StableSlider* slider = transport().slider();
    slider->dragStart(0.0);
    // A hundred steps of 0.001 lead to 0.1, so many neighbouring steps fall within one measure and
    // must not seek again.
    for (int step = 1; step <= 100; ++step) slider->change(step * 0.001);
    slider->dragEnd(0.1);
    settle();
    std::set<double> distinct(port().seeks.begin(), port().seeks.end());
    // A set drops duplicates, so equal sizes mean that no place was sought twice.
    EXPECT_EQ(distinct.size(), port().seeks.size());
    // With no seeks at all, the checks on duplicates and on snapping would pass without testing
    // anything.
    EXPECT_GE(port().seeks.size(), 1u);
    for (double sought : port().seeks) EXPECT_DOUBLE_EQ(sought, transport().measureProgress(sought));
}

TEST_F(PracticeTransportTest, RightMovesOneMeasure) {
    practiseSet({0});
    // The key goes to the QSlider inside the StableSlider, which is the widget that takes the
    // focus.
    QSlider* inner = transport().slider()->slider();
    inner->setFocus();
    QTest::keyClick(inner, Qt::Key_Right);
    settle();
    ASSERT_TRUE(transport().selectedProgress());
    const score::ScoreLoopMeasures measures =
        score::ScoreLoopSelection::measuresFor(*page().document());
    // Nothing has played or been selected, so the step leaves the first measure and lands on the
    // start of the second, index 1.
    EXPECT_DOUBLE_EQ(*transport().selectedProgress(),
                     transport().progressForQuarter((*measures)[1].startQuarter));
}

TEST_F(PracticeTransportTest, OneEntryHasNoTuneMarkersAndThreeTunesHaveTwo) {
    practiseSet({0});
    EXPECT_TRUE(transport().sectionBoundaries().empty());
    // isVisibleTo() asks whether the markers would show if the transport did, so the result does
    // not depend on the window being on screen.
    EXPECT_FALSE(transport().sectionMarkers()->isVisibleTo(&transport()));

    practiseSet({0, 1, 2});
    notifyState();
    // Has to follow practiseSet(), as the plan is built from the current entries: six segments,
    // 6000 ms in all.
    planTake(2);
    port().playbackStatus = PlaybackStatus::playing;
    notifyPort();
    const std::vector<double> boundaries = transport().sectionBoundaries();
    ASSERT_EQ(boundaries.size(), 2u);
    // A boundary lies where the next entry's first pass starts, at 2000 and 4000 ms. The second
    // passes at 1000, 3000 and 5000 ms make none, so two passes of a tune stay one section.
    EXPECT_NEAR(boundaries[0], 2000.0 / 6000.0, 1e-9);
    EXPECT_NEAR(boundaries[1], 4000.0 / 6000.0, 1e-9);
    EXPECT_TRUE(transport().sectionMarkers()->isVisibleTo(&transport()));
}

TEST_F(PracticeTransportTest, AStartOnlyLoopShowsAAndACompleteLoopTheBandAndBoth) {
    practiseSet({0});
    // A loop with a start at 2 and no end yet: its start marker is drawn, but without an end there
    // is neither a band nor an end marker.
    state().practice().practiceLoopSelection = score::ScoreLoopSelection(2, std::nullopt);
    notifyState();
    EXPECT_TRUE(transport().loopStartMarker()->painter().has_value());
    EXPECT_FALSE(transport().loopEndMarker()->painter().has_value());
    EXPECT_FALSE(transport().loopBand()->painter().has_value());

    state().practice().practiceLoopSelection = score::ScoreLoopSelection(2, 5);
    notifyState();
    EXPECT_TRUE(transport().loopStartMarker()->painter().has_value());
    ASSERT_TRUE(transport().loopEndMarker()->painter().has_value());
    ASSERT_TRUE(transport().loopBand()->painter().has_value());
    EXPECT_LT(transport().loopBand()->painter()->startProgress,
              transport().loopBand()->painter()->endProgress);
}

TEST_F(PracticeTransportTest, OverlaysRepaintOnlyWhenTheirInputsChange) {
    practiseSet({0});
    state().practice().practiceLoopSelection = score::ScoreLoopSelection(2, 5);
    notifyState();
    // Counted after the loop has been applied, so the repaints it caused are part of the baseline.
    const int requests = transport().loopBand()->repaintRequests();
    for (int i = 0; i < 10; ++i) {
        // Progress moves from 0.0 to 0.9, which changes nothing the loop band is drawn from.
        port().takeProgress = i / 10.0;
        notifyPort();
    }
    EXPECT_EQ(transport().loopBand()->repaintRequests(), requests);
}

TEST_F(PracticeTransportTest, AFirstLoadShowsThePreparedSourcesAndACountInKeepsTheSlider) {
    practiseSet({0, 1, 2});
    port().playbackStatus = PlaybackStatus::loading;
    // One source of three is ready; the label and the bar's value and maximum below must show the
    // same two numbers.
    port().sourceProgress = playback::SourceProgress{1, 3};
    notifyPort();
    EXPECT_TRUE(transport().showsLoadingBar());
    EXPECT_EQ(transport().loadingLabel()->text(), QStringLiteral("正在准备音频… 1/3"));
    EXPECT_EQ(transport().loadingBar()->maximum(), 3);
    EXPECT_EQ(transport().loadingBar()->value(), 1);

    // The status stays loading. With a count-in running and no source progress left, the slider
    // must come back all the same.
    port().countingIn = true;
    port().sourceProgress.reset();
    notifyPort();
    EXPECT_FALSE(transport().showsLoadingBar());
    EXPECT_TRUE(transport().slider()->isVisibleTo(&transport()));
}

}  // namespace
}  // namespace reelvane::practice::testing
