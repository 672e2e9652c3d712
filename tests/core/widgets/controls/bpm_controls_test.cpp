/*
 * Drives the two tempo controls, a stepper with minus, plus and centre, and a range slider,
 * through clicks, keys, holds and drags. Both controls report through callbacks in their inputs,
 * and the tests record those calls and compare the lists. The stepper does not keep a new value by
 * itself: its owner has to hand it back with setInputs, which is why StepperOwner can be told to
 * refuse. Holds run on a FakeTime passed to the control, so the tests advance the clock instead of
 * waiting.
 */
#include "core/widgets/controls/bpm_range_slider.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/controls/stable_slider.h"

#include "core/concurrency/fake_time.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"

#include <QGuiApplication>
#include <QSlider>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace reelvane::widgets::bpm_controls_tests {
namespace {

using namespace std::chrono_literals;

/// An owner of one stepper: records what it is sent and, when `takes`, rebuilds the stepper
/// with each new value.
class StepperOwner {
public:
    StepperOwner(int value, int min, int max, bool takes, concurrency::FakeTime& time)
        : takes_(takes) {
        inputs_.value = value;
        inputs_.min = min;
        inputs_.max = max;
        // The callback captures this, so an owner must stay at one address for as long as its
        // stepper lives.
        inputs_.onChanged = [this](int v) {
            sent.push_back(v);
            if (takes_) {
                inputs_.value = v;
                // Handing the value back inside the callback lets the next step start from it;
                // without this each step starts again from the old value.
                stepper->setInputs(inputs_);
            }
        };
        stepper = std::make_unique<BpmStepper>(inputs_, &time);
        stepper->show();
    }

