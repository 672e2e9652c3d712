// The shell's frame on the offscreen platform: a theme change over a page of standard widgets,
// a sheet from its opening to its first paint, and one header ink measurement.
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/header_ink_metrics.h"
#include "core/widgets/routes/route.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using reelvane::theme::AppTheme;

void ensureApplication() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "shell_widgets_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    reelvane::testing::registerShellAssets();
    reelvane::widgets::Route::setAnimationsEnabled(false);
}

/// 300 standard widgets: labels, buttons of each variant, inputs, sliders and check boxes.
std::unique_ptr<QWidget> standardPage() {
    auto page = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(page.get());
    for (int i = 0; i < 60; ++i) {
        const QString n = QString::number(i);
        grid->addWidget(new QLabel(QStringLiteral("Reel · Dmaj · ") + n), i % 30, (i / 30) * 5);
        auto* button = new QPushButton(n);
        reelvane::theme::AppStyle::setButtonVariant(
            button, static_cast<reelvane::theme::ButtonVariant>(i % 4));
        grid->addWidget(button, i % 30, (i / 30) * 5 + 1);
        grid->addWidget(new QLineEdit(n), i % 30, (i / 30) * 5 + 2);
        grid->addWidget(new QSlider(Qt::Horizontal), i % 30, (i / 30) * 5 + 3);
        grid->addWidget(new QCheckBox(n), i % 30, (i / 30) * 5 + 4);
    }
    page->resize(1280, 800);
    return page;
}

/// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

/// Installing the other theme, and the repaint of the whole page that follows (the window's
/// update request, delivered with the posted events).
void BM_ThemeChangeOverAPage(benchmark::State& state) {
    ensureApplication();
    AppTheme::install(AppTheme::light());
    const auto page = standardPage();
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get())) state.SkipWithError("the page was not shown");
    QCoreApplication::sendPostedEvents();
    PaintCounter counter;
    QWidget* last = page->findChildren<QCheckBox*>().last();
    last->installEventFilter(&counter);
    bool dark = false;
    int frames = 0;
    for (auto _ : state) {
        dark = !dark;
        AppTheme::install(dark ? AppTheme::dark() : AppTheme::light());
        QCoreApplication::sendPostedEvents();
        ++frames;
    }
    // Every change should have repainted the page: the last control's paints show it.
    state.counters["paints"] = counter.paints;
    state.counters["changes"] = frames;
    state.counters["widgets"] = static_cast<double>(page->findChildren<QWidget*>().size());
}
BENCHMARK(BM_ThemeChangeOverAPage)->Unit(benchmark::kMillisecond);

/// A sheet of 50 rows from `showResponsiveBottomSheet` to its first paint.
void BM_SheetToFirstPaint(benchmark::State& state) {
    ensureApplication();
    const auto window = reelvane::testing::shell_specimens::specimenWindow(AppTheme::light(),
                                                                           {1280, 800});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) state.SkipWithError("the window was not shown");
    auto* stack = reelvane::widgets::RouteStack::of(window.get());
    QCoreApplication::sendPostedEvents();
    PaintCounter counter;
    stack->overlay()->installEventFilter(&counter);
    int sheets = 0;
    for (auto _ : state) {
        reelvane::testing::shell_specimens::openSheet(window.get(), {}, 50);
        // Lays the sheet out and paints the window with it.
        QCoreApplication::sendPostedEvents();
        ++sheets;
        state.PauseTiming();
        stack->closeAll();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["paints"] = counter.paints;
    state.counters["sheets"] = sheets;
}
BENCHMARK(BM_SheetToFirstPaint)->Unit(benchmark::kMillisecond);

/// One measurement of the word mark and the gear, as it runs between frames (after the header
/// has drawn the word once, so its font is loaded).
void BM_HeaderInkMeasurement(benchmark::State& state) {
    ensureApplication();
    reelvane::theme::TextStyle style = AppTheme::light().text().titleLarge;
    // A colour of its own per measurement, kept across repetitions: equal keys would answer
    // from the cache, and the measurement paints in black whatever the colour.
    static QRgb color = 0xFF000000;
    for (auto _ : state) {
        style.color = ++color;
        QFuture<reelvane::theme::HeaderInkMetrics> measured = reelvane::theme::HeaderInkMetrics::measure(
            Qt::LeftToRight, QLocale(QStringLiteral("en")), 1.4, style);
        while (!measured.isFinished()) QCoreApplication::processEvents();
        benchmark::DoNotOptimize(measured.result());
    }
}
BENCHMARK(BM_HeaderInkMeasurement)->Unit(benchmark::kMillisecond);

}  // namespace
