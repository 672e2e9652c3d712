/*
 * Reads JSON text into documents, writes them back, and fetches typed values out of them. Both
 * parsers first scan the text for nesting depth and turn the library's exceptions into
 * FormatException; the ordered one then feeds parser events to a builder, the other uses the
 * library's own. Writing refuses non-finite numbers before any text is produced. The accessors
 * build on each other: a member is looked up, null is refused or taken as absent, and an as… check
 * of its kind yields the value or throws an error that names the key.
 */
#include "core/foundation/json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/errors.h"

namespace reelvane::json {
namespace {

// The library's type name is "number" for integers and reals alike, so these two are told apart
// first; otherwise a message could read as if the right kind had been refused.
std::string kindName(const auto& value) {
    if (value.is_number_integer()) return "integer";
    if (value.is_number_float()) return "real";
    return value.type_name();
}

// Asking getInt for "bars" where the document holds "4" gives: Expected an integer for "bars",
// found string.
[[noreturn]] void throwKind(const auto& value, std::string_view expected, std::string_view what) {
    throw TypeError("Expected " + std::string(expected) + " for " + std::string(what) + ", found " +
                    kindName(value));
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Rejects nesting deeper than the limit before the parser builds anything, so a hostile
// document cannot exhaust memory or the stack on the way in or out.
void checkDepth(std::string_view text, int maxDepth) {
    // Counts the containers open at this point. With a limit of 1, "[1]" passes and "[[1]]" throws
    // at its second bracket.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets inside strings never count.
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
            // A stray closer can take the count below zero, which does no harm: the parser stops
            // at that closer and never reaches what follows.
            --depth;
        }
    }
}

// Being noreturn, this can end the catch blocks of functions that return a value.
[[noreturn]] void throwInvalid(const std::exception& e) {
    throw FormatException(std::string("Invalid JSON: ") + e.what());
}

// Builds an ordered document as nlohmann's own builder does (a repeated member name keeps its
// first place and takes the last value), but finds the members of a large object through a
// hash index: nlohmann's ordered object searches its keys one by one at every insertion,
// which makes a parse quadratic in the members of one object.
class OrderedBuilder {
public:
    explicit OrderedBuilder(Json& root) : root_(root) {}

    // The parser calls these handlers in text order. Each answers true, which tells it to go on; a
    // failure leaves by exception instead.
    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
    bool string(std::string& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(std::move(value)); }

    // The empty object is put in its final place before it is opened, so its members are built
    // there and closing it needs no copy. The unnamed count is of no use: JSON text does not tell
    // a container's size beforehand.
    bool start_object(std::size_t) {
        Json* object = place(Json::object());
        stack_.push_back({object, {}});
        return true;
    }
    bool key(std::string& name);
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json* array = place(Json::array());
        stack_.push_back({array, {}});
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }

    // Every failure the parser meets, out-of-range numbers included, is the text's fault.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        throwInvalid(e);
    }

