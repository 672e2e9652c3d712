// Lets each performed whistle note ring a little into the next one within a run of written
// notes, so the whistle plays legato.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"

#include <vector>

namespace reelvane::melody {

/// The whistle part's notes, sorted by start and serial, each lengthened to reach past the
/// next note's start by a fraction of itself: 0.02 next to an ornament or fast-voice note, 0.04
/// on a repeated single pitch, 0.09 when it already overlaps, 0.05 otherwise. A phrase-final
/// note, a note before a written rest (a gap in the runtime notes) and a note whose successor
/// starts with it keep their length; no note is shortened. Fewer than two notes come back as
/// given.
std::vector<arrangement::RenderedNote> applyWhistleTransitionOverlap(
    const std::vector<arrangement::RenderedNote>& rendered,
    const std::vector<arrangement::RuntimeNote>& runtime);

}  // namespace reelvane::melody
