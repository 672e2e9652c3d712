/*
 * Drives a StableSlider through its drag calls, key presses and mouse events, and checks what it
 * reports to its owner and what it shows. Raw drag positions pass a tremor filter and snap to
 * divisions before onChanged hears of them. After the release the slider holds the last reported
 * value until the owner's inputs echo it or the hold time runs out on a FakeTime. That clock is
 * advanced by hand, so the hold is checked to the millisecond without waiting.
 */
#include "core/widgets/controls/stable_slider.h"

#include "core/concurrency/fake_time.h"
#include "core/theme/app_theme.h"

#include <QKeyEvent>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace reelvane::widgets::stable_slider_tests {
namespace {

using namespace std::chrono_literals;

/// An owner that records every callback and, when asked, echoes the reported value back.
struct Owner {
    double value = 0.0;
    bool echo = false;
    std::vector<double> changed, started, ended;
};

// One drag on a slider of the given range and width. No divisions means a continuous slider, whose
// reported values are expected back unsnapped.
struct Case {
    const char* name;
    double min, max;
    std::optional<int> divisions;
    int width;
    // Serves both as the owner's value and as the point where the drag starts.
    double start;
    std::vector<double> raws;       ///< raw positions of one drag, after its start
    std::vector<double> reported;   ///< what onChanged receives
};

class StableSliderTable : public ::testing::TestWithParam<Case> {};

TEST_P(StableSliderTable, FiltersTremorAndSnaps) {
    const Case& c = GetParam();
    Owner owner;
    owner.value = c.start;
    // Declared before the slider, which keeps a pointer to it, so that it is destroyed after the
    // slider.
    concurrency::FakeTime time;
    StableSliderInputs inputs;
    inputs.value = c.start;
    inputs.min = c.min;
    inputs.max = c.max;
    inputs.divisions = c.divisions;
    inputs.onChanged = [&](double v) { owner.changed.push_back(v); };
    StableSlider slider(inputs, &time);
    // The continuous cases are judged in pixels, so the slider needs its width before the drag
    // begins.
    slider.resize(c.width, 40);
    slider.dragStart(c.start);
    for (double raw : c.raws) slider.change(raw);
    EXPECT_EQ(owner.changed, c.reported);
}

// With 20 divisions over 0 to 100 a step is 5. Plain rounding would already take 53 to 55, yet a
// move of 3 from 50 must report nothing, while 53.5 passes and snaps to 55. The ends pass however
// short the move, as from 99 to 100. In the last case 0.510 is dropped, being 0.003 from the
// reported 0.507; 0.515 passes because it is 0.008 from that report, not 0.005 from the dropped
// position.
INSTANTIATE_TEST_SUITE_P(
    Moves, StableSliderTable,
    ::testing::Values(
        Case{"discrete_small_move_ignored", 0, 100, 20, 400, 50, {53}, {}},
        Case{"discrete_move_snaps", 0, 100, 20, 400, 50, {53.5}, {55}},
        Case{"discrete_end_always_passes", 0, 100, 20, 400, 99, {100}, {100}},
        Case{"continuous_below_two_pixels", 0, 1, std::nullopt, 348, 0.5, {0.506}, {}},
        Case{"continuous_two_pixels", 0, 1, std::nullopt, 348, 0.5, {0.507}, {0.507}},
        Case{"continuous_end_passes", 0, 1, std::nullopt, 348, 0.998, {1.0}, {1.0}},
        Case{"filter_measures_from_last_report", 0, 1, std::nullopt, 348, 0.5,
             {0.507, 0.510, 0.515}, {0.507, 0.515}}),
    [](const auto& info) { return std::string(info.param.name); });

class StableSliderHold : public ::testing::Test {
protected:
    // Inputs for a slider from 0 to 100 in steps of 5 whose callbacks record into the fixture's
    // owner. They capture the fixture, and nothing is echoed unless a test calls setInputs again.
    StableSliderInputs inputsFor(double value) {
        StableSliderInputs inputs;
        inputs.value = value;
        inputs.min = 0;
        inputs.max = 100;
        inputs.divisions = 20;
        inputs.onChanged = [this](double v) { owner.changed.push_back(v); };
        inputs.onChangeStart = [this](double v) { owner.started.push_back(v); };
        inputs.onChangeEnd = [this](double v) { owner.ended.push_back(v); };
        return inputs;
    }

