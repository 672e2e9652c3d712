// The tune information screens over the application state with fake playback, offscreen at
// 1280 × 800, with the data sets already loaded: the sheet of a tune on 300 albums from its
// opening until its first frame shows the album list (covers decode on the thread pool), and
// the album details of 40 tracks until their first frame shows every row.
#include "core/concurrency/background.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/presentation/tune_info/album_details.h"
#include "features/library/presentation/tune_info/recording_list.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/library/services/packed_catalog_data_sets.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"
#include "support/tune_info_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <benchmark/benchmark.h>

namespace {

using namespace reelvane;

// Measures opening a screen, waiting for its content and painting it, and keeps setup and teardown
// out of the time. Each benchmark builds one Stage, whose constructor fills the library, shows the
// window and opens and closes the sheet once, so that the timed rounds start warm. A round opens
// its screen, runs the event loop until a search of the window's children finds the finished
// content, repaints, and closes with the clock paused. The application has to exist before a
// Stage, which holds a QWidget.
void ensureApplication() {
    static QApplication* application = [] {
        // Read while QApplication is constructed, so it has to be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and needs argv for as long as it lives, so these
        // are static and not plain locals of the lambda.
        static int argc = 1;
        static char name[] = "tune_info_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    testing::registerShellAssets();
    widgets::Route::setAnimationsEnabled(false);
    theme::AppTheme::install(theme::AppTheme::light());
}

// Deferred deletes are sent by name because processEvents() does not deliver them outside a
// running event loop. Handling one event can post others, hence several passes.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

/// Runs the event loop until `done` holds (at most 5 s).
template <class Done>
void until(Done done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents();
}

/// The state, the window and the fixture data sets, loaded once before timing.
struct Stage {
    state::testing::StateHarness harness;
    testing::MemoryBundle bundle;
    // Built over the bundle, so the bundle is declared first and, with members destroyed in
    // reverse order, outlives it.
    library::PackedCatalogDataSets dataSets{library::assetBytesOf(bundle),
                                            concurrency::threadPoolExecutor()};
    library::TuneGroup group;
    QWidget window;
    widgets::RouteStack* stack = nullptr;

    Stage() {
        testing::tune_info::manyAlbums(300).packInto(bundle);
        const library::Tune tune =
            state::testing::siteVersion(QStringLiteral("The Kesh"), QStringLiteral("12"),
                                        QStringLiteral("1"));
        std::vector<library::Tune> tunes{tune};
        // Ten more tunes, from "Track tune 4" with "40" and "4" to "Track tune 40" with "400" and
        // "40".
        for (int t = 4; t <= 40; t += 4) {
            tunes.push_back(state::testing::siteVersion(QStringLiteral("Track tune %1").arg(t),
                                                        QString::number(t * 10),
                                                        QString::number(t)));
        }
        harness.state->library().setTunes(tunes);
        group = library::TuneGroup(tune.title(), tune.title().toLower(), {tune});
        window.resize(1280, 800);
        stack = widgets::RouteStack::install(&window);
        window.show();
        settle();
        // Every data set loaded and the cover decoded once, as after a first look.
        open();
        until([this] { return listShown(); });
        close();
    }
    library::TuneInfoSources sources() { return {&dataSets, &bundle}; }
    void open() {
        (void)library::showTuneInfoDialogWith(&window, *harness.state, sources(), group, {});
    }
    // The 300 matches the count packed in the constructor: change both together, or every wait
    // runs to its 5 s deadline.
    bool listShown() const {
        auto* list = window.findChild<library::RecordingListView*>();
        return list != nullptr && list->model()->rowCount() == 300;
    }
    void close() {
        stack->closeAll();
        settle();
    }
};

void BM_TuneInfoSheetOf300AlbumsToFirstPaint(benchmark::State& bench) {
    ensureApplication();
    Stage stage;
    for (auto _ : bench) {
        stage.open();
        until([&stage] { return stage.listShown(); });
        // repaint() paints before it returns, while update() would only post a request and leave
        // the painting outside the measured time.
        stage.window.repaint();
        bench.PauseTiming();
        // Has to finish before the next round, whose search by type could otherwise find the list
        // of this one.
        stage.close();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_TuneInfoSheetOf300AlbumsToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_AlbumDetailsOf40TracksToFirstPaint(benchmark::State& bench) {
    ensureApplication();
    Stage stage;
    const library::TheSessionRecording album({.id = QStringLiteral("1001"),
                                              .title = QStringLiteral("Sweeney's Dream"),
                                              .artist = QStringLiteral("Kevin Burke"),
                                              .year = 1980,
                                              .tracks = {QStringLiteral("1")}});
    for (auto _ : bench) {
        (void)library::showAlbumDetails(&stage.window, *stage.harness.state, stage.sources(),
                                        album, {}, 0);
        // Rows are looked up by object name and counted from 0, so 39 is the fortieth.
        until([&stage] {
            return stage.window.findChild<QWidget*>(QStringLiteral("album-tune-39")) != nullptr;
        });
        stage.window.repaint();
        bench.PauseTiming();
        stage.close();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_AlbumDetailsOf40TracksToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
