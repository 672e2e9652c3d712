// Typed reads of the fields of a stored record's JSON object; a wrong kind raises TypeError.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace reelvane::audio::detail {

/// The object itself, or TypeError when the value is not a JSON object.
const nlohmann::ordered_json& requireObject(const nlohmann::ordered_json& json,
                                            std::string_view record);

/// The number under `key` as a double; TypeError when it is missing or not a number.
double requireNumber(const nlohmann::ordered_json& json, std::string_view record,
                     std::string_view key);

/// The integer under `key`; TypeError when it is missing, not an integer or outside `int`.
int requireInt(const nlohmann::ordered_json& json, std::string_view record,
                            std::string_view key);

/// The boolean under `key`; TypeError when it is missing or not a boolean.
bool requireBool(const nlohmann::ordered_json& json, std::string_view record,
                 std::string_view key);

/// The list under `key`; TypeError when it is missing or not a list.
const nlohmann::ordered_json& requireArray(const nlohmann::ordered_json& json,
                                           std::string_view record, std::string_view key);

}  // namespace reelvane::audio::detail
