// Where the landscape deck puts the record and the button row, and how wide the landscape
// controls pane is.
#pragma once

#include <QSizeF>

namespace reelvane::player {

/// The record's diameter and top edge and the button row's top edge, in logical pixels.
struct PlayerRecordLayout {
    double recordSize = 0.0;
    double recordTop = 0.0;
    double controlsTop = 0.0;

    /// The height the button row takes.
    static constexpr double kControlsHeight = 72.0;

    /// The layout for a deck area: the record as large as the area allows with room for the
    /// buttons below it, at most 0.78 of the width, the pair centred vertically.
    static PlayerRecordLayout fit(QSizeF size);

    bool operator==(const PlayerRecordLayout&) const = default;
};

/// The landscape controls pane's width for a page `width` wide with the rail's `inset`:
/// the larger of 300 and (width − gap − inset) × 0.45 + gap + inset / 2 + 5, gap 8.
double playerControlsPaneWidth(double width, double inset);

}  // namespace reelvane::player
