/*
 * Paints one beam group: it gathers the stems' positions, has beamGeometry work out the lines and
 * strokes them with flat pens.
 */
#include "features/score/presentation/following_score_view/beam_drawing.h"

#include "features/score/presentation/following_score_view/score_text.h"

#include <QPainter>

namespace reelvane::score {

void drawBeam(QPainter& painter, const std::vector<StemInfo>& stems, QRgb color) {
    std::vector<BeamStem> placed;
    placed.reserve(stems.size());
    for (const StemInfo& info : stems) placed.push_back(info.stem);
    const std::optional<BeamGeometry> geometry = beamGeometry(placed);
    if (!geometry) return;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        painter.setPen(flatPen(stems[i].color, stems[i].width));
        painter.drawLine(geometry->stems[i]);
    }
    // Set after the stems are drawn, so the beams lie over the stem ends; the same pen serves the
    // secondary beams.
    painter.setPen(flatPen(color, 4));
    painter.drawLine(geometry->primary);
    for (const QLineF& line : geometry->secondary) painter.drawLine(line);
}

}  // namespace reelvane::score
