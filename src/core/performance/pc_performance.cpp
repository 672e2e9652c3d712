// The effect send of an instrument and the velocity rules of played notes.
#include "core/performance/pc_performance.h"

#include "core/arrangement/seeded_variation.h"
#include "core/foundation/errors.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace reelvane::performance {

namespace {

using set_builder::InstrumentDynamics;
using set_builder::PianoDynamics;

constexpr std::uint64_t kMask31 = 0x7FFFFFFF;
constexpr std::uint64_t kSerialMultiplier = 73244475;
// Different tags give one note separate draws from the same seed and serial, so its size and sign,
// for example, are not read from one number.
constexpr int kBassTag = 17;
constexpr int kRightHandTag = 31;
constexpr int kOffsetSizeTag = 43;
constexpr int kOffsetSignTag = 59;

struct BaseAndSpread {
    double base;
    double spread;
};

// The natural style starts higher and spreads less than the others: a lead covers 72 to 90 against
// 65 to 100. An unknown role throws instead of falling back to a default.
BaseAndSpread baseAndSpread(QStringView role, bool natural) {
    if (role == u"lead") return natural ? BaseAndSpread{72, 18} : BaseAndSpread{65, 35};
    if (role == u"melody_accompaniment") {
        return natural ? BaseAndSpread{52, 17} : BaseAndSpread{47, 28};
    }
    if (role == u"harmony") return natural ? BaseAndSpread{47, 17} : BaseAndSpread{43, 27};
    if (role == u"percussion") return natural ? BaseAndSpread{43, 22} : BaseAndSpread{39, 34};
    throw ArgumentError("Unknown ensemble role: " + role.toString().toStdString());
}

struct VelocityBand {
    double low;
    double high;
};

// Rows by beat strength (weak, middle, strong), per dynamics, right hand then bass.
constexpr VelocityBand kPianoRows[3][2][3] = {
    {{{38, 46}, {44, 56}, {55, 64}}, {{32, 40}, {38, 50}, {48, 58}}},
    {{{40, 48}, {47, 60}, {59, 69}}, {{34, 42}, {40, 53}, {50, 61}}},
    {{{42, 50}, {50, 64}, {62, 74}}, {{35, 44}, {42, 55}, {52, 64}}},
};

int clampVelocity(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 1, 127));
}

}  // namespace

// Starts from the style's base and subtracts per program, with the clamp catching negative
// results. Program 24 gets 5 in session and 1 in natural; in any other style the base is 0 and so
// is every send.
int PcPerformance::effects(int program, QStringView style) {
    const int base = style == u"natural" ? 5 : style == u"session" ? 9 : 0;
    int send = base;
    switch (program) {
        case -1:
        case 21:
        case 22:
        case 23:
        case 72:
        case 73:
        case 74:
        case 78:
        case 110:
            send = 0;
            break;
        case 109:
            send = base - 2;
            break;
        case 24:
        case 105:
            send = base - 4;
            break;
        case 0:
            send = base - 3;
            break;
        default:
            break;
    }
    return std::clamp(send, 0, 127);
}

