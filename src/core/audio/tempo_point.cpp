// Copy, JSON form and printing of tempo-map points.
#include "core/audio/tempo_point.h"

#include "core/audio/json_fields.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace reelvane::audio {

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

TempoPoint TempoPoint::fromJson(const nlohmann::ordered_json& json) {
    constexpr std::string_view record = "TempoPoint";
    return TempoPoint(detail::requireNumber(json, record, "score_quarter"),
                      detail::requireNumber(json, record, "performed_ms"),
                      detail::requireNumber(json, record, "effective_pulse_bpm"),
                      detail::requireNumber(json, record, "pulse_quarters"));
}

std::ostream& operator<<(std::ostream& out, const TempoPoint& point) {
    return out << "TempoPoint(" << point.scoreQuarter() << ", " << point.performedMs()
               << " ms, " << point.effectivePulseBpm() << " x " << point.pulseQuarters() << ")";
}

}  // namespace reelvane::audio
