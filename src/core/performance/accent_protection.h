// A post-pass over one rendered part: an accented note never ends up quieter than the
// unaccented note right beside it when the plan had it louder.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::performance {

/// Walks neighbouring pairs of the rendered part in order (a note lowered at one pair takes
/// part in the next with its new velocity). A pair is compared only when both notes have a
/// runtime note (looked up by serial, the later of two with one serial winning), neither is an
/// ornament or companion, they share an output program and hand, are not one chord, their
/// lengths are within a factor of 2, they lie in the same phrase of the same pass, and exactly
/// one is accented. Where the planned velocities (before the gesture or humaniser step) had
/// the accented note louder but the rendered ones have it quieter, the other note is brought
/// down to the accented note's velocity. Returns a list of the same length and order.
std::vector<arrangement::RenderedNote> protectAdjacentAccents(
    const std::vector<arrangement::RenderedNote>& renderedNotes,
    const std::vector<arrangement::RuntimeNote>& runtimeNotes,
    const std::unordered_map<std::int64_t, int>& velocityBySerial,
    const arrangement::TexturePlan& texturePlan);

}  // namespace reelvane::performance
