// The instruments page on the offscreen platform over a state with three profiles: from its
// opening to its first paint (a page switch's budget, 50 ms), and one step of a volume slider
// through the draft to the repainted page (a frame, 16 ms).
#include "core/state/settings/factory_accompaniment.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "features/instruments/presentation/instruments_page.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

using reelvane::instruments::InstrumentsPage;
using reelvane::state::FactoryAccompaniment;
using reelvane::theme::AppTheme;
namespace specimens = reelvane::testing::shell_specimens;

// Builds the single application on the first call. It is never deleted, and its arguments are
// static because QApplication goes on referring to them.
void ensureApplication() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "instruments_page_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    // Set on every call, so a benchmark does not depend on what ran before it.
    reelvane::widgets::Route::setAnimationsEnabled(false);
}

/// A state whose settings hold three profiles, the defaults linked to the second.
std::unique_ptr<reelvane::state::testing::StateHarness> threeProfiles() {
    auto harness = std::make_unique<reelvane::state::testing::StateHarness>();
    // A reference into the state, so the edits below take effect in place.
    auto& settings = harness->state->settings();
    const auto& factory = FactoryAccompaniment::defaultProfile();
    settings.accompanimentProfiles.emplace_back(QStringLiteral("p1"), QStringLiteral("Reels"),
                                                QString(), factory);
    settings.accompanimentProfiles.emplace_back(QStringLiteral("p2"), QStringLiteral("Jigs"),
                                                QString(), FactoryAccompaniment::richProfile());
    settings.accompanimentProfiles.emplace_back(QStringLiteral("p3"), QStringLiteral("Polkas"),
                                                QString(), factory);
    // Starts from the same rich profile that p2 holds, then replaces the program list and links
    // the result to p2 by its id. The list includes 24, the number BM_VolumeSliderStep passes to
    // setVolume.
    settings.defaults = FactoryAccompaniment::richProfile().copyWith(
        {.accompanimentPrograms = std::vector<int>{0, 24, 110, 21, -1},
         .profileId = QStringLiteral("p2")});
    return harness;
}

// Posted events go first so that pending layout work is done before the frame; repaint() then
// paints synchronously, which keeps the cost inside the timed iteration.
void paintFrame(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    window->repaint();
}

void BM_OpeningToFirstPaint(benchmark::State& state) {
    ensureApplication();
    // Declared before the window and therefore destroyed after it, so the state outlives the
    // widgets that refer to it.
    const auto harness = threeProfiles();
    const auto window = specimens::specimenWindow(AppTheme::light(), {1280, 800});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        state.SkipWithError("the window was not shown");
    paintFrame(window.get());
    for (auto _ : state) {
        auto* page = new InstrumentsPage(*harness->state, harness->state->settings().defaults, {},
                                         window.get());
        // No layout manages the page, so without this it would keep a small default size and the
        // paint would cover only a fraction of the window.
        page->setGeometry(window->rect());
        // A child created under a window that is already visible stays hidden until it is shown.
        page->show();
        paintFrame(window.get());
        state.PauseTiming();
        // Removed before the next iteration, so there is one page at a time in the window. The
        // call after it flushes deleteLater() requests, again outside the timing.
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpeningToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_VolumeSliderStep(benchmark::State& state) {
    ensureApplication();
    const auto harness = threeProfiles();
    const auto window = specimens::specimenWindow(AppTheme::light(), {1280, 800});
    // One page serves all iterations. It is created before the window is shown, so it appears
    // along with it and needs no show() of its own; the window, as its parent, deletes it.
    auto* page = new InstrumentsPage(*harness->state, harness->state->settings().defaults, {},
                                     window.get());
    page->setGeometry(window->rect());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        state.SkipWithError("the window was not shown");
    // The first full paint is done here, leaving only the slider steps to be measured.
    paintFrame(window.get());
    int step = 0;
    for (auto _ : state) {
        // The volume runs 0, 5, 10 and so on up to 100 at step 20, then returns to 0 at step 21.
        // Two successive iterations therefore never pass the same value, which could turn a step
        // into a no-op.
        page->setVolume(24, 5.0 * (step++ % 21));
        paintFrame(window.get());
    }
}
BENCHMARK(BM_VolumeSliderStep)->Unit(benchmark::kMillisecond);

}  // namespace
