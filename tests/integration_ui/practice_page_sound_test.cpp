// The practice page over the program's state and the real playback controller on the real host
// plug-in: with auto-fullscreen on, the play button on a set of two reels starts practice, the
// page builds the document again once from the take's sources, and the focus view opens. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QAbstractButton>
#include <QVBoxLayout>
#include <QTest>
#include <QWidget>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/practice/presentation/current_score_page.h"
#include "features/score/services/load_score_document.h"
#include "integration_ui/controller_app_state.h"
#include "support/score_tune_documents.h"

namespace reelvane::practice::sound_tests {
namespace {

using playback::PlaybackStatus;

constexpr int kStepLimit = 3000;  // one minute of fake time

class PracticePageSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());

        state = testing::controllerAppState(*this);
        const set_builder::TradSet set = testing::pianoReelSet();
        std::vector<library::Tune> tunes;
        for (const set_builder::SetEntry& entry : set.entries()) tunes.push_back(entry.tune());
        state->library().setTunes(tunes);
        state->settings().autoFullscreen = true;
        state->practice().loadPracticeQueue({set}, state::PracticeKind::set, QStringLiteral("Reels"));

        window.resize(1280, 800);
        widgets::RouteStack::install(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new CurrentScorePage(*state, &time, &window);
        layout->addWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        page->setActive(true);
    }

    void TearDown() override {
        if (state) {
            delete page;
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
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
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
    std::unique_ptr<state::AppState> state;
    QWidget window;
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
