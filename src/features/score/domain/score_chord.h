// A chord symbol of a score document.
#pragma once

#include <QString>

namespace reelvane::score {

/// A chord symbol over a range of document quarters.
struct ScoreChord {
    double startQuarter = 0.0;
    double endQuarter = 0.0;
    /// Such as "Am", "D7", "G°".
    QString label;
    /// The section the chord was taken from.
    int sectionIndex = 0;

    bool operator==(const ScoreChord&) const = default;
};

}  // namespace reelvane::score
