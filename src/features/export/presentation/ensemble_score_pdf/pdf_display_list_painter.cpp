// The display list painter of the ensemble score.
#include "features/export/presentation/ensemble_score_pdf/pdf_display_list_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace reelvane::exports {

namespace {

// Replays a display list of lines, curves, ellipses, rectangles and text through QPainter, and
// measures text with the same fonts, so that a layout's widths match what is drawn. A page goes
// block by block through the block overload, which sets up each layer's coordinates and passes its
// list to the item overload. Pen and brush stay on the painter from one item to the next, so a
// shape sets those it depends on. Strokes share this pen: black, with flat caps that end a line
// exactly at its endpoints.
QPen pen(double width) {
    QPen stroke(Qt::black);
    stroke.setWidthF(width);
    stroke.setCapStyle(Qt::FlatCap);
    stroke.setJoinStyle(Qt::MiterJoin);
    return stroke;
}

}  // namespace

PdfDisplayListPainter::PdfDisplayListPainter(PdfFonts fonts, const QPaintDevice* device)
    : fonts_(std::move(fonts)), device_(device) {}

QFont PdfDisplayListPainter::font(PdfFontRole role, double size) const {
    QFont font(role == PdfFontRole::music ? fonts_.music : fonts_.text);
    font.setPointSizeF(size);
    font.setBold(role == PdfFontRole::textBold);
    font.setKerning(true);
    // The symbols come from the music font alone; text may borrow a glyph the text font lacks.
    if (role == PdfFontRole::music) font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Measures through font(), so weight and kerning count in the widths. The functions hold a pointer
// to this painter, and those taken from a copy refer to the copy.
PdfTextMetrics PdfDisplayListPainter::metrics() const {
    const PdfDisplayListPainter* self = this;
    return {[self](const QString& text, PdfFontRole role, double size) {
                return QFontMetricsF(self->font(role, size), self->device_).horizontalAdvance(text);
            },
            [self](PdfFontRole role, double size) {
                return QFontMetricsF(self->font(role, size), self->device_).lineSpacing();
            }};
}

// Items are drawn in list order, so a later one covers an earlier one.
void PdfDisplayListPainter::paint(QPainter& painter, const PdfDisplayList& list) const {
    for (const PdfPrimitive& item : list.items()) {
        if (const auto* line = std::get_if<PdfLine>(&item)) {
            painter.setPen(pen(line->width));
            painter.drawLine(line->from, line->to);
        } else if (const auto* curve = std::get_if<PdfCurve>(&item)) {
            QPainterPath path(curve->from);
            path.cubicTo(curve->control1, curve->control2, curve->to);
            painter.setPen(pen(curve->width));
            // Without this, the black brush of an earlier filled ellipse would fill the area
            // between the curve and its chord.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        } else if (const auto* ellipse = std::get_if<PdfEllipse>(&item)) {
            if (ellipse->filled) {
                // With no outline the radii are the exact extent; a stroked ellipse reaches half
                // its line width further.
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::black);
            } else {
                painter.setPen(pen(ellipse->width));
                painter.setBrush(Qt::NoBrush);
            }
            painter.drawEllipse(ellipse->centre, ellipse->radiusX, ellipse->radiusY);
        } else if (const auto* rect = std::get_if<PdfRect>(&item)) {
            painter.setPen(pen(rect->width));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect->rect);
        } else if (const auto* text = std::get_if<PdfText>(&item)) {
            const QFont textFont = font(text->role, text->size);
            painter.setFont(textFont);
            painter.setPen(QColor(text->color.red, text->color.green, text->color.blue));
            // drawText() places the baseline, while the item gives the top: a top at 100 with an
            // ascent of 11 draws at 111.
            const double ascent = QFontMetricsF(textFont, device_).ascent();
            painter.drawText(text->topLeft + QPointF(0.0, ascent), text->text);
        }
    }
}

void PdfDisplayListPainter::paint(QPainter& painter, const PdfBlock& block, QPointF topLeft) const {
    painter.save();
    painter.translate(topLeft);
    if (block.clip) painter.setClipRect(QRectF(0.0, 0.0, block.width, block.height));
    for (const PdfLayer& layer : block.layers) {
        painter.save();
        painter.translate(layer.origin);
        if (layer.yUp) {
            // Moves the origin to the layer's bottom edge, then mirrors: in a layer 50 high, y =
            // 10 lands 40 below its top.
            painter.translate(0.0, layer.height);
            painter.scale(1.0, -1.0);
        }
        paint(painter, layer.list);
        painter.restore();
    }
    painter.restore();
}

// The footer is painted last, in page coordinates and outside any block's clip.
void PdfDisplayListPainter::paint(QPainter& painter, const PdfPage& page) const {
    for (const PdfPlacedBlock& placed : page.blocks) paint(painter, placed.block, placed.topLeft);
    paint(painter, page.footer);
}

}  // namespace reelvane::exports