// A repeatable draw from 0 to 1, both ends included, that depends on nothing but its arguments.
// The unsigned casts let negative serials and large products wrap in a defined way.
double PcPerformance::noteUnit(std::int64_t seed, std::int64_t serial, std::int64_t tag) {
    std::uint64_t h = (static_cast<std::uint64_t>(seed) ^
                       (static_cast<std::uint64_t>(serial) * kSerialMultiplier) ^
                       static_cast<std::uint64_t>(tag)) &
                      kMask31;
    // Folding the high half into the low half before each product lets upper bits reach the 16
    // that are finally read.
    for (int round = 0; round < 2; ++round) h = ((h ^ (h >> 16)) * kSerialMultiplier) & kMask31;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// The smooth curve at a fixed 0.5 yields 0.5, so the result is 0.505 for natural, 0.44 for session
// and 0 otherwise.
double PcPerformance::intensity(QStringView style) {
    const double x = std::clamp(0.5, 0.0, 1.0);
    const double s = x * x * (3.0 - 2.0 * x);
    if (style == u"natural") return s * 0.09 + 0.46;
    if (style == u"session") return s * 0.12 + 0.38;
    return 0.0;
}

// For a natural lead at index 0 with beat strength 1.0 and no accent step: 72 + 18 x 0.505 + 4 + 0
// = 85.09, rounded to 85.
int PcPerformance::velocity(QStringView role, QStringView style, int noteIndex,
                            std::optional<int> accentStep, double beatStrength) {
    const bool natural = style == u"natural";
    const BaseAndSpread row = baseAndSpread(role, natural);
    // A given accent step, even 0, replaces the boost from the beat strength.
    const double boost = accentStep
                             ? static_cast<double>(*accentStep)
                             : static_cast<double>(arrangement::pyRound(
                                   std::max(beatStrength - 0.125, 0.0) * (natural ? 5.0 : 8.0)));
    int jitter = 0;
    if (role != u"percussion") {
        const std::int64_t n = static_cast<std::int64_t>(noteIndex) * 17 + 3;
        // A fixed pattern from -3 to 3 by note index: 0 gives 0, 1 gives 3 and 2 gives -1. The
        // second modulo keeps negative indexes in range.
        jitter = static_cast<int>(((n % 7) + 7) % 7) - 3;
    }
    const double sum = row.base + row.spread * intensity(style) + boost + jitter;
    return clampVelocity(arrangement::pyRound(sum));
}

int PcPerformance::pianoVelocity(int accent, PianoDynamics dynamics, bool bass, std::int64_t serial,
                                 bool structuralAttack, std::int64_t seed, double beatStrength,
                                 double pianoPhraseGain) {
    // The enum value indexes the table and the accent weights directly, so its values must stay 0
    // to 2 in the order of the rows.
    const int level = static_cast<int>(dynamics);
    const int strength = structuralAttack || beatStrength >= 0.72 ? 2
                         : beatStrength >= 0.38                   ? 1
                                                                  : 0;
    const VelocityBand& row = kPianoRows[level][bass ? 1 : 0][strength];
    const double u = noteUnit(seed, serial, bass ? kBassTag : kRightHandTag);
    // The draw picks a point in the band. At level 1 a strong right-hand note with a draw of 0.5
    // gets 64; an accent of 2 adds 1.15, and a phrase gain of 1 leaves 65.
    const double centre = row.low + u * (row.high - row.low);
    static constexpr double kAccentWeights[] = {0.45, 0.575, 0.7};
    return clampVelocity(
        arrangement::pyRound((centre + accent * kAccentWeights[level]) * pianoPhraseGain));
}

// Structural attacks stay on time. For other notes the size and the direction are drawn apart; the
// bass range depends on the beat strength and the right hand's on the dynamics.
int PcPerformance::pianoTimingOffsetMilliseconds(PianoDynamics dynamics, bool bass,
                                                 std::int64_t serial, bool structuralAttack,
                                                 std::int64_t seed, double beatStrength) {
    if (structuralAttack) return 0;
    int low = 0;
    int high = 0;
    if (bass) {
        low = beatStrength >= 0.72 ? 0 : 2;
        high = beatStrength >= 0.72 ? 4 : 8;
    } else {
        switch (dynamics) {
            case PianoDynamics::soft:
                low = 5;
                high = 12;
                break;
            case PianoDynamics::normal:
                low = 5;
                high = 10;
                break;
            case PianoDynamics::strong:
                low = 4;
                high = 9;
                break;
        }
    }
    const int span = high - low;
    // The extra 1 lets the upper limit be drawn, and the clamp below catches a draw of exactly
    // 1.0. With limits 5 and 10, a draw of 0.5 gives floor(3.0), so 8.
    const double draw = std::floor(noteUnit(seed, serial, kOffsetSizeTag) * (span + 1));
    const int magnitude = low + static_cast<int>(std::clamp(draw, 0.0, static_cast<double>(span)));
    return noteUnit(seed, serial, kOffsetSignTag) >= 0.5 ? magnitude : -magnitude;
}

// Only soft changes the value, and other dynamics are merely clamped. velocityGuitarStrum uses the
// same 0.8 when it marks strong strums.
int PcPerformance::instrumentDynamicsVelocity(int velocity, InstrumentDynamics dynamics) {
    std::int64_t value = velocity;
    if (dynamics == InstrumentDynamics::soft) value = arrangement::pyRound(velocity * 0.8);
    return clampVelocity(value);
}

}  // namespace reelvane::performance
