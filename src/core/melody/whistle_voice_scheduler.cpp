// The whistle's channel choice over its normal and fast pools.
#include "core/melody/whistle_voice_scheduler.h"

#include "core/foundation/errors.h"

#include <algorithm>
#include <ostream>

namespace reelvane::melody {

// Gives each whistle note a channel from the pool of its kind. channelFor lists the pool from its
// turn position, keeps the channels that are free at the note's start and prefers one that did not
// play the same pitch last. Each choice updates the busy times, the pitch memory and the pool's
// turn position, which the next call reads.
QString whistleVoiceKindText(WhistleVoiceKind kind) {
    return kind == WhistleVoiceKind::fast ? QStringLiteral("WhistleVoiceKind.fast")
                                          : QStringLiteral("WhistleVoiceKind.normal");
}

std::ostream& operator<<(std::ostream& out, WhistleVoiceKind kind) {
    return out << whistleVoiceKindText(kind).toStdString();
}

WhistleVoiceScheduler::WhistleVoiceScheduler(WhistleVoicePools pools)
    : normal_(std::move(pools.normal)), fast_(std::move(pools.fast)) {
    // With two channels in a pool, a repeated pitch has another channel to move to.
    if (normal_.size() < 2 || fast_.size() < 2) {
        throw ArgumentError("Whistle requires two normal and two fast voices");
    }
}

std::int64_t WhistleVoiceScheduler::busyUntil(int channel) const {
    const auto found = busyUntil_.find(channel);
    // A channel that has not played yet counts as busy until 0, so it is free for any note
    // starting at 0 or later.
    return found == busyUntil_.end() ? 0 : found->second;
}

int WhistleVoiceScheduler::channelFor(const WhistleVoiceNote& note) {
    const bool fast = note.kind == WhistleVoiceKind::fast;
    const std::vector<int>& pool = fast ? fast_ : normal_;
    std::size_t& next = fast ? nextFast_ : nextNormal_;
    const std::size_t count = pool.size();

    std::vector<int> rotation;
    rotation.reserve(count);
    // With three channels and next at 2, the order is third, first, second.
    for (std::size_t i = 0; i < count; ++i) rotation.push_back(pool[(next + i) % count]);

    std::vector<int> free;
    for (const int channel : rotation) {
        // A normal note ending at 500 holds its channel until 528: a note at 528 may take it, one
        // at 527 may not.
        if (busyUntil(channel) <= note.startMilliseconds) free.push_back(channel);
    }
    const std::pair<WhistleVoiceKind, int> key{note.kind, note.pitch};
    const auto last = lastChannel_.find(key);
    std::vector<int> candidates;
    for (const int channel : free) {
        if (last == lastChannel_.end() || channel != last->second) candidates.push_back(channel);
    }
    // If the only free channel is the one that last played this pitch, it is used anyway. With
    // none free, the stable sort keeps the turn order among channels that free up at the same
    // time.
    if (candidates.empty()) {
        if (free.empty()) {
            candidates = rotation;
            std::stable_sort(candidates.begin(), candidates.end(),
                             [this](int a, int b) { return busyUntil(a) < busyUntil(b); });
        } else {
            candidates = free;
        }
    }

    const int chosen = candidates.front();
    const std::int64_t hold = fast ? fastHoldMilliseconds : normalHoldMilliseconds;
    busyUntil_[chosen] = note.endMilliseconds + hold;
    lastChannel_[key] = chosen;
    const auto position = std::find(pool.begin(), pool.end(), chosen) - pool.begin();
    next = (static_cast<std::size_t>(position) + 1) % count;
    return chosen;
}

}  // namespace reelvane::melody
