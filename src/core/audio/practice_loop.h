// The bars a practice take repeats, as chosen on the score, in score quarters.
#pragma once

namespace reelvane::audio {

/// A practice loop over whole measures. Compared by value.
struct PracticeLoopRange {
    /// Start of the first selected measure.
    double startQuarter = 0.0;
    /// End of the last selected measure.
    double endQuarter = 0.0;
    /// Where every repeated pass begins: the start, or the second measure when a pickup
    /// measure is left out of the repeats.
    double playStartQuarter = 0.0;
    /// A gap after the end before each repeated pass; 0 unless the pickup and the last measure
    /// do not make up a whole bar.
    double leadInQuarters = 0.0;

    friend bool operator==(const PracticeLoopRange&, const PracticeLoopRange&) = default;
};

}  // namespace reelvane::audio
