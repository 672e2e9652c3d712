// Ducks a supporting accordion under the fiddle's melody with the accordion channel's gain.
#pragma once

#include "core/arrangement/midi_performance_event.h"

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class ChannelProgramMap;
class MidiAction;
}  // namespace reelvane::arrangement

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::accompaniment {

/// Controller 102 of the accordion channel, in time order, for a set where the fiddle leads
/// or guides and a sounding accordion supports it: every 15 ms the gain follows how close the
/// accordion's sounding notes come to the fiddle's in level, dipping for fiddle attacks, and
/// returns to 64 (0 dB) at `durationMilliseconds`. Empty when the set does not qualify or
/// either instrument has no notes. `actions` are sorted by time.
std::vector<arrangement::MidiPerformanceEvent> buildAccordionSupportGain(
    const std::vector<arrangement::MidiAction>& actions,
    const arrangement::ChannelProgramMap& channelPrograms, const set_builder::TradSet& set,
    std::int64_t durationMilliseconds);

}  // namespace reelvane::accompaniment
