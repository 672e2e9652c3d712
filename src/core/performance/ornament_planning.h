// Which notes of a melody part may carry an automatic ornament: the seeded per-phrase choice,
// and the notes of an accordion lead that must stay plain.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <cstdint>
#include <set>
#include <span>

namespace reelvane::arrangement {
class TextureEvent;
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::performance {

/// A note's place in its phrase group: how many notes the group holds and the note's 0-based
/// position in it.
struct PhrasePosition {
    int count = 1;
    int index = 0;

    bool operator==(const PhrasePosition&) const = default;
};

/// The phrase group of a note at `start` under its texture span: "entry:repeat:phrase" of the
/// span, or "fallback:" and floor(start / 16) without one.
QString phraseGroupKey(const arrangement::TextureEvent* event, double start);

/// The most notes one part may have chosen for ornaments.
inline constexpr int maxPlannedOrnaments = 512;

/// The indices of the notes chosen for an automatic ornament, phrase group by phrase group: a
/// seeded number of the group's eligible notes by score, each at least half a quarter from
/// every note already chosen. Empty for sourceOnly and for programs other than 21, 40, 73, 78,
/// 109 and 110. `notes` are the part's notes sorted by start, then serial; `phrasePositions[i]`
/// is note i's place (a note past the end of the list has none).
std::set<int> planOrnamentIndices(std::span<const arrangement::RuntimeNote> notes,
                                  set_builder::OrnamentIntensity intensity,
                                  std::span<const PhrasePosition> phrasePositions, int program,
                                  std::int64_t seed, const arrangement::TexturePlan& texturePlan);

/// The indices of an accordion lead's notes that must stay plain: every note of a run of three
/// or more touching notes of one pitch within one pass, and in a jig a dotted-quarter note on
/// the score-accent grid that its repeat follows.
std::set<int> unadornedAccordionLeadNotes(std::span<const arrangement::RuntimeNote> notes,
                                          const arrangement::TexturePlan& texturePlan);

}  // namespace reelvane::performance
