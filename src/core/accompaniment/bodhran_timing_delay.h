// The first stage of a take's audio preparation: it makes the audio timeline from the take's
// actions, leaving their times as they are.
#pragma once

#include "core/accompaniment/bodhran_audio_timeline.h"

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class ChannelProgramMap;
}

namespace reelvane::accompaniment {

/// A stage without settings: the bodhrán is not delayed against the other instruments.
class BodhranTimingDelay {
public:
    /// The actions and duration as given, lead-in 0 and no performance events. The channel map
    /// is not consulted.
    BodhranAudioTimeline apply(std::vector<arrangement::MidiAction> actions,
                               std::int64_t durationMilliseconds,
                               const arrangement::ChannelProgramMap& channels) const;
};

}  // namespace reelvane::accompaniment
