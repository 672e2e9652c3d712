// The settings sheet and its pages on the offscreen platform, 1280 × 800: from opening to the
// first paint of the sheet, the tempo page and the sound page with every editor open (a page
// switch's budget, 50 ms each), and one equaliser slider step in custom mode, through the state's
// setter and its write into a preference file that holds 1 MB of other preferences, to the
// repainted page (a frame, 16 ms).
#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/settings/presentation/dance_bpm_settings_page.h"
#include "features/settings/presentation/live_settings_sheet.h"
#include "features/settings/presentation/tone_settings_page.h"
#include "support/measured_preference_file.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

#include <QApplication>
#include <QSlider>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using reelvane::settings::ToneSettingsPage;
using reelvane::theme::AppTheme;
namespace specimens = reelvane::testing::shell_specimens;
namespace widgets = reelvane::widgets;
namespace state = reelvane::state;

// Measures how long settings pages take to reach the screen, and what one slider step costs. The
// opening benchmarks hand measureOpening() a function that opens their route; it times that call
// and the paint, and pauses the clock while the route is closed and deleted. The slider benchmark
// keeps one page open instead and times key presses on it. Every benchmark passes through
// ensureApplication() before it makes a widget, with the harness outliving the window.
void ensureApplication() {
    // The lambda runs on the first call only. The application is never deleted, so its destructor
    // does not run at exit.
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication goes on using argc and argv after its constructor returns.
        static int argc = 1;
        static char name[] = "settings_pages_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    widgets::Route::setAnimationsEnabled(false);
}

// Posted events go first, as layout requests are among them; the repaint then shows the widgets at
// their final size. repaint() paints before it returns, so the cost falls to the caller.
void paintFrame(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    window->repaint();
}

/// A shown window with a route stack, as the home shell's.
std::unique_ptr<QWidget> shownWindow(benchmark::State& state) {
    auto window = specimens::specimenWindow(AppTheme::light(), {1280, 800});
    widgets::RouteStack::install(window.get());
    window->show();
    // Marking the run as skipped before its loop starts means that the loop makes no iterations.
    if (!QTest::qWaitForWindowExposed(window.get())) state.SkipWithError("the window was not shown");
    // Paints the bare window now, so its own first paint is not charged to the first opening.
    paintFrame(window.get());
    return window;
}

