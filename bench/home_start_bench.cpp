// From the program's entry to the first paint after the start-up load reached its end:
// offscreen, over this build's archive, with an empty preference folder each time.
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/desktop_plugin_registrar.h"
#include "app/main_desktop.h"
#include "core/state/app_state.h"
#include "features/home/presentation/reelvane_app.h"

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "home_start_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: a function-static application would be torn down by the exit handlers,
    // after Qt's own font cache, and crash there removing the application fonts.
    static QApplication& app = *new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ReelVane"));
    QApplication::setOrganizationName(QStringLiteral("Kestrow"));
    return app;
}

void BM_HomeStartToLoadedPaint(benchmark::State& state) {
    application();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
        {
            reelvane::app::DesktopPluginRegistrar registrar;
            QMainWindow window;
            window.resize(1280, 800);
            state.ResumeTiming();
            QElapsedTimer elapsed;
            elapsed.start();
            auto* root = static_cast<reelvane::home::ReelVaneApp*>(
                reelvane::app::mainDesktop(&window, registrar.messenger()));
            window.setCentralWidget(root);
            window.show();
            const reelvane::state::StateHealth& health = root->state().health();
            QDeadlineTimer deadline(60000);
            while ((health.loading || health.loadProgress < 1.0) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (health.loadError || health.loadProgress < 1.0) {
                state.SkipWithError("the start-up load did not complete");
                break;
            }
            window.repaint();
            state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
            state.PauseTiming();
            delete window.takeCentralWidget();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomeStartToLoadedPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
