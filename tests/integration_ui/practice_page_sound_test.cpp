// The practice page over the program's state and the real playback controller on the real host
// plug-in: with auto-fullscreen on, the play button on a set of two reels starts practice, the
// page builds the document again once from the take's sources, and the focus view opens. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>
#include <QTest>
#include <QWidget>

#include "features/practice/presentation/current_score_page.h"
#include "features/score/services/load_score_document.h"
#include "integration_ui/screen_sound_test.h"
#include "support/score_tune_documents.h"

namespace reelvane::practice::sound_tests {
namespace {

using playback::PlaybackStatus;

class PracticePageSoundTest : public testing::ScreenSoundTest {
protected:
    void SetUp() override {
        ScreenSoundTest::SetUp();
        if (IsSkipped()) return;
        const set_builder::TradSet set = testing::pianoReelSet();
        std::vector<library::Tune> tunes;
        for (const set_builder::SetEntry& entry : set.entries()) tunes.push_back(entry.tune());
        state->library().setTunes(tunes);
        state->settings().autoFullscreen = true;
        state->practice().loadPracticeQueue({set}, state::PracticeKind::set, QStringLiteral("Reels"));

        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new CurrentScorePage(*state, &time, &window);
        layout->addWidget(page);
        ASSERT_TRUE(showWindow());
        page->setActive(true);
    }

    void TearDown() override {
        if (state) delete page;
        ScreenSoundTest::TearDown();
    }

    int loads = 0;
    int playbackLoads = 0;
    score::ScopedScoreDocumentLoad scores{score::ScoreDocumentLoading{
        .load =
            [this](const set_builder::TradSet& set, bool) {
                ++loads;
                return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
            },
        .loadFromPlayback =
            [this](const set_builder::TradSet& set, score::ScoreSourcesByPath sources) {
                ++playbackLoads;
                return QtFuture::makeReadyFuture(
                    score::ScoreDocumentLoader::fromPcSources(set, sources));
            },
        .signature =
            [](const set_builder::TradSet& set, bool repair) {
                return QStringLiteral("test:%1:%2").arg(repair).arg(set.entries().size());
            },
    }};
    CurrentScorePage* page = nullptr;
};

TEST_F(PracticePageSoundTest, PlayOnTwoReelsLoadsThePlaybackFormOnceAndOpensTheFocusView) {
    ASSERT_TRUE(stepUntil([this] { return page->document() != nullptr; }, 50))
        << "the score of the set was shown";
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(playbackLoads, 0);
    auto* play = page->findChild<QAbstractButton*>(QStringLiteral("practice-playback-toggle"));
    ASSERT_NE(play, nullptr);

    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::playing; }))
        << "practice never played; status " << static_cast<int>(controller.status());
    ASSERT_TRUE(stepUntil([this] { return page->layout() == CurrentScorePage::Layout::focus; },
                          100))
        << "the focus view did not open";
    // Fifty more steps of playing: positions move on, the document stays.
    for (int i = 0; i < 50; ++i) step();
    testing::DrainEvents();
    EXPECT_EQ(playbackLoads, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(page->layout(), CurrentScorePage::Layout::focus);
    ASSERT_NE(page->document(), nullptr);
    ASSERT_EQ(page->document()->sections().size(), 2u);
    EXPECT_EQ(page->document()->sections()[1].title, QStringLiteral("The Low Meadow"));
}

}  // namespace
}  // namespace reelvane::practice::sound_tests
