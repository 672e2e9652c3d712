// The tempo at the playback position as the information page shows it.
#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace reelvane::playback {

/// An immutable snapshot of the tempo at one position of a take.
struct PlaybackTempoSnapshot {
    /// The tempo policy every snapshot reports.
    static constexpr const char* tempoPolicyVersion = "jig_reference_bpm_v5_80_140";

    /// Quarter at the position from the tempo map alone (a performance quarter).
    double localScoreQuarter = 0.0;
    /// The set's session pulse BPM.
    double masterPulseBpm = 0.0;
    /// Pulse BPM of the tempo span at that quarter.
    double effectivePulseBpm = 0.0;
    /// Length of that span's pulse in quarters.
    double pulseQuarters = 1.0;
    /// The span's pulse BPM times its pulse quarters.
    double effectiveQuarterBpm = 0.0;
    bool isPaused = false;
    /// Meter of the current tune, "" without one.
    QString meter;
    /// Set-entry index of the current segment, 0 without one.
    int activeTuneIndex = 0;
    /// "dance_profile_scale" under a jig-reference tempo policy, else "legacy_set_clock".
    QString tempoSource;

    /// `effectivePulseBpm` rounded half away from zero.
    int displayBpm() const;
    /// The ten keys, "tempo_policy_version" first, in the order of the fields above.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const PlaybackTempoSnapshot&, const PlaybackTempoSnapshot&) = default;
};

}  // namespace reelvane::playback
