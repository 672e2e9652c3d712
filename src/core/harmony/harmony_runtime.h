// Writes a tune's chord plan into its playback map: the piano and guitar accompaniment parts of
// every stored guitar style and the "runtime" -> "harmony" record, and takes a whole-tune plan
// back to the legacy harmony when the guitar cannot render it.
#pragma once

#include "core/harmony/harmony_models.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace reelvane::harmony {

/// Applies chord plans to playback maps. Maps pass between stages as shared, immutable trees:
/// every operation takes and returns such a pointer, never changes the map it is given, and
/// returns the very same pointer when the map stays as it is.
class HarmonyRuntime {
public:
    using Map = std::shared_ptr<const nlohmann::ordered_json>;

    HarmonyRuntime() = delete;

    /// The map harmonised by `AutoHarmonyEngine::generate` for the profile and route: each stored
    /// guitar style gets new parts "0" (piano) and "24" (guitar) and "harmony_exact" true; the
    /// runtime gets the "harmony" record, "harmony_source" and, for a whole-tune route with
    /// `legacyProfile` `legacy`, the "priorHarmonyRuntime" to go back to. (legacy, legacy151)
    /// and a map without "source_abc" give `source` itself. A map without "runtime" or
    /// "guitars", or a style without "parts" or "bar_grid" (or with values of other kinds),
    /// raises TypeError; a null pointer raises ArgumentError.
    static Map apply(const Map& source, HarmonyProfile profile,
                     HarmonyPolicy policy = HarmonyPolicy::legacy151,
                     std::optional<HarmonyProfile> legacyProfile = std::nullopt);

    /// True when "runtime" -> "harmony" -> "effectivePolicy" names a whole-tune route; false when
    /// any of them is absent or of another kind.
    static bool isWholeTune(const nlohmann::ordered_json& source);
    /// True when any of the maps carries a whole-tune plan (null pointers count as none).
    static bool isWholeTune(const std::vector<Map>& sources);

    /// The map taken back to legacy harmony: the kept prior runtime when there is one, else the
    /// map harmonised again on the legacy route with the stored legacy profile; its harmony
    /// record then says "fallback" for "renderer_cannot_preserve_chord" and keeps the requested
    /// route. A map that is not whole-tune comes back as it is. When the stored legacy profile
    /// is `legacy` and no prior runtime was kept, the result still carries its whole-tune plan.
    static Map fallbackToLegacy(const Map& source);
    /// `fallbackToLegacy` of every map, in order.
    static std::vector<Map> fallbackToLegacy(const std::vector<Map>& sources);

    /// One runtime note: "o", "d", "p", "k", "b" 1.0, "a" 0, "v", "ov" (the same velocity), and
    /// the empty "c2" and "c3".
    static nlohmann::ordered_json note(double onset, const std::vector<int>& pitches,
                                       const char* kind, int velocity, double duration);
};

}  // namespace reelvane::harmony
