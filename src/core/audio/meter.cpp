// Printing of meters, for diagnostics and test output.
#include "core/audio/meter.h"

#include <ostream>

namespace reelvane::audio {

std::ostream& operator<<(std::ostream& out, const Meter& meter) {
    return out << meter.numerator << "/" << meter.denominator;
}

}  // namespace reelvane::audio
