// Copy and JSON form of tick-based melodies.
#include "core/audio/midi_sequence.h"

#include "core/audio/json_fields.h"

#include <nlohmann/json.hpp>

namespace reelvane::audio {

MidiSequence MidiSequence::copyWith(const Changes& changes) const {
    return MidiSequence(changes.ticksPerQuarter.value_or(ticksPerQuarter_),
                        changes.notes.value_or(notes_), changes.minor.value_or(minor_),
                        changes.meterNumerator.value_or(meterNumerator_),
                        changes.meterDenominator.value_or(meterDenominator_));
}

nlohmann::ordered_json MidiSequence::toJson() const {
    auto notes = nlohmann::ordered_json::array();
    for (const auto& note : notes_) notes.push_back(note.toJson());
    return {{"ticks_per_quarter", ticksPerQuarter_},
            {"notes", std::move(notes)},
            {"minor", minor_},
            {"meter_numerator", meterNumerator_},
            {"meter_denominator", meterDenominator_}};
}

MidiSequence MidiSequence::fromJson(const nlohmann::ordered_json& json) {
    constexpr std::string_view record = "MidiSequence";
    std::vector<MidiNote> notes;
    for (const auto& note : detail::requireArray(json, record, "notes")) {
        notes.push_back(MidiNote::fromJson(note));
    }
    return MidiSequence(detail::requireInt(json, record, "ticks_per_quarter"), std::move(notes),
                        detail::requireBool(json, record, "minor"),
                        detail::requireInt(json, record, "meter_numerator"),
                        detail::requireInt(json, record, "meter_denominator"));
}

}  // namespace reelvane::audio
