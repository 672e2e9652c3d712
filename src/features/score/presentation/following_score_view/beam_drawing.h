// The beams of a staff's beam group: the group's stems up to the beam line, the primary beam
// and the secondary beams and stubs of sixteenths and shorter.
#pragma once

#include "features/score/presentation/following_score_view/staff_system_drawing.h"

#include <QRgb>

#include <vector>

class QPainter;

namespace reelvane::score {

/// Draws the beams of one group (two or more stems, in event order) in `color`; each stem
/// keeps its own colour and width. Nothing when the first and last stem stand at one x.
void drawBeam(QPainter& painter, const std::vector<StemInfo>& stems, QRgb color);

}  // namespace reelvane::score
