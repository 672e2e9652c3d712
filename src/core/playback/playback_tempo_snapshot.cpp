/*
 * Turns a snapshot of the tempo at one position into a whole-number pulse for display and into a
 * JSON object that keeps the unrounded values.
 */
#include "core/playback/playback_tempo_snapshot.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace reelvane::playback {

int PlaybackTempoSnapshot::displayBpm() const {
    return static_cast<int>(std::round(effectivePulseBpm));
}

nlohmann::ordered_json PlaybackTempoSnapshot::toJson() const {
    // The ordered type keeps keys as they are inserted, so the order of these assignments is the
    // order of the output.
    nlohmann::ordered_json json;
    json["tempo_policy_version"] = tempoPolicyVersion;
    json["local_score_quarter"] = localScoreQuarter;
    json["master_pulse_bpm"] = masterPulseBpm;
    json["effective_pulse_bpm"] = effectivePulseBpm;
    json["pulse_quarters"] = pulseQuarters;
    json["effective_quarter_bpm"] = effectiveQuarterBpm;
    json["is_paused"] = isPaused;
    json["meter"] = meter.toStdString();
    json["active_tune_index"] = activeTuneIndex;
    json["tempo_source"] = tempoSource.toStdString();
    return json;
}

}  // namespace reelvane::playback
