// Text and printed forms of performance events.
#include "core/arrangement/midi_performance_event.h"

#include <ostream>

namespace reelvane::arrangement {

QString midiPerformanceEventTypeText(MidiPerformanceEventType type) {
    // There is no default label, so a compiler can warn when a new enumerator has no case here.
    switch (type) {
        case MidiPerformanceEventType::controlChange:
            return QStringLiteral("MidiPerformanceEventType.controlChange");
        case MidiPerformanceEventType::pitchBend:
            return QStringLiteral("MidiPerformanceEventType.pitchBend");
        case MidiPerformanceEventType::stageSway:
            return QStringLiteral("MidiPerformanceEventType.stageSway");
    }
    // Reached only by a value outside the enumerators; the null string then prints as nothing.
    return {};
}

std::ostream& operator<<(std::ostream& out, MidiPerformanceEventType type) {
    return out << midiPerformanceEventTypeText(type).toStdString();
}

std::ostream& operator<<(std::ostream& out, const MidiPerformanceEvent& event) {
    // `event.type()` goes through the overload above. A scoped enum does not convert to a number
    // by itself, so the line depends on that overload.
    return out << "MidiPerformanceEvent(" << event.timeMilliseconds() << " ms, " << event.type()
               << ", channel " << event.channel() << ", " << event.controller() << ", "
               << event.value() << ")";
}

}  // namespace reelvane::arrangement
