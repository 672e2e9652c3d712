// The fiddle triplet engine: recognition, then per-position gain, gate, gap and overlap.
#include "core/melody/fiddle_triplet_engine.h"

#include "core/melody/fiddle_seeded_units.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace reelvane::melody {

namespace {

// Durations that differ by less than this count as equal, and gaps this small as none.
constexpr double kEvenTolerance = 0.025;
constexpr double kShortestDuration = 0.05;
constexpr double kLongestDuration = 0.7;
// How close the triplet's span must come to a whole number of quarters.
constexpr double kWholeQuarterTolerance = 0.05;

constexpr std::uint64_t kMiddleGainSalt = 0x27D4EB2D;
constexpr std::uint64_t kLastGainSalt = 0x4FA9D65A;
constexpr std::uint64_t kGateSalt = 0x777EC187;
constexpr std::uint64_t kGapSalt = 0x9F53ACB4;
constexpr std::uint64_t kOverlapSalt = 0xC72897E1;

// bowUnit can return exactly 1.0, and the result is then the factor itself instead of one less.
// Callers get 0 to factor - 1 in all other cases.
int floorTimes(double factor, double unit) { return static_cast<int>(std::floor(factor * unit)); }

FiddleTripletType typeOf(std::span<const FiddleTripletNote> notes) {
    const bool same = std::all_of(notes.begin(), notes.end(), [&](const FiddleTripletNote& n) {
        return n.pitch == notes.front().pitch;
    });
    return same ? FiddleTripletType::samePitch : FiddleTripletType::melodic;
}

// The serial is that of the triplet's first note at all three positions, so the salts alone
// separate the draws. Gate and gap come out equal on the three notes, and positions 0 and 1 get
// the same overlap.
FiddleTripletExpression expressionAt(int position, FiddleTripletType type, int groupNumber,
                                     std::int64_t seed, std::int64_t serial) {
    const bool same = type == FiddleTripletType::samePitch;
    const auto unit = [&](std::uint64_t salt) { return bowUnit(seed, serial, salt); };
    FiddleTripletExpression e{.groupNumber = groupNumber, .position = position, .type = type};
    // Position 0 keeps the default gain of 1.0. For a draw of 0.5 on a repeated pitch, the middle
    // note gets 0.88 + 0.03 = 0.91 and the last 0.94 + 0.03 = 0.97.
    if (position == 1) {
        const double u = unit(kMiddleGainSalt);
        e.gain = same ? 0.88 + 0.06 * u : 0.98 + 0.01 * u;
    } else if (position == 2) {
        const double u = unit(kLastGainSalt);
        e.gain = same ? 0.94 + 0.06 * u : 0.97 + 0.02 * u;
    }
    e.gate = same ? 0.82 + 0.08 * unit(kGateSalt) : 1.0;
    // A repeated pitch is separated by 4 to 10 half-percent units, or 11 when the draw is exactly
    // 1.0. A moving triplet leaves no gap.
    e.gapShare = same ? floorTimes(7, unit(kGapSalt)) + 4 : 0;
    // The last note of a moving triplet has no following triplet note to run into, so it gets no
    // overlap. The others get 10 to 25 units, or 26 at a draw of exactly 1.0.
    e.overlapShare = !same && position < 2 ? floorTimes(16, unit(kOverlapSalt)) + 10 : 0;
    return e;
}

}  // namespace

QString fiddleTripletTypeText(FiddleTripletType type) {
    return type == FiddleTripletType::samePitch ? QStringLiteral("FiddleTripletType.samePitch")
                                                : QStringLiteral("FiddleTripletType.melodic");
}

std::ostream& operator<<(std::ostream& out, FiddleTripletType type) {
    return out << fiddleTripletTypeText(type).toStdString();
}

std::ostream& operator<<(std::ostream& out, const FiddleTripletExpression& e) {
    return out << "FiddleTripletExpression(group " << e.groupNumber << ", position " << e.position
               << ", " << e.type << ", gain " << e.gain << ", gate " << e.gate << ", gap "
               << e.gapShare << ", overlap " << e.overlapShare << ")";
}

bool FiddleTripletEngine::isTriplet(std::span<const FiddleTripletNote> notes) {
    if (notes.size() != 3) return false;
    const FiddleTripletNote& first = notes.front();
    double shortest = first.duration;
    double longest = first.duration;
    for (const FiddleTripletNote& note : notes) {
        if (note.marked || note.phraseKey != first.phraseKey) return false;
        shortest = std::min(shortest, note.duration);
        longest = std::max(longest, note.duration);
    }
    // The lower bound is exclusive and the upper one inclusive. Evenness compares the extremes, so
    // no pair of notes can differ by more than the tolerance.
    if (!(shortest > kShortestDuration) || longest > kLongestDuration ||
        longest - shortest > kEvenTolerance) {
        return false;
    }
    for (std::size_t k = 0; k + 1 < notes.size(); ++k) {
        // The gap is negative when two notes overlap, and its absolute value holds overlaps and
        // rests to one limit.
        const double gap = notes[k + 1].start - (notes[k].start + notes[k].duration);
        if (std::abs(gap) > kEvenTolerance) return false;
    }
    // Three notes of 1/3 span 1.0 and pass. Three of 0.5 span 1.5, which is 0.5 away from the
    // nearest whole number, and fail.
    const double span = notes.back().start + notes.back().duration - first.start;
    return std::abs(span - std::round(span)) <= kWholeQuarterTolerance;
}

FiddleTripletPlan FiddleTripletEngine::plan(std::span<const FiddleTripletNote> notes,
                                            std::int64_t seed) {
    // Each slot starts empty, and just the notes of found triplets are filled in below.
    FiddleTripletPlan result(notes.size());
    int groupNumber = 0;
    std::size_t i = 0;
    // Adding to i instead of subtracting from the unsigned size keeps the test correct for inputs
    // of fewer than three notes.
    while (i + 2 < notes.size()) {
        const auto run = notes.subspan(i, 3);
        if (!isTriplet(run)) {
            // A failed window moves by a single note, so a triplet may begin at any index. If
            // notes 1 to 3 form one, the window at 0 fails, the one at 1 matches and the scan
            // resumes at 4.
            ++i;
            continue;
        }
        const FiddleTripletType type = typeOf(run);
        for (int position = 0; position < 3; ++position) {
            result[i + static_cast<std::size_t>(position)] =
                expressionAt(position, type, groupNumber, seed, run.front().serial);
        }
        ++groupNumber;
        i += 3;
    }
    return result;
}

}  // namespace reelvane::melody
