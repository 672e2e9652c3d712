// When the accordion and the fiddle let go of a melody note that runs straight into the next.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace reelvane::audio {
class TempoMap;
}

namespace reelvane::performance {
enum class EnsembleHumanFeel;
}

namespace reelvane::accompaniment {

/// Release times in milliseconds from the start of the performance, keyed by the note's
/// position in the rendered list.
using MelodyReleases = std::map<std::size_t, std::int64_t>;

/// The release of every sounding note that ends a joined single-note transition of the part.
/// `rendered` is the part's notes after channel scheduling, one pitch each, sorted by start
/// (ties by serial). The accordion (`fiddle` false) lets go a seeded few milliseconds around
/// the next onset, within a range set by `feel`; the fiddle only at `transitions` (next
/// written starts, as round(performance quarter × 100000)), at its own end less its sample
/// advance, held to no earlier than 12 ms before the next onset and cut at it. No release
/// comes after the key is struck again on its channel, nor at or before the note's start.
MelodyReleases melodyTransitionReleases(const std::vector<arrangement::RuntimeNote>& runtime,
                                        const std::vector<arrangement::RenderedNote>& rendered,
                                        const audio::TempoMap& tempo, bool fiddle,
                                        performance::EnsembleHumanFeel feel,
                                        const std::set<std::int64_t>& transitions,
                                        std::int64_t seed);

}  // namespace reelvane::accompaniment
