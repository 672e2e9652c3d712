// The personal backup page and the import preview sheet, offscreen: the longest stretch the UI
// thread spends on one pass of its event loop while a merge of the large backup runs to its
// dialog, of a backup of 1,500 long scores and of one of 20,000 sets, and while a file one byte
// over the limit is refused; the same while a share file of 180 long tunes is planned, beside
// the time the plan takes when it runs on the UI thread; and the preview sheet from the call
// that opens it to its first paint.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

#include "core/concurrency/work_progress.h"
#include "core/config/json_preference_store.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/state/imports/shared_import.h"
#include "core/state/state_context.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/imports/presentation/import_preview_sheet.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/sharing/data/share_decoder.h"
#include "support/catalogue_tunes.h"
#include "support/import_plans.h"
#include "support/large_personal_backup.h"
#include "support/scripted_file_chooser.h"
#include "support/shell_specimens.h"
#include "support/slow_inputs.h"
#include "support/state/state_fakes.h"

namespace {

using namespace reelvane;

/// The processor time the calling thread has used, in milliseconds.
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// The longest turn of the UI thread's event loop, from waking to going back to sleep, in
/// wall time and in the thread's own processor time.
struct TurnMeter {
    TurnMeter() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (running) return;
            running = true;
            wall.start();
            cpu = threadCpuMilliseconds();
        });
        asleep = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                  [this] { end(); });
        running = true;
        wall.start();
        cpu = threadCpuMilliseconds();
    }
    void end() {
        if (!running) return;
        running = false;
        longestWallMs = std::max(longestWallMs, static_cast<double>(wall.nsecsElapsed()) / 1e6);
        longestCpuMs = std::max(longestCpuMs, threadCpuMilliseconds() - cpu);
    }
    void stop() {
        end();
        QObject::disconnect(awake);
        QObject::disconnect(asleep);
    }

    QMetaObject::Connection awake;
    QMetaObject::Connection asleep;
    QElapsedTimer wall;
    double cpu = 0.0;
    bool running = false;
    double longestWallMs = 0.0;
    double longestCpuMs = 0.0;
};

QApplication& application() {
    static int argc = 1;
    static char name[] = "personal_backup_page_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: a function-static application would be torn down by the exit handlers,
    // after Qt's own font cache, and crash there removing the application fonts.
    static QApplication& app = *new QApplication(argc, argv);
    return app;
}

