// Benchmark helper: the home shell in a shown window (1280 × 800, route stack and notices
// installed) over the screen gallery's state, with this build's catalogue loaded; the program's
// `main` for benchmarks that keep one such stage to the end.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>

#include "app/app_home_shell.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/home_shell.h"
#include "gallery.h"
#include "gallery_context.h"

namespace reelvane::bench {

/// The posted events, the deferred deletions and one pass of the event loop, ten times.
inline void settleShell() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

/// Runs the event loop until `future` is finished; throws after `milliseconds`.
inline void waitForFuture(const QFuture<void>& future, int milliseconds = 120000) {
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!future.isFinished()) throw std::runtime_error("a future did not finish in time");
}

/// The shell over the loaded catalogue in a shown window.
struct HomeShellStage {
    gallery::GalleryContext context{QStringLiteral(REELVANE_BUILT_ARCHIVE)};
    QWidget window;
    home::HomeShell* shell = nullptr;
    widgets::RouteStack* stack = nullptr;

    HomeShellStage() {
        context.load();
        gallery::prepareGallery(context);
        stack = widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        shell =
            new home::HomeShell(context.state(), app::appTabPages(), app::appShellSeams(), &window);
        layout->addWidget(shell);
        window.resize(1280, 800);
        window.show();
    }
    HomeShellStage(const HomeShellStage&) = delete;
    HomeShellStage& operator=(const HomeShellStage&) = delete;

    state::AppState& state() { return context.state(); }
};

/// A benchmark program's `main` on the offscreen platform: `release` runs after the benchmarks,
/// while the application still exists (the state's writes and workers end before it does).
inline int runOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& release) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // On the stack: a static application would outlive the font cache it clears at exit.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release();
    return 0;
}

}  // namespace reelvane::bench
