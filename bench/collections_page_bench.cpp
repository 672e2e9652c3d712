// The collections tab, offscreen at 1280×800, over 1,000 favourites, 300 sets of nine tunes and
// 50 play lists: building and painting the page, each kind switch, and the refresh after one
// favourite is toggled. Budgets: 50 ms, 50 ms and 16 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace {

using namespace reelvane;
using set_builder::CollectionKind;

QApplication& application() {
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of the first call.
    static int argc = 1;
    static char name[] = "collections_page_bench";
    static char* argv[] = {name, nullptr};
    // Qt reads the platform name while the application is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: a function-static application would be torn down by the exit handlers,
    // after Qt's own font cache, and crash there removing the application fonts.
    static QApplication& app = *new QApplication(argc, argv);
    return app;
}

// A filled application state with a shown window to put pages in. It holds a QWidget, so
// application() must have run before one is created. The harness is declared before the window and
// is therefore destroyed after it: pages still parented to the window go while the state they
// refer to is alive.
struct CollectionsStage {
    CollectionsStage() {
        reelvane::testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        tunes = state::testing::numberedCatalogue(1000);
        state::AppState& state = *harness.state;
        state.library().setTunes(tunes);
        for (const library::Tune& tune : tunes) {
            state.favorites().favorites.push_back(state::FavoritesState::favoriteKey(tune));
        }
        // The keys were pushed straight into the vector, so the tune list derived from them has to
        // be marked stale by hand.
        state.favorites().invalidateFavoriteTunes();
        auto& sets = state.collections().savedSets;
        for (int s = 0; s < 300; ++s) {
            set_builder::TradSet::Fields fields;
            // Padding to three digits ("Session set 007") makes text order agree with numeric
            // order.
            fields.storedName = QStringLiteral("Session set %1").arg(s, 3, 10, QLatin1Char('0'));
            for (int i = 0; i < 9; ++i) {
                // Set s takes nine tunes in a row from 7s, so neighbours share two: set 0 has
                // tunes 0 to 8, set 1 has 7 to 15. Set 142 starts at 994 and wraps round to tune
                // 2.
                fields.entries.push_back(state::SavedCollections::newSetEntry(
                    tunes[static_cast<std::size_t>((s * 7 + i) % 1000)]));
            }
            sets.emplace_back(QStringLiteral("set-%1").arg(s), set_builder::TradSet(fields));
        }
        auto& lists = state.collections().savedLists;
        for (int l = 0; l < 50; ++l) {
            QStringList ids;
            // Six ids from 6l on: the 50 lists together name each of the 300 sets once, the last
            // list ending at set-299.
            for (int i = 0; i < 6; ++i) ids.append(QStringLiteral("set-%1").arg((l * 6 + i) % 300));
            lists.emplace_back(QStringLiteral("list-%1").arg(l),
                               QStringLiteral("Play list %1").arg(l), ids);
        }
        // Sets and lists were appended directly, so the order is put right once after both loops.
        state.collections().sortCollections();
        window.resize(1280, 800);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        window.show();
        // Delivers the events that showing the window has queued, so they don't fall into the
        // first timed stretch.
        QCoreApplication::processEvents();
    }

    // The window owns the page as its parent. A caller may delete it sooner, which also takes it
    // out of the layout.
    set_builder::SetBuilderPage* makePage() {
        auto* page = new set_builder::SetBuilderPage(*harness.state, {}, {}, &window);
        layout->addWidget(page);
        return page;
    }

    state::testing::StateHarness harness;
    std::vector<library::Tune> tunes;
    QWidget window;
    QVBoxLayout* layout = nullptr;
};

void BM_BuildAndPaintPage(benchmark::State& bench) {
    application();
    CollectionsStage stage;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        set_builder::SetBuilderPage* page = stage.makePage();
        // repaint() paints before it returns; update() would only queue the painting, and the
        // timer would miss it.
        stage.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // Deleting the page and draining the events come after the time is taken, so teardown
        // isn't counted.
        delete page;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BuildAndPaintPage)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KindSwitch(benchmark::State& bench) {
    application();
    CollectionsStage stage;
    set_builder::SetBuilderPage* page = stage.makePage();
    stage.window.repaint();
    // Neighbours differ, also from the last back to the first, so from the second iteration on
    // each call really changes the kind. The reported time is an average over the three switches.
    const std::array<CollectionKind, 3> kinds = {CollectionKind::stars, CollectionKind::list,
                                                 CollectionKind::set};
    std::size_t next = 0;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        page->chooseKind(kinds[next++ % kinds.size()]);
        stage.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_KindSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FavoriteToggleRefresh(benchmark::State& bench) {
    application();
    CollectionsStage stage;
    set_builder::SetBuilderPage* page = stage.makePage();
    page->chooseKind(CollectionKind::stars);
    stage.window.repaint();
    // All 1,000 tunes start as favourites, so the first toggle removes this one and the next adds
    // it again; the figure averages both directions.
    const library::Tune tune = stage.tunes[500];
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        stage.harness.state->favorites().toggleFavorite(tune);
        stage.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FavoriteToggleRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
