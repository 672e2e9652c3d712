#include "core/performance/sample_onset_lookahead.h"

#include "core/arrangement/midi_action.h"

#include <algorithm>

namespace reelvane::performance {

std::int64_t sampleOnsetLookaheadLimit(const std::vector<arrangement::MidiAction>& actions) {
    const bool anyLong = std::any_of(actions.begin(), actions.end(), [](const auto& action) {
        return action.audioAdvanceMilliseconds() > 50;
    });
    return anyLong ? 100 : 50;
}

}  // namespace reelvane::performance
