// Copy, JSON form and printing of tempo-map points.
#include "core/audio/tempo_point.h"

#include "core/foundation/json.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace reelvane::audio {

// Copies tempo points with selected fields replaced, and converts them to JSON and to readable
// text. Each operation leaves its source point unchanged, and copyWith and fromJson both build
// their result through the four-number constructor.
TempoPoint TempoPoint::copyWith(const Changes& changes) const {
    return TempoPoint(changes.scoreQuarter.value_or(scoreQuarter_),
                      changes.performedMs.value_or(performedMs_),
                      changes.effectivePulseBpm.value_or(effectivePulseBpm_),
                      changes.pulseQuarters.value_or(pulseQuarters_));
}

nlohmann::ordered_json TempoPoint::toJson() const {
    return {{"score_quarter", scoreQuarter_},
            {"performed_ms", performedMs_},
            {"effective_pulse_bpm", effectivePulseBpm_},
            {"pulse_quarters", pulseQuarters_}};
}

TempoPoint TempoPoint::fromJson(const nlohmann::ordered_json& object) {
    // The arguments are all plain doubles, so their order alone ties each key to its field; a
    // swapped pair would still compile.
    return TempoPoint(
        json::getNumber(object, "score_quarter"), json::getNumber(object, "performed_ms"),
        json::getNumber(object, "effective_pulse_bpm"), json::getNumber(object, "pulse_quarters"));
}

std::ostream& operator<<(std::ostream& out, const TempoPoint& point) {
    return out << "TempoPoint(" << point.scoreQuarter() << ", " << point.performedMs() << " ms, "
               << point.effectivePulseBpm() << " x " << point.pulseQuarters() << ")";
}

}  // namespace reelvane::audio
