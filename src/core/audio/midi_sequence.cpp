// Copy and JSON form of tick-based melodies.
#include "core/audio/midi_sequence.h"

#include "core/audio/int_field.h"
#include "core/foundation/json.h"

namespace reelvane::audio {

// Copies a melody with selected fields replaced and converts it to and from JSON, leaving the form
// of each note to MidiNote. An unset change keeps the present value, while a set but empty note
// list replaces the notes with none.
MidiSequence MidiSequence::copyWith(const Changes& changes) const {
    return MidiSequence(changes.ticksPerQuarter.value_or(ticksPerQuarter_),
                        changes.notes.value_or(notes_), changes.minor.value_or(minor_),
                        changes.meterNumerator.value_or(meterNumerator_),
                        changes.meterDenominator.value_or(meterDenominator_));
}

nlohmann::ordered_json MidiSequence::toJson() const {
    auto notes = nlohmann::ordered_json::array();
    for (const auto& note : notes_) notes.push_back(note.toJson());
    // An ordered_json object keeps insertion order, so this list fixes the order of the keys in
    // the output.
    return {{"ticks_per_quarter", ticksPerQuarter_},
            {"notes", std::move(notes)},
            {"minor", minor_},
            {"meter_numerator", meterNumerator_},
            {"meter_denominator", meterDenominator_}};
}

MidiSequence MidiSequence::fromJson(const nlohmann::ordered_json& object) {
    std::vector<MidiNote> notes;
    // Notes are appended in array order, which preserves score order; one bad note throws and no
    // sequence is built.
    for (const auto& note : json::asArray(json::at(object, "notes"), "notes")) {
        notes.push_back(MidiNote::fromJson(note));
    }
    return MidiSequence(detail::getIntField(object, "ticks_per_quarter"), std::move(notes),
                        json::getBool(object, "minor"),
                        detail::getIntField(object, "meter_numerator"),
                        detail::getIntField(object, "meter_denominator"));
}

}  // namespace reelvane::audio
