// Rounding rules used across the model: halves away from zero unless a rule says otherwise.
#pragma once

#include <cmath>
#include <cstdint>

namespace reelvane {

/// Nearest value, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double roundHalfAwayFromZero(double value) { return std::round(value); }

/// Nearest integer, halves away from zero; the value must be finite and in range.
inline std::int64_t roundToInt(double value) { return static_cast<std::int64_t>(std::llround(value)); }

/// Rounds to 6 decimals, halves away from zero; used for event onsets and lengths.
inline double round6(double value) { return std::round(value * 1e6) / 1e6; }

/// Rounds to the given number of decimals, halves away from zero.
inline double roundTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

/// Nearest value, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
inline double roundHalfToEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff > 0.5) return floor + 1.0;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

}  // namespace reelvane
