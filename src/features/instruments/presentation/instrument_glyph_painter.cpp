/*
 * Draws the instruments as strokes and fills in a 48-unit box, and the dividers between the stage
 * plan's columns. InstrumentGlyphPainter::paint maps the box onto the target rectangle, picks a
 * drawing by program and hands it an Ink, which pairs the painter with the colour. Line widths are
 * in box units too, so they grow and shrink with the glyph. The drum alone goes through an image
 * of its own, because part of it is erased again. Both paint methods save and restore the painter,
 * so the caller gets its state back.
 */
#include "features/instruments/presentation/instrument_glyph_painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace reelvane::instruments {
namespace {

constexpr double kLine = 2.25;

QPen pen(const QColor& color, double width) {
    QPen p(color, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Each drawing works on a painter already scaled to the 48-unit box, with the brush empty.
struct Ink {
    // A reference to the caller's painter, so a transform made through it, as in guitar, stays in
    // force until paint restores the state.
    QPainter& p;
    QColor color;

    void line(double x1, double y1, double x2, double y2, double width = kLine) {
        p.setPen(pen(color, width));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    void stroke(const QPainterPath& path, double width = kLine) {
        p.setPen(pen(color, width));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    // Puts the empty brush back, since later drawing would otherwise be filled, but leaves the
    // painter without a pen. That is why line and stroke set their own pen on each call.
    void fill(const QPainterPath& path) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
    }
    static QPainterPath rounded(double x, double y, double w, double h, double r) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        return path;
    }
    static QPainterPath circle(double x, double y, double r) {
        QPainterPath path;
        path.addEllipse(QPointF(x, y), r, r);
        return path;
    }
};

void piano(Ink& ink) {
    QPainterPath outline(QPointF(8, 39));
    outline.lineTo(8, 10);
    outline.quadTo(8, 4, 14, 4);
    outline.cubicTo(21, 4, 21, 14, 29, 15);
    outline.cubicTo(38, 16, 40, 22, 40, 30);
    outline.lineTo(40, 39);
    outline.closeSubpath();
    ink.stroke(outline);
    ink.line(8, 27, 40, 27);
    for (int k = 1; k <= 6; ++k) {
        // Six lines cut the 32 units of width into seven white keys; the first stands at 8 + 32 /
        // 7, about 12.57.
        const double x = 8 + 32.0 * k / 7;
        ink.line(x, 31, x, 39, 1.2);
    }
    // The third boundary is left out, as a keyboard has no black key between E and F. Subtracting
    // 1.3, half the key's 2.6, centres it on the boundary: the first runs from about 11.27 to
    // 13.87.
    for (int k : {1, 2, 4, 5, 6}) {
        ink.fill(Ink::rounded(8 + 32.0 * k / 7 - 1.3, 27, 2.6, 7, 0.3));
    }
}

void accordion(Ink& ink) {
    ink.stroke(Ink::rounded(3.5, 10, 10, 28, 2));
    ink.stroke(Ink::rounded(34.5, 10, 10, 28, 2));
    ink.line(13.5, 12, 34.5, 12);
    ink.line(13.5, 36, 34.5, 36);
    QPainterPath folds(QPointF(14, 14));
    // The bellows zigzag moves 3 units right per point while y swings between 14 and 34, and ends
    // at 32, short of the right box at 34.5.
    for (const QPointF& point : {QPointF(17, 34), QPointF(20, 14), QPointF(23, 34),
                                 QPointF(26, 14), QPointF(29, 34), QPointF(32, 14)}) {
        folds.lineTo(point);
    }
    ink.stroke(folds, 1.45);
    for (double x : {7.0, 10.0, 38.0, 41.0}) {
        for (double y : {17.0, 23.5, 30.0}) ink.fill(Ink::circle(x, y, 0.95));
    }
}

void guitar(Ink& ink) {
    // Narrows the drawing to nine tenths about its middle line, x = 24, so x = 14 lands on 15. The
    // coordinates below are those before narrowing.
    ink.p.translate(24, 0);
    ink.p.scale(0.9, 1);
    ink.p.translate(-24, 0);
    // The two sides mirror each other about x = 24 (14 and 34, 11 and 37), so a change to a point
    // on one side needs its partner changed as well.
    QPainterPath body(QPointF(21.5, 17));
    body.cubicTo(16, 16, 12, 20, 14, 25);
    body.cubicTo(15, 27, 13, 28, 11, 31);
    body.cubicTo(6, 40, 14, 45, 24, 45);
    body.cubicTo(34, 45, 42, 40, 37, 31);
    body.cubicTo(35, 28, 33, 27, 34, 25);
    body.cubicTo(36, 20, 32, 16, 26.5, 17);
    body.lineTo(26.5, 11);
    body.lineTo(21.5, 11);
    body.closeSubpath();
    ink.stroke(body);
    ink.stroke(Ink::rounded(20.5, 2.5, 7, 9, 1.2));
    for (double y : {5.0, 9.0}) {
        ink.line(18, y, 20.5, y, 1.6);
        ink.line(27.5, y, 30, y, 1.6);
    }
    ink.stroke(Ink::circle(24, 29.5, 3.7), 1.8);
    ink.line(19, 39, 29, 39);
    ink.line(24, 11.5, 24, 39, 1.2);
    ink.line(22, 11.5, 22, 39, 0.9);
    ink.line(26, 11.5, 26, 39, 0.9);
    for (double y : {14.0, 18.0, 22.0}) ink.line(21.5, y, 26.5, y, 0.9);
}

void fiddle(Ink& ink) {
    // Mirrored about x = 24 like the guitar's body. No control point goes beyond x = 38, which
    // keeps the outline clear of the upright stroke at x = 40.
    QPainterPath body(QPointF(21, 17));
    body.cubicTo(17, 16, 13, 19, 14, 23);
    body.cubicTo(14.5, 25, 18, 25, 16, 28);
    body.cubicTo(10, 33, 12, 42, 20, 44);
    body.cubicTo(22, 44.6, 26, 44.6, 28, 44);
    body.cubicTo(36, 42, 38, 33, 32, 28);
    body.cubicTo(30, 25, 33.5, 25, 34, 23);
    body.cubicTo(35, 19, 31, 16, 27, 17);
    body.lineTo(26, 11);
    body.lineTo(22, 11);
    body.closeSubpath();
    ink.stroke(body);
    QPainterPath scroll(QPointF(22, 11));
    scroll.lineTo(22, 4);
    scroll.quadTo(24, 1, 26, 4);
    scroll.lineTo(26, 11);
    ink.stroke(scroll);
    ink.line(19, 6, 29, 6);
    ink.line(19, 10, 29, 10);
    ink.line(24, 11, 24, 40, 1.5);
    ink.line(20, 34, 28, 34, 1.5);
    ink.line(40, 5, 40, 42, 2.0);
    ink.line(38, 41, 42, 41, 1.8);
    QPainterPath leftHole(QPointF(19, 28));
    leftHole.cubicTo(16, 27, 20, 32, 17.5, 34);
    QPainterPath rightHole(QPointF(29, 28));
    rightHole.cubicTo(32, 27, 28, 32, 30.5, 34);
    ink.stroke(leftHole, 1.25);
    ink.stroke(rightHole, 1.25);
    ink.line(22, 14, 22, 39, 0.9);
    ink.line(26, 14, 26, 39, 0.9);
}

// The drum is drawn on a layer of its own so that the tipper's clearing stroke erases the
// rim and skin under it, and nothing of what lies beneath the glyph.
void bodhran(QPainter& target, const QColor& color) {
    // The transform already holds paint's move and scale, so mapping the 48-unit box gives the
    // glyph's place and size on the target.
    const QTransform toDevice = target.worldTransform();
    const QRectF box = toDevice.mapRect(QRectF(0, 0, InstrumentGlyphPainter::kBox,
                                               InstrumentGlyphPainter::kBox));
    const double ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    // Rounding up keeps a fractional edge from being cut: 34 at a ratio of 1.25 is 42.5 and
    // becomes 43. The minimum of 1 keeps the image valid for an empty rectangle, since a painter
    // cannot open on a null image.
    const QSize size(std::max(1, static_cast<int>(std::ceil(box.width() * ratio))),
                     std::max(1, static_cast<int>(std::ceil(box.height() * ratio))));
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn onto the target. It starts
        // with no transform, so the box scale is set again here.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(box.width() / InstrumentGlyphPainter::kBox,
                box.height() / InstrumentGlyphPainter::kBox);
        Ink ink{p, color};
        ink.stroke(Ink::circle(23, 24, 18));
        ink.stroke(Ink::circle(23, 24, 14.7), 1.3);
        // Clear mode wipes whatever the pen covers, whatever its colour. A stroke 6 wide under the
        // tipper's 2.4 leaves a gap of 1.8 on either side.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(pen(Qt::transparent, 6));
        p.drawLine(QPointF(30, 10), QPointF(30, 38));
        // Normal drawing has to return first, or the tipper itself would erase instead of draw.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        ink.line(30, 10, 30, 38, 2.4);
        ink.stroke(Ink::rounded(28.4, 8.8, 3.2, 5, 1.4));
        ink.stroke(Ink::rounded(28.4, 34.2, 3.2, 5, 1.4));
    }
    target.save();
    // The box is already in mapped coordinates; with the transform still set, the move and scale
    // would apply twice.
    target.resetTransform();
    target.drawImage(box.topLeft(), layer);
    target.restore();
}

void whistle(Ink& ink) {
    QPainterPath tube(QPointF(20.5, 4));
    tube.lineTo(27.5, 4);
    tube.lineTo(27.5, 42);
    tube.quadTo(27.5, 44, 25.5, 44);
    tube.lineTo(22.5, 44);
    tube.quadTo(20.5, 44, 20.5, 42);
    tube.closeSubpath();
    ink.stroke(tube);
    ink.line(20.5, 12, 27.5, 12);
    ink.line(20.5, 15, 27.5, 15, 1.4);
    ink.stroke(Ink::rounded(22.2, 6.6, 3.6, 2.4, 0.4), 1.4);
    // Six finger holes, 4.5 units apart.
    for (double y : {18.0, 22.5, 27.0, 31.5, 36.0, 40.5}) ink.fill(Ink::circle(24, y, 0.8));
}

}  // namespace

void InstrumentGlyphPainter::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Width and height scale separately, so a rectangle that is not square stretches the drawing.
    painter.scale(rect.width() / kBox, rect.height() / kBox);
    painter.setBrush(Qt::NoBrush);
    Ink ink{painter, color_};
    switch (program_) {
        case 0: piano(ink); break;
        case 21: accordion(ink); break;
        case 24: guitar(ink); break;
        case 110: fiddle(ink); break;
        // Takes the painter and not the Ink, because it makes its own Ink on the layer and needs
        // the target's transform to size it.
        case -1: bodhran(painter, color_); break;
        default: whistle(ink); break;
    }
    painter.restore();
}

void EnsembleColumnDividerPainter::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setPen(QPen(color_, 1.0));
    // Inner borders alone, none at the outer edges: a width of 300 gives lines at 60, 120, 180 and
    // 240 from the left.
    for (int k = 1; k <= 4; ++k) {
        const double x = rect.left() + rect.width() * k / 5.0;
        painter.drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
    }
    painter.restore();
}

}  // namespace reelvane::instruments