private:
    // Objects up to this size are searched one member at a time, as nlohmann does; a larger
    // one gets an index of its names.
    static constexpr std::size_t kLinearSearchMembers = 16;

    // A container whose end has not been read yet. The index maps a name to its position in the
    // object; it stays empty for arrays and for objects still searched member by member.
    struct Open {
        Json* value;
        std::unordered_map<std::string, std::size_t> memberIndex;
    };

    template <class Value>
    bool put(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    // Stores a parsed value where the text puts it and answers where it now is. Pointers into
    // an open container stay valid: it grows only by its own members, after the child closed.
    template <class Value>
    Json* place(Value&& value) {
        // With nothing open, the value is the document itself.
        if (stack_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        Json& open = *stack_.back().value;
        if (open.is_array()) {
            auto& items = open.get_ref<Json::array_t&>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *member_ = Json(std::forward<Value>(value));
        // The slot was chosen by the key event just before. A nested object's keys will move
        // member_ on, but by then this value is stored and its address returned.
        return member_;
    }

    Json& root_;
    std::vector<Open> stack_;
    // The slot that the next value of the open object goes to, set anew by each key.
    Json* member_ = nullptr;
};

// Picks the slot for the value that follows: the existing one for a repeated name, else a new null
// at the end. So {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
bool OrderedBuilder::key(std::string& name) {
    Open& open = stack_.back();
    Json::object_t& object = open.value->get_ref<Json::object_t&>();
    // The object's members as the vector they are, indexed by position.
    Json::object_t::Container& members = object;
    // An empty index means it is not built yet, since building it enters at least 16 names. That
    // happens when a key arrives and 16 members are already there; from then on each new name is
    // added as it comes.
    if (open.memberIndex.empty() && members.size() >= kLinearSearchMembers) {
        open.memberIndex.reserve(members.size() * 2);
        for (std::size_t i = 0; i < members.size(); ++i) {
            open.memberIndex.emplace(members[i].first, i);
        }
    }
    if (open.memberIndex.empty()) {
        for (auto& [existing, value] : members) {
            if (existing == name) {
                member_ = &value;
                return true;
            }
        }
    } else if (const auto found = open.memberIndex.find(name); found != open.memberIndex.end()) {
        // Positions are stored rather than pointers, so the index still holds after the members
        // move to a larger vector.
        member_ = &members[found->second].second;
        return true;
    }
    // The new member will land at the present size, so this must run before the append.
    if (!open.memberIndex.empty()) open.memberIndex.emplace(name, members.size());
    if (members.size() == members.capacity()) {
        // The vector would copy its members to grow (their names are const), each with its
        // whole subtree; move the values over instead and copy only the names.
        Json::object_t::Container grown;
        // Capacity goes 4, 8, 16, 32 and so on. Doubling keeps the total number of moves
        // proportional to the number of members.
        grown.reserve(std::max<std::size_t>(4, members.size() * 2));
        for (auto& [existing, value] : members) {
            grown.emplace_back(std::piecewise_construct, std::forward_as_tuple(existing),
                               std::forward_as_tuple(std::move(value)));
        }
        members.swap(grown);
    }
    // There is room for one more by now, so the append need not reallocate and copy subtrees. The
    // null holds the place until the value arrives.
    member_ = &appendMember(object, name, nullptr);
    return true;
}

// nlohmann raises more than parse errors while reading (out_of_range for a number beyond a
// double, among others); every one of them is a fault of the text.
Json parseOrdered(std::string_view utf8, int maxDepth) {
    checkDepth(utf8, maxDepth);
    Json root;
    OrderedBuilder builder(root);
    try {
        // The result can be ignored: the handlers never answer false, and errors throw. Text left
        // over after the document is an error too.
        nlohmann::ordered_json::sax_parse(utf8.begin(), utf8.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
        throwInvalid(e);
    }
    return root;
}

// Same depth limit and same exception type as parseOrdered, so callers can handle both alike.
UnorderedJson parseSorted(std::string_view utf8, int maxDepth) {
    checkDepth(utf8, maxDepth);
    try {
        return UnorderedJson::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::json::exception& e) {
        throwInvalid(e);
    }
}

// The library would write NaN and infinities as null, silently changing the document, so the whole
// tree is walked first. Iterating an object yields its members' values, which lets one loop serve
// arrays and objects.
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

// A member that is null counts as missing here, unlike in at(), which returns the null.
template <class J>
const J& requireMember(const J& object, std::string_view key) {
    const J* member = find(object, key);
    if (member == nullptr || member->is_null()) {
        throw TypeError("Missing JSON value for " + quoted(key));
    }
    return *member;
}

// Merges absent and null into one answer, so the opt… functions give nullopt for both. A member of
// the wrong kind still throws there.
template <class J>
const J* optionalMember(const J& object, std::string_view key) {
    const J* member = find(object, key);
    return member == nullptr || member->is_null() ? nullptr : member;
}

}  // namespace

Json parse(std::string_view utf8, int maxDepth) { return parseOrdered(utf8, maxDepth); }

Json parse(const QString& text, int maxDepth) {
    // Must be a named variable: the view passed on points into it for the whole parse.
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                 maxDepth);
}

UnorderedJson parseUnordered(std::string_view utf8, int maxDepth) {
    return parseSorted(utf8, maxDepth);
}

// Two spaces for each level; the compact forms pass -1, which puts everything on one line.
std::string dump(const Json& value) { return dumpChecked(value, 2); }
std::string dump(const UnorderedJson& value) { return dumpChecked(value, 2); }
std::string dumpCompact(const Json& value) { return dumpChecked(value, -1); }
std::string dumpCompact(const UnorderedJson& value) { return dumpChecked(value, -1); }

// Returns its argument, so the check can stand inside a larger expression.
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
    // Comes first because is_number_integer is also true for unsigned values, which is how the
    // parser stores non-negative integers. 9223372036854775807 passes; 9223372036854775808 would
    // turn negative in the cast, so it throws RangeError.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.template get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw RangeError("Integer out of range for " + std::string(what));
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    // A real is refused even when whole: 3.0 is no integer here.
    if (!value.is_number_integer()) throwKind(value, "an integer", what);
    return value.template get<std::int64_t>();
}

// Strict about the stored form: 2.0 passes and 2 throws. asNumber takes both.
template <class J>
double asReal(const J& value, std::string_view what) {
    if (!value.is_number_float()) throwKind(value, "a real", what);
    return value.template get<double>();
}

template <class J>
double asNumber(const J& value, std::string_view what) {
    if (!value.is_number()) throwKind(value, "a number", what);
    // An integer beyond 2^53 may be rounded to the nearest double.
    return value.template get<double>();
}

// The reference points into the document and lasts only as long as the value there is neither
// changed nor destroyed.
template <class J>
const std::string& asString(const J& value, std::string_view what) {
    if (!value.is_string()) throwKind(value, "a string", what);
    return value.template get_ref<const std::string&>();
}

template <class J>
QString asText(const J& value, std::string_view what) {
    const std::string& utf8 = asString(value, what);
    // Passing the size keeps text after an embedded null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A null pointer means absent; a member holding JSON null is still found. Anything but an object
// throws TypeError, so a lookup in the wrong kind of value is not mistaken for a missing member.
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
    // The temporary string from quoted lives until the whole expression ends, so the view of it
    // stays valid during the check.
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
    // Returns a copy, which may outlive the document, unlike the reference from asString.
    return asString(requireMember(object, key), quoted(key));
}
template <class J>
QString getText(const J& object, std::string_view key) {
    return asText(requireMember(object, key), quoted(key));
}

// For a key "loop", both {} and {"loop":null} give nullopt, while {"loop":1} throws TypeError.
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

// The template bodies stand in this source file, so other sources can link only against what is
// instantiated here. A new accessor needs its own line in this list.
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
