/*
 * Places the record above its button row and sizes the controls pane, with each bound held at zero
 * or more for tiny areas.
 */
#include "features/player/presentation/player_record_layout.h"

#include <algorithm>

namespace reelvane::player {

PlayerRecordLayout PlayerRecordLayout::fit(QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    const double controls = 84.0;  // the buttons and the gap above them
    const double s = std::max(0.0, std::min(w, h - controls));
    PlayerRecordLayout layout;
    layout.recordSize = std::min(s, 0.78 * w);
    layout.recordTop = std::max(0.0, (h - layout.recordSize - controls) / 2.0);
    // Centres the row between 8 below the record and the area's bottom edge: in 400 × 600 a record
    // of 312 at 102 puts the row at 475.
    const double top = (layout.recordTop + layout.recordSize + h + 8.0 - kControlsHeight) / 2.0;
    layout.controlsTop = std::clamp(top, 0.0, std::max(0.0, h - kControlsHeight));
    return layout;
}

double playerControlsPaneWidth(double width, double inset) {
    const double gap = std::clamp(8.0, 0.0, std::max(0.0, width));
    const double clampedInset = std::clamp(inset, 0.0, std::max(0.0, width - gap));
    return std::max(300.0, (width - gap - clampedInset) * 0.45 + gap + clampedInset / 2.0 + 5.0);
}

}  // namespace reelvane::player
