// Construction, copy, JSON form and printing of swung beats.
#include "core/audio/performance_timing_beat.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <ostream>

namespace reelvane::audio {

PerformanceTimingBeat::PerformanceTimingBeat(double startQuarter, double split)
    : startQuarter_(startQuarter), split_(split) {
    // The range test is negated so that a NaN split, which fails both comparisons, is refused as
    // well. The start is not checked.
    if (!(split > 0.0 && split < 1.0)) {
        throw ArgumentError("Beat split must lie strictly between 0 and 1.");
    }
}

// Builds the copy through the constructor, so a changed split passes the same range check and can
// raise ArgumentError. An unset member keeps this beat's value.
PerformanceTimingBeat PerformanceTimingBeat::copyWith(const Changes& changes) const {
    return PerformanceTimingBeat(changes.startQuarter.value_or(startQuarter_),
                                 changes.split.value_or(split_));
}

nlohmann::ordered_json PerformanceTimingBeat::toJson() const {
    return {{"start_quarter", startQuarter_}, {"split", split_}};
}

// Reads the two keys that toJson writes; a split of 0 or 1 in the JSON raises ArgumentError from
// the constructor.
PerformanceTimingBeat PerformanceTimingBeat::fromJson(const nlohmann::ordered_json& object) {
    return PerformanceTimingBeat(json::getNumber(object, "start_quarter"),
                                 json::getNumber(object, "split"));
}

std::ostream& operator<<(std::ostream& out, const PerformanceTimingBeat& beat) {
    return out << "PerformanceTimingBeat(" << beat.startQuarter() << ", " << beat.split() << ")";
}

}  // namespace reelvane::audio
