// One played pass of one set entry on a take's audio timeline.
#pragma once

#include <cstdint>

#include "features/library/domain/tune.h"

namespace reelvane::playback {

struct PlaybackSegment {
    /// The tune as played (transposed as the set entry asks).
    library::Tune tune;
    /// Index of the entry in the requested set (not in the playable-only set).
    int entryIndex = 0;
    /// 1-based number of this pass of the entry.
    int pass = 1;
    /// Number of passes of the entry.
    int repeats = 1;
    /// Start and end on the audio timeline, lead-in included.
    std::int64_t startMilliseconds = 0;
    std::int64_t endMilliseconds = 0;

    friend bool operator==(const PlaybackSegment&, const PlaybackSegment&) = default;
};

}  // namespace reelvane::playback
