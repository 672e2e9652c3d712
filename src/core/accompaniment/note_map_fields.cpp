// Note map members read without text building.
#include "core/accompaniment/note_map_fields.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <cmath>
#include <string>

namespace reelvane::accompaniment::note_map {

using nlohmann::ordered_json;

// Absent and null become one case, so callers test a single pointer. The pointer refers into the
// note and lasts only while the note is unchanged.
const ordered_json* member(const ordered_json& note, std::string_view key) {
    const ordered_json* value = json::find(note, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

double number(const ordered_json& note, std::string_view key) {
    const ordered_json* value = member(note, key);
    // Integers and fractions both pass, and either is returned as a double.
    if (value == nullptr || !value->is_number()) {
        throw TypeError("Note map \"" + std::string(key) + "\" must be a number.");
    }
    return value->get<double>();
}

bool isTrue(const ordered_json& note, std::string_view key) {
    // Strict about the type: a number 1 or the text "true" does not count.
    const ordered_json* value = member(note, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool hasKind(const ordered_json& note, std::string_view kind) {
    const ordered_json* value = member(note, "k");
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == kind;
}

bool isTied(const ordered_json& note) { return member(note, "t") != nullptr; }

const ordered_json* pitches(const ordered_json& note) {
    const ordered_json* value = member(note, "p");
    return value != nullptr && value->is_array() ? value : nullptr;
}

std::optional<int> singlePitch(const ordered_json& note) {
    const ordered_json* list = pitches(note);
    // A chord or an empty list gives none, as does an entry that is no number. Truncation goes
    // toward zero, so 60.9 becomes 60.
    if (list == nullptr || list->size() != 1 || !(*list)[0].is_number()) return std::nullopt;
    return static_cast<int>(std::trunc((*list)[0].get<double>()));
}

}  // namespace reelvane::accompaniment::note_map