    std::vector<int> sent;
    std::unique_ptr<BpmStepper> stepper;

private:
    bool takes_;
    BpmStepperInputs inputs_;
};

// The hold time comes from the platform's style hints, so the fake clock is advanced by that
// amount and not by a fixed number.
std::chrono::milliseconds longPress() {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

class BpmStepperTest : public ::testing::Test {
protected:
    // The text scale is shared by the whole run and enters the stepper's height, so each test
    // starts from 1.4.
    void SetUp() override { theme::TextScale::set(1.4); }
    concurrency::FakeTime time;
};

TEST_F(BpmStepperTest, AtTheMinimumTheMinusIsDisabledAndAClickCallsNothing) {
    StepperOwner owner(60, 60, 200, true, time);
    BpmStepperInputs inputs = owner.stepper->inputs();
    inputs.disabledColor = QColor(Qt::gray);
    owner.stepper->setInputs(inputs);
    EXPECT_EQ(owner.stepper->signColor(-1), QColor(Qt::gray));
    EXPECT_EQ(owner.stepper->signColor(+1),
              QColor::fromRgba(theme::AppTheme::of(owner.stepper.get()).scheme().primary));
    QTest::mouseClick(owner.stepper->minusButton(), Qt::LeftButton);
    EXPECT_TRUE(owner.sent.empty());
    QTest::mouseClick(owner.stepper->plusButton(), Qt::LeftButton);
    EXPECT_EQ(owner.sent, std::vector<int>{61});
}

TEST_F(BpmStepperTest, WithoutOnChangedEitherSignRunsTheDisabledTapAndTheCentreNothing) {
    int disabledTaps = 0;
    int opened = 0;
    BpmStepper::setTempoSheetOpener([&](BpmStepper*) { ++opened; });
    // onChanged is left unset, and that alone disables the control: 100 lies well inside 60 to
    // 200.
    BpmStepperInputs inputs;
    inputs.value = 100;
    inputs.min = 60;
    inputs.max = 200;
    inputs.opensTempoSheet = true;
    inputs.onDisabledTap = [&] { ++disabledTaps; };
    BpmStepper stepper(inputs, &time);
    stepper.show();
    QTest::mouseClick(stepper.minusButton(), Qt::LeftButton);
    EXPECT_EQ(disabledTaps, 1);
    QTest::mouseClick(stepper.plusButton(), Qt::LeftButton);
    EXPECT_EQ(disabledTaps, 2);
    QTest::mouseClick(stepper.centre(), Qt::LeftButton);
    EXPECT_EQ(disabledTaps, 2);
    EXPECT_EQ(opened, 0);
    // The opener is static and its lambda refers to a local counter, so it must be cleared before
    // the test returns.
    BpmStepper::setTempoSheetOpener({});
}

TEST_F(BpmStepperTest, SizeFollowsScaleAndTextScale) {
    EXPECT_EQ(BpmStepper::sizeFor(1.5).width(), 240);
    EXPECT_EQ(BpmStepper::sizeFor(1.0).width(), 160);
    // 13 × 1.4 + 9 × 1.4 + 4 = 34.8 is below 40.
    EXPECT_EQ(BpmStepper::sizeFor(1.0).height(), 40);
    theme::TextScale::set(2.0);
    // 13 × 2 + 9 × 2 + 4 = 48, now above the floor of 40.
    EXPECT_EQ(BpmStepper::sizeFor(1.0).height(), 48);
    theme::TextScale::set(1.4);
}

TEST_F(BpmStepperTest, HoldingPlusStepsByFiveUntilTheBound) {
    StepperOwner owner(118, 60, 120, true, time);
    QTest::mousePress(owner.stepper->plusButton(), Qt::LeftButton);
    time.advanceBy(longPress());
    // A hold steps by five, but 118 + 5 = 123 is beyond the maximum, so 120 is sent. With the
    // bound reached the repeat ends and sends nothing more.
    EXPECT_EQ(owner.sent, std::vector<int>{120});
    time.advanceBy(300ms);
    EXPECT_FALSE(owner.stepper->isRepeating());
    time.advanceBy(900ms);
    EXPECT_EQ(owner.sent, std::vector<int>{120});
    QTest::mouseRelease(owner.stepper->plusButton(), Qt::LeftButton);
    EXPECT_EQ(owner.sent, std::vector<int>{120});  // the release of a long press is no click
}

TEST_F(BpmStepperTest, HoldingWithAnOwnerThatNeverUpdatesSendsTheSameStep) {
    StepperOwner owner(100, 60, 200, false, time);
    QTest::mousePress(owner.stepper->plusButton(), Qt::LeftButton);
    time.advanceBy(longPress());
    time.advanceBy(900ms);
    // One step comes with the long press and three more in the next 900 ms, one per 300 ms. Each
    // is 100 + 5, because this owner never hands the new value back.
    EXPECT_EQ(owner.sent, (std::vector<int>{105, 105, 105, 105}));
    QTest::mouseRelease(owner.stepper->plusButton(), Qt::LeftButton);
    time.advanceBy(900ms);
    EXPECT_EQ(owner.sent.size(), 4u);
    // The release must also leave no timer running on the clock.
    EXPECT_EQ(time.activeTimerCount(), 0);
}

TEST_F(BpmStepperTest, ARepeatStopsWhenTheStepperGoes) {
    StepperOwner owner(100, 60, 200, false, time);
    QTest::mousePress(owner.stepper->plusButton(), Qt::LeftButton);
    time.advanceBy(longPress());
    // The button is still held here, so only the stepper's destruction can end the repeat.
    owner.stepper.reset();
    time.advanceBy(900ms);
    EXPECT_EQ(owner.sent, std::vector<int>{105});
}

TEST_F(BpmStepperTest, KeysStepByOneAndFive) {
    StepperOwner owner(100, 60, 200, true, time);
    QTest::keyClick(owner.stepper->minusButton(), Qt::Key_Up);
    QTest::keyClick(owner.stepper->minusButton(), Qt::Key_PageDown);
    QTest::keyClick(owner.stepper->plusButton(), Qt::Key_Space);
    // The key sets the direction, not the button that has the focus: Up on the minus button gives
    // 101, Page Down takes five to 96, and Space presses the focused plus for 97.
    EXPECT_EQ(owner.sent, (std::vector<int>{101, 96, 97}));

    StepperOwner low(62, 60, 200, true, time);
    QTest::keyClick(low.stepper->plusButton(), Qt::Key_PageDown);
    // 62 − 5 = 57 is below the minimum, so 60 is sent.
    EXPECT_EQ(low.sent, std::vector<int>{60});
}

TEST_F(BpmStepperTest, TheCentreReadsTheTempoAndOpensTheSheetOnReturn) {
    int opened = 0;
    BpmStepper::setTempoSheetOpener([&](BpmStepper*) { ++opened; });
    StepperOwner owner(100, 60, 200, true, time);
    BpmStepperInputs inputs = owner.stepper->inputs();
    inputs.opensTempoSheet = true;
    owner.stepper->setInputs(inputs);
    EXPECT_EQ(owner.stepper->centre()->objectName(), QStringLiteral("bpm-open-tempo-sheet"));
    EXPECT_EQ(owner.stepper->centre()->accessibleName(), QStringLiteral("速度 BPM 100"));
    QTest::keyClick(owner.stepper->centre(), Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    BpmStepper::setTempoSheetOpener({});
}

class BpmRangeSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        inputs.value = 100;
        inputs.min = 60;
        inputs.max = 200;
        // An empty optional means that the preview is over.
        inputs.onPreview = [this](std::optional<int> v) { previews.push_back(v); };
        inputs.onChanged = [this](int v) { changes.push_back(v); };
    }

    concurrency::FakeTime time;
    BpmRangeSliderInputs inputs;
    std::vector<std::optional<int>> previews;
    std::vector<int> changes;
};

TEST_F(BpmRangeSliderTest, PreviewsWhileDraggingAndAppliesOnRelease) {
    BpmRangeSlider slider(inputs, &time);
    slider.resize(400, 80);
    StableSlider* stable = slider.slider();
    EXPECT_EQ(stable->slider()->objectName(), QStringLiteral("bpm-range-slider"));
    // 200 − 60 = 140 divisions give one stop per BPM, and the label rounds values between stops,
    // so 111.6 reads 112.
    EXPECT_EQ(stable->inputs().divisions, 140);
    EXPECT_EQ(stable->inputs().label(111.6), QStringLiteral("112 BPM"));
    stable->dragStart(100);
    stable->change(106);
    stable->change(112);
    EXPECT_TRUE(changes.empty());
    stable->dragEnd(112);
    // Starting the drag previews nothing, each move previews its value, and the release clears the
    // preview. The change itself is sent once, on release.
    EXPECT_EQ(previews, (std::vector<std::optional<int>>{106, 112, std::nullopt}));
    EXPECT_EQ(changes, std::vector<int>{112});
}

TEST_F(BpmRangeSliderTest, AReleaseAtTheStartValueAppliesNothingAndClearsThePreview) {
    BpmRangeSlider slider(inputs, &time);
    slider.resize(400, 80);
    StableSlider* stable = slider.slider();
    stable->dragStart(100);
    stable->change(106);
    // The thumb goes away and comes back, so the release is judged against the value at the start
    // of the drag, not by whether it moved.
    stable->change(100);
    stable->dragEnd(100);
    EXPECT_TRUE(changes.empty());
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back(), std::nullopt);
}

TEST_F(BpmRangeSliderTest, AKeyAppliesAtOnce) {
    BpmRangeSlider slider(inputs, &time);
    slider.resize(400, 80);
    QTest::keyClick(slider.slider()->slider(), Qt::Key_Right);
    // A key press has no drag around it, so 101 is applied without waiting for a release.
    EXPECT_EQ(changes, std::vector<int>{101});
    EXPECT_EQ(slider.slider()->slider()->accessibleName(), QStringLiteral("速度 BPM"));
}

}  // namespace
}  // namespace reelvane::widgets::bpm_controls_tests
