// The collections tab heard through the real host plug-in: "立即播放" chosen from a set row's
// menu switches to the player, queues the saved set and plays it on the real controller. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "integration/controller_sound_stage.h"
#include "integration_ui/controller_app_state.h"
#include "support/score_tune_documents.h"

namespace reelvane::set_builder::sound_tests {
namespace {

constexpr int kCollectionsStepLimit = 3000;  // one minute of fake time
constexpr double kCollectionsAudibleRms = 1e-3;

class CollectionsSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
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
        stack = widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        page = new SetBuilderPage(*state, {}, {}, &window);
        page->setGeometry(0, 0, 1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        if (state) {
            stack->closeAll();
            testing::DrainEvents();
            delete page;
            controller.dispose();
            testing::DrainEvents();
        }
        widgets::Route::setAnimationsEnabled(true);
    }

    template <class Done>
    bool stepUntil(Done done, int limit = kCollectionsStepLimit) {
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

    score::ScopedScoreDocumentLoad load{[](const TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    std::unique_ptr<state::AppState> state;
    QWidget window;
    SetBuilderPage* page = nullptr;
    widgets::RouteStack* stack = nullptr;
};

TEST_F(CollectionsSoundTest, PlayNowFromASetRowSoundsTheSet) {
    CollectionListView* view = page->listView(CollectionKind::set);
    ASSERT_TRUE(view->openRowMenu(0));
    ASSERT_TRUE(stepUntil([this] { return stack->top() != nullptr; }, 50));
    auto* item = stack->top()->findChild<QWidget*>(QStringLiteral("set-player-now-action"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(output.size(), 0u) << "nothing plays before the item is chosen";
    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kCollectionsAudibleRms; }))
        << "the set never sounded; status " << static_cast<int>(controller.status());
    EXPECT_EQ(state->practice().mainMode, playback::MainMode::player);
    ASSERT_NE(state->player().playerQueue, nullptr);
    EXPECT_FALSE(state->player().playerQueue->empty());
}

}  // namespace
}  // namespace reelvane::set_builder::sound_tests
