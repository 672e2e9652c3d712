// One written pitch of a score event.
#pragma once

#include <QString>

namespace reelvane::score {

/// A sounding pitch with its written spelling, as the playback map gives it.
struct ScorePitch {
    int midi = 0;
    /// Step letter of the written note.
    QString step;
    int octave = 0;
    /// Written alteration in semitones, rounded to an integer.
    int alter = 0;
    /// The accidental symbol text of the map.
    QString accidental;

    bool operator==(const ScorePitch&) const = default;
};

}  // namespace reelvane::score
