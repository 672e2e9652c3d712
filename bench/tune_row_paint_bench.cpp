// Tune rows through their painters, as the library list's delegate draws them on every
// keystroke of a search: one row (badge, two lines with a level chip and a highlighted key) and
// a screen of 25, at text scale 1.4 on the offscreen platform.
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/tune_rows/tune_leading_badge.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace reelvane;

// Times the painting of prepared rows into an in-memory image, without a list view or delegate
// around them. Both benchmarks set up the application first, then take the theme and the row
// extent, size the image from that extent and build the rows before the loop. An iteration
// therefore covers creating the painter, drawing the badge and text of each row, and ending the
// painter.
void ensureApplication() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tune_row_paint_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    testing::registerShellAssets();
    // Set before the benchmarks ask for the row extent, so that extent and painting work under the
    // same scale.
    theme::TextScale::set(1.4);
}

struct Row {
    widgets::TuneLeadingBadgePainter badge;
    widgets::TuneTwoLineTextPainter text;
};

// Varies the rows by index: every third is a favorite and ratings run from 0 to 5. Row 4 is no
// favorite and has rating 4; row 6 is a favorite with rating 0 again. Only row 0 is current.
Row rowAt(int i) {
    Row row;
    row.badge.isFavorite = i % 3 == 0;
    row.badge.rating = i % 6;
    row.text.isCurrent = i == 0;
    row.text.title = QStringLiteral("The Humours of Ballyloughlin %1").arg(i);
    row.text.metadata = QStringLiteral("Jig · Dmaj · 6/8 · 3 versions");
    row.text.learningLevel = library::FavoriteLearningLevel::learning;
    row.text.transposedKeys = {QStringLiteral("Dmaj")};
    return row;
}

void paintRow(QPainter& painter, const Row& row, const QRectF& rect,
              const theme::AppTheme& appTheme) {
    // The text starts 12 after the badge and ends at the right edge of the row: the width it loses
    // is exactly the badge and the gap.
    const QRectF badge(rect.left(), rect.top(), widgets::TuneLeadingBadgePainter::kWidth,
                       rect.height());
    row.badge.paint(painter, badge, appTheme);
    row.text.paint(painter, QRectF(badge.right() + 12, rect.top(), rect.width() - badge.width() - 12,
                                   rect.height()),
                   appTheme);
}

void BM_OneLibraryRow(benchmark::State& state) {
    ensureApplication();
    const theme::AppTheme& appTheme = theme::AppTheme::current();
    const double height = widgets::libraryRowExtentFor();
    // Rounded up, since a fractional extent cut to whole pixels would lose the bottom edge of the
    // row.
    QImage image(720, int(std::ceil(height)), QImage::Format_ARGB32_Premultiplied);
    const Row row = rowAt(0);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRow(painter, row, QRectF(0, 0, 720, height), appTheme);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_OneLibraryRow)->Unit(benchmark::kMillisecond);

void BM_ScreenOf25Rows(benchmark::State& state) {
    ensureApplication();
    const theme::AppTheme& appTheme = theme::AppTheme::current();
    const double height = widgets::libraryRowExtentFor();
    // Rounded once over the whole screen, as the rows are placed at fractional offsets: an extent
    // of 70.5 gives 1763 pixels, not 25 × 71 = 1775.
    QImage image(720, int(std::ceil(height * 25)), QImage::Format_ARGB32_Premultiplied);
    std::vector<Row> rows;
    for (int i = 0; i < 25; ++i) rows.push_back(rowAt(i));
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 25; ++i) paintRow(painter, rows[i], QRectF(0, i * height, 720, height), appTheme);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ScreenOf25Rows)->Unit(benchmark::kMillisecond);

}  // namespace