    concurrency::FakeTime time;
    Owner owner;
};

TEST_F(StableSliderHold, StartGetsTheOwnersValueEndTheLastReported) {
    StableSlider slider(inputsFor(50), &time);
    slider.resize(400, 40);
    // The drag starts at 70 while the owner still has 50, and onChangeStart must carry the 50.
    slider.dragStart(70);
    slider.change(70);
    // 81 is 11 away from the last report, so it passes the filter, and it snaps to 80, the nearest
    // multiple of 5.
    slider.change(81);
    slider.dragEnd(83);  // the release point is not what ends the drag
    EXPECT_EQ(owner.started, std::vector<double>{50});
    EXPECT_EQ(owner.changed, (std::vector<double>{70, 80}));
    EXPECT_EQ(owner.ended, std::vector<double>{80});
}

TEST_F(StableSliderHold, WithoutAnEchoTheOwnersValueReturnsAfter600Ms) {
    StableSlider slider(inputsFor(50), &time);
    slider.resize(400, 40);
    slider.dragStart(70);
    slider.change(70);
    slider.dragEnd(70);
    // These inputs still say 50, which is too far from 70 to count as an echo, so the hold goes
    // on.
    slider.setInputs(inputsFor(50));  // the owner rebuilds without taking the value
    // One millisecond short of the hold time 70 still shows; the next millisecond brings back the
    // owner's 50.
    time.advanceBy(599ms);
    EXPECT_EQ(slider.shownValue(), 70);
    time.advanceBy(1ms);
    EXPECT_EQ(slider.shownValue(), 50);
    // The inner slider counts in whole positions up to kResolution, so 50 in a range of 0 to 100
    // is half of it.
    EXPECT_EQ(slider.slider()->value(), StableSlider::kResolution / 2);
}

TEST_F(StableSliderHold, AnEchoWithinATenthOfAPercentEndsTheHoldAtOnce) {
    StableSlider slider(inputsFor(50), &time);
    slider.resize(400, 40);
    slider.dragStart(70);
    slider.change(70);
    slider.setInputs(inputsFor(60));  // during the drag a rebuild changes nothing
    EXPECT_EQ(slider.shownValue(), 70);
    slider.dragEnd(70);
    // A tenth of a percent of this range is 0.1, and 70.05 is 0.05 away from the held 70, so it
    // counts as the echo. The owner's exact value then shows, not rounded to a division.
    slider.setInputs(inputsFor(70.05));
    EXPECT_FALSE(slider.isHolding());
    EXPECT_DOUBLE_EQ(slider.shownValue(), 70.05);
    // Ending the hold early must also stop its timer, or it would still fire later.
    EXPECT_EQ(time.activeTimerCount(), 0);
}

TEST_F(StableSliderHold, WithoutOnChangedItShowsTheValueClampedAndIgnoresInput) {
    // 140 lies above the maximum of 100, so the value shown is 100.
    StableSliderInputs inputs = inputsFor(140);
    inputs.onChanged = nullptr;
    StableSlider slider(inputs, &time);
    slider.resize(400, 40);
    EXPECT_EQ(slider.shownValue(), 100);
    EXPECT_FALSE(slider.slider()->isEnabled());
    slider.dragStart(20);
    slider.change(20);
    slider.dragEnd(20);
    EXPECT_TRUE(owner.started.empty());
    EXPECT_TRUE(owner.ended.empty());
    EXPECT_EQ(slider.shownValue(), 100);
}

TEST_F(StableSliderHold, KeysMoveByADivisionOrATenthAsADrag) {
    StableSlider slider(inputsFor(50), &time);
    slider.resize(400, 40);
    // The owner never answers, so each key continues from the value the last one left: Right adds
    // a division, 50 to 55, Page Down takes off a tenth of the range, 55 to 45, and End goes to
    // 100. Each press is a whole drag with its own start and end.
    QTest::keyClick(slider.slider(), Qt::Key_Right);
    QTest::keyClick(slider.slider(), Qt::Key_PageDown);
    QTest::keyClick(slider.slider(), Qt::Key_End);
    EXPECT_EQ(owner.changed, (std::vector<double>{55, 45, 100}));
    EXPECT_EQ(owner.started.size(), 3u);
    EXPECT_EQ(owner.ended, (std::vector<double>{55, 45, 100}));
}

TEST_F(StableSliderHold, AContinuousKeyStepIsNotTakenForTremor) {
    StableSliderInputs inputs = inputsFor(0.5);
    inputs.min = 0;
    inputs.max = 1;
    inputs.divisions.reset();
    StableSlider slider(inputs, &time);
    // A hundredth of a track at most 120 pixels long is at most 1.2 pixels. The tremor filter
    // would swallow such a step if keys went through it like a drag.
    slider.resize(120, 40);  // one percent is less than two pixels here
    QTest::keyClick(slider.slider(), Qt::Key_Up);
    ASSERT_EQ(owner.changed.size(), 1u);
    EXPECT_DOUBLE_EQ(owner.changed.front(), 0.51);
}

TEST_F(StableSliderHold, AClickOnTheTrackSetsTheValueThereAndStartsADrag) {
    theme::AppTheme::install(theme::AppTheme::light());  // the style that jumps to a click
    StableSlider slider(inputsFor(0), &time);
    slider.resize(400, 40);
    slider.show();
    QSlider* inner = slider.slider();
    QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(inner->width() * 3 / 4, inner->height() / 2));
    EXPECT_TRUE(slider.isDragging());
    ASSERT_EQ(owner.changed.size(), 1u);
    // The tolerance of one division leaves room for snapping and for the handle's share of the
    // track.
    EXPECT_NEAR(owner.changed.front(), 75, 5);
    QTest::mouseRelease(inner, Qt::LeftButton, {}, QPoint(inner->width() * 3 / 4, inner->height() / 2));
    EXPECT_FALSE(slider.isDragging());
    EXPECT_EQ(owner.ended, owner.changed);
}

