// Lenient readers of the JSON values that stored sets and mixes hold.
#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace reelvane::set_builder::detail {

/// A JSON number made an `int` the way stored sets were written: reals are cut toward zero
/// and values beyond the `int` range saturate at its ends. Throws TypeError naming `what`
/// for any other kind of value.
int truncatedInt(const nlohmann::ordered_json& value, std::string_view what);

/// The member `key` of `object` made an `int` as `truncatedInt`; none when the member is
/// absent or null.
std::optional<int> optionalTruncatedInt(const nlohmann::ordered_json& object, std::string_view key);

/// The member `key` when it is a string; none for an absent member or any other kind.
std::optional<QString> textIfString(const nlohmann::ordered_json& object, std::string_view key);

/// The program a mix key names: an optional sign and decimal digits that fit an `int`
/// ("110", "-1", "+24"); none for any other text.
std::optional<int> programOfKey(QStringView key);

}  // namespace reelvane::set_builder::detail
