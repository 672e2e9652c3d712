/*
 * Restarts a timer whenever the frame count changes, and reports a stall once the timer's age
 * reaches the limit.
 */
#include "output_stall_watch.h"

namespace reelvane::host {

bool OutputStallWatch::Stalled(TimePoint now, std::uint64_t framesTaken, bool playing) {
    if (!playing) {
        since_.reset();
        frames_ = framesTaken;
        return false;
    }
    // Any difference counts as progress, even a lower count.
    if (!since_ || framesTaken != frames_) {
        since_ = now;
        frames_ = framesTaken;
        return false;
    }
    return now - *since_ >= limit_;
}

}  // namespace reelvane::host
