// The library tab of the home shell, offscreen at 1280 × 800, over this build's catalogue
// (synthetic:0) and over a synthetic library of 50,000 tunes (synthetic:1): a query applied
// from `setQuery` to the repainted list and cleared again, switching to the library tab to its
// first paint, one keystroke in the search dialog over this page, and one step of a fast
// scroll strip drag (jump, relabel, paint).
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/state/app_state.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_page.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/library/presentation/library_page/library_scroll_index.h"
#include "features/library/presentation/search/library_search_dialog.h"
#include "support/home_shell_stage.h"
#include "support/synthetic_library.h"

namespace {

using namespace reelvane;

constexpr int kLibraryTab = 0;
constexpr int kPracticeTab = 1;

void settle() { bench::settleShell(); }

void waitFor(const QFuture<void>& future) { bench::waitForFuture(future); }

/// The shell on its library tab, made once; the library is switched between the catalogue and
/// the synthetic one on demand.
struct PageFixture : bench::HomeShellStage {
    state::LibraryState::TuneList catalogue;
    int shown = 0;

    PageFixture() {
        catalogue = context.state().library().tunes;
        waitFor(shell->navigate(kLibraryTab));
        waitForLayout();
    }

    library::LibraryPage* page() const {
        return static_cast<library::LibraryPage*>(shell->libraryPage());
    }

    /// Shows the catalogue (0) or the synthetic library (1), with its browse and search
    /// indexes built, no query and the list at the top.
    void use(int which) {
        state::LibraryState& library = state().library();
        if (which != shown) {
            static const std::vector<library::Tune> synthetic = bench::syntheticLibrary();
            if (which == 1) {
                library.setTunesByTitle(synthetic);
            } else {
                library.tunes = catalogue;
            }
            library.invalidateTuneCatalogCaches();
            shown = which;
        }
        library.list().setQuery(QString());
        waitFor(library.search().prepareLibraryBrowseIndex());
        waitFor(library.search().prepareTuneSearch());
        state().notifyListeners();
        waitForLayout();
        page()->list()->verticalScrollBar()->setValue(0);
        settle();
    }

