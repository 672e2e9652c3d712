// Numbered notation: a written pitch as a scale degree of a basis key, with accidental signs
// and octave dots.
#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace reelvane::score {

/// A numbered text split for drawing: the text without octave dots and the dot counts.
struct NumberedDisplayPitch {
    QString text;
    int dotsAbove = 0;
    int dotsBelow = 0;

    bool operator==(const NumberedDisplayPitch&) const = default;
};

/// A key signature: the alteration (-1, 0 or 1) of each letter, in the order "CDEFGAB".
using NumberedSignature = std::array<int, 7>;

/// A basis key read once for numbering many pitches.
struct NumberedBasis {
    /// Position of the tonic's letter in "CDEFGAB".
    int tonicLetter = 4;
    NumberedSignature signature{};
};

class NumberedNotation {
public:
    NumberedNotation() = delete;

    /// Combining dot above (one octave up) and below (one octave down).
    static constexpr char16_t dotAbove = u'\u0307';
    static constexpr char16_t dotBelow = u'\u0323';

    /// The numbered text of a written pitch (step letter, octave, integer alteration) in a
    /// basis key: sign ("×#", "#", "b", "×b"), degree 1..7, then at most two octave dots
    /// counted from the tonic in octave 4.
    static QString numberedPitch(QStringView step, int octave, int alter, QStringView basis);
    static QString numberedPitch(QStringView step, int octave, int alter,
                                 const NumberedBasis& basis);

    /// The tonic of a key text: its letter upper-cased and its "#" or "b" ("-" reads "b");
    /// "G" when the text starts with no note letter (after blanks).
    static QString declaredTonic(QStringView key);

    /// The key signature of a key text: the relative major of the tonic and mode, its sharps
    /// or flats marking at most seven letters with 1 or -1.
    static NumberedSignature signatureForKey(QStringView key);

    static NumberedBasis basisFor(QStringView key);

    /// Splits a numbered text into its text without dots and its dot counts.
    static NumberedDisplayPitch displayPitch(QStringView text);
};

}  // namespace reelvane::score
