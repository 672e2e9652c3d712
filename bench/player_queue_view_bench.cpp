// The player queue on the offscreen platform at 1280 × 800 over 1,000 single blocks and 50 set
// blocks of three tunes: switching to the player tab up to the first paint of the list (budget
// 50 ms, the page switch), and the list's refresh and paint after a block was moved (budget
// 16 ms, one frame).
#include "core/state/app_state.h"
#include "core/widgets/routes/route.h"
#include "features/player/domain/player_queue_adjustments.h"
#include "features/player/presentation/player_queue_pane.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

using reelvane::player::PlayerQueueBlock;
using reelvane::player::PlayerSourceType;
using reelvane::state::testing::StateHarness;

void ensureApplication() {
    // The initialiser runs on the first call only, so both benchmarks share one application, which
    // is never deleted.
    static QApplication* application = [] {
        // Qt reads the platform name while the application is constructed, so it has to be set
        // before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to `argc` and `argv` for its whole life, so they are static
        // and outlive this lambda.
        static int argc = 1;
        static char name[] = "player_queue_view_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    reelvane::testing::registerShellAssets();
    reelvane::widgets::Route::setAnimationsEnabled(false);
}

// Handling one event can post another, such as a layout request that leads to a paint, so a single
// pass may leave work behind. Five passes are a fixed bound and not a wait for an empty queue.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

reelvane::set_builder::TradSet setOf(const std::vector<reelvane::library::Tune>& tunes) {
    reelvane::set_builder::TradSet::Fields fields;
    for (const auto& tune : tunes) fields.entries.emplace_back(tune);
    return reelvane::set_builder::TradSet(std::move(fields));
}

/// A window with an empty tab and the player's queue tab over 1,050 blocks, the 20th playing.
struct Stage {
    // Declared first so that it is destroyed after `window` and the widgets under it, which work
    // on its state.
    StateHarness harness;
    QWidget window;
    QStackedWidget* tabs = nullptr;
    QWidget* playerTab = nullptr;
    reelvane::player::PlayerQueuePane* pane = nullptr;

    Stage() {
        const std::vector<reelvane::library::Tune> tunes =
            reelvane::state::testing::numberedCatalogue(60);
        harness.state->library().setTunes(tunes);
        std::vector<PlayerQueueBlock> blocks;
        for (int i = 0; i < 1050; ++i) {
            // Picks blocks 5, 26, 47 and so on up to 1034: 50 sets among the 1,050 blocks, which
            // leaves 1,000 singles. Block 20, selected below, is a single.
            const bool isSet = i % 21 == 5;
            // Tune numbers wrap at 60, so a set may run over the end of the catalogue: block 299
            // holds tunes 59, 0 and 1.
            std::vector<reelvane::library::Tune> entries{tunes[static_cast<size_t>(i % 60)]};
            if (isSet) {
                entries.push_back(tunes[static_cast<size_t>((i + 1) % 60)]);
                entries.push_back(tunes[static_cast<size_t>((i + 2) % 60)]);
            }
            blocks.push_back(PlayerQueueBlock(
                {.id = QStringLiteral("b%1").arg(i),
                 .sourceType = isSet ? PlayerSourceType::set : PlayerSourceType::single,
                 .title = isSet ? QStringLiteral("Set %1").arg(i) : entries.front().title(),
                 .set = setOf(entries)}));
        }
        auto& player = harness.state->player();
        player.playerQueue = reelvane::player::sharedPlayerList(std::move(blocks));
        player.selectPlayerBlock(QStringLiteral("b20"));
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs = new QStackedWidget(&window);
        layout->addWidget(tabs);
        // The empty tab goes in first, which gives it index 0 and makes it current, so the window
        // opens without showing the player tab. The benchmarks rely on the player tab having index
        // 1.
        tabs->addWidget(new QWidget(tabs));
        playerTab = new QWidget(tabs);
        auto* column = new QVBoxLayout(playerTab);
        pane = new reelvane::player::PlayerQueuePane(*harness.state, {}, playerTab);
        column->addWidget(pane->header());
        // The stretch of 1 gives the list the height that the header leaves.
        column->addWidget(pane->list(), 1);
        tabs->addWidget(playerTab);
        window.show();
        settle();
    }
};

void BM_PlayerQueueTabSwitch(benchmark::State& state) {
    ensureApplication();
    Stage stage;
    for (auto _ : state) {
        state.PauseTiming();
        // Hiding the pane, painting the empty tab and draining events happen with the clock
        // stopped, so each timed pass starts from a settled window with the player tab hidden.
        stage.pane->setPageShown(false);
        stage.tabs->setCurrentIndex(0);
        stage.window.repaint();
        settle();
        state.ResumeTiming();
        stage.tabs->setCurrentIndex(1);
        stage.pane->setPageShown(true);
        // Paints before returning, where `update` would only queue a paint that the timed part
        // would miss.
        stage.window.repaint();
    }
}
BENCHMARK(BM_PlayerQueueTabSwitch)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PlayerQueueRefreshAfterMove(benchmark::State& state) {
    ensureApplication();
    Stage stage;
    // The tab is shown and painted once before the loop, so the cost of a first showing stays out
    // of the refresh figures.
    stage.tabs->setCurrentIndex(1);
    stage.pane->setPageShown(true);
    stage.window.repaint();
    settle();
    // Its parity picks the direction. The selected block b20 starts between positions 0 and 40, so
    // each move also shifts its row by one.
    int step = 0;
    for (auto _ : state) {
        // Moves block 0 down and back, alternately; each notification refreshes the list.
        stage.harness.state->player().movePlayerBlock(step % 2 == 0 ? 0 : 40,
                                                      step % 2 == 0 ? 40 : 0);
        ++step;
        stage.window.repaint();
    }
}
// An even count pairs each move down with a move back, so the queue ends a run in the order it
// started with.
BENCHMARK(BM_PlayerQueueRefreshAfterMove)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
