// Chooses the swung beats of a compiled hornpipe for the performance timing map.
#pragma once

#include "core/audio/hornpipe_swing.h"
#include "core/audio/performance_timing_beat.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace reelvane::audio {

/// The beats of one pass of a tune that take the hornpipe swing, read from its playback map
/// (`map`) and the guitar map the set plays (`guitar`) as plain JSON. Only bars whose dance
/// family is "hornpipe" have beats; a beat must lie wholly inside its bar and start no earlier
/// than `fromQuarter`. Beats are placed `offsetQuarters` later on the take's time line.
///
/// For the melody and ensemble a beat swings only where it is two plain eighths, and straight
/// swing gives no beats at all. For the percussion every beat of a hornpipe bar is made: a
/// dotted pair written as such (3/4 + 1/4, or reversed) keeps its written split, every other
/// beat takes the set's swing.
///
/// Raises TypeError when a value the rules read has the wrong kind. A guitar map without bars
/// and without a positive bar length gives no beats.
std::vector<PerformanceTimingBeat> hornpipeSwingBeats(const nlohmann::ordered_json& guitar,
                                                      const nlohmann::ordered_json& map,
                                                      HornpipeSwing swing, double fromQuarter,
                                                      double offsetQuarters,
                                                      bool percussion = false);

}  // namespace reelvane::audio
