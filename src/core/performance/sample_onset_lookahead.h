// How far ahead of its note-on a sampled attack may be started.
#pragma once

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class MidiAction;
}

namespace reelvane::performance {

/// The cap on audio advances of a take's actions, in milliseconds: 100 when any action's
/// advance exceeds 50, else 50.
std::int64_t sampleOnsetLookaheadLimit(const std::vector<arrangement::MidiAction>& actions);

}  // namespace reelvane::performance
