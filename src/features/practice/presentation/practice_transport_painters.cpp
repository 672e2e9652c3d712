// Drawing of the practice transport's overlays and signs.
#include "features/practice/presentation/practice_transport_painters.h"

#include "core/theme/app_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace reelvane::practice {
namespace {

// Progress outside 0 to 1 is held at the nearer edge, so a stray value still lands on the track.
double xAt(double width, double progress) { return width * std::clamp(progress, 0.0, 1.0); }

// The alpha given here replaces the one in `rgb`.
QColor withAlpha(QRgb rgb, double alpha) {
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

// Both colours carry a full alpha byte, which the painters need because they read colours with
// `fromRgba`; a colour of 0 would draw nothing visible.
QRgb practiceLoopColor(bool dark) { return dark ? 0xFF81BCE8 : 0xFF326B9B; }

void PracticeLoopRangePainter::paint(QPainter& painter, QSizeF size) const {
    const double start = xAt(size.width(), startProgress);
    const double end = xAt(size.width(), endProgress);
    // Sorting the two ends lets a range given backwards draw the same band.
    const double left = std::min(start, end);
    const double right = std::max(start, end);
    const QColor loop = QColor::fromRgba(loopColor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(loopColor, 0.25));
    // The fill ends 4 px above the bottom, where the 2 px base line begins: at height 40 it runs
    // from 5 to 36 and the line covers 36 to 38.
    painter.drawRoundedRect(QRectF(left, 5.0, right - left, size.height() - 9.0), 3.0, 3.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(loop, 2.0));
    const double lineY = size.height() - 3.0;
    painter.drawLine(QPointF(left, lineY), QPointF(right, lineY));
    painter.drawLine(QPointF(left, 1.0), QPointF(left, size.height()));
    painter.drawLine(QPointF(right, 1.0), QPointF(right, size.height()));
}

void PracticeLoopBoundaryPainter::paint(QPainter& painter, QSizeF size) const {
    // The widget is wider than the track by the overhang on both sides. At width 218 the track is
    // 200, so progress 0 gives x 9 and progress 1 gives 209, and the 17 px tab stays inside.
    const double x = kTabOverhang + xAt(size.width() - 2.0 * kTabOverhang, progress);
    const double middle = size.height() / 2.0;
    painter.setRenderHint(QPainter::Antialiasing);
    // The wider surface-coloured stroke goes first, leaving a 1 px rim on either side of the
    // loop-coloured one.
    painter.setPen(QPen(QColor::fromRgba(surfaceColor), 5.0));
    painter.drawLine(QPointF(x, middle - 12.0), QPointF(x, middle + 12.0));
    painter.setPen(QPen(QColor::fromRgba(loopColor), 3.0));
    painter.drawLine(QPointF(x, middle - 12.0), QPointF(x, middle + 12.0));

    // The tab reaches 28.5 px from the middle, so a widget under 57 px high cuts it off. It
    // overlaps the line's end by 2.5 px, which joins the two.
    const double tabCentre = isStart ? middle - 19.0 : middle + 19.0;
    const QRectF tab(x - 8.5, tabCentre - 9.5, 17.0, 19.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(loopColor));
    painter.drawRoundedRect(tab, 5.0, 5.0);

    QFont font(labelFontFamily.isEmpty() ? QStringLiteral("Roboto") : labelFontFamily);
    font.setPixelSize(11);
    font.setWeight(QFont::ExtraBold);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(surfaceColor));
    painter.drawText(tab, Qt::AlignCenter, isStart ? QStringLiteral("A") : QStringLiteral("B"));
}

void PracticeSectionMarkerPainter::paint(QPainter& painter, QSizeF size) const {
    const double middle = size.height() / 2.0;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const double boundary : boundaries) {
        const double x = xAt(size.width(), boundary);
        // Round caps add half the pen width, so the rim shows 2 px at the tips and 1 px at the
        // sides.
        painter.setPen(QPen(QColor::fromRgba(surfaceColor), 5.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, middle - 6.0), QPointF(x, middle + 6.0));
        painter.setPen(QPen(QColor::fromRgba(markerColor), 3.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, middle - 5.0), QPointF(x, middle + 5.0));
    }
}

template <class Painter>
void PracticeOverlay<Painter>::paintEvent(QPaintEvent*) {
    // A new overlay given no value returns early from `setPainter` without being hidden, so it can
    // still be asked to paint.
    if (!painter_) return;
    QPainter painter(this);
    painter_->paint(painter, QSizeF(size()));
}

// `paintEvent` is defined in this source file and not in the header, so an overlay of another
// painter type needs its own line here or it fails to link.
template class PracticeOverlay<PracticeLoopRangePainter>;
template class PracticeOverlay<PracticeLoopBoundaryPainter>;
template class PracticeOverlay<PracticeSectionMarkerPainter>;

void paintPracticeTransportSign(QPainter& painter, const QRectF& square,
                                PracticeTransportSign sign, const QColor& color) {
    // Until the icons are registered the button simply shows no sign.
    if (!theme::AppIcons::registered()) return;
    using theme::AppIcon;
    const AppIcon icon = sign == PracticeTransportSign::pause  ? AppIcon::pause
                         : sign == PracticeTransportSign::stop ? AppIcon::stop
                                                               : AppIcon::play;
    theme::AppIcons::paint(painter, square, icon, color);
}

void paintExitFullscreenSign(QPainter& painter, const QRectF& square, const QColor& color) {
    if (!theme::AppIcons::registered()) return;
    theme::AppIcons::paint(painter, square, theme::AppIcon::fullscreenExit, color);
}

}  // namespace reelvane::practice
