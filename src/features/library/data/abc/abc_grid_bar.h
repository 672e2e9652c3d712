// One bar of a compiled tune's bar grid, before it becomes a bar record of the playback map.
#pragma once

#include "features/library/data/abc/abc_bar_timeline.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelvane::library {

/// A bar of the played timeline with the meter it belongs to.
struct AbcGridBar {
    AbcBar bar;
    double length = 4;                            ///< nominal bar length of its meter segment
    QString meter;                                ///< the meter text of the last event in the bar
    std::optional<std::vector<int>> meterGroups;  ///< only in tunes that change meter inline
};

}  // namespace reelvane::library
