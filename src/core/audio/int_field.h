// Reads an `int` member of a stored record's JSON object.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace reelvane::audio::detail {

/// The integer member `key`; TypeError when it is absent or of another kind, RangeError when
/// it does not fit an `int`.
int getIntField(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace reelvane::audio::detail
