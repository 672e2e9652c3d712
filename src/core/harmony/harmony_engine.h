// The static entry of the chord planner, which turns one tune's playback map into a harmony plan.
// Its stages live in harmony_engine_detail.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace reelvane::harmony {

/// Plans the chords of a whole tune from its melody. Holds only static operations: the dance
/// tests that decide where the refined routes apply, and (with the stages in `detail`) the
/// analysis itself.
class AutoHarmonyEngine {
public:
    AutoHarmonyEngine() = delete;

    /// True when the map's "runtime" -> "rhythm", lower-cased, is "reel" and its "meter" is one of
    /// "4/4", "2/2", "C", "C|". False when the rhythm or the meter is absent.
    static bool isReel(const nlohmann::ordered_json& source);

    /// True for a reel (see `isReel`) and for a "jig" in "6/8"; false when the rhythm is absent.
    static bool supportsMelodyTiming(const nlohmann::ordered_json& source);
};

}  // namespace reelvane::harmony
