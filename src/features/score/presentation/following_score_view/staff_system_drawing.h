// The pieces of staff notation the painter's staff systems are drawn with: note heads with
// their stems and flags, rests and ledger lines, as QPainter shapes in logical pixels.
#pragma once

#include "features/score/domain/beam_groups.h"
#include "features/score/domain/staff_geometry.h"

#include <QRgb>

#include <optional>
#include <vector>

class QPainter;

namespace reelvane::score {

/// What a drawn note hands to the beam of its group: where its stem stands, its beams, and
/// the colour and width its stem is drawn in.
struct StemInfo {
    BeamStem stem;
    QRgb color = 0xFF000000;
    double width = 1.3;
};

/// Draws the heads of one event (hollow from a half note up, with a dot when dotted) and,
/// outside a beam group, its stem and flags; the flags take `eventColor`. Answers the stem,
/// or nothing without heads or for a whole note. `groupUp` is the beam group's direction.
std::optional<StemInfo> drawStaffNotes(QPainter& painter, const std::vector<HeadPosition>& heads,
                                       QRgb noteColor, bool inBeamGroup, QRgb eventColor,
                                       double duration, double middleLine, double headScale,
                                       double stemWidth, std::optional<bool> groupUp);

/// Draws a rest of `duration` quarters at x on the staff whose top line is `staffTop`.
void drawStaffRest(QPainter& painter, QRgb color, double x, double staffTop, double duration);

/// Draws the ledger lines a head at (x, y) needs, 16 wide.
void drawLedgerLines(QPainter& painter, QRgb color, double x, double y, double staffTop);

}  // namespace reelvane::score
