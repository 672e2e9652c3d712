// The bodhrán's voices in the built-in SoundFont: every stroke takes one of eight voice slots
// (a bank of nine keys each), rings for its kind's time, and closed and accent strokes damp the
// open strokes still ringing.
#pragma once

#include "core/arrangement/midi_action.h"

#include <cstdint>
#include <span>
#include <vector>

namespace reelvane::arrangement {
class ChannelProgramMap;
}

namespace reelvane::accompaniment {

/// One sounding stroke while the planner works; its end may move earlier.
struct DrumVoice {
    std::int64_t start = 0;  ///< note-on, milliseconds
    int key = 0;             ///< folded key + 9 × voice slot
    int velocity = 0;
    int channel = 0;
    std::int64_t end = 0;    ///< note-off, milliseconds
    bool ringsOpen = false;  ///< an open stroke (folded 36..38)

    bool operator==(const DrumVoice&) const = default;
};

/// Voice planning of the bodhrán channels of a take.
class BodhranVoicePlanner {
public:
    BodhranVoicePlanner() = delete;

    /// The channels whose program is the bodhrán's (-1), in map order.
    static std::vector<int> bodhranChannels(const arrangement::ChannelProgramMap& channels);

    /// The take's actions with the bodhrán channels' strokes given voice slots and ring times:
    /// their note-offs are rebuilt, a stroke at or after `durationMilliseconds` is dropped and
    /// a ring is cut there. Keys outside 36..107 keep their key and ring 850 ms. Actions of
    /// other channels come back unchanged; the result is in the order of `sortActions`.
    static std::vector<arrangement::MidiAction> apply(
        const std::vector<arrangement::MidiAction>& actions, std::span<const int> bodhranChannels,
        std::int64_t durationMilliseconds);
};

}  // namespace reelvane::accompaniment
