// The transposition sheet's audition heard through the real host plug-in: over a real state
// and playback controller, the play button sounds the reel moved to another tonic, and
// closing the sheet stops it before the sheet's answer arrives. Every step is 20 ms of fake
// time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"
#include "integration/controller_sound_stage.h"
#include "integration_ui/controller_app_state.h"
#include "support/score_tune_documents.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::set_builder::transposition_sound_tests {
namespace {

using playback::PlaybackStatus;

constexpr int kStepLimit = 3000;  // one minute of fake time
constexpr double kAudibleRms = 1e-3;

class EntryTranspositionSoundTest : public ::testing::Test,
                                    protected testing::ControllerSoundStage {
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

    template <class Done>
    bool stepUntil(Done done, int limit = kStepLimit) {
        for (int i = 0; i < limit; ++i) {
            testing::DrainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
    }

    double lastStepRms() const {
        if (output.size() < static_cast<std::size_t>(testing::kSoundStepFrames)) return 0.0;
        double sum = 0.0;
        for (std::size_t i = output.size() - testing::kSoundStepFrames; i < output.size(); ++i)
            sum += static_cast<double>(output[i]) * static_cast<double>(output[i]);
        return std::sqrt(sum / testing::kSoundStepFrames);
    }

    EntryTranspositionDialog* dialog() const {
        return window.findChild<EntryTranspositionDialog*>();
    }

    library::Tune tune =
        testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D");
    score::ScopedScoreDocumentLoad load{[](const TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    std::unique_ptr<state::AppState> state;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;
};

TEST_F(EntryTranspositionSoundTest, TheAuditionSoundsTheMovedReelAndClosingStopsIt) {
    QFuture<std::optional<library::Tune>> closed =
        showEntryTranspositionDialog(page, *state, tune);
    ASSERT_TRUE(stepUntil([this] { return dialog() != nullptr; }, 50)) << "the sheet opened";
    dialog()->choose(QStringLiteral("G"));
    ASSERT_TRUE(dialog()->auditionButton()->isEnabled());
    QTest::mouseClick(dialog()->auditionButton(), Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the audition never sounded; status " << static_cast<int>(controller.status());
    EXPECT_TRUE(state->previews().previewing);
    const auto played = state->playback().currentSet();
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->entries().size(), 1u);
    EXPECT_TRUE(played->entries()[0].tune().key().startsWith(u'G'))
        << played->entries()[0].tune().key().toStdString();

    QTest::keyClick(stack->top(), Qt::Key_Escape);
    ASSERT_TRUE(stepUntil([&] { return closed.isFinished(); }, 250)) << "Escape closed the sheet";
    EXPECT_FALSE(closed.result().has_value());
    EXPECT_FALSE(state->previews().previewing) << "the audition stopped before the answer";
}

}  // namespace
}  // namespace reelvane::set_builder::transposition_sound_tests
