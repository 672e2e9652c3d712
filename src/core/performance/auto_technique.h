// The ornament a note chosen for ornamentation gets when its instrument's own planner names
// none, and the pitches a fiddle or concertina may add beside a melody note.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "core/melody/melody_harmony_safety.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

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

/// The pitches a voice may add beside the note's first pitch, ascending; empty for a note
/// without pitches. The fiddle takes 55..88 where the pitch class is a chord tone, or an open
/// string on the tonic or dominant (tonic C without one); the concertina takes 48..84 where
/// the pitch class is a chord tone or the pitch is an octave from the melody.
std::vector<melody::HarmonyCandidate> melodyHarmonyCandidates(const arrangement::RuntimeNote& note,
                                                              melody::HarmonyVoiceType voice);

}  // namespace reelvane::performance
