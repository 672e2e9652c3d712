// Whole numbers read from playback maps, where a number may be written as an integer or a real.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace reelvane::accompaniment {

/// Any JSON number taken as an int, the fraction dropped toward zero. TypeError for a value
/// that is not a number; FormatException for one outside the int range.
int wholeNumber(const nlohmann::ordered_json& value, std::string_view what);

/// The member as by `wholeNumber`; none when it is absent or null.
std::optional<int> optionalWholeNumber(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace reelvane::accompaniment
