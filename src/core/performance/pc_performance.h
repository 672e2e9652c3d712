// Performance rules of the arrangement that do not depend on a take: the effect send of each
// instrument and the velocity rules of every played note.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QStringView>

#include <cstdint>
#include <optional>

namespace reelvane::performance {

/// Static performance rules; pure functions of their arguments.
class PcPerformance {
public:
    PcPerformance() = delete;

    /// The chorus send level (controller 93), 0..127, of a program in a performance style:
    /// a base of 5 for "natural", 9 for "session" and 0 otherwise, none for the melody
    /// instruments and the bodhrán, a little less for pipes, guitar, banjo and piano.
    static int effects(int program, QStringView style);

    /// A unit value in [0, 1] hashed from the seed, a note's serial and a small tag (two
    /// mixing rounds).
    static double noteUnit(std::int64_t seed, std::int64_t serial, std::int64_t tag);

    /// How far a style lifts velocities above their base: "natural" 0.505, "session" 0.44,
    /// anything else 0.
    static double intensity(QStringView style);

    /// The velocity, 1..127, of a non-piano note: the base and spread of the role ("lead",
    /// "melody_accompaniment", "harmony", "percussion") in the style, an accent boost (the
    /// given step, else one derived from the beat strength) and a jitter cycling -3..3 along
    /// the part (none for percussion). ArgumentError for any other role.
    static int velocity(QStringView role, QStringView style, int noteIndex,
                        std::optional<int> accentStep, double beatStrength);

    /// The velocity, 1..127, of a piano note from its row of the dynamics' table (by hand and
    /// beat strength), a hashed point within the row, its accent and its phrase gain.
    static int pianoVelocity(int accent, set_builder::PianoDynamics dynamics, bool bass,
                             std::int64_t serial, bool structuralAttack, std::int64_t seed,
                             double beatStrength, double pianoPhraseGain);

    /// A hashed onset offset of a piano note in milliseconds, either sign; 0 for a structural
    /// attack.
    static int pianoTimingOffsetMilliseconds(set_builder::PianoDynamics dynamics, bool bass,
                                             std::int64_t serial, bool structuralAttack,
                                             std::int64_t seed, double beatStrength);

    /// The velocity after an instrument's dynamics: soft takes 0.8 of it; clamped to 1..127.
    static int instrumentDynamicsVelocity(int velocity, set_builder::InstrumentDynamics dynamics);
};

}  // namespace reelvane::performance
