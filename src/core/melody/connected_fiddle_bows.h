// Joins consecutive fiddle notes that a fiddler plays in one bow: the first note of a joined
// pair sounds a little into the second, which moves to the connected-bow voice (program 410).
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"

#include <functional>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::audio {
class TempoMap;
}  // namespace reelvane::audio

namespace reelvane::set_builder {
enum class FiddleComparison;
}  // namespace reelvane::set_builder

namespace reelvane::melody {

/// The fiddle's connected-bow voice.
inline constexpr int connectedBowProgram = 410;

/// How far the first note of a joined pair sounds into the second: the onset distance in
/// milliseconds times `ratio`, clamped to `minimum`..`maximum` milliseconds.
struct ConnectedBowPreset {
    double ratio;
    double minimum;
    double maximum;

    bool operator==(const ConnectedBowPreset&) const = default;
};

ConnectedBowPreset connectedBowPreset(set_builder::FiddleComparison comparison);

/// A performed note's sample-onset advance in milliseconds, given whether it is played as the
/// second note of a join.
using MeasuredAdvance = std::function<double(const arrangement::RenderedNote&, bool)>;

/// Joins neighbouring written fiddle notes of one phrase that touch, differ in pitch and are
/// plain single notes: eighths within one beat of a reel or jig, the first two notes of a
/// melodic jig triplet, quarter-and-eighth beats and late eighths of slip jigs and hop jigs,
/// every eighth pair of a slide, and with `bowExpression` the whole of a flowing 6/8 bar. The
/// first note's performed length is stretched to end the preset's overlap (less the advance
/// difference) after the second's onset, and the second moves to program 410. With
/// `bowExpression`, the note before the half-bar of a regular run of eight reel eighths keeps
/// its voice and overlaps the next by at most 14 ms. With `measuredAdvance` every note takes
/// its measured advance. Returns the performed notes in their input order; without
/// `measuredAdvance`, notes left alone come back unchanged.
std::vector<arrangement::RenderedNote> connectFiddleBowGroups(
    const std::vector<arrangement::RuntimeNote>& scoreNotes,
    const std::vector<arrangement::RenderedNote>& renderedNotes,
    const arrangement::TexturePlan& plan, const audio::TempoMap& tempoMap,
    set_builder::FiddleComparison comparison, const MeasuredAdvance& measuredAdvance,
    bool bowExpression);

}  // namespace reelvane::melody
