// A tune record to a playback map compiled from its repaired body: the text normalisations,
// the meter check and the bar-level repairs in their fixed order, with the tags they leave.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace reelvane::library {

class Tune;

/// The compile that automatic playback repair runs in place of the plain one. It mends the
/// played body only: the tune record and its ABC stay as written.
class AbcRepairedCompiler {
public:
    AbcRepairedCompiler() = delete;

    /// The playback map of `tune` in the meter `numerator`/`denominator` (parsed from the
    /// record's meter) after playback repair. When something was repaired the map carries,
    /// as its last key, "abc_repairs": the repair tags in the order of their first addition,
    /// and a corrected meter and rhythm show in the map's meter and rhythm. When nothing was
    /// repaired it is exactly the plain compile.
    ///
    /// Adds no failure of its own: the compiler's FormatExceptions pass through, and no
    /// partly repaired map is returned.
    static nlohmann::ordered_json compileRepairedScore(const Tune& tune, int numerator,
                                                       int denominator);
};

}  // namespace reelvane::library
