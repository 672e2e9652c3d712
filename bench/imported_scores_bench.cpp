// The imported scores page and the import check, offscreen: the page from its construction to
// its first paint with 300 imported scores, and the check of a paste as long as an imported
// tune may be, which the import sheet runs on the UI thread.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "core/state/app_state.h"
#include "core/state/library/library_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/imports/presentation/imported_scores_model.h"
#include "features/imports/presentation/imported_scores_page.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace {

using namespace reelvane;

QApplication& application() {
    static int argc = 1;
    static char name[] = "imported_scores_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: a function-static application would be torn down by the exit handlers,
    // after Qt's own font cache, and crash there removing the application fonts.
    static QApplication& app = *new QApplication(argc, argv);
    return app;
}

/// `count` imported scores with distinct titles, stored as the import stores them.
std::vector<library::Tune> importedScores(int count) {
    std::vector<library::Tune> tunes;
    tunes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        library::Tune::Fields fields =
            state::testing::importedTune(QStringLiteral("Imported tune %1").arg(i, 3, 10, QChar(u'0')),
                                         QStringLiteral("bench-%1").arg(i))
                .fields();
        fields.meter = i % 2 == 0 ? QStringLiteral("6/8") : QStringLiteral("4/4");
        fields.rhythm = i % 2 == 0 ? QStringLiteral("jig") : QStringLiteral("reel");
        tunes.emplace_back(std::move(fields));
    }
    return tunes;
}

void BM_ImportedScoresPageOpenToFirstPaint(benchmark::State& bench) {
    application();
    reelvane::testing::registerShellAssets();
    widgets::Route::setAnimationsEnabled(false);
    theme::AppTheme::install(theme::AppTheme::light());
    state::testing::StateHarness harness;
    harness.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());
    std::vector<library::Tune> tunes = state::testing::numberedCatalogue(2000);
    const std::vector<library::Tune> imported = importedScores(300);
    tunes.insert(tunes.end(), imported.begin(), imported.end());
    harness.state->library().setTunes(tunes);
    harness.state->library().invalidateTuneCatalogCaches();
    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    widgets::RouteStack::install(&window);
    widgets::NoticeHost::install(&window);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : bench) {
        QElapsedTimer elapsed;
        elapsed.start();
        auto* page = new imports::ImportedScoresPage(*harness.state, &window);
        layout->addWidget(page);
        // A child added to a shown window is shown from the event loop; here at once.
        page->show();
        layout->activate();
        window.repaint();
        bench.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        if (page->model()->rowCount() != static_cast<int>(imported.size()) ||
            !page->list()->isVisible()) {
            bench.SkipWithError("the page does not show the imported scores");
            return;
        }
        delete page;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ImportedScoresPageOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

/// A tune of jig bars as long as an imported tune may be.
QString longestPaste() {
    QString text = QStringLiteral("X:1\nT:Long\nR:jig\nM:6/8\nL:1/8\nK:G\n");
    const QString line = QStringLiteral("|:GAB cBA|\"D\"BGE EDE|{a}GAB cBA|BGE E3:|\n");
    while (text.size() + line.size() <= library::AbcCompileLimits::maxStoredAbcLength) {
        text += line;
    }
    text += QString(library::AbcCompileLimits::maxStoredAbcLength - text.size(), u' ');
    return text;
}

void BM_InspectLongestPaste(benchmark::State& bench) {
    const QString text = longestPaste();
    for (auto _ : bench) {
        library::UserAbcImport::checkTextLength(text);
        benchmark::DoNotOptimize(library::UserAbcImport::inspect(text));
    }
    bench.counters["characters"] = static_cast<double>(text.size());
}
BENCHMARK(BM_InspectLongestPaste)->Unit(benchmark::kMillisecond);

}  // namespace
