// The value that crosses a method channel: the standard codec's kinds, kept apart.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace reelvane::channels {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

/// One channel value: null, bool, int32, int64, double, UTF-8 string, byte list, int32 list,
/// int64 list, float64 list, list or map (any value as key). Kinds never convert into each
/// other: the int32 3, the int64 3 and the double 3.0 are three different values.
///
/// Equality and ordering are total: values order first by kind (in the order above), then by
/// content; doubles compare by IEEE total order, so NaN equals itself and -0.0 sorts before
/// 0.0. That makes every value usable as a map key.
class EncodableValue {
public:
    using Variant =
        std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                     std::vector<std::uint8_t>, std::vector<std::int32_t>,
                     std::vector<std::int64_t>, std::vector<double>, EncodableList, EncodableMap>;

    /// The kinds, in the order of the variant's alternatives.
    enum class Kind {
        Null,
        Bool,
        Int32,
        Int64,
        Double,
        String,
        ByteList,
        Int32List,
        Int64List,
        Float64List,
        List,
        Map
    };

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : value_(value) {}
    EncodableValue(std::int32_t value) : value_(value) {}
    EncodableValue(std::int64_t value) : value_(value) {}
    EncodableValue(double value) : value_(value) {}
    EncodableValue(const char* value) : value_(std::string(value)) {}
    EncodableValue(std::string_view value) : value_(std::string(value)) {}
    EncodableValue(std::string value) : value_(std::move(value)) {}
    EncodableValue(std::vector<std::uint8_t> value) : value_(std::move(value)) {}
    EncodableValue(std::vector<std::int32_t> value) : value_(std::move(value)) {}
    EncodableValue(std::vector<std::int64_t> value) : value_(std::move(value)) {}
    EncodableValue(std::vector<double> value) : value_(std::move(value)) {}
    EncodableValue(EncodableList value) : value_(std::move(value)) {}
    EncodableValue(EncodableMap value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    /// True when the value holds the alternative T (`bool`, `std::int32_t`, `EncodableMap` …).
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    /// The alternative T, or nullptr when the value holds another kind.
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&value_);
    }
    /// The alternative T; another kind raises TypeError.
    template <class T>
    const T& get() const {
        if (const T* held = getIf<T>()) return *held;
        throwKindMismatch(kindOf<T>());
    }

    /// True for either integer kind.
    bool isInteger() const { return is<std::int32_t>() || is<std::int64_t>(); }
    /// Either integer kind widened to 64 bits; `fallback` for every other kind.
    std::int64_t integerOr(std::int64_t fallback) const;

    /// For a map, the value stored under the string key `key`; nullptr when this is not a map
    /// or the key is absent.
    const EncodableValue* find(std::string_view key) const;

    const Variant& variant() const { return value_; }

    friend std::strong_ordering operator<=>(const EncodableValue& a, const EncodableValue& b);
    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return (a <=> b) == 0;
    }

private:
    template <class T>
    static constexpr Kind kindOf() {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            std::size_t index = 0;
            ((std::is_same_v<T, std::variant_alternative_t<I, Variant>> ? (index = I) : 0), ...);
            return static_cast<Kind>(index);
        }
        (std::make_index_sequence<std::variant_size_v<Variant>>());
    }
    [[noreturn]] void throwKindMismatch(Kind expected) const;

    Variant value_;
};

/// The name of a kind as messages and test names print it ("int32", "map" …).
std::string_view kindName(EncodableValue::Kind kind);

}  // namespace reelvane::channels
