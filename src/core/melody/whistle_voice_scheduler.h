// Spreads the whistle's notes over two pools of sample channels so that a note can ring on
// while the next one starts.
#pragma once

#include <QString>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

namespace reelvane::melody {

/// The pool a whistle note plays from, in this order.
enum class WhistleVoiceKind { normal, fast };

/// "WhistleVoiceKind." followed by the member name.
QString whistleVoiceKindText(WhistleVoiceKind kind);

std::ostream& operator<<(std::ostream& out, WhistleVoiceKind kind);

/// The two channel pools, each in ascending channel order. Named so that no call can swap them.
struct WhistleVoicePools {
    std::vector<int> normal = {};
    std::vector<int> fast = {};
};

/// One whistle note asking for its channel; times in whole milliseconds.
struct WhistleVoiceNote {
    std::int64_t startMilliseconds = 0;
    std::int64_t endMilliseconds = 0;
    WhistleVoiceKind kind = WhistleVoiceKind::normal;
    /// The note's first key.
    int pitch = 0;
};

/// Chooses a whistle channel per note for one arrangement: a channel whose last note (plus a
/// short hold) has ended, taken in turn, avoiding the channel that played the same pitch last;
/// when every channel is busy, the one free soonest. Mutable; its answers depend on the order
/// of calls.
class WhistleVoiceScheduler {
public:
    /// How long a channel stays busy after its note ends, per pool.
    static constexpr std::int64_t normalHoldMilliseconds = 28;
    static constexpr std::int64_t fastHoldMilliseconds = 16;

    /// ArgumentError "Whistle requires two normal and two fast voices" when either pool holds
    /// fewer than two channels.
    explicit WhistleVoiceScheduler(WhistleVoicePools pools);

    int channelFor(const WhistleVoiceNote& note);

    const std::vector<int>& normalChannels() const { return normal_; }
    const std::vector<int>& fastChannels() const { return fast_; }

private:
    std::int64_t busyUntil(int channel) const;

    std::vector<int> normal_;
    std::vector<int> fast_;
    std::map<int, std::int64_t> busyUntil_;
    std::map<std::pair<WhistleVoiceKind, int>, int> lastChannel_;
    std::size_t nextNormal_ = 0;
    std::size_t nextFast_ = 0;
};

}  // namespace reelvane::melody
