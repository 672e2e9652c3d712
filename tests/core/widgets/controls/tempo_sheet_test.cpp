/*
 * Opens the tempo sheet by clicking a stepper's centre, then works the stepper and the range
 * slider inside it. A drag changes just the sheet's preview, and the release passes one value on
 * to the opener's onChanged, which the fixture records. The opener stays the authority while the
 * sheet is open: its present range limits what is sent, and once it is deleted nothing more is
 * sent.
 */
#include "core/widgets/controls/tempo_sheet.h"

#include "core/concurrency/fake_time.h"
#include "core/widgets/controls/bpm_range_slider.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/routes/route.h"
#include "support/shell_specimens.h"

#include <QTest>

#include <gtest/gtest.h>

namespace reelvane::widgets::tempo_sheet_tests {
namespace {

/// A window with an owner's stepper that opens the sheet, labelled "100.5".
class TempoSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sheet's body is looked up straight after the click, so nothing may depend on an
        // animation running first.
        Route::setAnimationsEnabled(false);
        window = testing::shell_specimens::specimenWindow(theme::AppTheme::light(), {900, 700});
        inputs.value = 100;
        inputs.min = 60;
        inputs.max = 200;
        inputs.label = QStringLiteral("100.5");
        inputs.opensTempoSheet = true;
        // Records the value without giving it back to the opener, whose own inputs stay at 100.
        inputs.onChanged = [this](int v) { sent.push_back(v); };
        opener = new BpmStepper(inputs, &time, window.get());
        window->show();
        QTest::mouseClick(opener->centre(), Qt::LeftButton);
        // Stays null if the click opened no sheet, which is why the tests assert on it before they
        // use the slider or the stepper.
        body = window->findChild<TempoSheetBody*>();
    }

    BpmStepper* sheetStepper() const { return body->stepper(); }
    StableSlider* slider() const { return body->rangeSlider()->slider(); }

    // Declared before the window so that it outlives the steppers that were handed its address.
    concurrency::FakeTime time;
    std::unique_ptr<QWidget> window;
    BpmStepperInputs inputs;
    BpmStepper* opener = nullptr;
    TempoSheetBody* body = nullptr;
    std::vector<int> sent;
};

TEST_F(TempoSheetTest, ADragPreviewsInTheStepperAndTheReleaseAppliesOnce) {
    ASSERT_NE(body, nullptr);
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("bpm-adjustment-sheet")), nullptr);
    EXPECT_EQ(sheetStepper()->inputs().scale, 1.5);
    EXPECT_EQ(sheetStepper()->width(), 240);
    EXPECT_EQ(sheetStepper()->inputs().label, QStringLiteral("100.5"));
    slider()->dragStart(100);
    slider()->change(106);
    slider()->change(112);
    EXPECT_EQ(sheetStepper()->inputs().value, 112);
    // Two changes have moved the preview by now, and the owner must not have heard of either.
    EXPECT_TRUE(sent.empty());
    slider()->dragEnd(112);
    EXPECT_EQ(sent, std::vector<int>{112});
    EXPECT_EQ(body->preview(), std::nullopt);
    // The preview is gone and the opener was not updated, so the 112 shown here is the value the
    // sheet itself kept.
    EXPECT_EQ(sheetStepper()->inputs().value, 112);
    // After the first change the number shows, not the label the sheet opened with.
    EXPECT_EQ(sheetStepper()->inputs().label, std::nullopt);
}

TEST_F(TempoSheetTest, AReleaseAtTheStartCallsNothingAndClearsThePreview) {
    ASSERT_NE(body, nullptr);
    slider()->dragStart(100);
    slider()->change(106);
    // The drag goes out to 106 and back, so the release finds the value it began with and has
    // nothing to apply.
    slider()->change(100);
    slider()->dragEnd(100);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(body->preview(), std::nullopt);
    EXPECT_EQ(sheetStepper()->inputs().value, 100);
}

TEST_F(TempoSheetTest, ChangesAreClampedToTheOpenersPresentRangeAndStopWithIt) {
    ASSERT_NE(body, nullptr);
    inputs.max = 110;
    // The sheet opened with a maximum of 200. Lowering the opener's maximum afterwards must still
    // take effect, so End sends 110.
    opener->setInputs(inputs);
    QTest::keyClick(slider()->slider(), Qt::Key_End);
    EXPECT_EQ(sent, std::vector<int>{110});
    // Takes the opener away under the open sheet. The plus button must then neither reach the
    // deleted stepper nor add to the list.
    delete opener;
    QTest::mouseClick(sheetStepper()->plusButton(), Qt::LeftButton);
    EXPECT_EQ(sent, std::vector<int>{110});
}

}  // namespace
}  // namespace reelvane::widgets::tempo_sheet_tests
