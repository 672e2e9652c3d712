// Copy, JSON form and printing of tempo spans.
#include "core/audio/tempo_span.h"

#include "core/foundation/json.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <utility>

namespace reelvane::audio {

// Stores tempo spans as given, copies them with selected fields replaced, and converts them to
// JSON and to readable text. No range is checked here, so a reversed or empty span can be built,
// copied and written. The optional group offsets need the most care, because having none differs
// from having an empty list, and the copy and both JSON directions keep that difference.
TempoSpan::TempoSpan(double startQuarter, double endQuarter, double pulseBpm, double pulseQuarters,
                     double barQuarters, std::optional<std::vector<double>> groupOffsets)
    : startQuarter_(startQuarter),
      endQuarter_(endQuarter),
      pulseBpm_(pulseBpm),
      pulseQuarters_(pulseQuarters),
      barQuarters_(barQuarters),
      groupOffsets_(std::move(groupOffsets)) {}

// The outer optional of groupOffsets says whether to change the offsets, the inner one what they
// become. Left unset, the present offsets are kept.
TempoSpan TempoSpan::copyWith(const Changes& changes) const {
    return TempoSpan(
        changes.startQuarter.value_or(startQuarter_), changes.endQuarter.value_or(endQuarter_),
        changes.pulseBpm.value_or(pulseBpm_), changes.pulseQuarters.value_or(pulseQuarters_),
        changes.barQuarters.value_or(barQuarters_), changes.groupOffsets.value_or(groupOffsets_));
}

nlohmann::ordered_json TempoSpan::toJson() const {
    // Starts as null so that the key is written even without offsets.
    nlohmann::ordered_json offsets = nullptr;
    if (groupOffsets_) offsets = *groupOffsets_;
    return {{"start_quarter", startQuarter_}, {"end_quarter", endQuarter_},
            {"pulse_bpm", pulseBpm_},         {"pulse_quarters", pulseQuarters_},
            {"bar_quarters", barQuarters_},   {"group_offsets", std::move(offsets)}};
}

TempoSpan TempoSpan::fromJson(const nlohmann::ordered_json& object) {
    std::optional<std::vector<double>> offsets;
    const auto* list = json::find(object, "group_offsets");
    if (list != nullptr && !list->is_null()) {
        // Creates the list before reading any entry, so an empty array gives an empty list and not
        // none.
        offsets.emplace();
        for (const auto& offset : json::asArray(*list, "group_offsets")) {
            offsets->push_back(json::asNumber(offset, "group offset"));
        }
    }
    return TempoSpan(json::getNumber(object, "start_quarter"),
                     json::getNumber(object, "end_quarter"), json::getNumber(object, "pulse_bpm"),
                     json::getNumber(object, "pulse_quarters"),
                     json::getNumber(object, "bar_quarters"), std::move(offsets));
}

std::ostream& operator<<(std::ostream& out, const TempoSpan& span) {
    return out << "TempoSpan(" << span.startQuarter() << ".." << span.endQuarter() << " at "
               << span.pulseBpm() << " x " << span.pulseQuarters() << ")";
}

}  // namespace reelvane::audio
