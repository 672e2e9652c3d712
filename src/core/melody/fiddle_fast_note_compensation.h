// Compensates short fiddle notes: the faster a note is in real time, the earlier it starts, the
// louder and longer it sounds and the more it overlaps the next note.
#pragma once

#include <QString>

#include <cstdint>
#include <iosfwd>

namespace reelvane::melody {

/// How fast a note is in real time; the order of the members is their rank.
enum class FiddleNoteSpeed { normal, mediumFast, fast, veryFast };

/// "FiddleNoteSpeed." followed by the member name.
QString fiddleNoteSpeedText(FiddleNoteSpeed speed);

std::ostream& operator<<(std::ostream& out, FiddleNoteSpeed speed);

/// The compensation of one fiddle note. Immutable.
struct FiddleFastNoteCompensation {
    /// How much earlier the note starts: 22, 25, 30 or 34 by register.
    int attackLeadMilliseconds = 0;
    /// Added to the velocity after `gain`, -2..4.
    int velocityBoost = 0;
    /// Velocity factor, at least the speed's floor.
    double gain = 1.0;
    /// The note's gate factor is raised to at least this.
    double gateFloor = 1.0;
    /// Least overlap into the next note, 0..30 half-percent units of the note's length.
    int overlapShare = 0;

    bool operator==(const FiddleFastNoteCompensation&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FiddleFastNoteCompensation& compensation);

/// Plans the fast-note compensation of single fiddle notes. Stateless.
class FiddleFastNoteCompensationEngine {
public:
    /// `quarterBpm` is the quarter-note tempo at the note's onset, `duration` its length in
    /// quarters and `gain` the velocity factor it already has. ArgumentError when the tempo is
    /// 0 or less, which no valid tempo map gives.
    static FiddleFastNoteCompensation plan(int quarterBpm, int pitch, std::int64_t seed,
                                           std::int64_t serial, double duration, double gain);

    /// The speed class of a note lasting this many milliseconds.
    static FiddleNoteSpeed speedFor(double milliseconds);
};

}  // namespace reelvane::melody
