/*
 * Maps timeline phases to their names and back, and derives an entry's length, the position within
 * it and the overall progress from the raw millisecond fields. The position is capped by the
 * length, and seeking depends on that same length.
 */
#include "features/player/domain/player_timeline.h"

#include <algorithm>
#include <array>

namespace reelvane::player {
namespace {

// Indexed by the enum's numeric value, so the order must follow the declaration of
// `PlayerTimelinePhase`.
constexpr std::array<QStringView, 3> kPhaseNames{u"music", u"ending", u"complete"};

/// `to - from` when positive, at most `cap`, else 0; exact over the whole 64-bit range.
std::int64_t clampedSpan(std::int64_t from, std::int64_t to, std::int64_t cap) {
    if (to <= from || cap <= 0) return 0;
    // Subtracts unsigned, since the signed difference can overflow, as from the lowest to the
    // highest 64-bit value.
    const std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    return span >= static_cast<std::uint64_t>(cap) ? cap : static_cast<std::int64_t>(span);
}

}  // namespace

QString playerTimelinePhaseName(PlayerTimelinePhase value) {
    return kPhaseNames.at(static_cast<std::size_t>(value)).toString();
}

std::optional<PlayerTimelinePhase> playerTimelinePhaseFromName(QStringView name) {
    for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
        if (kPhaseNames[i] == name) return static_cast<PlayerTimelinePhase>(i);
    }
    return std::nullopt;
}

std::int64_t PlayerTimelineSnapshot::entryDurationMilliseconds() const {
    return clampedSpan(f_.entryStartMilliseconds, f_.entryEndMilliseconds,
                       maxEntryDurationMilliseconds);
}

// With an entry from 1000 to 5000, a position of 6000 gives 4000 and one of 500 gives 0.
std::int64_t PlayerTimelineSnapshot::entryPositionMilliseconds() const {
    return clampedSpan(f_.entryStartMilliseconds, f_.positionMilliseconds,
                       entryDurationMilliseconds());
}

double PlayerTimelineSnapshot::itemProgress() const {
    if (f_.totalMilliseconds < 1) return 0.0;
    const double progress =
        static_cast<double>(f_.positionMilliseconds) / static_cast<double>(f_.totalMilliseconds);
    return std::clamp(progress, 0.0, 1.0);
}

bool PlayerTimelineSnapshot::canSeek() const {
    return f_.phase == PlayerTimelinePhase::music && entryDurationMilliseconds() > 0;
}

}  // namespace reelvane::player
