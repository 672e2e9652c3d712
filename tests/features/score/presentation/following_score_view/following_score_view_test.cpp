/*
 * Drives a real view widget with simulated mouse, touch, wheel and scroll bar input and checks its
 * scroll offset, active event and callbacks. Inputs built by the fixture carry callbacks that
 * write into `reports_`; a test opens the view with them and later replaces them to move playback.
 * Two clocks are involved: the hold on following and the tap delays run on `time_` and pass only
 * when a test advances it, while scroll animations run in real time and are waited for. A step
 * that may start an animation is therefore followed by `settle()` before the offset is read.
 */
#include "features/score/presentation/following_score_view/following_score_view.h"

#include "core/concurrency/fake_time.h"
#include "features/score/domain/score_document.h"
#include "score_painter_fixture.h"
#include "support/score_test_fonts.h"

#include <QGuiApplication>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace reelvane::score::following_score_view_tests {
namespace {

using namespace std::chrono_literals;
using namespace painter_fixture;

constexpr int kWidth = 1000;
constexpr int kHeight = 300;

/// What the view told its host.
struct Reports {
    // Offsets in the order reported, so the last one can be compared with where the view came to
    // rest.
    std::vector<double> offsets;
    // Positions in quarters; the tests expect the start of the measure hit, not the exact point.
    std::vector<double> doubleTaps;
    std::vector<double> longPresses;
    int taps = 0;
};

class FollowingScoreViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerScoreFonts();
        // 128 measures of eight eighths: 1024 events over 512 quarters, long enough that measures
        // 30 to 48 lie far below the viewport.
        document_ = documentOf(eighths(128));
    }

    // The callbacks capture the fixture, so a view given these inputs must not outlive it.
    // `initialScrollOffset` is left alone; a test that wants a restored offset sets it before
    // `open()`.
    FollowingScoreViewInputs inputs(double position, bool playing) {
        FollowingScoreViewInputs in;
        in.document = document_;
        in.mode = ScoreNotationMode::staff;
        in.positionQuarter = position;
        in.playing = playing;
        in.onViewportChanged = [this](double offset) { reports_.offsets.push_back(offset); };
        in.onTap = [this] { ++reports_.taps; };
        in.onMeasureDoubleTap = [this](double q) { reports_.doubleTaps.push_back(q); };
        in.onMeasureLongPress = [this](double q) { reports_.longPresses.push_back(q); };
        return in;
    }

    void open(FollowingScoreViewInputs in) {
        view_ = std::make_unique<FollowingScoreView>(std::move(in), time_);
        view_->resize(kWidth, kHeight);
        view_->show();
        settle();
    }

    /// Runs queued calls and lets a follow animation finish.
    void settle() {
        // Several passes, because a queued call may queue another one.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // (QTRY_* would leave a timeout unreported to the test.)
        EXPECT_TRUE(QTest::qWaitFor([this] { return !view_->animationTarget(); }, 2000));
        // Runs whatever the end of the animation has queued.
        QCoreApplication::processEvents();
    }

    // Layout coordinates minus this offset give viewport coordinates, which is how the tests aim
    // their clicks and touches.
    double offset() const { return view_->scrollOffset(); }
    QWidget* surface() const { return view_->viewport(); }
    // The reference points into the current layout, so take it after any resize or new inputs that
    // may replace that layout. An index out of range throws.
    const QRectF& box(int index) const {
        return view_->layout()->eventBoxes.at(static_cast<std::size_t>(index));
    }
    /// The first event of the measure `measure` (0-based), eight eighths to a measure.
    static double quarterOfEvent(int index) { return index * 0.5; }

    // Members are destroyed in reverse order, so `view_` goes first. It reports its offset while
    // being destroyed, and `reports_` must still exist then.
    concurrency::FakeTime time_;
    std::shared_ptr<const ScoreDocument> document_;
    Reports reports_;
    std::unique_ptr<FollowingScoreView> view_;
};

// One simulated touch screen for the whole program, as the test library advises: it stays
// registered with the window system to the end.
QPointingDevice* touchScreen() {
    static QPointingDevice* const device = QTest::createTouchDevice();
    return device;
}

