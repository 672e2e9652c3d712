// A musical key (tonic pitch class and mode) and the readers of ABC key values.
#pragma once

#include "core/audio/harmony_mode.h"
#include "core/audio/key_accidentals.h"

#include <QString>
#include <QStringView>

#include <array>
#include <iosfwd>

namespace reelvane::audio {

/// An immutable key: a tonic pitch class (C = 0 ... B = 11) and a mode.
class HarmonyKey {
public:
    /// The tonic is reduced modulo 12, so every key holds a pitch class 0..11.
    constexpr HarmonyKey(int tonic, HarmonyMode mode)
        : tonic_(((tonic % 12) + 12) % 12), mode_(mode) {}

    constexpr int tonic() const { return tonic_; }
    constexpr HarmonyMode mode() const { return mode_; }

    /// The pitch classes of the key's scale, (tonic + step) mod 12, in degree order.
    std::array<int, 7> scalePitchClasses() const;

    /// Reads an ABC key value such as "D", "Ador", "F#m" or "Bb mixolydian"; "none" and a
    /// value that only names a clef (`namesOnlyAbcClef`) read as C major, the pipe keys "HP"
    /// and "Hp" as A mixolydian.
    /// Throws FormatException "Invalid ABC key: <text>" when the text has no tonic.
    static HarmonyKey fromAbc(QStringView text);

    /// Whether fromAbc reads the text: a tonic letter A-G in either case, "none", "HP", "Hp",
    /// or a value that only names a clef.
    static bool readsAsAbcKey(QStringView text);

    /// Whether a key value names no key, only a clef or other staff settings: its first word
    /// is "treble", "alto", "tenor", "bass" or "perc" (with an optional staff line 1-5 and an
    /// optional "+8" or "-8") or a staff setting such as "clef=bass" or "middle=d". Such a field
    /// changes the clef and leaves the key in force as it was.
    static bool namesOnlyAbcClef(QStringView text);

    /// The key signature of the tonic and mode of an ABC key value; empty for text without a
    /// tonic, for "none", for a clef and for "HP", F sharp and C sharp for "Hp". Never fails.
    static KeyAccidentals accidentalsForAbc(QStringView text);

    /// The signature the notes of a key value play: that of the tonic and mode, the pipe keys
    /// both F sharp and C sharp, with the accidentals written after the key applied, with or
    /// without a blank before them ("D ^g", "D^g", "Dphr^F"); with "exp" only the written
    /// ones. Empty for a value without a key. Never fails.
    static KeyAccidentals playedAccidentalsForAbc(QStringView text);

    /// The signature drawn on the staff for a key value: the played one, except that "HP"
    /// draws no signature of its own (only accidentals written after it).
    static KeyAccidentals drawnAccidentalsForAbc(QStringView text);

    friend constexpr bool operator==(const HarmonyKey& a, const HarmonyKey& b) {
        return a.tonic_ == b.tonic_ && a.mode_.index() == b.mode_.index();
    }

private:
    int tonic_;
    HarmonyMode mode_;
};

std::ostream& operator<<(std::ostream& out, const HarmonyKey& key);

}  // namespace reelvane::audio
