// The ornament a note chosen for ornamentation gets when its instrument's own planner names
// none, and the pitches a fiddle or concertina may add beside a melody note.
#pragma once

#include "core/arrangement/runtime_note.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace reelvane::performance {

/// One of "crann", "staccatoTriplet", "roll", "tap", "pop", "cut", "slide", "triplet" or
/// "longRoll" for a note of `program`, drawn from the seed with the tags 31, `programIndex`,
/// `program` and the note's index in its part's sorted notes. `level` is the ornament level
/// text ("light", "session", "full"); `room` says whether the note has room for a longer
/// figure.
QString autoTechnique(int program, const arrangement::RuntimeNote& note, QStringView level,
                      std::int64_t seed, int programIndex, int noteIndex, bool room);

/// The choice of `autoTechnique` for a given draw v in [0, 1).
QString autoTechniqueForDraw(int program, const arrangement::RuntimeNote& note, QStringView level,
                             double v, bool room);

}  // namespace reelvane::performance