TEST_F(FollowingScoreViewTest, FollowsTheActiveEventAndNothingScrollsAtTheStart) {
    FollowingScoreViewInputs start = inputs(0, true);
    start.initialScrollOffset = 200;
    open(start);
    EXPECT_EQ(view_->activeIndex(), 0);
    EXPECT_DOUBLE_EQ(offset(), 200);  // the first event active at position 0: no scroll

    // An event far below the viewport is brought to 24 % from the top (or 8 above its box).
    const int index = 8 * 48;
    view_->setInputs(inputs(quarterOfEvent(index), true));
    settle();
    const QRectF& target = box(index);
    // 24 % of 300 is 72. A box 40 high at 1000 gives min(948, 992) = 948; one 200 high gives
    // min(1028, 992) = 992. Boxes taller than 128 thus use the second rule, which keeps their top
    // edge in view.
    const double expected = std::min(target.center().y() - 0.24 * kHeight, target.top() - 8);
    EXPECT_NEAR(offset(), expected, 1);
    ASSERT_FALSE(reports_.offsets.empty());
    EXPECT_DOUBLE_EQ(reports_.offsets.back(), offset());

    // Past the event's end nothing is active and nothing follows.
    view_->setInputs(inputs(quarterOfEvent(8 * 40) + 0.7, true));
    // Event 320 spans quarters 160 to 160.5, so 160.7 already falls in event 321.
    EXPECT_EQ(view_->activeIndex(), 8 * 40 + 1);
    FollowingScoreViewInputs beyond = inputs(document_->totalQuarters() + 1, true);
    view_->setInputs(beyond);
    EXPECT_EQ(view_->activeIndex(), -1);
}

TEST_F(FollowingScoreViewTest, ADragHoldsFollowingUntilTwoSecondsAfterTheRelease) {
    open(inputs(0, true));
    QScrollBar* bar = view_->verticalScrollBar();
    // The slider must be down before the value changes, so that the change counts as a drag by the
    // user.
    bar->setSliderDown(true);
    bar->setValue(100);
    EXPECT_TRUE(view_->followingHeld());
    bar->setSliderDown(false);

    const int index = 8 * 30;
    // Playback moves to quarter 120 during the hold; new inputs must not end it.
    view_->setInputs(inputs(quarterOfEvent(index), true));
    settle();
    EXPECT_DOUBLE_EQ(offset(), 100);

    // 1999 ms and then 1 ms pin the limit at exactly two seconds after the release.
    time_.advanceBy(1999ms);
    settle();
    EXPECT_DOUBLE_EQ(offset(), 100);
    time_.advanceBy(1ms);
    EXPECT_FALSE(view_->followingHeld());
    settle();
    const QRectF& target = box(index);
    EXPECT_NEAR(offset(),
                std::max(0.0, std::min(target.center().y() - 0.24 * kHeight, target.top() - 8)), 1);
}

