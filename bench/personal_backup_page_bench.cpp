// The personal backup page and the import preview sheet, offscreen: the longest stretch the UI
// thread spends on one pass of its event loop while a merge of the large backup runs to its
// dialog, and while a file one byte over the limit is refused; and the preview sheet from the
// call that opens it to its first paint.
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/state/backup/personal_backup_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/imports/presentation/import_preview_sheet.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "support/catalogue_tunes.h"
#include "support/import_plans.h"
#include "support/large_personal_backup.h"
#include "support/scripted_file_chooser.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace {

using namespace reelvane;

QApplication& application() {
    static int argc = 1;
    static char name[] = "personal_backup_page_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

/// A window with a route stack and notices over the large catalogue, and the page in it.
struct PageStage {
    PageStage() {
        reelvane::testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        harness.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());
        harness.state->library().setTunes(catalogue());
        harness.state->library().invalidateTuneCatalogCaches();
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        page = new imports::PersonalBackupPage(*harness.state, chooser, &window);
        layout->addWidget(page);
        window.show();
    }

    static const std::vector<library::Tune>& catalogue() {
        static const std::vector<library::Tune> tunes = reelvane::bench::builtCatalogueTunes();
        return tunes;
    }

    /// Runs a merge of `path` until it ends or its dialog opens; the longest pass of the event
    /// loop in milliseconds, or a negative number when it did not get there.
    double longestSliceOfMerge(const QString& path) {
        chooser.answer(path);
        page->startMerge();
        double longest = 0.0;
        QDeadlineTimer deadline(60000);
        QElapsedTimer slice;
        while (page->busy() && widgets::RouteStack::of(page)->isEmpty() && !deadline.hasExpired()) {
            slice.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, static_cast<double>(slice.nsecsElapsed()) / 1e6);
        }
        if (deadline.hasExpired()) return -1.0;
        widgets::RouteStack::of(page)->closeAll();
        QDeadlineTimer end(10000);
        while (page->busy() && !end.hasExpired()) QCoreApplication::processEvents();
        return longest;
    }

    state::testing::StateHarness harness;
    reelvane::testing::ScriptedFileChooser chooser;
    QWidget window;
    imports::PersonalBackupPage* page = nullptr;
};

void measureMerge(benchmark::State& bench, const QByteArray& content) {
    application();
    if (PageStage::catalogue().empty()) {
        bench.SkipWithError("no built catalogue");
        return;
    }
    PageStage stage;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("backup.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    double longest = 0.0;
    for (auto _ : bench) {
        const double slice = stage.longestSliceOfMerge(path);
        if (slice < 0) {
            bench.SkipWithError("the merge did not reach its end");
            return;
        }
        longest = std::max(longest, slice);
        bench.SetIterationTime(slice / 1000.0);
    }
    bench.counters["longest_slice_ms"] = longest;
}

void BM_MergeLargeBackupLongestSlice(benchmark::State& bench) {
    static const QByteArray text =
        QByteArray::fromStdString(reelvane::bench::large_backup::largeBackup(PageStage::catalogue()));
    measureMerge(bench, text);
    bench.counters["mebibytes"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MergeLargeBackupLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefuseOversizedFileLongestSlice(benchmark::State& bench) {
    measureMerge(bench, QByteArray(imports::PersonalBackupPage::maxFileBytes + 1, ' '));
}
BENCHMARK(BM_RefuseOversizedFileLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportPreviewOpenToFirstPaint(benchmark::State& bench) {
    application();
    reelvane::testing::registerShellAssets();
    widgets::Route::setAnimationsEnabled(false);
    theme::AppTheme::install(theme::AppTheme::light());
    QWidget window;
    window.resize(1280, 800);
    widgets::RouteStack* stack = widgets::RouteStack::install(&window);
    window.show();
    QCoreApplication::processEvents();
    const sharing::ReelVaneImportPlan plan = reelvane::testing::listPlan(
        QStringLiteral("Friday Session"), 3, 12,
        reelvane::testing::PlanCounts{.existing = 6, .reused = 2, .fresh = 2, .missing = 4});
    for (auto _ : bench) {
        QElapsedTimer elapsed;
        elapsed.start();
        imports::showReelVaneImportPreview(&window, plan);
        window.repaint();
        bench.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        stack->closeAll();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ImportPreviewOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
