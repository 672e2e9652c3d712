// What the player pages show of the current block's plan: the position, the current entry's
// span and the passages from one entry to the next.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::player {

/// `music` before the end of the music, `ending` during the plan's closing sound, `complete`
/// once playback has finished. Stored by its member name.
enum class PlayerTimelinePhase { music, ending, complete };

QString playerTimelinePhaseName(PlayerTimelinePhase value);
/// None for any text other than a member name.
std::optional<PlayerTimelinePhase> playerTimelinePhaseFromName(QStringView name);

/// A read-only picture of the player's position in the current block's plan. Every time is
/// a 64-bit count of milliseconds from the start of the plan.
class PlayerTimelineSnapshot {
public:
    /// The longest entry duration reported.
    static constexpr std::int64_t maxEntryDurationMilliseconds = 2147483648;

    struct Fields {
        int repeat = 0;        ///< repeat reported for the current entry
        int entryRepeats = 0;  ///< the entry's configured repeats
        std::int64_t positionMilliseconds = 0;
        std::int64_t entryStartMilliseconds = 0;
        std::int64_t entryEndMilliseconds = 0;
        std::int64_t totalMilliseconds = 0;
        /// Fractions of the total (strictly between 0 and 1) where the plan passes from one
        /// entry to the next, in plan order.
        std::vector<double> sectionMarks = {};
        PlayerTimelinePhase phase = PlayerTimelinePhase::music;
    };

    explicit PlayerTimelineSnapshot(Fields fields) : f_(std::move(fields)) {}

    int repeat() const { return f_.repeat; }
    int entryRepeats() const { return f_.entryRepeats; }
    std::int64_t positionMilliseconds() const { return f_.positionMilliseconds; }
    std::int64_t entryStartMilliseconds() const { return f_.entryStartMilliseconds; }
    std::int64_t entryEndMilliseconds() const { return f_.entryEndMilliseconds; }
    std::int64_t totalMilliseconds() const { return f_.totalMilliseconds; }
    const std::vector<double>& sectionMarks() const { return f_.sectionMarks; }
    PlayerTimelinePhase phase() const { return f_.phase; }

    /// End minus start of the entry, within 0..`maxEntryDurationMilliseconds`.
    std::int64_t entryDurationMilliseconds() const;
    /// Position minus entry start, within 0..`entryDurationMilliseconds`.
    std::int64_t entryPositionMilliseconds() const;
    /// Position over total within 0..1; 0 for a total below 1.
    double itemProgress() const;
    /// True in the music phase over an entry of positive duration.
    bool canSeek() const;

private:
    Fields f_;
};

}  // namespace reelvane::player
