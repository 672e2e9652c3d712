// Checked narrowing of JSON integers to the `int` fields of tick and pitch records.
#include "core/audio/int_field.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <cstdint>
#include <limits>
#include <string>

namespace reelvane::audio::detail {

int getIntField(const nlohmann::ordered_json& object, std::string_view key) {
    const std::int64_t value = json::getInt(object, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw RangeError("Value of \"" + std::string(key) + "\" is out of range.");
    }
    return static_cast<int>(value);
}

}  // namespace reelvane::audio::detail
