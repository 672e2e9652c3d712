// Seeded variation hash and half-to-even rounding with a tolerance.
#include "core/arrangement/seeded_variation.h"

#include "core/foundation/errors.h"

#include <cmath>

namespace reelvane::arrangement {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kMix = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kFinish = 0x94D049BB133111EBULL;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 53) - 1;
constexpr double kFractionScale = 9007199254740992.0;  // 2^53

// Smallest double above the 64-bit range; every double below it and at or above its negation
// floors to a representable integer.
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

}  // namespace

double seededVariation(std::int64_t seed, std::span<const std::int64_t> tags) {
    // Unsigned arithmetic wraps modulo 2^64, which is the mixing the draws are defined by.
    auto s = static_cast<std::uint64_t>(seed);
    for (const std::int64_t tag : tags) {
        const std::uint64_t v = static_cast<std::uint64_t>(tag) + kGolden + (s << 6) + (s >> 2);
        s = (s ^ v) * kMix;
    }
    std::uint64_t z = s ^ (s >> 30);
    z *= kFinish;
    z ^= z >> 31;
    return static_cast<double>(z & kFractionMask) / kFractionScale;
}

double seededVariation(std::int64_t seed, std::initializer_list<std::int64_t> tags) {
    return seededVariation(seed, std::span<const std::int64_t>(tags.begin(), tags.size()));
}

std::int64_t pyRound(double value) {
    if (!std::isfinite(value)) throw ArgumentError("Cannot round a value that is not finite.");
    if (!(value >= -kInt64Limit && value < kInt64Limit)) {
        throw RangeError("Value is outside the integer range.");
    }
    const double floor = std::floor(value);
    const auto whole = static_cast<std::int64_t>(floor);
    const double off = (value - floor) - 0.5;
    if (off == 0.0 || std::abs(off) < 1e-12) return whole % 2 == 0 ? whole : whole + 1;
    return off >= 0.0 ? whole + 1 : whole;
}

}  // namespace reelvane::arrangement
