// The fiddle's channel rotation.
#include "core/melody/fiddle_round_robin.h"

#include "core/foundation/errors.h"

namespace reelvane::melody {

namespace {

constexpr std::uint32_t kMultiplier = 73244475U;
constexpr std::uint32_t kLow31 = 0x7fffffffU;

}  // namespace

// A gesture's earlier choice is looked up before the shared onset, and a hit in either map returns
// without moving the rotation or recording anything. A grouped follower therefore leaves no entry
// for its own millisecond.
int FiddleRoundRobinScheduler::channelFor(const FiddleRoundRobinNote& note) {
    const std::vector<int>& channels = note.channels;
    if (channels.empty()) throw ArgumentError("Fiddle round robin needs at least one channel.");
    if (channels.size() < 2) return channels.front();
    if (note.groupId) {
        const auto group = channelByGroup_.find(*note.groupId);
        if (group != channelByGroup_.end()) return group->second;
    }
    const auto sameStart = channelByStart_.find(note.startMilliseconds);
    if (sameStart != channelByStart_.end()) return sameStart->second;

    const int count = static_cast<int>(channels.size());
    // The stored index is reduced by the current list's size, so it stays in range even if this
    // list is shorter than the last one. With three channels, index 2 is followed by (2 + 1) % 3 =
    // 0.
    const int index =
        rotation_ < 0 ? firstIndex(note.serial, channels.size()) : (rotation_ + 1) % count;
    rotation_ = index;
    const int channel = channels[static_cast<std::size_t>(index)];
    // The maps hold channel numbers, not indices, so later hits need no list lookup.
    channelByStart_[note.startMilliseconds] = channel;
    if (note.groupId) channelByGroup_[*note.groupId] = channel;
    return channel;
}

int FiddleRoundRobinScheduler::firstIndex(std::int64_t serial, std::size_t count) const {
    // Unsigned 32-bit words throughout, so the products wrap the same on every platform.
    std::uint32_t h =
        (static_cast<std::uint32_t>(serial) * kMultiplier ^ static_cast<std::uint32_t>(seed_)) &
        kLow31;
    // The mask comes after the multiplication, which keeps the word within 31 bits before the
    // final fold.
    h = ((h ^ (h >> 16)) * kMultiplier) & kLow31;
    h ^= h >> 16;
    return static_cast<int>(h % static_cast<std::uint32_t>(count));
}

}  // namespace reelvane::melody
