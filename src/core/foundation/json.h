// JSON reading and writing over nlohmann-json: strict parsing, checked typed access, fixed dump.
#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace reelvane::json {

/// JSON with keys kept in insertion order; the form every stored document is written in.
using Json = nlohmann::ordered_json;
/// JSON with sorted keys; faster to build for large read-only documents.
using UnorderedJson = nlohmann::json;

/// Deepest nesting of arrays and objects a parsed document may have.
inline constexpr int kMaxNestingDepth = 512;

/// Parses UTF-8 JSON text. Raises FormatException for malformed JSON, invalid UTF-8 or
/// nesting deeper than `maxDepth`. Integers stay integers (2) and reals stay reals (2.0).
Json parse(std::string_view utf8, int maxDepth = kMaxNestingDepth);
Json parse(const QString& text, int maxDepth = kMaxNestingDepth);
inline Json parse(const char* utf8, int maxDepth = kMaxNestingDepth) {
    return parse(std::string_view(utf8), maxDepth);
}
/// As `parse`, into an object type with sorted keys (no linear key search while building).
UnorderedJson parseUnordered(std::string_view utf8, int maxDepth = kMaxNestingDepth);

/// Writes with two-space indentation; non-ASCII characters stay as they are. A non-finite
/// number raises FormatException rather than turning into null.
std::string dump(const Json& value);
std::string dump(const UnorderedJson& value);
/// Writes on one line without blanks.
std::string dumpCompact(const Json& value);
std::string dumpCompact(const UnorderedJson& value);

/// Appends a member to `members` in place, without the key search of `operator[]`: for
/// building records whose keys are known to be new. The key is a view, so a key named by a
/// constant has its length known where it is named instead of measured at run time.
template <typename... Value>
Json& appendMember(Json::object_t& members, std::string_view key, Value&&... value) {
    return members
        .emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                      std::forward_as_tuple(std::forward<Value>(value)...))
        .second;
}

/// True for a JSON integer (signed or unsigned), false for a real such as 2.0.
template <class J>
bool isInt(const J& value) {
    return value.is_number_integer();
}

// Checked access. Every accessor raises TypeError naming the key or kind when the value has
// another kind, so a malformed document never reads as a default by accident. `what` names
// the value in the message.

template <class J>
const J& asObject(const J& value, std::string_view what = "value");
template <class J>
const J& asArray(const J& value, std::string_view what = "value");
template <class J>
bool asBool(const J& value, std::string_view what = "value");
/// An integer in the 64-bit signed range; a real raises TypeError, an unsigned integer above
/// that range raises RangeError.
template <class J>
std::int64_t asInt(const J& value, std::string_view what = "value");
/// A real; an integer raises TypeError.
template <class J>
double asReal(const J& value, std::string_view what = "value");
/// Any number (integer or real) as a double.
template <class J>
double asNumber(const J& value, std::string_view what = "value");
template <class J>
const std::string& asString(const J& value, std::string_view what = "value");
/// A string as UTF-16 text.
template <class J>
QString asText(const J& value, std::string_view what = "value");

/// The member `key` of `object` (which must be an object), or nullptr when it is absent.
template <class J>
const J* find(const J& object, std::string_view key);
/// The member `key`; absent raises TypeError. A null member is returned as it is.
template <class J>
const J& at(const J& object, std::string_view key);

// Required members: absent or null raises TypeError, as does another kind.
template <class J>
bool getBool(const J& object, std::string_view key);
template <class J>
std::int64_t getInt(const J& object, std::string_view key);
template <class J>
double getNumber(const J& object, std::string_view key);
template <class J>
std::string getString(const J& object, std::string_view key);
template <class J>
QString getText(const J& object, std::string_view key);

// Optional members: absent or null gives nullopt; another kind raises TypeError.
template <class J>
std::optional<bool> optBool(const J& object, std::string_view key);
template <class J>
std::optional<std::int64_t> optInt(const J& object, std::string_view key);
template <class J>
std::optional<double> optNumber(const J& object, std::string_view key);
template <class J>
std::optional<std::string> optString(const J& object, std::string_view key);
template <class J>
std::optional<QString> optText(const J& object, std::string_view key);

}  // namespace reelvane::json
