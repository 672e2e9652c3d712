// Replays the ensemble score's display lists with a QPainter, and measures its texts with the
// same fonts, at 72 units to the inch (one unit is one point).
#pragma once

#include "features/export/domain/pdf_display_list.h"

#include <QFont>
#include <QString>

class QPainter;
class QPaintDevice;

namespace reelvane::exports {

/// The font families of the score: the text font (regular and bold) and the music font.
struct PdfFonts {
    QString text;
    QString music;
};

class PdfDisplayListPainter {
public:
    /// `device` gives the resolution that fonts are measured at; it must outlive the painter.
    PdfDisplayListPainter(PdfFonts fonts, const QPaintDevice* device);

    /// The font of a role at a size in points.
    QFont font(PdfFontRole role, double size) const;

    /// Widths and line heights by the device's font metrics; valid while the painter lives.
    PdfTextMetrics metrics() const;

    /// Draws a list in the painter's current coordinates; text runs hang from their top-left
    /// corner (the line's ascent below it).
    void paint(QPainter& painter, const PdfDisplayList& list) const;
    /// Draws a block with its box at `topLeft`, clipped to the box when it asks; y-up layers
    /// are flipped.
    void paint(QPainter& painter, const PdfBlock& block, QPointF topLeft) const;
    /// Draws a page's blocks and footer.
    void paint(QPainter& painter, const PdfPage& page) const;

private:
    PdfFonts fonts_;
    const QPaintDevice* device_;
};

}  // namespace reelvane::exports
