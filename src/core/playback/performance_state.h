// What sounds at a position of a take: the notes still held and each channel's stage-sway pan,
// worked out from the take's sorted action and event lists. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"

namespace reelvane::playback {

/// Instrument families by (voice) program of the channel map.
bool isFluteProgram(int program);    ///< 73, 173
bool isWhistleProgram(int program);  ///< 78, 178, 278, 378
bool isFiddleProgram(int program);   ///< 110, 410, 411, 412
/// The button accordion.
inline constexpr int buttonAccordionProgram = 21;
/// The bodhrán's program in a channel map.
inline constexpr int bodhranProgram = -1;

/// The stage-sway pan of a channel at a time, in millionths of the full pan range.
struct StageSwayState {
    /// The pan offset reached.
    int current = 0;
    /// Milliseconds left of the running ramp.
    int remaining = 0;
    /// The value the ramp is heading for.
    int target = 0;

    friend bool operator==(const StageSwayState&, const StageSwayState&) = default;
};

/// Channel → sway state at `position`, from the stage-sway events before it; a ramp starts at
/// the previous sway target of its channel (0 at first).
std::map<int, StageSwayState> stageSwayStateAt(
    const std::vector<arrangement::MidiPerformanceEvent>& events, std::int64_t position);

/// The note-ons still held at `position` (struck before it and not released before it), in
/// the order they were struck; a key released and struck again counts from its new strike.
/// Unless `includePercussion`, channels 9 and 15 and bodhrán channels are left out.
std::vector<arrangement::MidiAction> sustainedNotesToRestore(
    const std::vector<arrangement::MidiAction>& actions,
    const arrangement::ChannelProgramMap& channelPrograms, std::int64_t position,
    bool includePercussion = false);

}  // namespace reelvane::playback
