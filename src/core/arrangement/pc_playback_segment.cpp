// Copy and printed form of playback segments.
#include "core/arrangement/pc_playback_segment.h"

#include <ostream>

namespace reelvane::arrangement {

// Start and source start stay, so the mapping to tune quarters is unaffected: with start 8 and
// source start 1, set quarter 10 is tune quarter 3 whatever the new end.
PcPlaybackSegment PcPlaybackSegment::copyWith(double endQuarter) const {
    PcPlaybackSegment copy = *this;
    copy.endQuarter_ = endQuarter;
    return copy;
}

std::ostream& operator<<(std::ostream& out, const PcPlaybackSegment& segment) {
    return out << "PcPlaybackSegment(entry " << segment.entryIndex() << ", repeat "
               << segment.repeat() << "/" << segment.repeats() << ", " << segment.startQuarter()
               << ".." << segment.endQuarter() << ", from " << segment.sourceStartQuarter() << ")";
}

}  // namespace reelvane::arrangement