TEST_F(StableSliderHold, AValueTheOwnerTookDuringTheDragStaysAfterTheHold) {
    // A paused take: the owner answers each change while the drag lasts and sends nothing after
    // it, so the thumb must end where the owner is, not where the drag began.
    theme::AppTheme::install(theme::AppTheme::light());
    // The callback needs the slider and the slider needs the callback, so the pointer is filled in
    // once the slider exists, before any event is sent.
    StableSlider* slider = nullptr;
    // Takes each reported value as an owner would, by calling setInputs from inside onChanged. The
    // new inputs carry a copy of this function, so the next change is answered too. It captures by
    // reference, so these locals must outlive the slider's use of it.
    std::function<void(double)> answer = [&](double v) {
        owner.changed.push_back(v);
        StableSliderInputs echoed = inputsFor(v);
        echoed.onChanged = answer;
        slider->setInputs(echoed);
    };
    StableSliderInputs inputs = inputsFor(0);
    inputs.onChanged = answer;
    StableSlider shown(inputs, &time);
    slider = &shown;
    shown.resize(400, 40);
    shown.show();
    QSlider* inner = shown.slider();
    const int y = inner->height() / 2;
    QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(inner->width() / 2, y));
    QTest::mouseMove(inner, QPoint(inner->width() * 3 / 4, y));
    QTest::mouseRelease(inner, Qt::LeftButton, {}, QPoint(inner->width() * 3 / 4, y));
    ASSERT_GE(owner.changed.size(), 2u);
    const double last = owner.changed.back();
    // The press lands near 50 and the move near 75, so a value above 60 shows that the move was
    // reported as well.
    EXPECT_GT(last, 60);
    time.advanceBy(StableSlider::kHoldTime);
    EXPECT_FALSE(shown.isHolding());
    EXPECT_DOUBLE_EQ(shown.shownValue(), last);
    // The inner position must agree with the shown value: at 75, for example, it is three quarters
    // of kResolution, rounded.
    EXPECT_EQ(inner->value(), static_cast<int>(std::lround(last / 100 * StableSlider::kResolution)));
}

}  // namespace
}  // namespace reelvane::widgets::stable_slider_tests
