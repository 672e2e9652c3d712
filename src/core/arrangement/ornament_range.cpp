// The minimum span of ornament ranges and their printed form.
#include "core/arrangement/ornament_range.h"

#include <algorithm>
#include <ostream>

namespace reelvane::arrangement {

OrnamentRange ornamentRangeFor(int program, std::int64_t onMilliseconds,
                               std::int64_t offMilliseconds) {
    // The floor applies to the end and never moves the start: on 1000, off 1200 gives 1000..1350,
    // while off 1500 stays 1500. An off at or before the on also ends 350 ms after it.
    return OrnamentRange(
        program, onMilliseconds,
        std::max(offMilliseconds, onMilliseconds + OrnamentRange::minimumMilliseconds));
}

std::ostream& operator<<(std::ostream& out, const OrnamentRange& range) {
    return out << "OrnamentRange(" << range.program() << ", " << range.startMilliseconds() << ".."
               << range.endMilliseconds() << " ms)";
}

}  // namespace reelvane::arrangement
