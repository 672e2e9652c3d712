// The outcome of moving one tune's ABC to another tonic.
#pragma once

#include <QString>

#include <iosfwd>

namespace reelvane::library {

/// Moved ABC text with the new key label, the chosen shift and the moved melody's range.
class AbcTranspositionResult {
public:
    AbcTranspositionResult(QString abc, QString keyLabel, int semitones, int lowestPitch,
                           int highestPitch);

    /// The moved ABC text.
    const QString& abc() const { return abc_; }
    /// Label of the target key, such as "G", "F#m" or "GDor".
    const QString& keyLabel() const { return keyLabel_; }
    /// The chosen shift in semitones.
    int semitones() const { return semitones_; }
    /// Lowest MIDI pitch of the moved melody (middle C = 60).
    int lowestPitch() const { return lowestPitch_; }
    /// Highest MIDI pitch of the moved melody.
    int highestPitch() const { return highestPitch_; }

    bool operator==(const AbcTranspositionResult&) const = default;

private:
    QString abc_;
    QString keyLabel_;
    int semitones_;
    int lowestPitch_;
    int highestPitch_;
};

std::ostream& operator<<(std::ostream& out, const AbcTranspositionResult& result);

}  // namespace reelvane::library
