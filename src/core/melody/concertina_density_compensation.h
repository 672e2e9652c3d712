// Softens concertina notes that stack into dense chords or rapid runs.
#pragma once

#include "core/arrangement/texture_event.h"

namespace reelvane::melody {

/// Stateless.
class ConcertinaDensityCompensation {
public:
    /// Zero or negative: the velocity a note loses for its sounding voices (its own pitches
    /// plus earlier ones still sounding) and its density (its pitches plus the onsets in the
    /// preceding half beat); at most 4 in the lead role, 7 otherwise.
    static int velocityDelta(int voices, int density, arrangement::MelodyEnsembleRole role);
};

}  // namespace reelvane::melody
