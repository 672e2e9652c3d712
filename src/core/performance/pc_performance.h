// Performance rules of the arrangement that do not depend on a take: the effect send of each
// instrument.
#pragma once

#include <QStringView>

namespace reelvane::performance {

/// Static performance rules.
class PcPerformance {
public:
    PcPerformance() = delete;

    /// The chorus send level (controller 93), 0..127, of a program in a performance style:
    /// a base of 5 for "natural", 9 for "session" and 0 otherwise, none for the melody
    /// instruments and the bodhrán, a little less for pipes, guitar, banjo and piano.
    static int effects(int program, QStringView style);
};

}  // namespace reelvane::performance
