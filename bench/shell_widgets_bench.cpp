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
#include <QImage>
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

/// Installing the other theme, and the repaint of the whole page that follows.
void BM_ThemeChangeOverAPage(benchmark::State& state) {
    ensureApplication();
    AppTheme::install(AppTheme::light());
    const auto page = standardPage();
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get())) state.SkipWithError("the page was not shown");
    QImage frame(page->size(), QImage::Format_ARGB32_Premultiplied);
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        AppTheme::install(dark ? AppTheme::dark() : AppTheme::light());
        QCoreApplication::sendPostedEvents();
        page->render(&frame);
    }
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
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    auto* stack = reelvane::widgets::RouteStack::of(window.get());
    for (auto _ : state) {
        reelvane::testing::shell_specimens::openSheet(window.get(), {}, 50);
        QCoreApplication::sendPostedEvents();
        window->render(&frame);
        state.PauseTiming();
        stack->closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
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
