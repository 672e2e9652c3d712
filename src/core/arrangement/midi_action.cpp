// The action order and the printed form of an action.
#include "core/arrangement/midi_action.h"

#include <algorithm>
#include <ostream>

namespace reelvane::arrangement {

bool actionSortsBefore(const MidiAction& a, const MidiAction& b) {
    if (a.timeMilliseconds() != b.timeMilliseconds()) {
        return a.timeMilliseconds() < b.timeMilliseconds();
    }
    // At equal times this is true only for an off against an on. Two offs or two ons give false
    // both ways, so they count as equivalent, as a sort's comparison requires, and the stable sort
    // leaves them in input order.
    return !a.isOn() && b.isOn();
}

void sortActions(std::vector<MidiAction>& actions) {
    std::stable_sort(actions.begin(), actions.end(), actionSortsBefore);
}

std::ostream& operator<<(std::ostream& out, const MidiAction& action) {
    out << "MidiAction(" << action.timeMilliseconds() << " ms, channel " << action.channel()
        << ", key " << action.key() << ", " << (action.isOn() ? "on" : "off") << ", velocity "
        << action.velocity();
    // Zero, the default, is left out of the text, so an action without an advance prints its five
    // basic fields.
    if (action.audioAdvanceMilliseconds() != 0) {
        out << ", advance " << action.audioAdvanceMilliseconds() << " ms";
    }
    return out << ")";
}

}  // namespace reelvane::arrangement
