// One chord the melody chord analyser chose for a window of the melody.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>

namespace reelvane::audio {

/// An immutable chord over the ticks [startTick, endTick): a root pitch class and a triad
/// quality (minor when true, major when false).
class HarmonyChord {
public:
    struct Changes {
        std::optional<int> startTick = {};
        std::optional<int> endTick = {};
        std::optional<int> root = {};
        std::optional<bool> minor = {};
    };

    HarmonyChord(int startTick, int endTick, int root, bool minor)
        : startTick_(startTick), endTick_(endTick), root_(root), minor_(minor) {}

    int startTick() const { return startTick_; }
    int endTick() const { return endTick_; }
    int root() const { return root_; }
    bool minor() const { return minor_; }

    HarmonyChord copyWith(const Changes& changes) const;

    /// {"start_tick", "end_tick", "root", "minor"}.
    nlohmann::ordered_json toJson() const;
    static HarmonyChord fromJson(const nlohmann::ordered_json& object);

    bool operator==(const HarmonyChord&) const = default;

private:
    int startTick_;
    int endTick_;
    int root_;
    bool minor_;
};

std::ostream& operator<<(std::ostream& out, const HarmonyChord& chord);

}  // namespace reelvane::audio
