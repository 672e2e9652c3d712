// Durations as the text notations write them: the base value with its dot, the number of
// underlines of numbered notation, and the beat a meter groups them by.
#pragma once

#include <QStringView>

#include <vector>

namespace reelvane::score {

struct ScoreEvent;

/// A written duration split into its plain value and an augmentation dot.
struct NotationDurationBase {
    double base = 0.0;  ///< quarters
    bool dotted = false;

    bool operator==(const NotationDurationBase&) const = default;
};

/// The first of 4, 2, 1, 0.5, 0.25, 0.125 and 0.0625 quarters that `duration` equals (dotted when it
/// is one and a half of it) within 0.03 and within 6 % of the value; else the duration itself,
/// undotted (tuplets: a sixteenth triplet is 1/6 of a quarter, never a dotted thirty-second).
NotationDurationBase notationDurationBase(double duration);

/// Underlines under a numbered note: 0 for a base above an eighth, 1 above a sixteenth, 2 above
/// a thirty-second, else 3.
int numberUnderlineCount(double duration);

/// The beat of a meter in quarters: 4 / denominator, or three times that in compound time
/// (a numerator of at least 6 divisible by 3). 1 for a meter without "n/m" or with m <= 0.
double meterBeatLength(QStringView meter);

/// The runs of events (indices first..end) joined by the underline of `level` (0 = first):
/// contiguous notes within one beat of the meter that need that line. Rests join no group.
std::vector<std::vector<int>> numberedUnderlineGroups(const std::vector<ScoreEvent>& events,
                                                      int first, int end, int level,
                                                      QStringView meter,
                                                      double measureStartQuarter);

/// The triplets of a measure's events (`first` to before `end`), each drawn under a "3": runs of
/// notes off the binary grid (down to a 64th), each closed where the run's length comes back
/// onto it, whose every value is a triplet's (two thirds of a plain value).
std::vector<std::vector<int>> tripletRuns(const std::vector<ScoreEvent>& events, int first, int end);

}  // namespace reelvane::score
