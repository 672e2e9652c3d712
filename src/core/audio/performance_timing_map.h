// Moves score quarters inside swung beats to performed quarters and back.
#pragma once

#include "core/audio/performance_timing_beat.h"

#include <memory>
#include <vector>

namespace reelvane::audio {

/// An immutable list of swung beats. Inside a beat, the score's first half is stretched or
/// squeezed onto [start, start + split] and the second half onto the rest; beat starts, beat
/// ends and positions outside every beat do not move. Copies share the list.
class PerformanceTimingMap {
public:
    /// The beats must be in ascending start order (the maker sorts); where two beats are less
    /// than a quarter apart, a position belongs to the later one.
    explicit PerformanceTimingMap(std::vector<PerformanceTimingBeat> beats);

    const std::vector<PerformanceTimingBeat>& beats() const { return *beats_; }
    /// True without beats: every position converts to itself.
    bool isIdentity() const { return beats_->empty(); }

    double scoreToPerformance(double scoreQuarter) const;
    double performanceToScore(double performedQuarter) const;

    friend bool operator==(const PerformanceTimingMap& a, const PerformanceTimingMap& b) {
        return *a.beats_ == *b.beats_;
    }

private:
    /// The beat that holds a position, or null outside every beat.
    const PerformanceTimingBeat* beatAt(double quarter) const;

    std::shared_ptr<const std::vector<PerformanceTimingBeat>> beats_;
};

}  // namespace reelvane::audio
