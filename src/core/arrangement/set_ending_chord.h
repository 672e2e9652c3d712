// The set's final chord: after the last repeat, the instruments still sounding hold one chord
// for two bars.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "core/arrangement/texture_event.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::arrangement::detail {

/// What the final chord is made from, as the set layout holds it when the last repeat closes.
struct EndingChordInputs {
    /// The last entry's playback map; its strum style map is read.
    const nlohmann::ordered_json& lastSource;
    /// The set (strum style).
    const set_builder::TradSet& set;
    /// The programs of the take, in pass order.
    const std::vector<int>& programs;
    /// Every texture span of the set, in play order.
    const std::vector<TextureEvent>& textureEvents;
    /// The whistle's last phrase shift, in semitones.
    int whistleShift = 0;
    bool builtInSoundFont = false;
    /// Set quarter at which the chord starts: the end of the last repeat.
    double start = 0.0;
    /// Index of the last entry, whose tempo rolls the guitar's strings.
    int lastEntryIndex = 0;
};

/// The chord that was made.
struct EndingChord {
    double start = 0.0;
    /// Two bars of the last bar's length, in quarters.
    double length = 0.0;
    std::set<int> pitchClasses;
};

/// Appends the final chord's notes (marked `ending`) to the programs that join it, numbering
/// them from `serial` onwards. None, and nothing appended, when the last tune gives no melodic
/// pitch (neither a numeric "source_midi" in its runtime "ending" nor a pitched note in part
/// "78" or "0"), when its last bar has no length or when no instrument is sounding at the end.
/// TypeError for a value of the wrong kind in the map.
std::optional<EndingChord> appendEndingChord(const EndingChordInputs& inputs,
                                             std::map<int, std::vector<RuntimeNote>>& runtimeNotes,
                                             std::int64_t& serial);

}  // namespace reelvane::arrangement::detail
