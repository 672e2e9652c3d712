// The slow push and pull of one player across a phrase.
#pragma once

#include "core/performance/ensemble_timing_humanizer.h"

#include <cstdint>

namespace reelvane::performance {

/// A timing offset that swells from nothing at a phrase's start, sways once or twice and fades
/// back to nothing at its end; the same curve for every note of one program and phrase.
class HumanTimingWarp {
public:
    HumanTimingWarp() = delete;

    /// The offset in milliseconds at time `t` (ms) of a phrase spanning
    /// [`phraseStartMs`, `phraseEndMs`): 0 for the bodhrán (-1), for an empty phrase and at or
    /// outside its ends; bounded by 3, 6 or 10 ms by feel.
    static double offsetMilliseconds(EnsembleHumanFeel feel, int program, int phrase,
                                     std::int64_t seed, double t, double phraseEndMs,
                                     double phraseStartMs);
};

}  // namespace reelvane::performance
