// Test helper: what a drawn measure of the staff PDF adds up to, read from its drawn attacks as a
// musician reads them: each note or rest its drawn value (a dotted one half as long again), two
// thirds of it under a triplet's "3".
#pragma once

#include "features/export/domain/ensemble_score_engraving.h"

#include <cmath>
#include <string>
#include <vector>

namespace reelvane::testing {

/// Whether a length in quarters lies on the plain grid of sixty-fourths.
inline bool plainLength(double quarters) {
    return std::abs(quarters * 16.0 - std::round(quarters * 16.0)) < 1e-6;
}

/// The indices of the attacks under a "3", per attack.
inline std::vector<bool> underTupletMark(const std::vector<exports::NotationAttack>& attacks) {
    std::vector<bool> under(attacks.size(), false);
    for (const auto& [from, to] : exports::detail::tripletRuns(attacks)) {
        for (std::size_t i = from; i <= to; ++i) under[i] = true;
    }
    return under;
}

/// The drawn value of an attack in quarters: its note value, dotted or not.
inline double drawnValue(const exports::NotationAttack& attack) {
    const exports::NoteValue value = exports::detail::attackValue(attack);
    return value.value * (value.dotted ? 1.5 : 1.0);
}

/// What a measure's drawing gets wrong: attacks that do not follow one another from the bar line
/// on, values that do not add up to `length`, a "3" that does not hold three of its unit (three
/// eighths' worth, or three sixteenths'). Empty for a measure drawn right; a measure drawn
/// without attacks (a whole-measure rest) is right.
inline std::vector<std::string> barFaults(const std::vector<exports::NotationAttack>& attacks,
                                          double start, double length) {
    std::vector<std::string> faults;
    if (attacks.empty()) return faults;
    const std::vector<bool> under = underTupletMark(attacks);
    double at = start;
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        if (std::abs(attacks[i].start - at) > 1e-6) {
            faults.push_back("attack " + std::to_string(i) + " at " +
                             std::to_string(attacks[i].start - start) + " where the values before end at " +
                             std::to_string(at - start));
        }
        at = attacks[i].start + drawnValue(attacks[i]) * (under[i] ? 2.0 / 3.0 : 1.0);
    }
    if (std::abs(at - (start + length)) > 1e-6)
        faults.push_back("values add up to " + std::to_string(at - start) + " of " +
                         std::to_string(length));
    for (const auto& [from, to] : exports::detail::tripletRuns(attacks)) {
        double written = 0.0;
        for (std::size_t i = from; i <= to; ++i) written += drawnValue(attacks[i]);
        const double unit = written / 3.0;
        const bool three = unit > 0.1 && std::abs(std::log2(unit) - std::round(std::log2(unit))) < 1e-6;
        if (!three)
            faults.push_back("a \"3\" over " + std::to_string(to - from + 1) + " values worth " +
                             std::to_string(written));
    }
    return faults;
}

}  // namespace reelvane::testing