TEST_F(FollowingScoreViewTest, ATouchDragHoldsFollowingUntilTwoSecondsAfterTheLastFinger) {
    open(inputs(0, true));
    QPointingDevice* screen = touchScreen();
    // Qt keeps one scroller per widget, so this is the one whose state shows when the scroll of
    // the viewport has run out.
    QScroller* scroller = QScroller::scroller(surface());

    // A finger drags the score up and lets go; the scroll runs out.
    QTest::touchEvent(surface(), screen).press(0, QPoint(500, 280));
    // Twenty moves of 10 pixels, 200 in all.
    for (int y = 270; y >= 80; y -= 10) {
        QTest::touchEvent(surface(), screen).move(0, QPoint(500, y));
    }
    EXPECT_TRUE(view_->followingHeld());
    QTest::touchEvent(surface(), screen).release(0, QPoint(500, 80));
    // The scroll runs out in real time while `time_` stands still, so none of the two seconds is
    // used up here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroller->state() == QScroller::Inactive; }, 5000));
    const double scrolled = offset();
    EXPECT_GT(scrolled, 0);

    // Playback moves on. Another finger rests on the score: nothing follows while it is down,
    // nor for 2 s after it lifts.
    time_.advanceBy(1s);
    // One second of the first hold is left when this finger lands. The 3 s that follow would
    // outlast it, so only the resting finger can still be holding.
    QTest::touchEvent(surface(), screen).press(1, QPoint(300, 200));
    const int index = 8 * 30;
    view_->setInputs(inputs(quarterOfEvent(index), true));
    time_.advanceBy(3s);
    settle();
    EXPECT_TRUE(view_->followingHeld());
    EXPECT_DOUBLE_EQ(offset(), scrolled);
    QTest::touchEvent(surface(), screen).release(1, QPoint(300, 200));
    time_.advanceBy(1999ms);
    settle();
    EXPECT_TRUE(view_->followingHeld());
    EXPECT_DOUBLE_EQ(offset(), scrolled);
    time_.advanceBy(1ms);
    EXPECT_FALSE(view_->followingHeld());
    settle();
    const QRectF& target = box(index);
    EXPECT_NEAR(offset(),
                std::max(0.0, std::min(target.center().y() - 0.24 * kHeight, target.top() - 8)), 1);
}

TEST_F(FollowingScoreViewTest, ATouchHeldStillIsALongPress) {
    open(inputs(0, false));
    const SystemLayout& system = view_->layout()->systems.at(1);
    const MeasureLayout& measure = system.measures.at(2);
    // 30 below the system's top is the staff's top, and 16 more is the middle of its 32 pixel
    // band.
    const QPoint point(static_cast<int>(measure.box.center().x()),
                       static_cast<int>(system.top + 30 + 16 - offset()));
    QPointingDevice* screen = touchScreen();
    QTest::touchEvent(surface(), screen).press(0, point);
    time_.advanceBy(
        std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()));
    QTest::touchEvent(surface(), screen).release(0, point);
    // A tap is reported only after a delay, so time must pass before its absence proves anything.
    time_.advanceBy(2s);
    EXPECT_EQ(reports_.longPresses, std::vector<double>{measure.start});
    EXPECT_EQ(reports_.taps, 0);
}

TEST_F(FollowingScoreViewTest, AWheelScrollHoldsFollowingLikeADragThatEndsAtOnce) {
    open(inputs(0, true));
    // An angle of -120 is one wheel notch downwards. Without scroll phases no event marks the end,
    // so the two seconds count from this one.
    QWheelEvent wheel(QPointF(100, 100), view_->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(surface(), &wheel);
    EXPECT_TRUE(view_->followingHeld());
    const double scrolled = offset();
    EXPECT_GT(scrolled, 0);

    view_->setInputs(inputs(quarterOfEvent(8 * 30), true));
    settle();
    EXPECT_DOUBLE_EQ(offset(), scrolled);
    time_.advanceBy(2s);
    EXPECT_FALSE(view_->followingHeld());
    settle();
    EXPECT_GT(offset(), scrolled);
}

TEST_F(FollowingScoreViewTest, LongPressOnTheStaffBandWhileStopped) {
    open(inputs(0, false));
    const SystemLayout& system = view_->layout()->systems.at(1);
    const MeasureLayout& measure = system.measures.at(2);
    const int x = static_cast<int>(measure.box.center().x());
    const double staffTop = system.top + 30 - offset();
    const auto hold = [&](double y) {
        QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(x, static_cast<int>(y)));
        time_.advanceBy(
            std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()));
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(x, static_cast<int>(y)));
    };
    // The band reaches from 8 above the staff to 8 below its 32 pixels, that is from -8 to 40. So
    // 16, -7 and 39 hit, and -10 and 42 miss, with room for the cut to whole pixels.
    hold(staffTop + 16);
    hold(staffTop - 7);
    hold(staffTop + 39);
    hold(staffTop - 10);  // more than 8 above the staff band
    hold(staffTop + 42);  // more than 8 below it
    EXPECT_EQ(reports_.longPresses, (std::vector<double>(3, measure.start)));
    EXPECT_EQ(reports_.taps, 0);

    view_->setInputs(inputs(0, true));
    hold(staffTop + 16);
    // Still the three from before: a long press does nothing during playback.
    EXPECT_EQ(reports_.longPresses.size(), 3u);
}

