// The tune preview heard through the real host plug-in: over a real state and playback
// controller, the sheet's play button makes sound and closing the sheet silences it. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "integration_ui/controller_app_state.h"
#include "core/widgets/preview/preview_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/score/services/load_score_document.h"
#include "integration/controller_sound_stage.h"
#include "support/score_tune_documents.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::library::preview_sound_tests {
namespace {

using playback::PlaybackStatus;

constexpr int kStepLimit = 3000;  // one minute of fake time
/// The root mean square of a step's frame peaks that counts as heard.
constexpr double kAudibleRms = 1e-3;
/// The loudest frame that still counts as silence.
constexpr float kSilentPeak = 1e-4f;

class TunePreviewSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());

        state = testing::controllerAppState(*this);
        state->library().setTunes({tune});

        window.resize(1280, 800);
        page = new QWidget(&window);
        stack = widgets::RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        if (state) {
            stack->closeAll();
            testing::DrainEvents();
            controller.dispose();
            testing::DrainEvents();
        }
        widgets::Route::setAnimationsEnabled(true);
    }

    /// Steps until `done` holds after a step's events; false at the limit.
    template <class Done>
    bool stepUntil(Done done, int limit = kStepLimit) {
        for (int i = 0; i < limit; ++i) {
            testing::DrainEvents();
            // Closed sheets go through deferred deletion, which a nested event loop never runs.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
    }

    /// The root mean square of the frame peaks of the last rendered step.
    double lastStepRms() const {
        if (output.size() < static_cast<std::size_t>(testing::kSoundStepFrames)) return 0.0;
        double sum = 0.0;
        for (std::size_t i = output.size() - testing::kSoundStepFrames; i < output.size(); ++i)
            sum += static_cast<double>(output[i]) * static_cast<double>(output[i]);
        return std::sqrt(sum / testing::kSoundStepFrames);
    }

    widgets::PreviewSheet* sheet() const { return window.findChild<widgets::PreviewSheet*>(); }

    Tune tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D");
    score::ScopedScoreDocumentLoad load{[](const set_builder::TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    std::unique_ptr<state::AppState> state;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;
};

TEST_F(TunePreviewSoundTest, ThePlayButtonSoundsTheTuneAndClosingTheSheetSilencesIt) {
    QFuture<void> shown = showTuneScorePreview(page, *state, tune, {});
    ASSERT_TRUE(stepUntil([this] { return sheet() != nullptr; }, 50)) << "the sheet opened";
    QPointer<QPushButton> toggle =
        sheet()->findChild<QPushButton*>(QStringLiteral("preview-toggle"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(stepUntil([&] { return toggle->isEnabled(); }, 50)) << "the toggle is enabled";
    EXPECT_EQ(output.size(), 0u) << "nothing plays before the toggle is pressed";

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the preview never sounded; status " << static_cast<int>(controller.status());
    EXPECT_TRUE(state->previews().previewing);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);

    QTest::keyClick(stack->top(), Qt::Key_Escape);
    ASSERT_TRUE(stepUntil([&] { return shown.isFinished(); }, 250)) << "Escape closed the sheet";
    ASSERT_TRUE(stepUntil([&] { return sheet() == nullptr; }, 250)) << "the closed sheet went";
    EXPECT_FALSE(state->previews().previewing);
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::idle; }, 250))
        << "closing the sheet stopped the controller";

    // The stop fades out and the released notes die away; nothing sounds after.
    const std::size_t stopped = output.size();
    for (int i = 0; i < 250; ++i) step();
    const std::size_t end = output.size();
    EXPECT_LT(peak(end - testing::soundFrameAt(1000), end), kSilentPeak)
        << "still sounding a second after the stop has died away";
    EXPECT_GT(end, stopped);
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
}

}  // namespace
}  // namespace reelvane::library::preview_sound_tests
