// The marks a preview's progress track carries where one tune of a set ends and the next one
// begins.
#pragma once

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;

namespace reelvane::widgets {

/// Short upright ticks over a slider's standard track, each on a wider stroke of the gap colour
/// so it stands apart from both the filled and the empty part of the track.
class PreviewBoundaryTrackShape {
public:
    PreviewBoundaryTrackShape(std::vector<double> boundaries, QColor tickColor, QColor gapColor)
        : boundaries_(std::move(boundaries)), tickColor_(tickColor), gapColor_(gapColor) {}

    const std::vector<double>& boundaries() const { return boundaries_; }
    QColor tickColor() const { return tickColor_; }
    QColor gapColor() const { return gapColor_; }

    /// The x of every boundary that is finite and strictly between 0 and 1, measured from the
    /// track's left end (its right end for right-to-left text).
    std::vector<double> tickPositions(const QRectF& track, bool rightToLeft = false) const;

    /// Paints the ticks over `track` (the standard track is the slider's own): a 5-wide stroke
    /// from 6 above to 6 below the centre in the gap colour, then a 3-wide one from 5 above to
    /// 5 below in the tick colour, both with round caps.
    void paint(QPainter& painter, const QRectF& track, bool rightToLeft = false) const;

private:
    std::vector<double> boundaries_;
    QColor tickColor_;
    QColor gapColor_;
};

}  // namespace reelvane::widgets
