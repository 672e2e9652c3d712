// A spelled key of an ABC key field as the transposer moves it: written tonic letter and
// alteration, mode, and the clef modifier that follows the mode.
#pragma once

#include "core/audio/harmony_mode.h"

#include <QString>
#include <QStringView>

#include <array>
#include <iosfwd>

namespace reelvane::library::detail {

/// A tonic as written: letter index (0 C ... 6 B) and alteration (+1 sharp, -1 flat).
struct SpelledTonic {
    int letter = 0;
    int alteration = 0;
    bool operator==(const SpelledTonic&) const = default;
};

/// An immutable spelled key. Unlike `audio::HarmonyKey` it keeps the written letter (D sharp
/// and E flat stay apart), and its reader refuses every key modifier but a clef.
class Key {
public:
    Key(int letter, int alteration, audio::HarmonyMode mode, QString modifiers = {});

    int letter() const { return letter_; }
    int alteration() const { return alteration_; }
    audio::HarmonyMode mode() const { return mode_; }
    /// What followed the mode in the K: value, leading white space included; only a clef.
    const QString& modifiers() const { return modifiers_; }

    /// Pitch class of the bare letter (C 0, D 2, E 4, F 5, G 7, A 9, B 11).
    int naturalPitch() const;
    /// Pitch class of the tonic, 0..11 (B sharp is 0, C flat is 11).
    int pitchClass() const;
    /// Letter name and accidental signs, e.g. "F#" or "Bb".
    QString tonic() const;
    /// Tonic and mode suffix: "D", "Em", "ADor", "GMix", "Bb", "F#m".
    QString label() const;

    /// Alteration of each letter (C ... B) under this key's signature.
    std::array<int, 7> signature() const;

    /// The same key with other modifiers.
    Key withModifiers(QString modifiers) const;

    /// Moves the key by `semitones` and `letterSteps` letters, keeping mode and modifiers.
    /// Throws FormatException when the moved tonic would need a double accidental.
    Key shift(int semitones, int letterSteps) const;

    /// Reads a K: value: tonic, optional mode word, optional clef. Throws FormatException
    /// "Unsupported ABC key: <text>" or "Unsupported ABC key modifier: <text>".
    static Key parse(QStringView text);

    /// Reads a target tonic such as "G", "Bb" or " f# ". Throws FormatException
    /// "Invalid target tonic: <text as passed>".
    static SpelledTonic parseTonic(QStringView text);

    bool operator==(const Key& other) const {
        return letter_ == other.letter_ && alteration_ == other.alteration_ &&
               mode_.index() == other.mode_.index() && modifiers_ == other.modifiers_;
    }

private:
    int letter_;
    int alteration_;
    audio::HarmonyMode mode_;
    QString modifiers_;
};

/// Natural pitch class of a letter index 0..6.
int naturalPitchOfLetter(int letter);
/// "#" repeated n times for n >= 1, otherwise "b" repeated -n times.
QString accidentalSymbol(int alteration);
/// "#" is +1, "b" is -1, anything else 0 (only a lower-case "b" is a flat).
int alterOf(QStringView sign);
/// The spelling of a pitch class: flats everywhere except F sharp.
QString twelveToneTonic(int pitchClass);

std::ostream& operator<<(std::ostream& out, const Key& key);

}  // namespace reelvane::library::detail
