// Single lines of score text: a style, and a line laid out in runs of one style each.
#pragma once

#include <QFont>
#include <QPen>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace reelvane::score {

/// A text style of the score: family (and no fallback list), size in logical pixels, bold
/// (weight 700) or regular, colour.
struct ScoreTextStyle {
    QString family;
    double size = 14.0;
    bool bold = false;
    QRgb color = 0xFF000000;

    QFont font() const;
    ScoreTextStyle withColor(QRgb newColor) const {
        ScoreTextStyle copy = *this;
        copy.color = newColor;
        return copy;
    }
    ScoreTextStyle withSize(double newSize) const {
        ScoreTextStyle copy = *this;
        copy.size = newSize;
        return copy;
    }
};

/// A solid pen with flat ends, as every score stroke is drawn.
QPen flatPen(QRgb color, double width);

/// A text of one style shaped into glyphs, with its advance and its font's ascent and descent.
struct ShapedText;

/// One laid-out line, left to right, without a width limit unless elided. Runs of different
/// sizes share one baseline. A score paints the same few texts (measure numbers, chord labels,
/// clef and signs) many times over, so on the application's thread each text of a style is
/// shaped once and its glyphs are kept.
class ScoreTextLine {
public:
    struct Run {
        QString text;
        ScoreTextStyle style;
        double x = 0.0;
        double width = 0.0;
        std::shared_ptr<const ShapedText> shaped;
    };

    ScoreTextLine() = default;
    ScoreTextLine(const QString& text, const ScoreTextStyle& style);
    explicit ScoreTextLine(const std::vector<std::pair<QString, ScoreTextStyle>>& runs);

    /// The line cut to `maxWidth` with "…" at its end; unchanged when it fits.
    ScoreTextLine elided(double maxWidth) const;

    double width() const { return width_; }
    /// Largest ascent plus largest descent of the runs.
    double height() const { return ascent_ + descent_; }
    double ascent() const { return ascent_; }
    const std::vector<Run>& runs() const { return runs_; }
    QString text() const;

    /// Paints the line with its top-left corner at `topLeft`.
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    void append(const QString& text, const ScoreTextStyle& style);

    std::vector<Run> runs_;
    double width_ = 0.0;
    double ascent_ = 0.0;
    double descent_ = 0.0;
};

}  // namespace reelvane::score
