// A meter as written in ABC: numerator over denominator.
#pragma once

namespace reelvane::library {

/// A meter (numerator, denominator) as written, 6/8 being (6, 8).
struct MeterPair {
    int numerator = 4;
    int denominator = 4;

    /// Nominal bar length in quarters, 4 × numerator ÷ denominator.
    double barLength() const { return 4.0 * numerator / denominator; }

    bool operator==(const MeterPair&) const = default;
};

}  // namespace reelvane::library
