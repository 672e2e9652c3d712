// The seeded draws of the fiddle's bowing engines: pure functions of the take's seed, a note's
// serial and a fixed salt, on unsigned 64-bit words so that every platform gets the same bits.
#pragma once

#include <cstdint>

namespace reelvane::melody {

/// The bow-group and triplet draw, in [0, 1]: exactly 1.0 when the low 16 bits of the mixed
/// word are all ones.
double bowUnit(std::int64_t seed, std::int64_t serial, std::uint64_t salt);

/// The legato engine's draw, in [0, 1).
double legatoUnit(std::int64_t seed, std::int64_t serial, std::uint64_t salt);

/// The legato engine's integer draw in low..high (low <= high).
int legatoBetween(std::int64_t seed, int low, int high, std::int64_t serial, std::uint64_t salt);

/// The fast-note engine's draw, in [0, 1]; its salt is fixed.
double fastUnit(std::int64_t seed, std::int64_t serial);

}  // namespace reelvane::melody
