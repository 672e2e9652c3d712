// The fiddle fast-note engine: speed classes in real time and their compensation.
#include "core/melody/fiddle_fast_note_compensation.h"

#include "core/foundation/errors.h"
#include "core/melody/fiddle_seeded_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

namespace reelvane::melody {

namespace {

constexpr std::array<const char*, 4> kSpeedNames{"normal", "mediumFast", "fast", "veryFast"};
// Equals the most the veryFast class can reach, 20 + 10, for draws below 1.
constexpr int kLargestOverlap = 30;

// The lead grows with pitch in steps whose upper limits are inclusive: pitch 67 gets 25 ms, 68
// gets 30.
int attackLead(int pitch) {
    if (pitch <= 55) return 22;
    if (pitch <= 67) return 25;
    if (pitch <= 79) return 30;
    return 34;
}

// The three short limits match those in speedFor and need to move with them. From 180 to 500 ms
// inclusive the boost is 0; long notes are softened, so the test for 1000 must precede the one for
// 500.
int velocityBoost(double milliseconds) {
    if (milliseconds < 80.0) return 4;
    if (milliseconds < 120.0) return 3;
    if (milliseconds < 180.0) return 1;
    if (milliseconds > 1000.0) return -2;
    if (milliseconds > 500.0) return -1;
    return 0;
}

int floorTimes(double factor, double unit) { return static_cast<int>(std::floor(factor * unit)); }

}  // namespace

QString fiddleNoteSpeedText(FiddleNoteSpeed speed) {
    return QStringLiteral("FiddleNoteSpeed.") +
           QString::fromLatin1(kSpeedNames[static_cast<std::size_t>(speed)]);
}

std::ostream& operator<<(std::ostream& out, FiddleNoteSpeed speed) {
    return out << fiddleNoteSpeedText(speed).toStdString();
}

std::ostream& operator<<(std::ostream& out, const FiddleFastNoteCompensation& c) {
    return out << "FiddleFastNoteCompensation(lead " << c.attackLeadMilliseconds << " ms, boost "
               << c.velocityBoost << ", gain " << c.gain << ", gate floor " << c.gateFloor
               << ", overlap " << c.overlapShare << ")";
}

// Lower limits are inclusive: exactly 120 ms is mediumFast, and anything below 80 is veryFast.
FiddleNoteSpeed FiddleFastNoteCompensationEngine::speedFor(double milliseconds) {
    if (milliseconds >= 180.0) return FiddleNoteSpeed::normal;
    if (milliseconds >= 120.0) return FiddleNoteSpeed::mediumFast;
    if (milliseconds >= 80.0) return FiddleNoteSpeed::fast;
    return FiddleNoteSpeed::veryFast;
}

FiddleFastNoteCompensation FiddleFastNoteCompensationEngine::plan(int quarterBpm, int pitch,
                                                                  std::int64_t seed,
                                                                  std::int64_t serial,
                                                                  double duration, double gain) {
    // Checked before the division, where zero would give no finite length and a negative tempo a
    // negative one, which would pass for veryFast.
    if (quarterBpm <= 0) {
        throw ArgumentError("Fast-note compensation needs a positive tempo, not " +
                            std::to_string(quarterBpm) + " quarters per minute.");
    }
    // The duration is in quarters. A length of 0.25 at 120 quarters per minute lasts 125 ms, which
    // is mediumFast with a boost of 1; at 240 it lasts 62.5 ms, veryFast with a boost of 4.
    const double milliseconds = duration * 60000.0 / quarterBpm;
    const FiddleNoteSpeed speed = speedFor(milliseconds);
    // One draw per note feeds both the gate floor and the overlap, so within a class they rise
    // together.
    const double u = fastUnit(seed, serial);

    FiddleFastNoteCompensation result{.attackLeadMilliseconds = attackLead(pitch),
                                      .velocityBoost = velocityBoost(milliseconds)};
    switch (speed) {
        case FiddleNoteSpeed::normal:
            // The gain passed in is only ever raised to the class's floor. A value of 0.85 stays
            // in the normal and mediumFast classes, becomes 0.9 in fast and 1.0 in veryFast.
            result.gain = std::max(gain, 0.0);
            result.gateFloor = 1.0;
            result.overlapShare = floorTimes(11, u);
            break;
        case FiddleNoteSpeed::mediumFast:
            result.gain = std::max(gain, 0.8);
            // A draw of 0.5 gives a gate floor of 0.96 and an overlap of 10 + 3 = 13.
            result.gateFloor = 0.94 + 0.04 * u;
            result.overlapShare = 10 + floorTimes(6, u);
            break;
        case FiddleNoteSpeed::fast:
            result.gain = std::max(gain, 0.9);
            result.gateFloor = 0.98 + 0.04 * u;
            result.overlapShare = 15 + floorTimes(11, u);
            break;
        case FiddleNoteSpeed::veryFast:
            result.gain = std::max(gain, 1.0);
            result.gateFloor = 1.0 + 0.05 * u;
            result.overlapShare = 20 + floorTimes(11, u);
            break;
    }
    // Keeps the overlap within 0..30 should a class's base or factor be raised.
    result.overlapShare = std::clamp(result.overlapShare, 0, kLargestOverlap);
    return result;
}

}  // namespace reelvane::melody
