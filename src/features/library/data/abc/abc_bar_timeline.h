// Written ABC structure to the played timeline: repeats unrolled with written-position
// markers, and bars cut from bar-line positions.
#pragma once

#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace reelvane::library {

/// One bar of a meter segment: where it starts and ends on the played timeline, where it
/// would start if it were whole (before `start` for a pickup), and its number (-1 for a
/// pickup, then 0, 1, ...).
struct AbcBar {
    double start = 0;
    double end = 0;
    double origin = 0;
    int number = 0;

    bool operator==(const AbcBar&) const = default;
};

/// Called once per repeat taken: the chunk just before the end-repeat sign, the chunk the
/// play jumps back to, and whether the repeat closes a first ending of one chunk.
using RepeatJumpCallback =
    std::function<void(int chunkBeforeEndRepeat, int jumpTarget, bool closesFirstEnding)>;

/// Static operations that turn written ABC structure into the played timeline.
class AbcBarTimeline {
public:
    AbcBarTimeline() = delete;

    /// Unrolls repeat signs and numbered endings of a prepared body. Every played text chunk
    /// is preceded by "[RV:<chunk>:<section>]", so that each played note can be traced to the
    /// written note and its section. Repeat signs become plain bar lines. An end repeat
    /// without a start goes back to the start of its part. With a play order (the header
    /// P: value, such as "AABB"), the parts labelled "[P:A]" ... in the body play in that
    /// order after the music before the first label; an order that names none of them is
    /// ignored. Play stops after 16 steps per chunk and part played.
    /// A return named in `returnsPastPickup` (by the chunk of its end-repeat sign, one that
    /// `returnsToPartStarts` lists) goes on after the part's opening pickup rather than to it.
    static QString expandRepeats(const QString& body, const RepeatJumpCallback& onRepeatJump = {},
                                 QStringView partOrder = {},
                                 const std::set<int>& returnsPastPickup = {});

    /// A return to the start of a part (its start-repeat sign, or where a part starts without
    /// one) where the part opens with music before a plain bar line (a pickup, when it is
    /// short): the chunk of the end-repeat sign, the chunk of the bar before it and the chunk
    /// of that opening.
    struct PartReturn {
        int endRepeat = 0;
        int tail = 0;
        int opening = 0;
        bool operator==(const PartReturn&) const = default;
    };
    static std::vector<PartReturn> returnsToPartStarts(const QString& body);

    /// Cuts one meter segment into bars: `boundaries` are bar-line positions in quarters
    /// (any order, duplicates allowed) on a timeline from 0; `barLength` is the nominal bar
    /// length. A short first bar followed by a whole one is a pickup.
    static std::vector<AbcBar> build(std::vector<double> boundaries, double barLength);
};

/// Text of the written-position marker for a chunk and its section: "[RV:<chunk>:<section>]".
QString writtenPositionMarker(int chunk, int section);

}  // namespace reelvane::library
