// The reproducible draws behind every varied decision of a take, and the rounding its
// velocity rules share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace reelvane::arrangement {

/// A double in [0, 1) from the take's seed and the tags that name one decision (a fixed tag
/// first, then the indices that locate it). Pure 64-bit unsigned mixing: the same seed and
/// tags give the same bits on every platform; negative values enter as their two's complement.
double seededVariation(std::int64_t seed, std::span<const std::int64_t> tags);
double seededVariation(std::int64_t seed, std::initializer_list<std::int64_t> tags);

/// Nearest integer with halves to the even neighbour, where a value within 1e-12 of a half
/// counts as that half (2.4999999999999 -> 2). ArgumentError for NaN or an infinity,
/// RangeError for a finite value outside the 64-bit integer range.
std::int64_t pyRound(double value);

}  // namespace reelvane::arrangement
