// The audio timeline's first stage.
#include "core/accompaniment/bodhran_timing_delay.h"

#include "core/arrangement/channel_program_map.h"

#include <utility>

namespace reelvane::accompaniment {

// Moves the by-value action list on into the timeline, so a caller that passes an rvalue spares
// the copy; the channel map goes unread.
BodhranAudioTimeline BodhranTimingDelay::apply(
    std::vector<arrangement::MidiAction> actions, std::int64_t durationMilliseconds,
    const arrangement::ChannelProgramMap& /*channels*/) const {
    return BodhranAudioTimeline(std::move(actions), durationMilliseconds, 0, {});
}

}  // namespace reelvane::accompaniment