    /// Waits while the page shows its progress indicator.
    void waitForLayout() {
        QDeadlineTimer deadline(120000);
        while (page()->stack()->currentIndex() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        settle();
        if (page()->stack()->currentIndex() == 0)
            throw std::runtime_error("the library page did not leave its progress indicator");
    }

    /// The text dialog over the page.
    library::LibrarySearchDialog* dialog() const {
        return window.findChild<library::LibrarySearchDialog*>();
    }
};

std::unique_ptr<PageFixture>& fixtureSlot() {
    static std::unique_ptr<PageFixture> made;
    return made;
}

PageFixture& fixture() {
    if (!fixtureSlot()) fixtureSlot() = std::make_unique<PageFixture>();
    return *fixtureSlot();
}

const char* const kQueries[] = {"m", "reel", "the kesh"};

/// Applies the query and repaints; the page follows the state's change at once.
void applyAndPaint(PageFixture& f, const QString& query) {
    f.state().library().list().setQuery(query);
    QCoreApplication::sendPostedEvents();
    f.window.repaint();
}

void checkShown(PageFixture& f) {
    if (f.page()->model()->rowCount() !=
        static_cast<int>(f.state().library().list().visibleGroups()->size()))
        throw std::runtime_error("the page does not show the state's groups");
}

void BM_QueryAppliedToPaint(benchmark::State& bench) {
    PageFixture& f = fixture();
    f.use(static_cast<int>(bench.range(0)));
    const QString query = QString::fromLatin1(kQueries[bench.range(1)]);
    for (auto _ : bench) {
        applyAndPaint(f, query);
        bench.PauseTiming();
        checkShown(f);
        f.state().library().list().setQuery(QString());
        settle();
        bench.ResumeTiming();
    }
    f.state().library().list().setQuery(query);
    bench.counters["rows"] = static_cast<double>(f.page()->model()->rowCount());
    f.state().library().list().setQuery(QString());
    settle();
    bench.SetLabel("budget 16 ms");
}
BENCHMARK(BM_QueryAppliedToPaint)
    ->ArgNames({"synthetic", "query"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_QueryClearedToPaint(benchmark::State& bench) {
    PageFixture& f = fixture();
    f.use(static_cast<int>(bench.range(0)));
    const QString query = QString::fromLatin1(kQueries[bench.range(1)]);
    for (auto _ : bench) {
        bench.PauseTiming();
        f.state().library().list().setQuery(query);
        settle();
        bench.ResumeTiming();
        applyAndPaint(f, QString());
        bench.PauseTiming();
        checkShown(f);
        bench.ResumeTiming();
    }
    bench.SetLabel("budget 16 ms");
}
BENCHMARK(BM_QueryClearedToPaint)
    ->ArgNames({"synthetic", "query"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_LibraryTabToFirstPaint(benchmark::State& bench) {
    PageFixture& f = fixture();
    f.use(static_cast<int>(bench.range(0)));
    for (auto _ : bench) {
        bench.PauseTiming();
        waitFor(f.shell->navigate(kPracticeTab));
        settle();
        bench.ResumeTiming();
        const QFuture<void> chosen = f.shell->navigate(kLibraryTab);
        QCoreApplication::sendPostedEvents();
        f.window.repaint();
        bench.PauseTiming();
        waitFor(chosen);
        if (f.shell->selectedIndex() != kLibraryTab || !f.page()->isVisible())
            throw std::runtime_error("the library tab is not shown");
        bench.ResumeTiming();
    }
    settle();
    bench.SetLabel("budget 50 ms");
}
BENCHMARK(BM_LibraryTabToFirstPaint)
    ->ArgName("synthetic")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_SearchKeystrokeOverThePage(benchmark::State& bench) {
    PageFixture& f = fixture();
    f.use(static_cast<int>(bench.range(0)));
    (void)library::showLibrarySearchDialog(&f.window, f.state(), QString());
    settle();
    QLineEdit* field = f.dialog()->field();
    int typed = 0;
    for (auto _ : bench) {
        if (++typed > 24) {
            bench.PauseTiming();
            field->clear();
            typed = 1;
            settle();
            bench.ResumeTiming();
        }
        QTest::keyClick(field, static_cast<char>('a' + typed % 26));
        QCoreApplication::sendPostedEvents();
        f.window.repaint();
    }
    f.stack->closeAll();
    settle();
    bench.SetLabel("budget 16 ms");
}
BENCHMARK(BM_SearchKeystrokeOverThePage)
    ->ArgName("synthetic")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

/// One move of a strip drag: the list jumps, the index label changes and the window repaints.
/// The steps walk down and up the whole list, so every step lands on another label position.
void BM_StripDragStep(benchmark::State& bench) {
    PageFixture& f = fixture();
    f.use(static_cast<int>(bench.range(0)));
    library::LibraryPage* page = f.page();
    library::LibraryScrollStrip* strip = page->strip();
    const int height = page->list()->height();
    if (!strip->press(page->list()->width() - 5, 10))
        throw std::runtime_error("the strip did not take the press");
    constexpr int kSteps = 40;
    int step = 0;
    int direction = 1;
    for (auto _ : bench) {
        step += direction;
        if (step == kSteps || step == 0) direction = -direction;
        strip->dragTo(height * double(step) / kSteps, height);
        QCoreApplication::sendPostedEvents();
        f.window.repaint();
    }
    if (strip->indexLabel().value_or(QString()).isEmpty())
        throw std::runtime_error("the drag showed no index label");
    strip->endDrag();
    settle();
    bench.SetLabel("budget 16 ms");
}
BENCHMARK(BM_StripDragStep)->ArgName("synthetic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBenchmarks(argc, argv, [] { fixtureSlot().reset(); });
}
