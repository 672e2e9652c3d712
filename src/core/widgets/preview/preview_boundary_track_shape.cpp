/*
 * Draws upright marks across a slider track at given fractions of its width. Painting takes its x
 * values from the same position calculation that callers can query, so both skip the same
 * boundaries and mirror alike.
 */
#include "core/widgets/preview/preview_boundary_track_shape.h"

#include <QPainter>
#include <QPen>

#include <cmath>

namespace reelvane::widgets {

std::vector<double> PreviewBoundaryTrackShape::tickPositions(const QRectF& track,
                                                             bool rightToLeft) const {
    std::vector<double> positions;
    for (double boundary : boundaries_) {
        if (!std::isfinite(boundary) || boundary <= 0.0 || boundary >= 1.0) continue;
        // On a track from x 10 to 210, a boundary of 0.25 gives an offset of 50: x 60 from the
        // left, or 160 from the right.
        const double offset = boundary * track.width();
        positions.push_back(rightToLeft ? track.right() - offset : track.left() + offset);
    }
    return positions;
}

void PreviewBoundaryTrackShape::paint(QPainter& painter, const QRectF& track,
                                      bool rightToLeft) const {
    const double centre = track.center().y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (double x : tickPositions(track, rightToLeft)) {
        // The gap stroke goes first, since it is wider and would otherwise cover the tick.
        painter.setPen(QPen(gapColor_, 5.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, centre - 6.0), QPointF(x, centre + 6.0));
        painter.setPen(QPen(tickColor_, 3.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, centre - 5.0), QPointF(x, centre + 5.0));
    }
    painter.restore();
}

}  // namespace reelvane::widgets
