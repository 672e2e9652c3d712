// Chord symbols over a system: which labels stand where, in two lanes so that neighbours do
// not overlap.
#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace reelvane::score {

/// A chord symbol placed over a system: its text, left edge and lane (0 or 1).
struct ChordPlacement {
    QString label;
    double left = 0.0;
    int lane = 0;

    bool operator==(const ChordPlacement&) const = default;
};

/// The width of a text in the chord label style (tests pass a fixed one).
using TextWidthFunction = std::function<double(const QString&)>;

/// Two lanes for chord labels given as (left, width) boxes in order: lane 0 when a label
/// starts 4 past lane 0's end, else lane 1; one that fits neither goes where the lanes end
/// first (lane 0 on a tie).
std::vector<int> assignChordLanes(const std::vector<std::pair<double, double>>& boxes);

}  // namespace reelvane::score
