// Copy, JSON form and printing of analysed chords.
#include "core/audio/harmony_chord.h"

#include "core/audio/int_field.h"
#include "core/foundation/json.h"

#include <ostream>

namespace reelvane::audio {

// Copies, stores and prints a chord without checking its values. The JSON writer and reader must
// use the same four key names for a chord to survive a round trip. In a copy, an unset change
// keeps the old value, while a minor flag set to false counts as a change and makes the chord
// major.
HarmonyChord HarmonyChord::copyWith(const Changes& changes) const {
    return HarmonyChord(changes.startTick.value_or(startTick_), changes.endTick.value_or(endTick_),
                        changes.root.value_or(root_), changes.minor.value_or(minor_));
}

nlohmann::ordered_json HarmonyChord::toJson() const {
    // The ordered JSON type keeps the keys in the order written here.
    return {{"start_tick", startTick_}, {"end_tick", endTick_}, {"root", root_}, {"minor", minor_}};
}

HarmonyChord HarmonyChord::fromJson(const nlohmann::ordered_json& object) {
    return HarmonyChord(detail::getIntField(object, "start_tick"),
                        detail::getIntField(object, "end_tick"),
                        detail::getIntField(object, "root"), json::getBool(object, "minor"));
}

std::ostream& operator<<(std::ostream& out, const HarmonyChord& chord) {
    return out << "HarmonyChord(" << chord.startTick() << ".." << chord.endTick() << ", root "
               << chord.root() << (chord.minor() ? " minor" : " major") << ")";
}

}  // namespace reelvane::audio
