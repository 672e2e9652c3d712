// The loudness of every natural-bow fiddle stroke as two channel gain curves (controllers 102
// and 103), and the small pitch dip of a finger landing on a string.
#pragma once

#include "core/arrangement/midi_performance_event.h"

#include <vector>

namespace reelvane::audio {
class TempoMap;
}  // namespace reelvane::audio

namespace reelvane::melody {

class FiddleEventNote;

/// The gain, dB, added where a reel run's connected notes join; x is 54 steps per join overlap
/// from the join. 0 outside -17 < x < 126, linear between the curve's points.
double reelJoinGain(double x);

/// Groups the melody notes into bow strokes (connected notes and one serial's notes within
/// half a quarter, one bow direction, one entry and repeat) and appends, for every stroke of
/// at least 73 ms, CC 102 and CC 103 gain samples every 12 ms from 20 ms after its onset (down-
/// and up-bow shapes with a late swell, a reel run's joins, a whole jig bar's beat), each value
/// written only when it changes, and a closing 0 dB. Well-separated stopped notes get a finger
/// pitch dip that replaces the channel's bends inside its window, following the curve beneath.
/// `notes` in any order; does nothing without notes.
void applyWebBowExpression(const std::vector<FiddleEventNote>& notes,
                           const audio::TempoMap& tempoMap,
                           std::vector<arrangement::MidiPerformanceEvent>& events);

}  // namespace reelvane::melody
