// The shell's sheets and menus on the offscreen platform at text scale 1.4: an option sheet of 50
// options from its opening to its first paint (a page switch's budget, 50 ms), and a dropdown of
// 30 entries from the click to its painted menu, measurement included (a frame, 16 ms).
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/routes/route.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using reelvane::theme::AppTheme;
namespace specimens = reelvane::testing::shell_specimens;

void ensureApplication() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "shell_menus_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    reelvane::testing::registerShellAssets();
    reelvane::widgets::Route::setAnimationsEnabled(false);
    reelvane::theme::TextScale::set(1.4);
}

/// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

/// Lays out and paints the window as the next frame would.
void paintFrame(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    window->repaint();
}

/// Closes every route and deletes its widgets outside the measured time.
void closeRoutesUntimed(benchmark::State& state, reelvane::widgets::RouteStack* stack) {
    state.PauseTiming();
    stack->closeAll();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
}

void BM_OptionSheetToFirstPaint(benchmark::State& state) {
    ensureApplication();
    const auto window = specimens::specimenWindow(AppTheme::light(), {1280, 800});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        state.SkipWithError("the window was not shown");
    auto* stack = reelvane::widgets::RouteStack::of(window.get());
    paintFrame(window.get());
    PaintCounter counter;
    int sheets = 0;
    for (auto _ : state) {
        specimens::openOptionSheet(window.get(), 50);
        state.PauseTiming();
        // The last option is painted only if the sheet really laid out its body.
        stack->top()->installEventFilter(&counter);
        state.ResumeTiming();
        paintFrame(window.get());
        ++sheets;
        closeRoutesUntimed(state, stack);
    }
    state.counters["paints"] = counter.paints;
    state.counters["sheets"] = sheets;
}
BENCHMARK(BM_OptionSheetToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_DropdownClickToPaintedMenu(benchmark::State& state) {
    ensureApplication();
    const auto window = specimens::specimenWindow(AppTheme::light(), {1280, 800});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        state.SkipWithError("the window was not shown");
    auto* stack = reelvane::widgets::RouteStack::of(window.get());
    auto* dropdown = specimens::openDropdown(window.get(), 30);
    stack->closeAll();
    paintFrame(window.get());
    PaintCounter counter;
    int menus = 0;
    for (auto _ : state) {
        QTest::mouseClick(dropdown, Qt::LeftButton);
        state.PauseTiming();
        auto* menu = qobject_cast<reelvane::widgets::MenuRoute*>(stack->top());
        if (menu == nullptr) {
            state.SkipWithError("the menu did not open");
            break;
        }
        menu->panel()->installEventFilter(&counter);
        state.ResumeTiming();
        paintFrame(window.get());
        ++menus;
        closeRoutesUntimed(state, stack);
    }
    state.counters["paints"] = counter.paints;
    state.counters["menus"] = menus;
}
BENCHMARK(BM_DropdownClickToPaintedMenu)->Unit(benchmark::kMillisecond);

}  // namespace
