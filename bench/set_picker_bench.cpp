// The set picker, offscreen, over 300 saved sets: from the call that opens it to its first
// paint at 1280×800. Budget: 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/pickers/set_picker.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace {

using namespace reelvane;

// Times how long the set picker takes to open and paint over a long list of saved sets.
// PickerStage fills the state and shows a window once; the loop then opens the picker, repaints,
// stops the clock and closes the routes untimed. The application must exist before the stage,
// which creates widgets.
QApplication& application() {
    static int argc = 1;
    static char name[] = "set_picker_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

/// A window with a route stack over a state holding 300 saved sets of one to nine tunes.
struct PickerStage {
    // The saved sets are in the state before the window is shown, so the picker finds the full
    // list at its first opening.
    PickerStage() {
        reelvane::testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        const std::vector<library::Tune> tunes = state::testing::numberedCatalogue(40);
        harness.state->library().setTunes(tunes);
        auto& sets = harness.state->collections().savedSets;
        for (int s = 0; s < 300; ++s) {
            set_builder::TradSet::Fields fields;
            // Sets 0, 3, 6 and so on have no stored name, 100 of the 300, so the picker also has
            // to deal with unnamed sets.
            fields.storedName = s % 3 == 0 ? QString() : QStringLiteral("Session set %1").arg(s);
            // The size cycles with s: set 0 has one tune, set 8 has nine, and set 9 has one again.
            for (int i = 0; i <= s % 9; ++i) {
                // Consecutive sets start seven tunes apart and wrap round the 40 tunes: set 10
                // starts at 70 % 40 = 30, and its second tune is 31.
                fields.entries.push_back(state::SavedCollections::newSetEntry(
                    tunes[static_cast<std::size_t>((s * 7 + i) % 40)]));
            }
            sets.emplace_back(QStringLiteral("set-%1").arg(s), set_builder::TradSet(fields));
        }
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        routes = widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        page = new QWidget(&window);
        layout->addWidget(page);
        window.show();
        QCoreApplication::processEvents();
    }

    // Declared before the window and so destroyed after it, which keeps the state alive while the
    // widgets go.
    state::testing::StateHarness harness;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* routes = nullptr;
};

void BM_OpenAndPaintSetPicker(benchmark::State& bench) {
    application();
    PickerStage stage;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        (void)set_builder::pickSet(stage.page, *stage.harness.state);
        auto* picker = stage.window.findChild<set_builder::SetPicker*>();
        // Stops the run with an error, since a repaint without the picker would give a time that
        // means nothing.
        if (picker == nullptr) {
            bench.SkipWithError("the picker did not open");
            return;
        }
        // Paints at once, so the first paint falls inside the timed span.
        stage.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        stage.routes->closeAll();
        // Clears up after closing, outside the timing; the second call handles events that the
        // first one posted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenAndPaintSetPicker)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
