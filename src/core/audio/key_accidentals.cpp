// Printing of key signatures, for diagnostics and test output.
#include "core/audio/key_accidentals.h"

#include <ostream>

namespace reelvane::audio {

std::ostream& operator<<(std::ostream& out, const KeyAccidentals& accidentals) {
    out << "{";
    bool first = true;
    for (const auto& entry : accidentals.entries()) {
        if (!first) out << ", ";
        first = false;
        out << entry.letter << ":" << entry.accidental;
    }
    return out << "}";
}

}  // namespace reelvane::audio
