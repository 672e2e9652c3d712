// Spreads the fiddle's notes over its sample channels in turn, keeping gestures on one channel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace reelvane::melody {

/// One fiddle note asking for its channel.
struct FiddleRoundRobinNote {
    /// The fiddle channels, ascending; never empty.
    std::vector<int> channels = {};
    /// The fiddle triplet or bow group the note belongs to, if any.
    std::optional<int> groupId = {};
    std::int64_t serial = 0;
    /// The note's onset in whole milliseconds.
    std::int64_t startMilliseconds = 0;
};

/// Chooses a fiddle channel per note for one arrangement: the first choice is seeded, every
/// later one steps to the next channel; notes of one gesture group, and notes that start in
/// the same millisecond, share a channel. Mutable; its answers depend on the order of calls.
class FiddleRoundRobinScheduler {
public:
    explicit FiddleRoundRobinScheduler(std::int64_t seed) : seed_(seed) {}

    /// The channel of the note. A list of one channel always gives that channel and records
    /// nothing. ArgumentError for an empty list.
    int channelFor(const FiddleRoundRobinNote& note);

    std::int64_t seed() const { return seed_; }
    /// Index into the channel list of the last choice; -1 before the first.
    int rotation() const { return rotation_; }

private:
    int firstIndex(std::int64_t serial, std::size_t count) const;

    std::int64_t seed_;
    std::map<int, int> channelByGroup_;
    std::map<std::int64_t, int> channelByStart_;
    int rotation_ = -1;
};

}  // namespace reelvane::melody
