// The player page on the offscreen platform: switching to the player tab with a queue of 100
// blocks up to its first paint (portrait, 420 × 860), and one frame of the turning record with
// a cover at the portrait deck's size.
#include "core/state/app_state.h"
#include "features/player/presentation/now_playing_card.h"
#include "features/player/presentation/player_album_record.h"
#include "features/player/presentation/player_page.h"
#include "features/player/presentation/vinyl_record.h"
#include "support/offscreen_widgets.h"
#include "support/state/library_tunes.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"
#include "support/tune_info_fixtures.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using reelvane::player::PlayerPage;
using reelvane::state::testing::StateHarness;

// Each benchmark calls this before it builds a widget, because Qt needs an application object to
// exist first.
void ensureApplication() { reelvane::bench::ensureOffscreenApplication("player_page_bench"); }

void settle() { reelvane::bench::settleEvents(); }

/// A queue of 100 blocks of three tunes each, a tab stack with another page and the player.
struct Stage {
    // Declared first so that it is destroyed last: the page is built on a reference to this
    // harness's state and goes away with `tabs`, which is destroyed before it.
    StateHarness harness;
    QStackedWidget tabs;
    QWidget other;
    PlayerPage* page = nullptr;

    Stage() {
        reelvane::state::AppState& state = *harness.state;
        state.practice().mainMode = reelvane::playback::MainMode::player;
        const std::vector<reelvane::library::Tune> tunes =
            reelvane::state::testing::numberedCatalogue(12);
        std::vector<reelvane::player::PlayerQueueBlock> blocks;
        // The twelve tunes are shared out in a ring, so block 11 holds tunes 11, 0 and 1.
        for (int b = 0; b < 100; ++b) {
            blocks.push_back(reelvane::state::testing::playerBlock(
                QStringLiteral("b%1").arg(b),
                {tunes[static_cast<std::size_t>(b % 12)], tunes[static_cast<std::size_t>((b + 1) % 12)],
                 tunes[static_cast<std::size_t>((b + 2) % 12)]}));
        }
        state.player().playerQueue = reelvane::player::sharedPlayerList(std::move(blocks));
        state.player().selectPlayerBlock(QStringLiteral("b40"));
        tabs.resize(420, 860);
        tabs.addWidget(&other);
        page = new PlayerPage(state, nullptr, &tabs, [](int) { return 0; });
        tabs.addWidget(page);
        // The player page stays hidden while the window is first shown and settled, so its first
        // showing falls into the benchmark's first timed switch.
        tabs.setCurrentWidget(&other);
        tabs.show();
        settle();
    }
    // `addWidget` made `tabs` the parent of `other`, which is a plain member and must not be
    // deleted by it. Taking it off the stack here, and declaring it after `tabs` so that it is
    // destroyed earlier, keeps it out of the parent's clean-up.
    ~Stage() { tabs.removeWidget(&other); }
};

void BM_SwitchToPlayerTabToFirstPaint(benchmark::State& state) {
    ensureApplication();
    Stage stage;
    for (auto _ : state) {
        // Going back to the other page and draining its events is not timed, so no leftover work
        // leaks into the next switch.
        state.PauseTiming();
        stage.tabs.setCurrentWidget(&stage.other);
        settle();
        state.ResumeTiming();
        stage.tabs.setCurrentWidget(stage.page);
        // Posted events such as layout requests are delivered before the paint. `repaint` then
        // draws at once instead of queueing an update, which keeps the paint inside the timed
        // part.
        QCoreApplication::sendPostedEvents();
        stage.tabs.repaint();
        if (!stage.page->isVisible() || stage.page->card() == nullptr) {
            state.SkipWithError("the player page was not shown");
            break;
        }
    }
}
BENCHMARK(BM_SwitchToPlayerTabToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TurningRecordFrameWithCover(benchmark::State& state) {
    ensureApplication();
    reelvane::player::VinylRecord record(72.0);
    record.setTurning(true);
    record.setRecordSize(232.0 * 1.2);
    record.resize(408, 232);
    record.setCoverImage(QImage::fromData(reelvane::testing::tune_info::coverJpeg({600, 600})));
    record.show();
    settle();
    record.setSpinning(true);
    // Past the cross-fade: the frames of a settled cover.
    QTest::qWait(reelvane::player::VinylRecord::kFadeMilliseconds + 100);
    // Twice the widget's size in pixels, 816 × 464 for 408 × 232. With the ratio of 2.0 below,
    // painting still uses the widget's own coordinates, as on a high-density screen.
    QImage target(record.size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2.0);
    for (auto _ : state) {
        // No events run inside this loop, so frames are drawn back to back and not at the
        // animation's pace.
        QPainter painter(&target);
        record.render(&painter);
    }
    if (record.isFading() || !record.isAnimationRunning())
        state.SkipWithError("the record was not turning a settled cover");
}
BENCHMARK(BM_TurningRecordFrameWithCover)->Unit(benchmark::kMillisecond);

}  // namespace
