// Three repeated jig notes held in one bow and re-articulated by the fingers: the performed
// notes of such a figure become one sustained note, and the figure's articulation times are
// kept for the fiddle's expression events.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"
#include "core/melody/fiddle_performance_events.h"

#include <cstdint>
#include <map>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::melody {

/// Fingered figures by the serial of their first written note.
using FingeredFigureMap = std::map<std::int64_t, FingeredFigure>;

/// Finds, in a jig's whole 6/8 bars, three written eighths of one pitch p >= 55 starting on a
/// beat, or three triplet eighths of one pitch starting their triplet group, whose note has an
/// upper neighbour one or two semitones above. Each such figure's performed notes become one
/// copy of the first note's melody note, untied, from the earliest onset of its serial to the
/// third note's end, with the technique "fingeredTriplet"; the second and third notes and every
/// ornament and companion note of the three serials are dropped. The figure (cents of the upper
/// neighbour, onsets of the second and third performed notes) is stored in `figures` under the
/// first note's serial. The other notes come back unchanged, in their input order.
std::vector<arrangement::RenderedNote> fingerRepeatedJigNotes(
    const std::vector<arrangement::RuntimeNote>& scoreNotes,
    const std::vector<arrangement::RenderedNote>& performedNotes,
    const arrangement::TexturePlan& plan, FingeredFigureMap& figures);

}  // namespace reelvane::melody