/// A window with a route stack and notices over the large catalogue, and the page in it; the
/// state keeps its preferences and collections in the program's files, in a folder of its own.
struct PageStage {
    PageStage()
        : harness(nullptr, std::make_unique<data::SqliteReelVaneRepository>(
                               files.filePath(QStringLiteral("Databases")))) {
        reelvane::testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        harness.useStore(std::make_shared<config::JsonPreferenceStore>(
            files.filePath(QStringLiteral("reelvane_preferences.json"))));
        // Staging needs the user database.
        harness.state->repository().open().waitForFinished();
        harness.state->context().setDatabaseAvailable(true);
        // Sorted by title, as the start-up leaves the library.
        harness.state->library().setTunesByTitle(catalogue());
        harness.state->library().invalidateTuneCatalogCaches();
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        page = new imports::PersonalBackupPage(*harness.state, chooser, &window);
        layout->addWidget(page);
        window.show();
        // The page is on screen, painted, before anyone can start a merge: the window's first
        // expose and paint are not the merge's turns.
        QDeadlineTimer shown(10000);
        while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) &&
               !shown.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        window.repaint();
        QCoreApplication::processEvents();
    }

    static const std::vector<library::Tune>& catalogue() {
        static const std::vector<library::Tune> tunes = reelvane::bench::builtCatalogueTunes();
        return tunes;
    }

    /// Runs a merge of `path` until it ends or its dialog opens; the longest pass of the event
    /// loop in milliseconds, less the time the thread waited for a core, or a negative number
    /// when it did not get there. With `staging`,
    /// the merge is then confirmed and `staging` gets the longest pass until it was staged.
    double longestSliceOfMerge(const QString& path, double* staging = nullptr) {
        chooser.answer(path);
        page->startMerge();
        double longest = 0.0;
        QDeadlineTimer deadline(600000);
        QElapsedTimer slice;
        while (page->busy() && widgets::RouteStack::of(page)->isEmpty() && !deadline.hasExpired()) {
            const qint64 waitedBefore = reelvane::testing::runQueueWaitNs();
            slice.start();
            QCoreApplication::processEvents();
            const qint64 wall = slice.nsecsElapsed();
            longestWall = std::max(longestWall, static_cast<double>(wall) / 1e6);
            // Time the thread was ready but the cores were busy (with the planning's own
            // workers, or anything else on the machine) is not the page's doing.
            longest = std::max(longest, static_cast<double>(
                                            wall - (reelvane::testing::runQueueWaitNs() - waitedBefore)) /
                                            1e6);
        }
        if (deadline.hasExpired()) return -1.0;
        widgets::RouteStack* stack = widgets::RouteStack::of(page);
        if (staging != nullptr && !stack->isEmpty()) {
            auto* confirm = stack->top()->findChild<QPushButton*>(QStringLiteral("backup-merge-confirm"));
            *staging = 0.0;
            if (confirm != nullptr) confirm->click();
            while (page->busy() && (stack->isEmpty() || stack->top()->objectName() !=
                                                            QStringLiteral("backup-ready-dialog")) &&
                   !deadline.hasExpired()) {
                slice.start();
                QCoreApplication::processEvents();
                *staging = std::max(*staging, static_cast<double>(slice.nsecsElapsed()) / 1e6);
            }
        }
        stack->closeAll();
        QDeadlineTimer end(10000);
        while (page->busy() && !end.hasExpired()) QCoreApplication::processEvents();
        return longest;
    }

    /// The longest pass of the last merge's planning as the clock saw it, waiting for a core
    /// included.
    double longestWall = 0.0;
    QTemporaryDir files;
    state::testing::StateHarness harness;
    reelvane::testing::ScriptedFileChooser chooser;
    QWidget window;
    imports::PersonalBackupPage* page = nullptr;
};

void measureMerge(benchmark::State& bench, const QByteArray& content, bool confirm = false) {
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
    double staging = -1.0;
    for (auto _ : bench) {
        const double slice = stage.longestSliceOfMerge(path, confirm ? &staging : nullptr);
        if (slice < 0) {
            bench.SkipWithError("the merge did not reach its end");
            return;
        }
        longest = std::max(longest, slice);
        bench.SetIterationTime(slice / 1000.0);
    }
    bench.counters["longest_slice_ms"] = longest;
    bench.counters["longest_wall_slice_ms"] = stage.longestWall;
    if (confirm) bench.counters["staging_longest_slice_ms"] = staging;
}

