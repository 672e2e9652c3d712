/*
 * Reads typed values out of decoded channel arguments, giving a default instead of failing when a
 * key is absent or holds another type. The argument readers go through FindArgument, which answers
 * a shared empty value for an absent key, so absence and a wrong type take the same path into the
 * conversions. NumberList gives generic and typed lists one indexed reading with the same number
 * rules.
 */
#include "channel_arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// A double truncated toward zero into 32 bits. Out-of-range values and NaN have no defined
// conversion in C++, so they saturate (NaN reads as 0) rather than take an arbitrary value.
std::int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles, so the comparisons below are exact too: 3e9 gives
    // 2147483647 and -2.9 gives -2.
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    if (value <= kLow) return std::numeric_limits<std::int32_t>::min();
    if (value >= kHigh) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace

const EncodableMap& ArgumentMap(const EncodableValue& arguments) {
    static const EncodableMap kEmpty;
    const EncodableMap* map = arguments.getIf<EncodableMap>();
    return map != nullptr ? *map : kEmpty;
}

// The result refers into the map or to the shared empty value, so it must not outlive the map.
const EncodableValue& FindArgument(const EncodableMap& arguments, std::string_view key) {
    static const EncodableValue kNull;
    const auto found = arguments.find(EncodableValue(key));
    return found != arguments.end() ? found->second : kNull;
}

// The fallback covers only values that are not numbers, such as text or a bool; a NaN is a number
// here and reads as 0.
std::int32_t IntValue(const EncodableValue& value, std::int32_t fallback) {
    if (const auto* real = value.getIf<double>()) return TruncateToInt32(*real);
    if (const auto* small = value.getIf<std::int32_t>()) return *small;
    if (const auto* large = value.getIf<std::int64_t>()) {
        // Going through double loses nothing that matters: integers are exact up to 2^53, and
        // larger ones saturate anyway.
        return TruncateToInt32(static_cast<double>(*large));
    }
    return fallback;
}

// NaN and infinities pass through unchanged, so a caller that cannot take them has to filter.
double NumberValue(const EncodableValue& value, double fallback) {
    if (const auto* real = value.getIf<double>()) return *real;
    if (const auto* small = value.getIf<std::int32_t>()) return *small;
    if (const auto* large = value.getIf<std::int64_t>()) return static_cast<double>(*large);
    return fallback;
}

std::int32_t ListElementAsInt(const EncodableValue& value) { return IntValue(value, 0); }

std::int32_t IntArgument(const EncodableMap& arguments, std::string_view key,
                         std::int32_t fallback) {
    return IntValue(FindArgument(arguments, key), fallback);
}

double DoubleArgument(const EncodableMap& arguments, std::string_view key, double fallback) {
    return NumberValue(FindArgument(arguments, key), fallback);
}

// Replaces NaN with the fallback but lets infinities through.
double SetterDoubleArgument(const EncodableMap& arguments, std::string_view key, double fallback) {
    const double value = DoubleArgument(arguments, key, fallback);
    return std::isnan(value) ? fallback : value;
}

double ClampedDoubleArgument(const EncodableMap& arguments, std::string_view key, double fallback,
                             double low, double high) {
    // NaN has to go first, since clamp would return it unchanged. An infinity ends at the nearer
    // limit, and the fallback is clamped as well.
    return std::clamp(SetterDoubleArgument(arguments, key, fallback), low, high);
}

// Only a real bool counts: the number 1 reads as false.
bool BoolArgument(const EncodableMap& arguments, std::string_view key) {
    const auto* flag = FindArgument(arguments, key).getIf<bool>();
    return flag != nullptr && *flag;
}

std::string StringArgument(const EncodableMap& arguments, std::string_view key) {
    const auto* text = FindArgument(arguments, key).getIf<std::string>();
    return text != nullptr ? *text : std::string();
}

const EncodableList* ListArgument(const EncodableMap& arguments, std::string_view key) {
    return FindArgument(arguments, key).getIf<EncodableList>();
}

std::optional<NumberList> NumberList::Of(const EncodableValue& value) {
    return std::visit(
        [&value](const auto& held) -> std::optional<NumberList> {
            using Held = std::decay_t<decltype(held)>;
            // Decided by the container alone: an empty list is accepted with size 0, and a generic
            // list is accepted even if some elements are not numbers.
            if constexpr (std::is_same_v<Held, EncodableList> ||
                          std::is_same_v<Held, std::vector<std::uint8_t>> ||
                          std::is_same_v<Held, std::vector<std::int32_t>> ||
                          std::is_same_v<Held, std::vector<std::int64_t>> ||
                          std::is_same_v<Held, std::vector<double>>) {
                return NumberList(value, held.size());
            } else {
                return std::nullopt;
            }
        },
        value.variant());
}

// The index is not checked and must be below the list's size. In a generic list, an element that
// is not a number reads as 0.
double NumberList::Number(std::size_t index) const {
    if (const auto* plain = value_->getIf<EncodableList>()) return NumberValue((*plain)[index], 0.0);
    if (const auto* reals = value_->getIf<std::vector<double>>()) return (*reals)[index];
    if (const auto* smalls = value_->getIf<std::vector<std::int32_t>>()) return (*smalls)[index];
    if (const auto* larges = value_->getIf<std::vector<std::int64_t>>()) {
        return static_cast<double>((*larges)[index]);
    }
    if (const auto* bytes = value_->getIf<std::vector<std::uint8_t>>()) return (*bytes)[index];
    return 0.0;
}

// The nonNumber value can come only from a generic list, as typed lists hold nothing but numbers.
// Reals truncate and saturate, so 3.9 reads as 3.
std::int32_t NumberList::Int(std::size_t index, std::int32_t nonNumber) const {
    if (const auto* plain = value_->getIf<EncodableList>()) {
        return IntValue((*plain)[index], nonNumber);
    }
    if (const auto* smalls = value_->getIf<std::vector<std::int32_t>>()) return (*smalls)[index];
    if (const auto* reals = value_->getIf<std::vector<double>>()) {
        return TruncateToInt32((*reals)[index]);
    }
    if (const auto* larges = value_->getIf<std::vector<std::int64_t>>()) {
        return TruncateToInt32(static_cast<double>((*larges)[index]));
    }
    if (const auto* bytes = value_->getIf<std::vector<std::uint8_t>>()) return (*bytes)[index];
    return 0;
}

std::optional<NumberList> NumberListArgument(const EncodableMap& arguments, std::string_view key) {
    return NumberList::Of(FindArgument(arguments, key));
}

}  // namespace reelvane::host
