// When an open live output counts as stopped although its sound server never said so: a server
// that hangs (stopped, or stuck) keeps the stream open and simply takes no more sound. While a
// take plays, an output that has taken no frames for a few seconds is treated like one that
// failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace reelvane::host {

/// How long an open output may take no frames while a take plays before it counts as failed.
inline constexpr std::chrono::milliseconds kOutputStallLimit{2000};
/// How often the host looks at the open output.
inline constexpr std::chrono::milliseconds kOutputStallCheckInterval{250};

/// Follows the frames an open output has taken. The time comes with every look, so that the
/// rule is the same whoever keeps the clock.
class OutputStallWatch {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit OutputStallWatch(std::chrono::milliseconds limit = kOutputStallLimit)
        : limit_(limit) {}

    /// One look at `now`: the frames the output has taken so far and whether a take plays.
    /// True when a take has played throughout the last `limit` and the output took no frame
    /// in that time. Time spent without a take never counts: a take starts the wait afresh.
    bool Stalled(TimePoint now, std::uint64_t framesTaken, bool playing);

private:
    std::chrono::milliseconds limit_;
    /// When the output was last seen taking frames or a take last started, while one plays.
    std::optional<TimePoint> since_;
    std::uint64_t frames_ = 0;
};

}  // namespace reelvane::host