TEST_F(FollowingScoreViewTest, DoubleClickSeeksItsMeasureAndAClickIsATapOnlyAlone) {
    open(inputs(0, false));
    const MeasureLayout& measure = view_->layout()->systems.at(0).measures.at(3);
    const QPoint point(static_cast<int>(measure.box.center().x()),
                       static_cast<int>(measure.box.center().y() - offset()));
    QTest::mouseDClick(surface(), Qt::LeftButton, {}, point);
    EXPECT_EQ(reports_.doubleTaps, std::vector<double>{measure.start});
    time_.advanceBy(2s);
    EXPECT_EQ(reports_.taps, 0);

    QTest::mouseClick(surface(), Qt::LeftButton, {}, point);
    // A lone click waits out the double click interval, since a second click could still follow.
    EXPECT_EQ(reports_.taps, 0);
    time_.advanceBy(
        std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()));
    EXPECT_EQ(reports_.taps, 1);
}

TEST_F(FollowingScoreViewTest, ResizingKeepsOrRebuildsTheLayout) {
    FollowingScoreViewInputs stopped = inputs(10, false);
    stopped.initialScrollOffset = 333;
    open(stopped);
    // Holding the old layout keeps its address from being reused, so comparing pointers reliably
    // tells a rebuilt layout from a kept one.
    const std::shared_ptr<const ScoreLayout> first = view_->layout();
    view_->resize(kWidth, kHeight);
    EXPECT_EQ(view_->layout(), first);

    // Pinned (stopped with a restored offset): the event nearest the top keeps its distance.
    const std::optional<LayoutAnchor> anchor = layoutAnchorAt(*first, offset());
    ASSERT_TRUE(anchor);
    view_->resize(800, kHeight);
    settle();
    ASSERT_NE(view_->layout(), first);
    // With a box top at 310 and an offset of 333 the distance is 23; if the new layout puts that
    // box at 420, the view must stand at 443.
    EXPECT_NEAR(offset(), box(anchor->index).top() + anchor->distance, 1);
}

TEST_F(FollowingScoreViewTest, NarrowViewsLayOutAt260) {
    open(inputs(0, false));
    view_->resize(200, kHeight);
    EXPECT_DOUBLE_EQ(view_->layoutWidth(), 260);
}

TEST_F(FollowingScoreViewTest, ReportsTheLastOffsetWhenDestroyed) {
    FollowingScoreViewInputs stopped = inputs(0, false);
    stopped.initialScrollOffset = 150;
    open(stopped);
    // Drops the reports made while opening, so the one left comes from the destruction.
    reports_.offsets.clear();
    view_.reset();
    EXPECT_EQ(reports_.offsets, std::vector<double>{150});
}

TEST_F(FollowingScoreViewTest, AccessibleNameIsTheModeAndTheFirstTitle) {
    open(inputs(0, false));
    EXPECT_EQ(view_->accessibleName(), QStringLiteral("五线谱:Test Reel"));
    FollowingScoreViewInputs english = inputs(0, false);
    english.mode = ScoreNotationMode::numbered;
    english.localizations = l10n::AppLocalizations(QLocale(QLocale::English));
    view_->setInputs(english);
    EXPECT_EQ(view_->accessibleName(), QStringLiteral("简谱: Test Reel"));
}

TEST_F(FollowingScoreViewTest, PaintsOneWindowAroundThePage) {
    open(inputs(0, false));
    view_->verticalScrollBar()->setValue(1000);
    QTest::qWait(0);
    // Paints at once instead of queuing an update, so the painted window is set when the next line
    // reads it.
    view_->repaint();
    ASSERT_TRUE(view_->paintedWindow());
    EXPECT_EQ(*view_->paintedWindow(), scorePaintWindow(view_->layout()->height, 1000, kHeight));
}

}  // namespace
}  // namespace reelvane::score::following_score_view_tests
