// Decides which runs of short fiddle notes share one bow stroke, and shapes the notes of each
// slur (velocity factor, gate, timing nudge, slide).
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

namespace reelvane::melody {

using set_builder::FiddleLegatoStyle;

/// The dance families that set how many notes one bow may carry.
enum class BowFamily { polka, reel, jig, hornpipe, air, other };

/// "_BowFamily." followed by the member name.
QString bowFamilyText(BowFamily family);

std::ostream& operator<<(std::ostream& out, BowFamily family);

/// One fiddle note offered to the bow-group engine, in the renderer's sorted order.
struct FiddleBowGroupNote {
    /// Onset, quarters.
    double start = 0.0;
    /// Length, quarters.
    double duration = 0.0;
    /// First MIDI pitch; -1000 when none.
    int pitch = -1000;
    std::int64_t serial = 0;
    /// The note's phrase, compared only for equality ("entry:repeat:phrase" or
    /// "fallback:block" from the renderer).
    QString phraseKey = {};
    /// The note's dance text.
    QString rhythm = {};
    bool structuralAttack = false;
    /// The note may not be slurred (a triplet note, an ornament, a chord, a grace or tied note).
    bool marked = false;
};

/// How one note inside a slurred bow group is played. Immutable.
struct FiddleBowGroupExpression {
    /// 1000000 plus the group's number in the plan.
    int groupId = 0;
    /// Index of the note in its group, from 0.
    int position = 0;
    /// Notes in the group.
    int size = 0;
    /// Velocity factor.
    double gain = 1.0;
    /// Gate factor on the sounding length.
    double gate = 1.0;
    /// Subtracted, divided by 250, from the note's fractional timing offset (positive = earlier).
    int timingNudge = 0;
    /// Slide into the note, in cents.
    double slideCents = 0.0;

    bool operator==(const FiddleBowGroupExpression&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FiddleBowGroupExpression& expression);

/// Per note index of the input: the note's bow-group expression, or none outside every group.
using FiddleBowGroupPlan = std::vector<std::optional<FiddleBowGroupExpression>>;

/// Plans the slurred bow groups of one fiddle part: two to eight notes per group by dance
/// (reel 4, hornpipe 2, air 8, others 3), chosen with seeded draws on each run's first serial.
/// Stateless.
class FiddleBowGroupEngine {
public:
    /// The number every group id starts from.
    static constexpr int kGroupIdBase = 1000000;

    /// No groups at all when the style is off.
    static FiddleBowGroupPlan plan(std::span<const FiddleBowGroupNote> notes, std::int64_t seed,
                                   FiddleLegatoStyle style);

    /// The bow family of a dance text: lower-cased, letters a..z only, then the first of
    /// polka, reel, jig, slide (a jig), hornpipe, air/waltz/mazurka (an air).
    static BowFamily family(QStringView rhythm);

    /// Whether the right note may be slurred onto the left one: both free, different pitches,
    /// one phrase, no structural attack on the right, back to back within 0.04 quarters, and
    /// both short for the family.
    static bool joins(const FiddleBowGroupNote& left, const FiddleBowGroupNote& right,
                      BowFamily family);

private:
    static void writeGroup(FiddleBowGroupPlan& plan, std::span<const FiddleBowGroupNote> notes,
                           int size, int groupNumber, std::int64_t seed, std::size_t first,
                           FiddleLegatoStyle style);
};

}  // namespace reelvane::melody
