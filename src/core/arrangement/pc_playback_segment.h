// One played repeat of one set entry, placed on the set's score time line.
#pragma once

#include "features/library/domain/tune.h"

#include <iosfwd>
#include <utility>

namespace reelvane::arrangement {

/// An immutable segment: set quarter q inside it is tune quarter
/// q - `startQuarter` + `sourceStartQuarter`.
class PcPlaybackSegment {
public:
    PcPlaybackSegment(library::Tune tune, int entryIndex, int repeat, int repeats,
                      double startQuarter, double endQuarter, double sourceStartQuarter)
        : tune_(std::move(tune)),
          entryIndex_(entryIndex),
          repeat_(repeat),
          repeats_(repeats),
          startQuarter_(startQuarter),
          endQuarter_(endQuarter),
          sourceStartQuarter_(sourceStartQuarter) {}

    const library::Tune& tune() const { return tune_; }
    /// 0-based index of the set entry.
    int entryIndex() const { return entryIndex_; }
    /// Which repeat of the entry this is, 1-based.
    int repeat() const { return repeat_; }
    /// How many times the entry is played.
    int repeats() const { return repeats_; }
    double startQuarter() const { return startQuarter_; }
    double endQuarter() const { return endQuarter_; }
    /// The tune quarter on `startQuarter`: the length of a pickup sounding before the segment,
    /// else 0.
    double sourceStartQuarter() const { return sourceStartQuarter_; }

    PcPlaybackSegment copyWith(double endQuarter) const;

    bool operator==(const PcPlaybackSegment&) const = default;

private:
    library::Tune tune_;
    int entryIndex_;
    int repeat_;
    int repeats_;
    double startQuarter_;
    double endQuarter_;
    double sourceStartQuarter_;
};

std::ostream& operator<<(std::ostream& out, const PcPlaybackSegment& segment);

}  // namespace reelvane::arrangement
