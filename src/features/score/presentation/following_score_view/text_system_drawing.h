// The text notations (numbered and ABC) of a system: the pieces the painter's text-system
// drawing is made of.
#pragma once

#include "features/score/domain/score_layout.h"

#include <QLineF>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace reelvane::score {

/// One underline of numbered notation: level 0 to 2 and its x span.
struct NumberUnderlineSegment {
    int level = 0;
    double start = 0.0;
    double end = 0.0;

    bool operator==(const NumberUnderlineSegment&) const = default;
};

/// The duration marks of a numbered event: underlines, dashes after long notes and the
/// augmentation dot.
struct NumberDurationMarks {
    std::vector<QLineF> underlines;
    std::vector<QLineF> dashes;
    std::optional<QPointF> dot;
};

}  // namespace reelvane::score
