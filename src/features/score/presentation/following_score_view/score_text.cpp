#include "features/score/presentation/following_score_view/score_text.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace reelvane::score {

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
    const QFontMetricsF metrics(style.font());
    Run run{text, style, width_, metrics.horizontalAdvance(text)};
    width_ += run.width;
    ascent_ = std::max(ascent_, metrics.ascent());
    descent_ = std::max(descent_, metrics.descent());
    runs_.push_back(std::move(run));
}

QString ScoreTextLine::text() const {
    QString joined;
    for (const Run& run : runs_) joined += run.text;
    return joined;
}

ScoreTextLine ScoreTextLine::elided(double maxWidth) const {
    if (width_ <= maxWidth) return *this;
    ScoreTextLine cut;
    for (const Run& run : runs_) {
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
        painter.setFont(run.style.font());
        painter.setPen(QColor::fromRgba(run.style.color));
        painter.drawText(QPointF(topLeft.x() + run.x, topLeft.y() + ascent_), run.text);
    }
}

}  // namespace reelvane::score
