// Whole numbers of playback maps.
#include "core/accompaniment/map_numbers.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <cmath>
#include <string>

namespace reelvane::accompaniment {

int wholeNumber(const nlohmann::ordered_json& value, std::string_view what) {
    const double number = json::asNumber(value, what);
    // The test is negated so that NaN, which fails any comparison, is refused as well. It has to
    // come before the cast, because converting a double that does not fit an int is undefined
    // behaviour.
    if (!(std::abs(number) < 2147483648.0)) {
        throw FormatException("The number \"" + std::string(what) + "\" is out of range");
    }
    return static_cast<int>(number);
}

std::optional<int> optionalWholeNumber(const nlohmann::ordered_json& object, std::string_view key) {
    const nlohmann::ordered_json* value = json::find(object, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return wholeNumber(*value, key);
}

}  // namespace reelvane::accompaniment
