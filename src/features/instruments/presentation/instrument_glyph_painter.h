// The line drawings of the ensemble's instruments and the column dividers of the stage plan.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace reelvane::instruments {

/// Draws one instrument (by program) in one colour, in a 48-unit box scaled to `rect`. The
/// piano, accordion, guitar, fiddle and bodhrán have their own drawing; every other program
/// is drawn as a tin whistle.
class InstrumentGlyphPainter {
public:
    /// The drawing's own coordinate box.
    static constexpr double kBox = 48.0;

    InstrumentGlyphPainter(int program, QColor color) : program_(program), color_(color) {}
    void paint(QPainter& painter, const QRectF& rect) const;
    int program() const { return program_; }
    const QColor& color() const { return color_; }
    bool operator==(const InstrumentGlyphPainter&) const = default;

private:
    int program_;
    QColor color_;
};

/// Four vertical 1-pixel lines at the fifths of the width, from top to bottom.
class EnsembleColumnDividerPainter {
public:
    explicit EnsembleColumnDividerPainter(QColor color) : color_(color) {}
    void paint(QPainter& painter, const QRectF& rect) const;
    const QColor& color() const { return color_; }
    bool operator==(const EnsembleColumnDividerPainter&) const = default;

private:
    QColor color_;
};

}  // namespace reelvane::instruments
