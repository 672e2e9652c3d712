/*
 * Implements the total order that lets any channel value serve as a map key, together with lookup
 * and the error for a wrong kind. Comparison looks at the kind first and the content second, and
 * lists and maps come back to the same operator for their elements, so nested values are ordered
 * to any depth.
 */
#include "channels/encodable_value.h"

#include <algorithm>

#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

// The built-in <=> on doubles gives only a partial order, which leaves NaN unordered and would
// break the map's key order.
std::strong_ordering compareDoubles(double a, double b) { return std::strong_order(a, b); }

// The vector's own <=> would use the partial order of double, so the element comparison is passed
// in. A prefix sorts first: [1.0] comes before [1.0, 0.0].
std::strong_ordering compareDoubleLists(const std::vector<double>& a,
                                        const std::vector<double>& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                  compareDoubles);
}

// Both maps are walked in key order and the first differing entry decides, by key before value:
// {a:1, b:9} sorts before {a:1, c:0} because b is less than c.
std::strong_ordering compareMaps(const EncodableMap& a, const EncodableMap& b) {
    return std::lexicographical_compare_three_way(
        a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            if (const auto byKey = x.first <=> y.first; byKey != 0) return byKey;
            return x.second <=> y.second;
        });
}

}  // namespace

// An int32 7 gives 7, but the double 7.0 and the bool true give the fallback.
std::int64_t EncodableValue::integerOr(std::int64_t fallback) const {
    if (const auto* v = getIf<std::int32_t>()) return *v;
    if (const auto* v = getIf<std::int64_t>()) return *v;
    return fallback;
}

// The key is wrapped as a string value, so an entry whose key is of another kind never matches.
// The pointer leads into this value's own map and lasts only as long as that entry.
const EncodableValue* EncodableValue::find(std::string_view key) const {
    const auto* map = getIf<EncodableMap>();
    if (map == nullptr) return nullptr;
    const auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

void EncodableValue::throwKindMismatch(Kind expected) const {
    throw TypeError("Expected a channel value of kind " + std::string(kindName(expected)) +
                    ", found " + std::string(kindName(kind())));
}

std::strong_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) {
    // Kind outranks size: the int32 100 sorts before the int64 1. Past this line both sides hold
    // the same alternative, which the std::get below relies on.
    if (const auto byKind = a.value_.index() <=> b.value_.index(); byKind != 0) return byKind;
    return std::visit(
        [&b](const auto& left) -> std::strong_ordering {
            using T = std::decay_t<decltype(left)>;
            const T& right = std::get<T>(b.value_);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::strong_ordering::equal;
            } else if constexpr (std::is_same_v<T, double>) {
                return compareDoubles(left, right);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                return compareDoubleLists(left, right);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return compareMaps(left, right);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return std::lexicographical_compare_three_way(left.begin(), left.end(),
                                                              right.begin(), right.end());
            } else {
                // Bools, integers, strings and the byte and integer lists already have a strong
                // order of their own.
                return left <=> right;
            }
        },
        a.value_);
}

std::string_view kindName(EncodableValue::Kind kind) {
    switch (kind) {
        case EncodableValue::Kind::Null:
            return "null";
        case EncodableValue::Kind::Bool:
            return "bool";
        case EncodableValue::Kind::Int32:
            return "int32";
        case EncodableValue::Kind::Int64:
            return "int64";
        case EncodableValue::Kind::Double:
            return "double";
        case EncodableValue::Kind::String:
            return "string";
        case EncodableValue::Kind::ByteList:
            return "byte list";
        case EncodableValue::Kind::Int32List:
            return "int32 list";
        case EncodableValue::Kind::Int64List:
            return "int64 list";
        case EncodableValue::Kind::Float64List:
            return "float64 list";
        case EncodableValue::Kind::List:
            return "list";
        case EncodableValue::Kind::Map:
            return "map";
    }
    // Reached only by a number cast to Kind that matches no enumerator.
    return "unknown";
}

}  // namespace reelvane::channels
