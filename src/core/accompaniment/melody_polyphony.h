// Lets only one of the fiddle and the accordion play companion notes at any moment.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"

#include <cstdint>
#include <map>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::accompaniment {

/// Replaces the rendered parts of the fiddle (110) and the accordion (21), when present: the
/// companions of every melody note form a gesture, prioritised by the program's ensemble role
/// at the note (lead 200, foreground support 100) and a seeded phrase coin (+10, favouring the
/// fiddle or the accordion phrase by phrase); the companions of gestures not selected are
/// dropped and kept ones sound at 80 % of their melody note's velocity. Companions without a
/// melody note of their serial are dropped; melody and ornament notes stay as they are.
void coordinateMelodyPolyphony(std::map<int, std::vector<arrangement::RenderedNote>>& rendered,
                               const std::map<int, std::vector<arrangement::RuntimeNote>>& runtime,
                               const arrangement::TexturePlan& plan, std::int64_t seed);

}  // namespace reelvane::accompaniment
