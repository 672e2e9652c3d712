/*
 * Turns loosely typed JSON values and mix keys into ints and text. `truncatedInt` picks its path
 * by the kind of number stored and checks the range before converting to int. The member readers
 * both give none for an absent member but differ on a wrong kind: `optionalTruncatedInt` throws,
 * `textIfString` gives none.
 */
#include "features/set_builder/domain/set_json_values.h"

#include "core/foundation/errors.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace reelvane::set_builder::detail {

namespace {

constexpr double kIntMin = static_cast<double>(std::numeric_limits<int>::min());
constexpr double kIntMax = static_cast<double>(std::numeric_limits<int>::max());

int saturatedInt(double value) {
    const double whole = std::trunc(value);
    // Compared as doubles first, because casting a double outside the int range is undefined. 3e9
    // gives 2147483647 and -2.7 gives -2.
    if (whole <= kIntMin) return std::numeric_limits<int>::min();
    if (whole >= kIntMax) return std::numeric_limits<int>::max();
    return static_cast<int>(whole);
}

}  // namespace

int truncatedInt(const nlohmann::ordered_json& value, std::string_view what) {
    // Tested before the signed case, since `is_number_integer` is also true for unsigned values
    // and a very large one would turn negative when read as signed.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        return unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                   ? std::numeric_limits<int>::max()
                   : static_cast<int>(unsignedValue);
    }
    if (value.is_number_integer()) {
        const auto signedValue = value.get<std::int64_t>();
        if (signedValue < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        if (signedValue > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        return static_cast<int>(signedValue);
    }
    // The parser never yields NaN; an infinity saturates like any other large value.
    if (value.is_number_float()) return saturatedInt(value.get<double>());
    throw TypeError("Expected a number for " + std::string(what) + ", found " + value.type_name());
}

std::optional<int> optionalTruncatedInt(const nlohmann::ordered_json& object,
                                        std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return truncatedInt(*it, "\"" + std::string(key) + "\"");
}

std::optional<QString> textIfString(const nlohmann::ordered_json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const auto& utf8 = it->get_ref<const std::string&>();
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<int> programOfKey(QStringView key) {
    qsizetype start = 0;
    if (!key.isEmpty() && (key[0] == u'-' || key[0] == u'+')) start = 1;
    // Empty text and a bare sign have no digits.
    if (start == key.size()) return std::nullopt;
    for (qsizetype i = start; i < key.size(); ++i) {
        if (key[i] < u'0' || key[i] > u'9') return std::nullopt;
    }
    bool ok = false;
    // Only ASCII digits after an optional sign get here, so the conversion fails only on overflow,
    // as for "2147483648".
    const int program = key.toInt(&ok);
    if (!ok) return std::nullopt;
    return program;
}

}  // namespace reelvane::set_builder::detail
