// The fiddle bowing engines' seeded draws.
#include "core/melody/fiddle_seeded_units.h"

#include <cmath>

namespace reelvane::melody {

namespace {

constexpr std::uint64_t kLow31 = 0x7fffffffULL;
constexpr std::uint64_t kNoteMultiplier = 73244475ULL;
constexpr std::uint64_t kSaltMultiplier = 668265261ULL;
constexpr std::uint64_t kFastSalt = 0x6F31A2DULL;
constexpr double kTwoTo31 = 2147483648.0;

// Conversion to unsigned is modulo 2^64, so negative seeds and serials are valid input and the
// later products wrap instead of overflowing.
std::uint64_t bits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// Keeps the low 31 bits of the seeded word, mixes them once and folds the high half down.
std::uint64_t mixed(std::uint64_t word) {
    // Seed bits above the low 31 are discarded here, so two seeds that differ only there give the
    // same draws.
    std::uint64_t h = word & kLow31;
    h = ((h ^ (h >> 16)) * kNoteMultiplier) & kLow31;
    return h ^ (h >> 16);
}

double sixteenBitUnit(std::uint64_t h) { return static_cast<double>(h & 0xffffULL) / 65535.0; }

}  // namespace

double bowUnit(std::int64_t seed, std::int64_t serial, std::uint64_t salt) {
    return sixteenBitUnit(mixed(bits(serial) * kNoteMultiplier ^ bits(seed) ^ salt));
}

double legatoUnit(std::int64_t seed, std::int64_t serial, std::uint64_t salt) {
    return static_cast<double>(mixed(bits(serial) * kNoteMultiplier ^ bits(seed) ^ salt)) /
           kTwoTo31;
}

int legatoBetween(std::int64_t seed, int low, int high, std::int64_t serial, std::uint64_t salt) {
    // The salt is multiplied before it is combined, unlike in legatoUnit, so one salt number
    // generally leads to different words in the two functions.
    const double unit = static_cast<double>(mixed(bits(serial) * kNoteMultiplier ^ bits(seed) ^
                                                  salt * kSaltMultiplier)) /
                        kTwoTo31;
    // The unit stays below 1, so the floor cannot exceed high - low. For 2..5 and a unit of 0.75,
    // floor(0.75 * 4) = 3 gives 5.
    return low + static_cast<int>(std::floor(unit * (high - low + 1)));
}

double fastUnit(std::int64_t seed, std::int64_t serial) {
    // This equals bowUnit called with kFastSalt, because the order of the exclusive-ors does not
    // matter.
    return sixteenBitUnit(mixed(bits(seed) ^ bits(serial) * kNoteMultiplier ^ kFastSalt));
}

}  // namespace reelvane::melody
