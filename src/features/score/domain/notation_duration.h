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

/// The triplets of a measure's events (`first` to before `end`), each drawn under a "3": the
/// notes of each triplet the tune writes (`ScoreEvent::triplet`, of any mix of values), and
/// runs of other notes off the binary grid (down to a 64th), each closed where the run's length
/// comes back onto it, whose every value is a triplet's (two thirds of a plain value).
std::vector<std::vector<int>> tripletRuns(const std::vector<ScoreEvent>& events, int first, int end);

/// A tuplet drawn under its number: its events, the number (3 for a triplet) and the ratio of
/// the time it takes to its written values (2/3 for a triplet).
struct TupletRun {
    std::vector<int> events;
    int number = 3;
    double ratio = 2.0 / 3.0;

    bool operator==(const TupletRun&) const = default;
};

/// The tuplets of a measure's events (`first` to before `end`): the other tuplets the tune writes
/// (`ScoreEvent::tuplet`, all their notes in the measure, each a plain or dotted written value),
/// its triplets, and runs of five, six, seven or nine equal notes off the binary grid that close
/// on it, each written as a plain value (a sixty-fourth up) in the time of two, three, four or
/// eight of it (the fewest that make it plain).
std::vector<TupletRun> tupletRuns(const std::vector<ScoreEvent>& events, int first, int end);

/// The value a staff draws an event as: a tuplet's note as its written value (a triplet's at
/// three halves of its length), else its length. `runs` are the measure's tuplets.
double drawnValue(const std::vector<ScoreEvent>& events, const std::vector<TupletRun>& runs,
                  int index);

}  // namespace reelvane::score
