// Tempo policy ids and the rules that validate and clamp pulse rates and tempo scales.
#pragma once

#include "core/audio/meter.h"

#include <QStringView>

#include <optional>

namespace reelvane::audio {

/// Every tempo shown or played is a pulse rate: beats per minute of the dance's main pulse
/// (a dotted quarter in a jig, a half note in a reel). These static rules name the ways a set
/// stores its tempo and keep rates and scales in range.
class TempoPolicy {
public:
    TempoPolicy() = delete;

    /// One quarter-note rate for the whole set.
    static constexpr QStringView legacyQuarterPolicy = u"legacy_quarter_v3";
    /// One pulse rate for every tune, kept in 80..160. Any unknown id is read as this policy.
    static constexpr QStringView primaryPulsePolicy = u"primary_pulse_v4_80_160";
    /// One tempo scale; each tune's rate is its family's base rate times the scale.
    static constexpr QStringView jigReferencePolicy = u"jig_reference_bpm_v5_80_140";
    /// A second id of the jig-reference policy, accepted but never written.
    static constexpr QStringView jigReferencePolicyAlias = u"jig_reference_bpm_v5";

    static constexpr double minSessionBpm = 80.0;
    static constexpr double maxSessionBpm = 160.0;
    static constexpr double defaultSessionBpm = 120.0;
    static constexpr double minScale = 2.0 / 3.0;
    static constexpr double maxScale = 7.0 / 6.0;

    /// The envelope of what the program can play, wide around every rate and scale its own
    /// tempo controls set. A set that arrives from a file, a backup or a stored row keeps to it:
    /// past it a take would have no time between notes, or a rate would not be shown.
    static constexpr double minPlayableScale = 0.25;
    static constexpr double maxPlayableScale = 4.0;
    static constexpr double minPlayableBpm = 5.0;
    static constexpr double maxPlayableBpm = 1000.0;

    static bool isJigReferencePolicy(QStringView policyId);

    /// Session pulse rate clamped to 80..160; none gives 120. Throws FormatException
    /// "Session BPM must be finite and positive." for 0, negative, infinite or NaN rates.
    static double normalizeSession(std::optional<double> bpm);

    /// Tempo scale clamped to 2/3..7/6. Throws FormatException
    /// "Tempo scale must be finite and positive.".
    static double normalizeScale(double scale);

    /// The scale unchanged, after the test of `normalizeScale`.
    static double validateScale(double scale);

    /// The displayed rate unchanged. Throws FormatException
    /// "Display BPM must be finite and positive.".
    static double validateDisplay(double bpm);

    /// True for a finite scale inside minPlayableScale..maxPlayableScale.
    static bool isPlayableScale(double scale);
    /// True for a finite rate inside minPlayableBpm..maxPlayableBpm.
    static bool isPlayableBpm(double bpm);
    /// The scale, validated as by `validateScale`, clamped to the playable envelope.
    static double playableScale(double scale);
    /// The rate, validated as by `validateDisplay`, clamped to the playable envelope.
    static double playableBpm(double bpm);

    /// The displayed rate, validated, clamped to base - 40 .. base + 20.
    static double normalizeDanceDisplay(double bpm, double baseBpm);

    /// "C", "C|" or a whole n/d text with both numbers at least 1; none otherwise.
    static std::optional<Meter> parseMeter(QStringView meterText);

    /// Length of the tune's tempo pulse in quarters; 1 when the meter does not read.
    static double pulseFor(QStringView dance, QStringView meterText);
};

}  // namespace reelvane::audio