void BM_MergeLargeBackupLongestSlice(benchmark::State& bench) {
    static const QByteArray text =
        QByteArray::fromStdString(reelvane::bench::large_backup::largeBackup(PageStage::catalogue()));
    measureMerge(bench, text);
    bench.counters["mebibytes"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MergeLargeBackupLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// A backup of `scores` long imported scores of about `scoreBytes` of ABC each and `sets` sets
/// of three catalogue tunes, within the largest file the page reads.
QByteArray slowBackup(int scores, int scoreBytes, int sets) {
    using reelvane::bench::large_backup::entryOf;
    using reelvane::bench::large_backup::utf8;
    std::vector<library::Tune> tunes;
    for (const library::Tune& tune : PageStage::catalogue()) {
        if (tune.catalogSettingId() && !tune.abc().isEmpty()) tunes.push_back(tune);
    }
    json::Json data = json::Json::object();
    data["created_utc"] = "2026-01-01T00:00:00.000Z";
    data["catalog_fingerprint"] = std::string(64, '0');
    for (const char* list : {"favorites", "profiles", "lists", "player_queue"})
        data[list] = json::Json::array();
    for (const char* object : {"learning_levels", "ratings", "settings"})
        data[object] = json::Json::object();
    data["player_modes"] = {{"repeat_mode", "repeatQueue"}, {"order_mode", "normal"}};
    data["user_scores"] = json::Json::array();
    for (int i = 0; i < scores; ++i) {
        const QString abc = reelvane::testing::slowTuneAbc(i, scoreBytes);
        data["user_scores"].push_back({{"asset_path", "user-abc/slow" + std::to_string(i) + ".abc"},
                                       {"abc", utf8(abc)},
                                       {"title", "Long Reel " + std::to_string(i)},
                                       {"rhythm", "reel"},
                                       {"meter", "4/4"},
                                       {"key", "D"},
                                       {"abc_hash", utf8(library::normalizedAbcHash(abc))},
                                       {"reference_number", "1"}});
    }
    data["catalog_references"] = json::Json::object();
    data["sets"] = json::Json::array();
    for (int i = 0; i < sets; ++i) {
        // One tune a set, in the fewest members a set is read from, so that 20,000 of them stay
        // within the largest file.
        const json::Json object = {
            {"name", "Set " + std::to_string(i)},
            {"entries", json::Json::array({entryOf(tunes[static_cast<std::size_t>(i) % tunes.size()])})}};
        data["sets"].push_back({{"id", "set-" + std::to_string(i)}, {"set", object}});
    }
    return QByteArray::fromStdString(data::PersonalBackup(std::move(data)).encode());
}

void BM_MergeSlowScoresLongestSlice(benchmark::State& bench) {
    static const QByteArray text = slowBackup(1500, 9000, 0);
    measureMerge(bench, text, true);
    bench.counters["mebibytes"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MergeSlowScoresLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MergeManySetsLongestSlice(benchmark::State& bench) {
    static const QByteArray text = slowBackup(0, 0, 20000);
    measureMerge(bench, text, true);
    bench.counters["mebibytes"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MergeManySetsLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

/// The plan of a share file of 180 long tunes: on the UI thread as it was made before
/// ("on_ui_thread_ms"), and on a worker as the program makes it now, the longest pass of the
/// event loop meanwhile being the iteration's time.
void BM_ShareFilePlanLongestSlice(benchmark::State& bench) {
    application();
    if (PageStage::catalogue().empty()) {
        bench.SkipWithError("no built catalogue");
        return;
    }
    PageStage stage;
    state::SharedImport& import = stage.harness.state->sharedImport();
    const QString text = reelvane::testing::slowShareList();
    QElapsedTimer synchronous;
    synchronous.start();
    const sharing::ReelVaneImportPlan expected =
        import.planSharedImport(sharing::ReelVaneShareDecoder::decode(text));
    bench.counters["on_ui_thread_ms"] = static_cast<double>(synchronous.nsecsElapsed()) / 1e6;
    double longest = 0.0;
    for (auto _ : bench) {
        const QFuture<sharing::ReelVaneImportPlan> planned =
            import.planSharedImport(text, std::make_shared<concurrency::WorkProgress>());
        double slice = 0.0;
        QElapsedTimer turn;
        while (!planned.isFinished()) {
            turn.start();
            QCoreApplication::processEvents();
            slice = std::max(slice, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        if (!(planned.result() == expected)) {
            bench.SkipWithError("the plan differs from the one made on the UI thread");
            return;
        }
        longest = std::max(longest, slice);
        bench.SetIterationTime(slice / 1000.0);
        // The import itself: its tunes compile again on workers, then the collections change.
        // The loop sleeps between events as the program's does; spinning on processEvents()
        // while six workers compile charged the UI thread with time it spent polling.
        TurnMeter meter;
        const QFuture<QString> committed = import.commitSharedImport(planned.result());
        QTimer wake;
        wake.start(20);
        while (!committed.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        meter.stop();
        bench.counters["commit_longest_slice_ms"] = meter.longestWallMs;
        // The same turn in the UI thread's own processor time: on a loaded machine the wall
        // time also counts the time the thread waited for a processor.
        bench.counters["commit_longest_slice_cpu_ms"] = meter.longestCpuMs;
    }
    bench.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_ShareFilePlanLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
