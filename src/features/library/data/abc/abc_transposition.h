// Moves the ABC text of one tune record to another tonic, choosing the octave by the
// instruments' comfortable range, and maps moved key labels back.
#pragma once

#include "features/library/data/abc/abc_transposition_result.h"

#include <QString>
#include <QStringView>

#include <array>

namespace reelvane::library {

/// Static operations of ABC transposition. All or nothing: any construct that cannot be
/// moved safely fails the whole call with a FormatException; no partial text is returned.
class AbcTransposition {
public:
    AbcTransposition() = delete;

    /// The tonics a tune can be moved to, by pitch class: flats everywhere except F sharp.
    static const std::array<QString, 12>& twelveTonics();

    /// Moves `abc` (one tune record) to `targetTonic` ("G", "Bb", "f#"), keeping the mode.
    /// The octave is chosen to keep the melody within D4..B5 and well within D4..D6.
    static AbcTranspositionResult transpose(const QString& abc, QStringView targetTonic);

    /// The label of the key that `keyLabel` came from when it was moved by `semitones`.
    static QString originalKey(QStringView keyLabel, int semitones);

    /// The entry of the twelve-tonic table for the tonic of a key label.
    static QString tonicForKey(QStringView keyLabel);
};

}  // namespace reelvane::library