/// Opens a route with `open` and paints it, each iteration; the route closes untimed.
void measureOpening(benchmark::State& state, const std::function<void(QWidget*)>& open) {
    ensureApplication();
    const auto window = shownWindow(state);
    widgets::RouteStack* routes = widgets::RouteStack::of(window.get());
    for (auto _ : state) {
        open(window.get());
        paintFrame(window.get());
        // Leaves closing out of the measured time; the two calls after it finish the job before
        // the clock runs again.
        state.PauseTiming();
        routes->closeAll();
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletions, so without this line closed pages
        // would pile up from one iteration to the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

// Shows whatever widget `page` makes; the route handle is ignored, since these pages are closed
// from outside. `page` is captured by reference, so the sheet has to call the builder before this
// function returns.
void openPage(QWidget* window, const std::function<QWidget*()>& page) {
    widgets::showSettingsSheet<bool>(
        window, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                    [&page](const widgets::RouteHandle<bool>&) { return page(); }));
}

void BM_SettingsSheetOpeningToFirstPaint(benchmark::State& state) {
    state::testing::StateHarness harness;
    measureOpening(state, [&harness](QWidget* window) {
        widgets::SheetOptions options;
        options.backgroundColor = QColor(Qt::transparent);
        options.enableDrag = false;
        widgets::showResponsiveBottomSheet<reelvane::settings::TheSessionImportDestination>(
            window,
            [&harness, height = window->height()](
                widgets::RouteHandle<reelvane::settings::TheSessionImportDestination> handle)
                -> QWidget* {
                QWidget* sheet =
                    reelvane::settings::makeSettingsSheet(*harness.state, std::move(handle), {});
                // Fixes the sheet at the window's full height, so the whole of it is laid out and
                // painted.
                sheet->setFixedHeight(height);
                return sheet;
            },
            options);
    });
}
BENCHMARK(BM_SettingsSheetOpeningToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TempoPageOpeningToFirstPaint(benchmark::State& state) {
    state::testing::StateHarness harness;
    measureOpening(state, [&harness](QWidget* window) {
        openPage(window, [&harness] {
            // Built inside the timed call, so the cost of creating the page counts as part of
            // opening it.
            return new reelvane::settings::DanceBpmSettingsPage(*harness.state, &harness.time);
        });
    });
}
BENCHMARK(BM_TempoPageOpeningToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SoundPageWithEditorsOpenToFirstPaint(benchmark::State& state) {
    state::testing::StateHarness harness;
    // Custom mode is set before any page is built, so the page starts out with it.
    harness.state->settings().toneBalanceSettings =
        harness.state->settings().toneBalanceSettings.copyWith(
            reelvane::performance::ToneBalanceMode::custom);
    measureOpening(state, [&harness](QWidget* window) {
        openPage(window, [&harness] {
            auto* page = new ToneSettingsPage(*harness.state);
            // Opens every program's editor before the first paint, which makes this the page at
            // its fullest.
            for (int program : ToneSettingsPage::kPrograms) page->setExpanded(program, true);
            return page;
        });
    });
}
BENCHMARK(BM_SoundPageWithEditorsOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_EqualizerSliderStepWithItsWrite(benchmark::State& state) {
    ensureApplication();
    state::testing::StateHarness harness;
    reelvane::bench::MeasuredPreferenceFile file;
    // The file is filled before the harness takes its store, so the state works on the large file
    // from the start.
    file.fillWithOtherPreferences();
    harness.useStore(file.store);
    harness.state->settings().toneBalanceSettings =
        harness.state->settings().toneBalanceSettings.copyWith(
            reelvane::performance::ToneBalanceMode::custom);
    const auto window = shownWindow(state);
    ToneSettingsPage* page = nullptr;
    openPage(window.get(), [&harness, &page] {
        // Hands the page out through the captured pointer, which is how the code below reaches its
        // sliders.
        page = new ToneSettingsPage(*harness.state);
        for (int program : ToneSettingsPage::kPrograms) page->setExpanded(program, true);
        return page;
    });
    paintFrame(window.get());
    widgets::StableSlider* slider = page->bandSlider(110, 2);
    // A slider without onChanged would take the keys but change nothing, so the run stops here
    // with an error.
    if (slider == nullptr || !slider->inputs().onChanged) {
        state.SkipWithError("the fiddle's band slider is not editable");
        return;
    }
    // The key presses have to go to the QSlider inside the StableSlider.
    auto* keys = slider->findChild<QSlider*>();
    if (keys == nullptr) {
        state.SkipWithError("the band slider has no inner slider");
        return;
    }
    // Forgets writes made while setting up, so that the counters cover the loop alone.
    file.resetCounts();
    int step = 0;
    for (auto _ : state) {
        // A keyboard step of the slider, half a decibel up and down again.
        QTest::keyClick(keys, (step++ % 2) == 0 ? Qt::Key_Right : Qt::Key_Left);
        paintFrame(window.get());
    }
    // Shows whether steps share writes: 1 means one write of the file per key press, 0.5 one for
    // every two.
    state.counters["writes per step"] =
        static_cast<double>(file.rewrites) / static_cast<double>(state.iterations());
    // Average time of one write: 6,000,000 ns over three writes gives 2 ms. With no writes it is
    // 0, which avoids dividing by zero.
    state.counters["write ms"] =
        file.rewrites == 0 ? 0.0
                           : static_cast<double>(file.rewriteNanoseconds) / 1e6 / file.rewrites;
    // Closes the page while the harness and the file it works on still exist.
    widgets::RouteStack::of(window.get())->closeAll();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_EqualizerSliderStepWithItsWrite)->Unit(benchmark::kMillisecond);

}  // namespace
