// Lookup and copy-on-change of the family rate map.
#include "core/audio/family_bpm_map.h"

#include <ostream>

namespace reelvane::audio {

// Builds the map by adding entries one at a time through with(), so a repeated key keeps its first
// position and takes its last rate. Lookup and change both scan the entries in order. Since
// equality compares the entry vectors, two maps with the same rates in a different order are not
// equal.
FamilyBpmMap::FamilyBpmMap(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) *this = with(entry.first, entry.second);
}

std::optional<double> FamilyBpmMap::value(QStringView family) const {
    for (const Entry& entry : entries_) {
        if (entry.first == family) return entry.second;
    }
    return std::nullopt;
}

FamilyBpmMap FamilyBpmMap::with(QStringView family, double bpm) const {
    FamilyBpmMap copy = *this;
    for (Entry& entry : copy.entries_) {
        if (entry.first == family) {
            // Only the copy is edited, so this map and references to it keep their rates.
            entry.second = bpm;
            return copy;
        }
    }
    copy.entries_.emplace_back(family.toString(), bpm);
    return copy;
}

std::ostream& operator<<(std::ostream& out, const FamilyBpmMap& map) {
    out << "{";
    bool first = true;
    for (const auto& [family, bpm] : map) {
        if (!first) out << ", ";
        first = false;
        out << family.toStdString() << ": " << bpm;
    }
    return out << "}";
}

}  // namespace reelvane::audio
