// The static entry of the chord planner, which turns one tune's playback map into a harmony plan.
// Its stages live in harmony_engine_detail.h.
#pragma once

#include "core/harmony/harmony_models.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace reelvane::harmony {

/// Plans the chords of a whole tune from its melody. Holds only static operations: the entry,
/// and the dance tests that decide where the refined routes apply; the stages live in `detail`.
class AutoHarmonyEngine {
public:
    AutoHarmonyEngine() = delete;

    /// The chord plan of a playback map for a profile and route. `phraseAwareReel` applies to
    /// reels and `melodyTimed` to reels and 6/8 jigs; elsewhere both run as `phraseRouteV1`.
    /// The whole-tune routes serve 6/8 jigs and reels only; for other dances, and when the
    /// analysis finds the map unreadable ("invalid_structure") or no route through it
    /// ("no_feasible_route"), the plan is the legacy plan of `legacyProfile` (else `profile`)
    /// marked as a fallback with that reason. A legacy request that fails gets one safe
    /// tonic-and-fifth chord. Plans are cached per thread (the 12 most recently used), keyed by
    /// the tune's source hash, rhythm and the request's cache key. Never throws FormatException
    /// or StateError; a map of the wrong shape raises TypeError.
    static HarmonyPlan generate(const nlohmann::ordered_json& source, HarmonyProfile profile,
                                HarmonyPolicy policy = HarmonyPolicy::legacy151,
                                std::optional<HarmonyProfile> legacyProfile = std::nullopt);

    /// True when the map's "runtime" -> "rhythm", lower-cased, is "reel" and its "meter" is one of
    /// "4/4", "2/2", "C", "C|". False when the rhythm or the meter is absent.
    static bool isReel(const nlohmann::ordered_json& source);

    /// True for a reel (see `isReel`) and for a "jig" in "6/8"; false when the rhythm is absent.
    static bool supportsMelodyTiming(const nlohmann::ordered_json& source);

private:
    // The plan for a request the analysis could not serve: the safe plan for a legacy request,
    // the relabelled legacy plan for a whole-tune one.
    static HarmonyPlan fallbackFor(const nlohmann::ordered_json& source,
                                   const HarmonyRequest& request, const QString& sourceHash,
                                   const QString& reason);
};

}  // namespace reelvane::harmony
