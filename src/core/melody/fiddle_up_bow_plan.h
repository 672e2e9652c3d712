// Follows the fiddle's bow direction through each repeat of the performed notes and names the
// notes played up-bow.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"

#include <cstdint>
#include <set>
#include <span>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::melody {

/// The up-bow plan of one fiddle part, run on the performed notes after the connected-bow
/// pass. Stateless.
class FiddleUpBowPlan {
public:
    /// The logical program of the fiddle's connected-bow voice; its notes keep their bow.
    static constexpr int kConnectedBowProgram = 410;

    /// The serials played up-bow. Notes are walked by score start (the runtime note's, else
    /// the performed note's), ties by serial. The first note of every entry and repeat is a
    /// down-bow, and so is the first after a rest of more than half a quarter; otherwise the
    /// bow changes on every note with its own onset, except that a slurred note and a note on
    /// the connected-bow voice stay on the bow of the note before. Ornament and companion
    /// notes never count as a serial's own note.
    static std::set<std::int64_t> planUpBows(
        std::span<const arrangement::RuntimeNote> runtimeNotes,
        std::span<const arrangement::RenderedNote> renderedNotes,
        const arrangement::TexturePlan& texturePlan);
};

}  // namespace reelvane::melody
