#include "core/foundation/json.h"

#include <cmath>
#include <limits>

#include "core/foundation/errors.h"

namespace reelvane::json {
namespace {

std::string kindName(const auto& value) {
    if (value.is_number_integer()) return "integer";
    if (value.is_number_float()) return "real";
    return value.type_name();
}

[[noreturn]] void throwKind(const auto& value, std::string_view expected, std::string_view what) {
    throw TypeError("Expected " + std::string(expected) + " for " + std::string(what) + ", found " +
                    kindName(value));
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Rejects nesting deeper than the limit before the parser builds anything, so a hostile
// document cannot exhaust memory or the stack on the way in or out.
void checkDepth(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                throw FormatException("Invalid JSON: nesting deeper than " +
                                      std::to_string(maxDepth) + " levels");
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

template <class J>
J parseChecked(std::string_view utf8, int maxDepth) {
    checkDepth(utf8, maxDepth);
    try {
        return J::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::json::parse_error& e) {
        throw FormatException(std::string("Invalid JSON: ") + e.what());
    }
}

template <class J>
void checkFinite(const J& value) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.template get<double>())) {
            throw FormatException("Cannot write a non-finite number as JSON");
        }
    } else if (value.is_structured()) {
        for (const auto& child : value) checkFinite(child);
    }
}

template <class J>
std::string dumpChecked(const J& value, int indent) {
    checkFinite(value);
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
}

template <class J>
const J& requireMember(const J& object, std::string_view key) {
    const J* member = find(object, key);
    if (member == nullptr || member->is_null()) {
        throw TypeError("Missing JSON value for " + quoted(key));
    }
    return *member;
}

template <class J>
const J* optionalMember(const J& object, std::string_view key) {
    const J* member = find(object, key);
    return member == nullptr || member->is_null() ? nullptr : member;
}

}  // namespace

Json parse(std::string_view utf8, int maxDepth) { return parseChecked<Json>(utf8, maxDepth); }

Json parse(const QString& text, int maxDepth) {
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                 maxDepth);
}

UnorderedJson parseUnordered(std::string_view utf8, int maxDepth) {
    return parseChecked<UnorderedJson>(utf8, maxDepth);
}

std::string dump(const Json& value) { return dumpChecked(value, 2); }
std::string dump(const UnorderedJson& value) { return dumpChecked(value, 2); }
std::string dumpCompact(const Json& value) { return dumpChecked(value, -1); }
std::string dumpCompact(const UnorderedJson& value) { return dumpChecked(value, -1); }

template <class J>
const J& asObject(const J& value, std::string_view what) {
    if (!value.is_object()) throwKind(value, "an object", what);
    return value;
}

template <class J>
const J& asArray(const J& value, std::string_view what) {
    if (!value.is_array()) throwKind(value, "an array", what);
    return value;
}

template <class J>
bool asBool(const J& value, std::string_view what) {
    if (!value.is_boolean()) throwKind(value, "a boolean", what);
    return value.template get<bool>();
}

template <class J>
std::int64_t asInt(const J& value, std::string_view what) {
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.template get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw RangeError("Integer out of range for " + std::string(what));
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (!value.is_number_integer()) throwKind(value, "an integer", what);
    return value.template get<std::int64_t>();
}

template <class J>
double asReal(const J& value, std::string_view what) {
    if (!value.is_number_float()) throwKind(value, "a real", what);
    return value.template get<double>();
}

template <class J>
double asNumber(const J& value, std::string_view what) {
    if (!value.is_number()) throwKind(value, "a number", what);
    return value.template get<double>();
}

template <class J>
const std::string& asString(const J& value, std::string_view what) {
    if (!value.is_string()) throwKind(value, "a string", what);
    return value.template get_ref<const std::string&>();
}

template <class J>
QString asText(const J& value, std::string_view what) {
    const std::string& utf8 = asString(value, what);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

template <class J>
const J* find(const J& object, std::string_view key) {
    asObject(object, "an object lookup");
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <class J>
const J& at(const J& object, std::string_view key) {
    const J* member = find(object, key);
    if (member == nullptr) throw TypeError("Missing JSON value for " + quoted(key));
    return *member;
}

template <class J>
bool getBool(const J& object, std::string_view key) {
    return asBool(requireMember(object, key), quoted(key));
}
template <class J>
std::int64_t getInt(const J& object, std::string_view key) {
    return asInt(requireMember(object, key), quoted(key));
}
template <class J>
double getNumber(const J& object, std::string_view key) {
    return asNumber(requireMember(object, key), quoted(key));
}
template <class J>
std::string getString(const J& object, std::string_view key) {
    return asString(requireMember(object, key), quoted(key));
}
template <class J>
QString getText(const J& object, std::string_view key) {
    return asText(requireMember(object, key), quoted(key));
}

template <class J>
std::optional<bool> optBool(const J& object, std::string_view key) {
    const J* member = optionalMember(object, key);
    if (member == nullptr) return std::nullopt;
    return asBool(*member, quoted(key));
}
template <class J>
std::optional<std::int64_t> optInt(const J& object, std::string_view key) {
    const J* member = optionalMember(object, key);
    if (member == nullptr) return std::nullopt;
    return asInt(*member, quoted(key));
}
template <class J>
std::optional<double> optNumber(const J& object, std::string_view key) {
    const J* member = optionalMember(object, key);
    if (member == nullptr) return std::nullopt;
    return asNumber(*member, quoted(key));
}
template <class J>
std::optional<std::string> optString(const J& object, std::string_view key) {
    const J* member = optionalMember(object, key);
    if (member == nullptr) return std::nullopt;
    return asString(*member, quoted(key));
}
template <class J>
std::optional<QString> optText(const J& object, std::string_view key) {
    const J* member = optionalMember(object, key);
    if (member == nullptr) return std::nullopt;
    return asText(*member, quoted(key));
}

#define REELVANE_JSON_INSTANTIATE(J)                                              \
    template const J& asObject<J>(const J&, std::string_view);                    \
    template const J& asArray<J>(const J&, std::string_view);                     \
    template bool asBool<J>(const J&, std::string_view);                          \
    template std::int64_t asInt<J>(const J&, std::string_view);                   \
    template double asReal<J>(const J&, std::string_view);                        \
    template double asNumber<J>(const J&, std::string_view);                      \
    template const std::string& asString<J>(const J&, std::string_view);          \
    template QString asText<J>(const J&, std::string_view);                       \
    template const J* find<J>(const J&, std::string_view);                        \
    template const J& at<J>(const J&, std::string_view);                          \
    template bool getBool<J>(const J&, std::string_view);                         \
    template std::int64_t getInt<J>(const J&, std::string_view);                  \
    template double getNumber<J>(const J&, std::string_view);                     \
    template std::string getString<J>(const J&, std::string_view);                \
    template QString getText<J>(const J&, std::string_view);                      \
    template std::optional<bool> optBool<J>(const J&, std::string_view);          \
    template std::optional<std::int64_t> optInt<J>(const J&, std::string_view);   \
    template std::optional<double> optNumber<J>(const J&, std::string_view);      \
    template std::optional<std::string> optString<J>(const J&, std::string_view); \
    template std::optional<QString> optText<J>(const J&, std::string_view);

REELVANE_JSON_INSTANTIATE(Json)
REELVANE_JSON_INSTANTIATE(UnorderedJson)

#undef REELVANE_JSON_INSTANTIATE

}  // namespace reelvane::json
