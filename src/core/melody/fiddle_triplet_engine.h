// Finds the three-note triplets of a fiddle line and says how each of their notes is bowed.
#pragma once

#include <QString>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

namespace reelvane::melody {

/// A triplet on one repeated pitch, or one that moves.
enum class FiddleTripletType { samePitch, melodic };

/// "FiddleTripletType." followed by the member name.
QString fiddleTripletTypeText(FiddleTripletType type);

std::ostream& operator<<(std::ostream& out, FiddleTripletType type);

/// One fiddle note offered to the triplet engine, in the caller's order.
struct FiddleTripletNote {
    /// Onset, quarters.
    double start = 0.0;
    /// Length, quarters.
    double duration = 0.0;
    /// First MIDI pitch; negative when the note has none.
    int pitch = 0;
    std::int64_t serial = 0;
    /// The note's phrase, compared only for equality: the renderer's "entry:repeat:phrase" or
    /// "fallback:block" text, or whatever key another caller gives every note of a phrase.
    QString phraseKey = {};
    /// The note may not take part in a triplet (an ornament, a chord, a grace or tied note).
    bool marked = false;
};

/// How one note of a found triplet is played. Immutable.
struct FiddleTripletExpression {
    /// The triplet's number in the plan, from 0.
    int groupNumber = 0;
    /// 0, 1 or 2.
    int position = 0;
    FiddleTripletType type = FiddleTripletType::samePitch;
    /// Velocity factor.
    double gain = 1.0;
    /// Gate factor on the sounding length.
    double gate = 1.0;
    /// Space left before the next note, in half-percent units of the note's length.
    int gapShare = 0;
    /// Extra sounding length into the next note, in the same units.
    int overlapShare = 0;

    bool operator==(const FiddleTripletExpression&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FiddleTripletExpression& expression);

/// Per note index of the input: the note's triplet expression, or none outside every triplet.
using FiddleTripletPlan = std::vector<std::optional<FiddleTripletExpression>>;

/// Finds triplets: three short, equal, back-to-back notes of one phrase that fill a whole
/// number of quarters. Stateless.
class FiddleTripletEngine {
public:
    /// Scans from the front; after a triplet it goes on with the note after it, so triplets
    /// never overlap. Every draw of a triplet uses the serial of its first note, so the seed
    /// changes the values but never which notes form triplets.
    static FiddleTripletPlan plan(std::span<const FiddleTripletNote> notes, std::int64_t seed);

    /// Whether exactly these three consecutive notes are a triplet.
    static bool isTriplet(std::span<const FiddleTripletNote> notes);
};

}  // namespace reelvane::melody
