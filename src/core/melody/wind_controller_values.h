// The controller encodings the wind passes write.
#pragma once

#include "core/foundation/rounding.h"

#include <algorithm>
#include <cstdint>

namespace reelvane::melody {

/// No bend.
inline constexpr int pitchBendCentre = 8192;

/// A 14-bit pitch-bend value for a bend in cents over a range of ±200 cents, rounded with
/// halves away from zero and clamped to 0..16383.
inline int pitchBendForCents(double cents) {
    return static_cast<int>(std::clamp<std::int64_t>(
        roundToInt(pitchBendCentre + cents * pitchBendCentre / 200.0), 0, 16383));
}

/// A value rounded with halves away from zero and clamped to `low`..`high`.
inline int roundedWithin(double value, int low, int high) {
    return static_cast<int>(std::clamp<std::int64_t>(roundToInt(value), low, high));
}

}  // namespace reelvane::melody
