/*
 * Finds where visible ink ends by painting the word mark and the gear into enlarged images and
 * scanning these from the bottom up. `measure` looks up the cache and, on a miss, stores a pending
 * completion before it queues the work, so later calls with the same key share its result. The
 * queued call runs `measureNow`, which uses `detail::inkBottom` for both pictures. The cache has
 * no lock and drops nothing.
 */
#include "core/theme/header_ink_metrics.h"

#include "core/concurrency/shared_completion.h"
#include "core/theme/app_icons.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <exception>
#include <map>
#include <tuple>

namespace reelvane::theme {
namespace {

const QString kWordMark = QStringLiteral("ReelVane");
// Four image rows per logical pixel, so results come in steps of 0.25.
constexpr double kScanScale = 4.0;
constexpr double kMargin = 4.0;
// Leaves out the faint fringe of antialiasing: alpha 31 does not count as ink, 32 does.
constexpr int kAlphaThreshold = 31;

/// The style as a comparable tuple; with the scaled 17-pixel size, direction and locale it
/// keys the cache.
using StyleKey = std::tuple<double, int, QRgb, QString, QStringList, QStringList, double>;
using CacheKey = std::tuple<StyleKey, double, int, QString>;

// An unset height becomes -1, which keeps it apart from real heights. The colour is part of the
// key although the ink is measured in black, so styles that differ only in colour are measured
// separately.
StyleKey styleKey(const TextStyle& style) {
    return {style.size,      style.weight,    style.color,
            style.family,    style.fallbacks, style.features,
            style.height.value_or(-1.0)};
}

struct Cache {
    std::map<CacheKey, concurrency::SharedCompletion<HeaderInkMetrics>> entries;
    int measurements = 0;
};

Cache& cache() {
    static Cache value;
    return value;
}

/// The word laid out as one line in `style`, black.
struct WordLayout {
    QTextLayout layout;
    QSizeF size;
};

// Fills a struct of the caller's because a `QTextLayout` cannot be copied.
void layOutWord(WordLayout& word, const TextStyle& style, double textScale,
                Qt::LayoutDirection direction) {
    const QFont font = style.font(textScale);
    word.layout.setText(kWordMark);
    word.layout.setFont(font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    word.layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    const double lineHeight = style.lineHeight(textScale);
    word.layout.beginLayout();
    QTextLine line = word.layout.createLine();
    // Centres the font in its line: a font 26 high in a line of 32 starts at 3. In a line lower
    // than the font the offset is negative.
    line.setPosition(QPointF(0, (lineHeight - metrics.height()) / 2));
    word.layout.endLayout();
    // Read after `endLayout`, which finishes a line that was given no width.
    word.size = QSizeF(line.naturalTextWidth(), lineHeight);
}

HeaderInkMetrics measureNow(Qt::LayoutDirection direction, double textScale,
                            const TextStyle& style) {
    WordLayout word;
    // Opaque black keeps a translucent text colour from pushing ink below the alpha threshold.
    layOutWord(word, style.withColor(0xFF000000), textScale, direction);
    HeaderInkMetrics metrics;
    metrics.brandInkBottom = detail::inkBottom(word.size, [&word](QPainter& painter) {
        painter.setPen(Qt::black);
        word.layout.draw(&painter, QPointF(0, 0));
    });
    // The glyph's layout is exactly its box (line height 1.0): centring adds no offset.
    const double box = HeaderInkMetrics::gearBoxSize;
    metrics.gearInkBottom = detail::inkBottom(QSizeF(box, box), [box](QPainter& painter) {
        AppIcons::paint(painter, QRectF(0, 0, box, box), AppIcon::settingsOutlined, Qt::black);
    });
    return metrics;
}

}  // namespace

namespace detail {

double inkBottom(QSizeF size, const std::function<void(QPainter&)>& paint) {
    // The margin is added on both sides to catch ink outside the box. For the gear, (25.2 + 8) × 4
    // = 132.8 gives 133 pixels.
    const int width = static_cast<int>(std::ceil((size.width() + 2 * kMargin) * kScanScale));
    const int height = static_cast<int>(std::ceil((size.height() + 2 * kMargin) * kScanScale));
    if (width <= 0 || height <= 0) return size.height();
    // The raster engine's own format: painting into it needs no conversions.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return size.height();
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(kScanScale, kScanScale);
        // Applied after the scale, so the margin is 4 logical pixels, or 16 in the image.
        painter.translate(kMargin, kMargin);
        paint(painter);
    }
    for (int row = height - 1; row >= 0; --row) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int x = 0; x < width; ++x) {
            // The row's lower edge counts, hence the 1: row 100 gives 101 / 4 - 4 = 21.25. Ink
            // below the box gives more than its height.
            if (qAlpha(pixels[x]) > kAlphaThreshold) return (row + 1) / kScanScale - kMargin;
        }
    }
    return size.height();
}

}  // namespace detail

QFuture<HeaderInkMetrics> HeaderInkMetrics::measure(Qt::LayoutDirection direction,
                                                    const QLocale& locale, double textScale,
                                                    const TextStyle& style) {
    const CacheKey key{styleKey(style), 17.0 * textScale, static_cast<int>(direction),
                       locale.name()};
    Cache& entries = cache();
    const auto found = entries.entries.find(key);
    if (found != entries.entries.end()) return found->second.future();

    concurrency::SharedCompletion<HeaderInkMetrics> completion;
    // Entries stay, failed ones included: a later call with the same key gets the same failure and
    // no new attempt.
    entries.entries.emplace(key, completion);
    ++entries.measurements;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion, direction, textScale, style]() mutable {
            try {
                completion.complete(measureNow(direction, textScale, style));
            } catch (...) {
                // An exception must not escape into Qt's event loop, and the callers' future has
                // to finish.
                completion.fail(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return completion.future();
}

int HeaderInkMetrics::measurementCount() { return cache().measurements; }

}  // namespace reelvane::theme
