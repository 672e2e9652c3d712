// The stage-sway events of a take: every channel's pan drifts in slow, rate-limited ramps.
#pragma once

#include "core/arrangement/midi_performance_event.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class ChannelProgramMap;
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::audio {
class TempoMap;
}

namespace reelvane::performance {

class CorrelatedHumanTiming;

/// The program a channel's program sways as: extra voices of an instrument sway with it
/// (410 and 412 join the fiddle only with the correlated feel).
int swayProgramFor(int program, bool correlated);

/// Stage-sway events for every channel of the map but 15 (the count-in's), channel by channel
/// in map order, each channel's in time order: one ramp per second (per half second with the
/// correlated feel) up to `durationMilliseconds`, the ramp length in `controller` and the
/// target pan offset in millionths in `value`. The target follows `timing` when it is given,
/// else `StageSwayPan`, scaled by the texture span's intensity clamped to 0.5..1 (1 outside
/// every span), and moves by at most 0.05 per second (0.025 with `timing`) from the centre on.
std::vector<arrangement::MidiPerformanceEvent> buildStageSwayEvents(
    const arrangement::ChannelProgramMap& programsByChannel, std::int64_t durationMilliseconds,
    const audio::TempoMap& tempoMap, const arrangement::TexturePlan& texturePlan, std::int64_t seed,
    EnsembleHumanFeel feel, const CorrelatedHumanTiming* timing);

}  // namespace reelvane::performance
