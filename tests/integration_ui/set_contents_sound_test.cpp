// The set contents sheet heard through the real host plug-in: "开始练习" asks for the practice
// scene and hands the saved set to the caller, which practises it on the real controller. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/contents/set_contents_sheet.h"
#include "integration/controller_sound_stage.h"
#include "integration_ui/controller_app_state.h"
#include "support/score_tune_documents.h"

namespace reelvane::set_builder::sound_tests {
namespace {

constexpr int kStepLimit = 3000;  // one minute of fake time
/// The root mean square of a step's frame peaks that counts as heard.
constexpr double kAudibleRms = 1e-3;

class SetContentsSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());

        state = testing::controllerAppState(*this);
        const TradSet set = testing::pianoReelSet();
        std::vector<library::Tune> tunes;
        for (const SetEntry& entry : set.entries()) tunes.push_back(entry.tune());
        state->library().setTunes(tunes);
        state->collections().savedSets = {SavedTradSet(QStringLiteral("reels"), set)};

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

    SetContentsSheet* sheet() const { return window.findChild<SetContentsSheet*>(); }

    score::ScopedScoreDocumentLoad load{[](const TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    std::unique_ptr<state::AppState> state;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;
};

TEST_F(SetContentsSoundTest, StartPracticeFromTheSheetSoundsTheSet) {
    QStringList handed;
    QFuture<void> shown = showSetContentsSheet(
        page, state->collections().savedSets.front(),
        [](QWidget*, const library::Tune&) { return QtFuture::makeReadyFuture(); },
        [this, &handed](QWidget*, const SavedTradSet& set) {
            handed.append(set.id());
            return state->practice().practiceSavedSet(set.id()).then([](bool) {});
        },
        *state);
    ASSERT_TRUE(stepUntil([this] { return sheet() != nullptr; }, 50)) << "the sheet opened";
    EXPECT_EQ(output.size(), 0u) << "nothing plays before the button is pressed";

    QTest::mouseClick(sheet()->practiceButton(), Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the set never sounded; status " << static_cast<int>(controller.status());
    EXPECT_EQ(handed, QStringList{"reels"});
    EXPECT_TRUE(state->practice().isPracticeSetLocked(QStringLiteral("reels")));
}

}  // namespace
}  // namespace reelvane::set_builder::sound_tests
