// The local musical context of one melody note: tonic, chord under it, scale neighbours, fiddle
// double-stop and concertina chord companions, and the dance name.
#pragma once

#include "core/arrangement/runtime_note.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace reelvane::accompaniment {

/// What a tune's playback map says about every melody note of it, read once: the key, the
/// harmony plan's chord spans, the piano's chords and the dance name. Positions are tune
/// quarters.
class MelodyNoteContext {
public:
    /// Reads the playback map `source` ("key", else the runtime "ending"; the runtime
    /// "harmony" events and "rhythm") and the piano part "0" of the style block's "parts".
    /// Missing blocks fall back (major, tonic 0, no chords, empty dance name). Raises
    /// FormatException for a "key" text that names no key and TypeError for a value of the
    /// wrong kind.
    MelodyNoteContext(const nlohmann::ordered_json& styleBlock,
                      const nlohmann::ordered_json& source);

    int tonic() const { return tonic_; }
    /// The pitch classes of the key's scale as a bit set (bit n for class n).
    unsigned scaleMask() const { return scaleMask_; }
    const QString& rhythm() const { return rhythm_; }

    /// The chord classes at a tune quarter, as a bit set: the first harmony span covering it,
    /// else the first piano chord sounding there, else tonic and fifth.
    unsigned chordMaskAt(double position) const;

private:
    struct Chord {
        double start = 0.0;
        double end = 0.0;
        unsigned mask = 0;
    };

    int tonic_ = 0;
    unsigned scaleMask_ = 0;
    QString rhythm_;
    std::vector<Chord> harmony_;
    std::vector<Chord> pianoChords_;
};

/// The note with its context filled in: `upper` and `lower` (nearest scale notes above and
/// below the first pitch, kept within 0..127), `fiddlePrimary` and `fiddleSecondary` (none
/// when missing), `concertinaTwo` and `concertinaThree`, `harmonyPitchClasses` (ascending),
/// `tonicPitchClass` and `rhythm`. A note without pitches (a rest) comes back unchanged.
/// `position` is the note's onset in tune quarters.
arrangement::RuntimeNote prepareMelodyNote(const arrangement::RuntimeNote& note,
                                           const MelodyNoteContext& context, double position);

/// The same preparation on a note's fields in place; fields without pitches stay as they are.
void prepareMelodyFields(arrangement::RuntimeNote::Fields& fields, const MelodyNoteContext& context,
                         double position);

/// As above, reading the context from the style block and playback map for this one note.
arrangement::RuntimeNote prepareMelodyNote(const arrangement::RuntimeNote& note,
                                           const nlohmann::ordered_json& styleBlock,
                                           const nlohmann::ordered_json& source, double position);

}  // namespace reelvane::accompaniment
