/*
 * Lays out single lines of score text and paints them as ready glyphs. A ScoreTextLine grows run
 * by run through `append`, which takes each run's glyphs and metrics from `shapedText` and places
 * the run at the width reached so far. On the application's thread those shapes come from one
 * shared cache; any other thread shapes its text afresh and touches no shared state. Colour plays
 * no part in shaping: `paint` sets it per run, so texts that differ only in colour share their
 * glyphs.
 */
#include "features/score/presentation/following_score_view/score_text.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QThread>

#include <algorithm>

namespace reelvane::score {

struct ShapedText {
    double width = 0.0;
    double ascent = 0.0;
    double descent = 0.0;
    /// Glyph positions are relative to the start of the baseline.
    QList<QGlyphRun> glyphs;
};

namespace {

/// Shapes `text` as QPainter::drawText would (same font, same text engine), keeping the glyphs.
std::shared_ptr<const ShapedText> shapeText(const QString& text, const ScoreTextStyle& style) {
    const QFont font = style.font();
    const QFontMetricsF metrics(font);
    auto shaped = std::make_shared<ShapedText>();
    shaped->width = metrics.horizontalAdvance(text);
    shaped->ascent = metrics.ascent();
    shaped->descent = metrics.descent();
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return shaped;
    const double baseline = line.y() + line.ascent();
    for (QGlyphRun run : line.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        // Makes the baseline y = 0, which `paint` relies on when it passes the baseline point as
        // origin: with the baseline at 12, a glyph at y 12 moves to 0.
        for (QPointF& position : positions) position.ry() -= baseline;
        run.setPositions(positions);
        shaped->glyphs.push_back(std::move(run));
    }
    return shaped;
}

// Holds every style field that `ScoreTextStyle::font` reads, plus the text. A new field that
// changes the font must be added here and to `qHash`, or differing texts would share one shape.
struct ShapeKey {
    QString family;
    double size = 0.0;
    bool bold = false;
    QString text;

    bool operator==(const ShapeKey&) const = default;
};

size_t qHash(const ShapeKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.family, key.size, key.bold, key.text);
}

/// The shaped texts of the application's thread. Emptied when the font database changes (a
/// font registered later may replace a fallback) and when it grows past a few thousand texts.
/// Never destroyed: its glyphs hold font engines that the application tears down itself.
class ShapedTextCache {
public:
    static ShapedTextCache* forThisThread() {
        QGuiApplication* application = qGuiApp;
        // The hash has no lock, so this test is what confines it to one thread. Callers must
        // handle the null result.
        if (!application || QThread::currentThread() != application->thread()) return nullptr;
        static ShapedTextCache* cache = new ShapedTextCache;
        // The QPointer turns null when its application is destroyed, so a later application is
        // attached anew and starts with an empty cache.
        if (cache->application_ != application) cache->attach(application);
        return cache;
    }

    std::shared_ptr<const ShapedText> shaped(const QString& text, const ScoreTextStyle& style) {
        ShapeKey key{style.family, style.size, style.bold, text};
        const auto found = texts_.constFind(key);
        if (found != texts_.constEnd()) return *found;
        // Drops everything at once: with 4096 texts stored, the next new one ends up alone in the
        // cache. Lines already built keep their glyphs through their own shared pointers.
        if (texts_.size() >= maxTexts) texts_.clear();
        std::shared_ptr<const ShapedText> shaped = shapeText(text, style);
        texts_.insert(std::move(key), shaped);
        return shaped;
    }

private:
    static constexpr qsizetype maxTexts = 4096;

    void attach(QGuiApplication* application) {
        texts_.clear();
        application_ = application;
        // With the application as context the connection ends with it, and the captured `this`
        // stays valid because the cache is never deleted.
        QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application,
                         [this] { texts_.clear(); });
    }

    QPointer<QGuiApplication> application_;
    QHash<ShapeKey, std::shared_ptr<const ShapedText>> texts_;
};

std::shared_ptr<const ShapedText> shapedText(const QString& text, const ScoreTextStyle& style) {
    if (ShapedTextCache* cache = ShapedTextCache::forThisThread())
        return cache->shaped(text, style);
    return shapeText(text, style);
}

}  // namespace

QPen flatPen(QRgb color, double width) {
    QPen pen(QColor::fromRgba(color), width);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QFont ScoreTextStyle::font() const {
    QFont result;
    result.setFamilies({family});
    // Sizes are logical pixels; points at the 96 dpi of logical coordinates.
    result.setPointSizeF(size * 72.0 / 96.0);
    result.setWeight(bold ? QFont::Bold : QFont::Normal);
    return result;
}

ScoreTextLine::ScoreTextLine(const QString& text, const ScoreTextStyle& style) {
    append(text, style);
}

ScoreTextLine::ScoreTextLine(const std::vector<std::pair<QString, ScoreTextStyle>>& runs) {
    for (const auto& [text, style] : runs) append(text, style);
}

void ScoreTextLine::append(const QString& text, const ScoreTextStyle& style) {
    std::shared_ptr<const ShapedText> shaped = shapedText(text, style);
    // `width_` is still the width before this run, hence its left edge: runs 30 and 12 wide start
    // at 0 and 30 and give a width of 42.
    Run run{text, style, width_, shaped->width, shaped};
    width_ += run.width;
    // Ascent and descent are maximised apart, so the line can be taller than each of its runs:
    // ascents 10 and 14 with descents 5 and 3 give 14 + 5 = 19.
    ascent_ = std::max(ascent_, shaped->ascent);
    descent_ = std::max(descent_, shaped->descent);
    runs_.push_back(std::move(run));
}

QString ScoreTextLine::text() const {
    QString joined;
    for (const Run& run : runs_) joined += run.text;
    return joined;
}

// With runs 30, 12 and 20 wide and a limit of 50, the first two stay whole and the third, starting
// at 42, is shortened to the remaining 8.
ScoreTextLine ScoreTextLine::elided(double maxWidth) const {
    if (width_ <= maxWidth) return *this;
    ScoreTextLine cut;
    for (const Run& run : runs_) {
        // Excluding the last run keeps `&run + 1` inside the vector.
        if (run.x + run.width <= maxWidth && &run != &runs_.back()) {
            // Keep whole runs while the next one still starts inside the limit.
            const Run* next = &run + 1;
            if (next->x < maxWidth) {
                cut.append(run.text, run.style);
                continue;
            }
        }
        const QFontMetricsF metrics(run.style.font());
        const QString shortened =
            metrics.elidedText(run.text, Qt::ElideRight, std::max(0.0, maxWidth - run.x));
        if (!shortened.isEmpty()) cut.append(shortened, run.style);
        break;
    }
    // An empty cut keeps the line's height, as an empty line still has one.
    cut.ascent_ = std::max(cut.ascent_, ascent_);
    cut.descent_ = std::max(cut.descent_, descent_);
    return cut;
}

void ScoreTextLine::paint(QPainter& painter, QPointF topLeft) const {
    for (const Run& run : runs_) {
        if (run.shaped->glyphs.isEmpty()) continue;
        painter.setPen(QColor::fromRgba(run.style.color));
        // The line's ascent, not the run's own, puts all sizes on one baseline.
        const QPointF baseline(topLeft.x() + run.x, topLeft.y() + ascent_);
        for (const QGlyphRun& glyphs : run.shaped->glyphs) painter.drawGlyphRun(baseline, glyphs);
    }
}

}  // namespace reelvane::score
