// The collections tab heard through the real host plug-in: "立即播放" chosen from a set row's
// menu switches to the player, queues the saved set and plays it on the real controller. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "core/state/app_state.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/notices/notice_host.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "integration_ui/screen_sound_test.h"
#include "support/score_tune_documents.h"

namespace reelvane::set_builder::sound_tests {
namespace {

// Puts one saved set into the application state and opens the collections page over it in the
// window of the base fixture. The test reaches the set through the page's own row menu, then steps
// fake time until the output is loud enough to count as sound. The state, window, route stack,
// controller and output all come from the base, so its SetUp runs first and its TearDown last.
class CollectionsSoundTest : public testing::ScreenSoundTest {
protected:
    void SetUp() override {
        ScreenSoundTest::SetUp();
        // A skip in the base only returns from the base's SetUp, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        const TradSet set = testing::pianoReelSet();
        std::vector<library::Tune> tunes;
        for (const SetEntry& entry : set.entries()) tunes.push_back(entry.tune());
        state->library().setTunes(tunes);
        state->collections().savedSets = {SavedTradSet(QStringLiteral("reels"), set)};
        widgets::NoticeHost::install(&window);
        page = new SetBuilderPage(*state, {}, {}, &window);
        page->setGeometry(0, 0, 1280, 800);
        ASSERT_TRUE(showWindow());
    }

    void TearDown() override {
        if (state) {
            stack->closeAll();
            testing::DrainEvents();
            // The page holds a reference to the state, so it goes before the base takes the state
            // apart.
            delete page;
            page = nullptr;
        }
        ScreenSoundTest::TearDown();
    }

    // Answers with a finished future, so playback need not wait for a score to load.
    score::ScopedScoreDocumentLoad load{[](const TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    SetBuilderPage* page = nullptr;
};

TEST_F(CollectionsSoundTest, PlayNowFromASetRowSoundsTheSet) {
    CollectionListView* view = page->listView(CollectionKind::set);
    ASSERT_TRUE(view->openRowMenu(0));
    ASSERT_TRUE(stepUntil([this] { return stack->top() != nullptr; }, 50));
    auto* item = stack->top()->findChild<QWidget*>(QStringLiteral("set-player-now-action"));
    ASSERT_NE(item, nullptr);
    // Silence up to here ties the sound heard below to the click.
    EXPECT_EQ(output.size(), 0u) << "nothing plays before the item is chosen";
    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the set never sounded; status " << static_cast<int>(controller.status());
    EXPECT_EQ(state->practice().mainMode, playback::MainMode::player);
    ASSERT_NE(state->player().playerQueue, nullptr);
    EXPECT_FALSE(state->player().playerQueue->empty());
}

}  // namespace
}  // namespace reelvane::set_builder::sound_tests
