// Copy, JSON form and printing of tick-based melody notes.
#include "core/audio/midi_note.h"

#include "core/audio/int_field.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace reelvane::audio {

// Produces changed copies of a note and carries notes to and from JSON and diagnostic text. Fields
// left unset in the changes keep their present value. The writer and reader share the same three
// key names, so a renamed key must change in both or stored notes no longer load.
MidiNote MidiNote::copyWith(const Changes& changes) const {
    return MidiNote(changes.startTick.value_or(startTick_), changes.endTick.value_or(endTick_),
                    changes.pitch.value_or(pitch_));
}

nlohmann::ordered_json MidiNote::toJson() const {
    return {{"start_tick", startTick_}, {"end_tick", endTick_}, {"pitch", pitch_}};
}

MidiNote MidiNote::fromJson(const nlohmann::ordered_json& object) {
    return MidiNote(detail::getIntField(object, "start_tick"),
                    detail::getIntField(object, "end_tick"), detail::getIntField(object, "pitch"));
}

std::ostream& operator<<(std::ostream& out, const MidiNote& note) {
    return out << "MidiNote(" << note.startTick() << ".." << note.endTick() << ", " << note.pitch()
               << ")";
}

}  // namespace reelvane::audio
