// The library's search dialog over the library tab of the home shell: offscreen, 1280 × 800,
// over this build's catalogue. One keystroke in the search field (the text change, the set
// results dropped, the repaint), opening the dialog to its first paint, and the catalogue set
// list of a tune in 50 catalogue sets built and painted.
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "core/state/app_state.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "features/library/presentation/search/library_search_dialog.h"
#include "support/home_shell_stage.h"

namespace {

using namespace reelvane;

constexpr int kLibraryTab = 0;

/// The shell on its library tab, made once.
struct SearchFixture : bench::HomeShellStage {
    // Navigation and layout finish here, before a benchmark starts its clock, so the cost of
    // building the shell and its library tab is not counted in the first measurement.
    SearchFixture() {
        bench::waitForFuture(shell->navigate(kLibraryTab), 60000);
        settle();
    }

    static void settle() { bench::settleShell(); }
    // Searches the window's object tree by type and gives null when no such dialog is there, so
    // `field()` may be called on the result only after `showLibrarySearchDialog`.
    library::LibrarySearchDialog* dialog() const {
        return window.findChild<library::LibrarySearchDialog*>();
    }
};

// Kept apart from `fixture()` so that the callback in `main` can destroy the shell through
// `reset()`. A plain static fixture would live on until static destruction, after `main` has
// returned.
std::unique_ptr<SearchFixture>& fixtureSlot() {
    static std::unique_ptr<SearchFixture> made;
    return made;
}

// Builds the shell on the first call and hands the same one to each benchmark after that. What a
// benchmark leaves open in the window is therefore still there for the next, which is why each one
// closes or deletes what it added.
SearchFixture& fixture() {
    if (!fixtureSlot()) fixtureSlot() = std::make_unique<SearchFixture>();
    return *fixtureSlot();
}

void BM_SearchFieldKeystrokeToPaint(benchmark::State& bench) {
    SearchFixture& f = fixture();
    (void)library::showLibrarySearchDialog(&f.window, f.context.state(), QString());
    f.settle();
    QLineEdit* field = f.dialog()->field();
    int typed = 0;
    for (auto _ : bench) {
        // The text is kept to 24 letters so that late iterations do not type into an ever longer
        // query. `typed` runs from 1 to 24, giving 'b' to 'y'; the 25th keystroke finds 25,
        // empties the field with the clock stopped, and types 'b' again.
        if (++typed > 24) {
            bench.PauseTiming();
            field->clear();
            typed = 1;
            f.settle();
            bench.ResumeTiming();
        }
        QTest::keyClick(field, static_cast<char>('a' + typed % 26));
        // Delivers the events the keystroke queued, and `repaint` then paints before it returns,
        // so both fall inside the measured time instead of waiting for an event loop.
        QCoreApplication::sendPostedEvents();
        f.window.repaint();
    }
    f.stack->closeAll();
    f.settle();
    bench.SetLabel("the design's budget is 16 ms");
}
BENCHMARK(BM_SearchFieldKeystrokeToPaint)->Unit(benchmark::kMillisecond);

void BM_SearchDialogOpenToFirstPaint(benchmark::State& bench) {
    SearchFixture& f = fixture();
    for (auto _ : bench) {
        (void)library::showLibrarySearchDialog(&f.window, f.context.state(),
                                               QStringLiteral("kesh"));
        QCoreApplication::sendPostedEvents();
        f.window.repaint();
        benchmark::DoNotOptimize(f.dialog());
        // Closing is left out of the time, but it has to happen in each iteration: otherwise
        // dialogs would pile up and the next opening would be painted over the earlier ones.
        bench.PauseTiming();
        f.stack->closeAll();
        f.settle();
        bench.ResumeTiming();
    }
    bench.SetLabel("budget 50 ms");
}
BENCHMARK(BM_SearchDialogOpenToFirstPaint)->Unit(benchmark::kMillisecond);

/// One catalogue tune in 50 sets, each with another tune of the build's catalogue after it, as
/// a popular tune's lookup would deliver them.
std::vector<library::TheSessionCatalogSet> fiftySets(state::AppState& state) {
    using Entry = library::TheSessionCatalogSetEntry;
    std::vector<Entry> tunes;
    for (const library::Tune& tune : *state.library().tunes) {
        // Both ids are dereferenced just below, so a tune lacking either must be passed over here.
        if (tune.isMissing() || !tune.catalogTuneId() || !tune.catalogSettingId()) continue;
        tunes.emplace_back(*tune.catalogTuneId(), *tune.catalogSettingId(), tune.title());
        // One shared tune and 50 partners make 51.
        if (tunes.size() == 51) break;
    }
    if (tunes.size() < 51) throw std::runtime_error("the build's catalogue has too few tunes");
    std::vector<library::TheSessionCatalogSet> sets;
    // Starts at 1 because `tunes[0]` is the shared tune: i = 1 to 50 gives the sets "1001" to
    // "1050", each holding `tunes[0]` followed by `tunes[i]`.
    for (std::size_t i = 1; i < tunes.size(); ++i) {
        sets.emplace_back(QString::number(1000 + i), std::vector<Entry>{tunes[0], tunes[i]});
    }
    return sets;
}

void BM_FiftyCatalogSetsBuiltAndPainted(benchmark::State& bench) {
    SearchFixture& f = fixture();
    state::AppState& state = f.context.state();
    const std::vector<library::TheSessionCatalogSet> sets = fiftySets(state);
    auto* host = new QWidget(&f.window);
    // Centred in the 1280 × 800 window: (1280 - 800) / 2 = 240 and (800 - 600) / 2 = 100.
    host->setGeometry(240, 100, 800, 600);
    host->show();
    for (auto _ : bench) {
        // The future is already finished when the list receives it, so the time covers building
        // and painting the rows and no wait for a lookup.
        auto* list =
            new library::CatalogSetList(state, QtFuture::makeReadyFuture(sets), true, host);
        list->setGeometry(host->rect());
        list->show();
        QCoreApplication::sendPostedEvents();
        host->repaint();
        // The rows must be in the model by the first paint; a list that filled itself later would
        // stop the run here instead of reporting a time for an empty list.
        if (list->model() == nullptr || list->model()->rowCount() != 50)
            throw std::runtime_error("the list does not show the 50 sets");
        bench.PauseTiming();
        delete list;
        f.settle();
        bench.ResumeTiming();
    }
    delete host;
    bench.SetLabel("budget 16 ms");
}
BENCHMARK(BM_FiftyCatalogSetsBuiltAndPainted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBenchmarks(argc, argv, [] { fixtureSlot().reset(); });
}
