// Typed reads of record fields, with one message form for every wrong kind.
#include "core/audio/json_fields.h"

#include "core/foundation/errors.h"

#include <cstdint>
#include <limits>
#include <string>

namespace reelvane::audio::detail {
namespace {

// Checks the kind of a JSON field before converting it, so that a malformed record fails with a
// message naming the record and key instead of a library error. The typed readers first insist on
// an object, then look the key up, then test the kind, and only then convert. A missing key and a
// value of the wrong kind end in the same TypeError, built here.
[[noreturn]] void wrongKind(std::string_view record, std::string_view key,
                            std::string_view kind) {
    throw TypeError(std::string(record) + "." + std::string(key) + " must be " +
                    std::string(kind) + ".");
}

// Returns null for an absent key; a key holding JSON null still gives a pointer, and the caller's
// kind test rejects it.
const nlohmann::ordered_json* find(const nlohmann::ordered_json& json, std::string_view key) {
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

}  // namespace

const nlohmann::ordered_json& requireObject(const nlohmann::ordered_json& json,
                                            std::string_view record) {
    if (!json.is_object()) throw TypeError(std::string(record) + " must be a JSON object.");
    return json;
}

double requireNumber(const nlohmann::ordered_json& json, std::string_view record,
                     std::string_view key) {
    const auto* value = find(requireObject(json, record), key);
    if (value == nullptr || !value->is_number()) wrongKind(record, key, "a number");
    return value->get<double>();
}

int requireInt(const nlohmann::ordered_json& json, std::string_view record, std::string_view key) {
    const auto* value = find(requireObject(json, record), key);
    if (value == nullptr || !value->is_number_integer()) wrongKind(record, key, "an integer");
    const auto number = value->get<std::int64_t>();
    // 3000000000 is a JSON integer but exceeds a 32-bit int, so it is reported like a wrong kind
    // rather than narrowed to another number.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        wrongKind(record, key, "an integer");
    }
    return static_cast<int>(number);
}

bool requireBool(const nlohmann::ordered_json& json, std::string_view record,
                 std::string_view key) {
    const auto* value = find(requireObject(json, record), key);
    if (value == nullptr || !value->is_boolean()) wrongKind(record, key, "a boolean");
    return value->get<bool>();
}

const nlohmann::ordered_json& requireArray(const nlohmann::ordered_json& json,
                                           std::string_view record, std::string_view key) {
    const auto* value = find(requireObject(json, record), key);
    if (value == nullptr || !value->is_array()) wrongKind(record, key, "a list");
    // The reference points into the caller's document, so it must not outlive or be used across
    // changes to it.
    return *value;
}

}  // namespace reelvane::audio::detail
