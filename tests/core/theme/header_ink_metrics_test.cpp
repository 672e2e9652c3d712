#include "core/theme/header_ink_metrics.h"

#include "core/theme/app_theme.h"
#include "support/shell_specimens.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace reelvane::theme::header_ink_metrics_tests {
namespace {

/// A word-mark style of its own per test: the measurement cache lives for the whole run.
TextStyle wordMark(double size) {
    TextStyle style = AppTheme::light().text().titleLarge;
    style.size = size;
    return style;
}

HeaderInkMetrics settled(QFuture<HeaderInkMetrics> future) {
    EXPECT_TRUE(QTest::qWaitFor([&future] { return future.isFinished(); }, 5000));
    return future.result();
}

class HeaderInkMetricsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::registerShellAssets(); }
};

TEST_F(HeaderInkMetricsTest, EqualKeysShareOneMeasurement) {
    const int before = HeaderInkMetrics::measurementCount();
    QFuture<HeaderInkMetrics> first =
        HeaderInkMetrics::measure(Qt::LeftToRight, QLocale("en"), 1.4, wordMark(23));
    QFuture<HeaderInkMetrics> second =
        HeaderInkMetrics::measure(Qt::LeftToRight, QLocale("en"), 1.4, wordMark(23));
    // Nothing is measured inside the call; the second request joins the pending one.
    EXPECT_FALSE(first.isFinished());
    EXPECT_EQ(HeaderInkMetrics::measurementCount(), before + 1);
    const HeaderInkMetrics a = settled(first);
    EXPECT_EQ(settled(second), a);
    // The word "ReelVane" has no descender: its ink ends above the bottom of its line box.
    const double lineHeight = wordMark(23).lineHeight(1.4);
    EXPECT_GT(a.brandInkBottom, lineHeight / 2);
    EXPECT_LT(a.brandInkBottom, lineHeight);
    EXPECT_GT(a.gearInkBottom, HeaderInkMetrics::gearBoxSize / 2);
    // The gear's drawing reaches the edge of its box; the scan reads rows of a quarter pixel.
    EXPECT_LE(a.gearInkBottom, HeaderInkMetrics::gearBoxSize + 0.25);
}

TEST_F(HeaderInkMetricsTest, MeasuresOncePerScaledSize) {
    const int before = HeaderInkMetrics::measurementCount();
    const TextStyle style = wordMark(21);
    const QFuture<HeaderInkMetrics> small =
        HeaderInkMetrics::measure(Qt::LeftToRight, QLocale("zh_CN"), 1.4, style);
    const QFuture<HeaderInkMetrics> large =
        HeaderInkMetrics::measure(Qt::LeftToRight, QLocale("zh_CN"), 1.5, style);
    const QFuture<HeaderInkMetrics> again =
        HeaderInkMetrics::measure(Qt::LeftToRight, QLocale("zh_CN"), 1.4, style);
    EXPECT_EQ(HeaderInkMetrics::measurementCount(), before + 2);
    EXPECT_LT(settled(small).brandInkBottom, settled(large).brandInkBottom);
    EXPECT_EQ(settled(again), settled(small));
    // Another direction or locale is another key.
    HeaderInkMetrics::measure(Qt::RightToLeft, QLocale("zh_CN"), 1.4, style);
    HeaderInkMetrics::measure(Qt::LeftToRight, QLocale("ja"), 1.4, style);
    EXPECT_EQ(HeaderInkMetrics::measurementCount(), before + 4);
}

TEST(InkBottom, FindsTheLowestPaintedRow) {
    EXPECT_DOUBLE_EQ(detail::inkBottom(QSizeF(40, 20),
                                       [](QPainter& p) { p.fillRect(QRectF(0, 0, 10, 12), Qt::black); }),
                     12.0);
    // Faint pixels (alpha 31 or less) are not ink.
    EXPECT_DOUBLE_EQ(detail::inkBottom(QSizeF(40, 20),
                                       [](QPainter& p) {
                                           p.fillRect(QRectF(0, 0, 10, 5), Qt::black);
                                           p.fillRect(QRectF(0, 5, 10, 10), QColor(0, 0, 0, 30));
                                       }),
                     5.0);
    // A picture that paints nothing gives its layout height.
    EXPECT_DOUBLE_EQ(detail::inkBottom(QSizeF(40, 20), [](QPainter&) {}), 20.0);
}

}  // namespace
}  // namespace reelvane::theme::header_ink_metrics_tests
