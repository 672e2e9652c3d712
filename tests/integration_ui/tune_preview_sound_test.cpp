// The tune preview heard through the real host plug-in: over a real state and playback
// controller, the sheet's play button makes sound and closing the sheet silences it. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "core/state/app_state.h"
#include "core/widgets/preview/preview_sheet.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/score/services/load_score_document.h"
#include "integration_ui/screen_sound_test.h"
#include "support/score_tune_documents.h"

namespace reelvane::library::preview_sound_tests {
namespace {

using playback::PlaybackStatus;

class TunePreviewSoundTest : public testing::ScreenSoundTest {
protected:
    void SetUp() override {
        ScreenSoundTest::SetUp();
        // The base's skip only leaves the base's SetUp; going on here would use a null `state`.
        if (IsSkipped()) return;
        state->library().setTunes({tune});
        page = new QWidget(&window);
        ASSERT_TRUE(showWindow());
    }

    // Searches the window's descendants afresh on each call, so null means not yet opened or,
    // after closing, really deleted.
    widgets::PreviewSheet* sheet() const { return window.findChild<widgets::PreviewSheet*>(); }

    Tune tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D");
    // The score comes back as a finished future, so the preview doesn't wait for a real load.
    score::ScopedScoreDocumentLoad load{[](const set_builder::TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    QWidget* page = nullptr;
};

TEST_F(TunePreviewSoundTest, ThePlayButtonSoundsTheTuneAndClosingTheSheetSilencesIt) {
    QFuture<void> shown = showTuneScorePreview(page, *state, tune, {});
    ASSERT_TRUE(stepUntil([this] { return sheet() != nullptr; }, 50)) << "the sheet opened";
    QPointer<QPushButton> toggle =
        sheet()->findChild<QPushButton*>(QStringLiteral("preview-toggle"));
    ASSERT_NE(toggle, nullptr);
    // A click on a disabled button does nothing, so the test waits for it to be enabled first.
    ASSERT_TRUE(stepUntil([&] { return toggle->isEnabled(); }, 50)) << "the toggle is enabled";
    EXPECT_EQ(output.size(), 0u) << "nothing plays before the toggle is pressed";

    QTest::mouseClick(toggle, Qt::LeftButton);
    // `lastStepRms` gives 0 until a full step has been rendered, so this can't pass on missing
    // output.
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the preview never sounded; status " << static_cast<int>(controller.status());
    EXPECT_TRUE(state->previews().previewing);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);

    QTest::keyClick(stack->top(), Qt::Key_Escape);
    // Closing has two stages: the future finishes, then the widget goes by deferred deletion,
    // which `stepUntil` delivers itself. Each wait may take 250 steps, 5 s of fake time.
    ASSERT_TRUE(stepUntil([&] { return shown.isFinished(); }, 250)) << "Escape closed the sheet";
    ASSERT_TRUE(stepUntil([&] { return sheet() == nullptr; }, 250)) << "the closed sheet went";
    EXPECT_FALSE(state->previews().previewing);
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::idle; }, 250))
        << "closing the sheet stopped the controller";

    // The stop fades out and the released notes die away; nothing sounds after.
    const std::size_t stopped = output.size();
    // 250 steps of 882 frames make 220,500 frames, 5 s; only the last second is measured, which
    // leaves about 4 s for the fade and the reverb.
    for (int i = 0; i < 250; ++i) step();
    const std::size_t end = output.size();
    EXPECT_LT(peak(end - testing::soundFrameAt(1000), end), kSilentPeak)
        << "still sounding a second after the stop has died away";
    // Shows that frames were still rendered after the stop; without new ones the silence check
    // would be measuring older output.
    EXPECT_GT(end, stopped);
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
}

}  // namespace
}  // namespace reelvane::library::preview_sound_tests
