// An expanded ABC body to the tokens the score compiler reads: markers, inline fields, bar
// lines, tuplets, chords, notes and rests, each with its source range.
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::library {

/// What a token is; text between tokens (slurs, ties, stray characters) makes no token.
enum class AbcTokenKind : std::uint8_t {
    RepairMarker,    ///< "[RVR]": the next event was changed by a playback repair
    PositionMarker,  ///< "[RV:<chunk>:<section>]": where the following text was written
    GraceMark,       ///< "[RVO:<n>]": the body's grace group n stood here
    InlineField,     ///< "[K:…]", "[L:…]", "[M:…]", "[P:…]" or "[Q:…]"
    BarLine,         ///< "|", "||", ":|", "|:", …
    Tuplet,          ///< "(p", "(p:q", "(p:q:r"
    Chord,           ///< "[CEG]2": one event at its first written note
    Note,            ///< a note or a rest with its length and broken-rhythm mark
};

/// An explicit accidental as written before a note letter.
enum class AbcAccidental : std::uint8_t { None, DoubleSharp, Sharp, DoubleFlat, Flat, Natural };

/// A written length: "3/2" is number 3, one slash, divisor 2; "//" is two slashes.
struct AbcWrittenLength {
    std::optional<double> number;
    int slashes = 0;
    std::optional<double> divisor;

    /// The factor applied to the unit: the number (1 when absent) divided by the divisor,
    /// or halved once per slash when the slashes carry no digits.
    double multiplier() const;
};

/// The first written note of a note or chord token, read with
/// (^^|__|^|_|=)?([A-Ga-gzZxX])([,']*)(\d+)?(/+(\d+)?)?([<>]{1,2})?
struct AbcNoteSpelling {
    AbcAccidental accidental = AbcAccidental::None;
    char16_t letter = u'C';    ///< as written (case tells the octave; z, Z, x, X are rests)
    int octaveShift = 0;       ///< one per "'", minus one per ","
    qsizetype pitchStart = 0;  ///< body offsets of the letter and its octave marks: the key of
    qsizetype pitchEnd = 0;    ///< the bar's accidental memory ("c", "c'", "C,,")
    AbcWrittenLength length;
    char16_t broken = 0;  ///< '>' or '<' for a broken-rhythm mark, else 0
    int brokenCount = 0;  ///< 1 or 2
};

/// One token with its range [start, end) in the body.
struct AbcToken {
    AbcTokenKind kind = AbcTokenKind::Note;
    qsizetype start = 0;
    qsizetype end = 0;
    /// Position marker: chunk and section numbers. Grace mark: the group's number in `chunk`.
    /// Inline field: its letter in `fieldLetter`
    /// and its value in [valueStart, valueEnd). Chord: the notes after the first written
    /// one, up to the closing "]", in [valueStart, valueEnd).
    std::int64_t chunk = 0;
    std::int64_t section = 0;
    char16_t fieldLetter = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    /// Note and chord: the first written note; chord: the length written after "]". A
    /// broken-rhythm mark may stand apart from its note after spaces or a tie ("A >B",
    /// "A-<B"), and after a chord's length ("[Ac]>B"); only a mark right after a note's
    /// length is part of the token's text.
    AbcNoteSpelling note;
    AbcWrittenLength chordLength;
    bool chordFirstNoteTied = false;  ///< "-" after the first note inside the brackets
};

/// Scans an expanded body left to right. At each position the token forms are tried in the
/// order of `AbcTokenKind`; a position where none matches is skipped. The body must outlive
/// the tokenizer.
class AbcTokenizer {
public:
    explicit AbcTokenizer(QStringView body) : body_(body) {}

    /// The next token, or none at the end of the body.
    std::optional<AbcToken> next();

    /// All tokens of a body.
    static std::vector<AbcToken> tokenize(QStringView body);

private:
    QStringView body_;
    qsizetype at_ = 0;
    qsizetype nextCloseBracket_ = -2;  ///< the next "]" at or after the scan, once searched
};

/// Reads a note or rest (accidental, letter, octave marks, length) at `at`; answers the end
/// of what it read, or -1 when no note starts there. No broken-rhythm mark is read.
qsizetype readNoteSpelling(QStringView body, qsizetype at, AbcNoteSpelling& note);

/// The tuplet numbers of a tuplet token "(p:q:r"; absent fields are left empty.
struct AbcTupletNumbers {
    int p = 3;
    std::optional<double> q;
    std::optional<double> r;
    int fieldCount = 1;
};

/// Reads the text of a tuplet token.
AbcTupletNumbers readTuplet(QStringView tokenText);

}  // namespace reelvane::library
