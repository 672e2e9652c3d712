// Reading runtime notes from a tune's runtime part, and their copies.
#include "core/arrangement/runtime_note.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

namespace reelvane::arrangement {

namespace {

using Json = nlohmann::ordered_json;

// The typed readers below report a wrong kind through here, so their messages share one form.
// `[[noreturn]]` tells the compiler that nothing after a call runs.
[[noreturn]] void throwKind(std::string_view key, std::string_view expected) {
    throw TypeError("Runtime note \"" + std::string(key) + "\" must be " + std::string(expected) +
                    ".");
}

// Only an absent key fails here. A null member is returned and then refused by the typed reader,
// so its error names the expected kind instead of a missing key.
const Json& required(const Json& json, std::string_view key) {
    const Json* value = json::find(json, key);
    if (value == nullptr) throw TypeError("Runtime note has no \"" + std::string(key) + "\".");
    return *value;
}

// The member, or nullptr when it is absent or null.
const Json* optional(const Json& json, std::string_view key) {
    const Json* value = json::find(json, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

double number(const Json& value, std::string_view key) {
    // A JSON boolean or a numeric string is not a number here and throws; integers and floating
    // values both pass.
    if (!value.is_number()) throwKind(key, "a number");
    return value.get<double>();
}

// A number truncated toward zero; a value beyond `int` has no integer reading here.
int integer(const Json& value, std::string_view key) {
    // Truncation comes before the range test, so 2147483647.9 still reads as 2147483647, and -0.9
    // reads as 0.
    const double truncated = std::trunc(number(value, key));
    // The test must precede the cast, because converting a double that does not fit an `int` is
    // undefined. Written as a negated conjunction, it also rejects NaN, for which both comparisons
    // are false.
    if (!(truncated >= std::numeric_limits<int>::min() &&
          truncated <= std::numeric_limits<int>::max())) {
        throwKind(key, "a number in the integer range");
    }
    return static_cast<int>(truncated);
}

std::vector<int> integers(const Json& value, std::string_view key) {
    if (!value.is_array()) throwKind(key, "a list of numbers");
    std::vector<int> result;
    result.reserve(value.size());
    // Each element goes through `integer`, so one bad element fails the whole list, and the error
    // names the list's key, not the element's position.
    for (const Json& element : value) result.push_back(integer(element, key));
    return result;
}

QString text(const Json& value, std::string_view key) {
    if (!value.is_string()) throwKind(key, "a text");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Absent and null both give no value, but a present value of the wrong kind still throws.
std::optional<int> optionalInteger(const Json& json, std::string_view key) {
    const Json* value = optional(json, key);
    return value == nullptr ? std::nullopt : std::optional<int>(integer(*value, key));
}

std::vector<int> optionalIntegers(const Json& json, std::string_view key) {
    const Json* value = optional(json, key);
    return value == nullptr ? std::vector<int>{} : integers(*value, key);
}

// More lenient than the other readers: a missing key, null, the number 1 or the text "true" all
// read as false, and nothing throws.
bool flag(const Json& json, std::string_view key) {
    const Json* value = json::find(json, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

RuntimeNote RuntimeNote::fromJson(const Json& json, std::int64_t serial, double offset,
                                  bool heldSupportNote) {
    if (!json.is_object()) throw TypeError("Runtime note must be an object.");
    Fields fields;
    // Only the onset takes the offset, since the duration is a length: "o" 2.5 with offset 64
    // gives start 66.5. The order of these reads decides which error a note with several faults
    // reports, so keep it when adding a key.
    fields.start = number(required(json, "o"), "o") + offset;
    fields.duration = number(required(json, "d"), "d");
    fields.pitches = integers(required(json, "p"), "p");
    fields.kind = text(required(json, "k"), "k");
    fields.beatStrength = number(required(json, "b"), "b");
    fields.accent = integer(required(json, "a"), "a");
    fields.velocity = integer(required(json, "v"), "v");
    fields.ornamentVelocity = integer(required(json, "ov"), "ov");
    if (const Json* tie = optional(json, "t")) fields.tie = text(*tie, "t");
    fields.grace = flag(json, "g");
    fields.fromReelDuplet = flag(json, "reel_duplet");
    fields.upper = optionalInteger(json, "up");
    fields.lower = optionalInteger(json, "down");
    fields.fiddlePrimary = optionalInteger(json, "f0");
    fields.fiddleSecondary = optionalInteger(json, "f1");
    fields.concertinaTwo = optionalIntegers(json, "c2");
    fields.concertinaThree = optionalIntegers(json, "c3");
    // The serial and the held flag come from the caller, not from the JSON. Fields not set in this
    // method, such as `velocityScale`, keep the defaults of `Fields`.
    fields.serial = serial;
    fields.heldSupportNote = heldSupportNote;
    return RuntimeNote(std::move(fields));
}

RuntimeNote RuntimeNote::copyWith(const Changes& changes) const {
    Fields fields = fields_;
    if (changes.start) fields.start = *changes.start;
    if (changes.duration) fields.duration = *changes.duration;
    if (changes.pitches) fields.pitches = *changes.pitches;
    if (changes.serial) fields.serial = *changes.serial;
    // Optional fields take the whole optional, and the test before it means an empty one never
    // gets through to erase a value.
    if (changes.upper) fields.upper = changes.upper;
    if (changes.lower) fields.lower = changes.lower;
    if (changes.fiddlePrimary) fields.fiddlePrimary = changes.fiddlePrimary;
    if (changes.fiddleSecondary) fields.fiddleSecondary = changes.fiddleSecondary;
    // Lists are unwrapped, so a present but empty list does empty the field, while an absent one
    // keeps it.
    if (changes.concertinaTwo) fields.concertinaTwo = *changes.concertinaTwo;
    if (changes.concertinaThree) fields.concertinaThree = *changes.concertinaThree;
    if (changes.harmonyPitchClasses) fields.harmonyPitchClasses = *changes.harmonyPitchClasses;
    if (changes.tonicPitchClass) fields.tonicPitchClass = changes.tonicPitchClass;
    if (changes.supportVelocity) fields.supportVelocity = changes.supportVelocity;
    if (changes.rhythm) fields.rhythm = *changes.rhythm;
    return RuntimeNote(std::move(fields));
}

std::ostream& operator<<(std::ostream& out, const RuntimeNote& note) {
    out << "RuntimeNote(#" << note.serial() << " " << note.kind().toStdString() << " at "
        << note.start() << " for " << note.duration() << ", pitches [";
    for (std::size_t i = 0; i < note.pitches().size(); ++i) {
        out << (i == 0 ? "" : ", ") << note.pitches()[i];
    }
    out << "], velocity " << note.velocity();
    if (note.tie()) out << ", tie " << note.tie()->toStdString();
    return out << ")";
}

}  // namespace reelvane::arrangement
