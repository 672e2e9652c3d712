// The library update dialog over a notice of 1,000 changed tunes, offscreen at 1280 × 800:
// opening it until its first frame is painted (its rows measured lazily, in batches).
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/library_update_dialog.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

namespace {

using namespace reelvane;

// Safe to call at each start of the benchmark function, which the library may enter several times
// while it settles on an iteration count: the application is made once, and the assets, theme and
// language are set again.
void ensureApplication() {
    static QApplication* application = [] {
        // Must come before the `QApplication`, which picks its platform plugin while it is
        // constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // `QApplication` keeps references to `argc` and `argv`, so they are static and outlive
        // this lambda.
        static int argc = 1;
        static char name[] = "library_update_dialog_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    testing::registerShellAssets();
    widgets::Route::setAnimationsEnabled(false);
    theme::AppTheme::install(theme::AppTheme::light());
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
}

// Runs ten rounds because handling one event can post others. Deferred deletions are sent
// explicitly, since `processEvents` alone does not carry them out when no event loop is running.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

library::LibraryUpdateNotice thousandChanges() {
    std::vector<library::LibraryChangedTune> changes;
    changes.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        library::LibraryChangedTune::Fields fields;
        // Padded to four digits, so titles have equal length: i = 7 gives "The Changed Reel Number
        // 0007", setting "10007" and the old title "Old name 7".
        fields.title = QStringLiteral("The Changed Reel Number %1").arg(i, 4, 10, QChar(u'0'));
        fields.settingId = QString::number(10000 + i);
        // Three fields are named as changed but only the first two get details below, so each row
        // also covers a change without an old and new value.
        fields.fields = {QStringLiteral("title"), QStringLiteral("key_signature"), QStringLiteral("abc")};
        fields.details = {{QStringLiteral("title"), {QStringLiteral("Old name %1").arg(i), fields.title}},
                          {QStringLiteral("key_signature"), {QStringLiteral("D"), QStringLiteral("G")}}};
        fields.usedIn = {{QStringLiteral("favorite"), {}}, {QStringLiteral("set"), QStringLiteral("Friday")}};
        changes.emplace_back(std::move(fields));
    }
    return library::LibraryUpdateNotice(QStringLiteral("2025.11"), QStringLiteral("2026.01"),
                                        std::move(changes));
}

void BM_LibraryUpdateDialogOpenToFirstFrame(benchmark::State& bench) {
    ensureApplication();
    // Declared before the window so that it is destroyed after it: the dialog is handed a
    // reference to this state.
    state::testing::StateHarness harness;
    harness.state->favorites().libraryUpdateNotice = thousandChanges();
    QWidget window;
    window.resize(1280, 800);
    widgets::RouteStack* stack = widgets::RouteStack::install(&window);
    window.show();
    // Showing the empty window is finished here, so the first iteration does not pay for it.
    settle();
    for (auto _ : bench) {
        (void)library::showLibraryUpdateDialog(&window, *harness.state);
        QCoreApplication::sendPostedEvents();
        window.repaint();
        benchmark::DoNotOptimize(stack->top());
        // Closing and the deletions it defers run off the clock, and each iteration opens the
        // dialog over an empty stack.
        bench.PauseTiming();
        stack->closeAll();
        settle();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_LibraryUpdateDialogOpenToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
