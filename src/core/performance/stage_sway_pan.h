// The slow stereo drift of one player when the correlated feel is off.
#pragma once

#include "core/performance/ensemble_timing_humanizer.h"

#include <cstdint>

namespace reelvane::performance {

/// Static, pure pan sway, shared by the arrangement's sway events and the playback engine.
class StageSwayPan {
public:
    StageSwayPan() = delete;

    /// The pan offset, a fraction of the full pan range, of `program` at `seconds`: two slow
    /// sines whose periods and phases are hashed from the seed and the program, times the
    /// intensity clamped to 0..1 and the feel's amplitude (tight 0.02, session 0.04, loose
    /// 0.06), so it stays within that amplitude. 0 when the time or intensity is not finite.
    static double offset(EnsembleHumanFeel feel, int program, std::int64_t seed, double intensity,
                         double seconds);
};

}  // namespace reelvane::performance
