// Copy, JSON form and printing of tick-based melody notes.
#include "core/audio/midi_note.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <limits>
#include <ostream>
#include <string>

namespace reelvane::audio {

MidiNote MidiNote::copyWith(const Changes& changes) const {
    return MidiNote(changes.startTick.value_or(startTick_), changes.endTick.value_or(endTick_),
                    changes.pitch.value_or(pitch_));
}

nlohmann::ordered_json MidiNote::toJson() const {
    return {{"start_tick", startTick_}, {"end_tick", endTick_}, {"pitch", pitch_}};
}

namespace detail {

int getIntField(const nlohmann::ordered_json& object, std::string_view key) {
    const std::int64_t value = json::getInt(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw RangeError("Value of \"" + std::string(key) + "\" is out of range.");
    }
    return static_cast<int>(value);
}

}  // namespace detail

MidiNote MidiNote::fromJson(const nlohmann::ordered_json& object) {
    return MidiNote(detail::getIntField(object, "start_tick"), detail::getIntField(object, "end_tick"),
                    detail::getIntField(object, "pitch"));
}

std::ostream& operator<<(std::ostream& out, const MidiNote& note) {
    return out << "MidiNote(" << note.startTick() << ".." << note.endTick() << ", "
               << note.pitch() << ")";
}

}  // namespace reelvane::audio
