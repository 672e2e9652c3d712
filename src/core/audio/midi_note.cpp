// Copy, JSON form and printing of tick-based melody notes.
#include "core/audio/midi_note.h"

#include "core/audio/json_fields.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace reelvane::audio {

MidiNote MidiNote::copyWith(const Changes& changes) const {
    return MidiNote(changes.startTick.value_or(startTick_), changes.endTick.value_or(endTick_),
                    changes.pitch.value_or(pitch_));
}

nlohmann::ordered_json MidiNote::toJson() const {
    return {{"start_tick", startTick_}, {"end_tick", endTick_}, {"pitch", pitch_}};
}

MidiNote MidiNote::fromJson(const nlohmann::ordered_json& json) {
    constexpr std::string_view record = "MidiNote";
    return MidiNote(detail::requireInt(json, record, "start_tick"),
                    detail::requireInt(json, record, "end_tick"),
                    detail::requireInt(json, record, "pitch"));
}

std::ostream& operator<<(std::ostream& out, const MidiNote& note) {
    return out << "MidiNote(" << note.startTick() << ".." << note.endTick() << ", "
               << note.pitch() << ")";
}

}  // namespace reelvane::audio
