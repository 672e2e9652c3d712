// The signs a bar of staff notation needs: a head reads as its step altered by the key
// signature, unless a sign drawn earlier on the same step in the same bar says otherwise. Every
// drawing of a staff (the score view, its preview, the PDFs) decides its signs here, from the
// pitch each head stands for, so that where a note is drawn never changes what it reads as.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace reelvane::score {

struct ScoreEvent;
struct ScorePitch;
struct ScoreSection;

/// The alteration (-2..2) a key signature gives each letter, in the order "CDEFGAB".
using KeyAlterations = std::array<int, 7>;

/// The alterations of the signature a staff draws for an ABC key text (its sharps, else its
/// flats, as `staffKeySignature` places them).
KeyAlterations drawnKeyAlterations(QStringView key);

/// The alterations of a signature of `count` sharps (above 0) or flats (below 0).
KeyAlterations keyAlterationsForCount(int count);

/// The signs drawn so far in one bar over its key signature.
class BarAccidentals {
public:
    explicit BarAccidentals(const KeyAlterations& key = {}) : key_(key) {}

    /// The alteration a reader gives a head on `diatonic` (7 × octave + letter index, C = 0)
    /// drawn without a sign.
    int reads(int diatonic) const;

    /// The sign a head of `alter` on `diatonic` needs so that it reads right: none where it
    /// already does. A sign it needs is remembered for the rest of the bar.
    std::optional<int> signFor(int diatonic, int alter);

    /// Remembers a sign drawn on `diatonic` (one the tune writes though the head would read
    /// right without it).
    void remember(int diatonic, int alter) { drawn_[diatonic] = alter; }

    /// A new bar: no sign drawn yet.
    void clear() { drawn_.clear(); }

    /// A new key signature, in a new bar or inside one (which also forgets the signs drawn).
    void setKey(const KeyAlterations& key) {
        key_ = key;
        drawn_.clear();
    }

private:
    KeyAlterations key_;
    std::map<int, int> drawn_;
};

/// The accidental symbol a map and the staff write for an alteration: "♯", "♭", "♮", "𝄪", "𝄫".
QString accidentalSymbolFor(int alter);

/// The alteration an accidental symbol shows ("♯" or "#" is 1…); none for no sign.
std::optional<int> alterationOfSymbol(QStringView symbol);

/// The diatonic number of a written pitch: 7 × octave + the index of its letter in "CDEFGAB".
int pitchDiatonic(const ScorePitch& pitch);

/// Sets every drawn note's sign (`ScorePitch::accidental`, grace notes' too, and the ABC text
/// the text view shows) from its pitch, the key in force and the signs drawn before it in its
/// drawn bar (the events of a section that share a measure start): a head that would read
/// wrong gets its sign, a sign the tune writes that agrees with the pitch stays, and a note
/// tied over from the note before shows none.
void spellDrawnAccidentals(std::vector<ScoreEvent>& events,
                           const std::vector<ScoreSection>& sections);

/// An event's ABC text with each note's accidental written as its pitch's drawn sign; notes are
/// matched to `pitches` by letter and octave. Chord symbols and decorations stay as written.
QString abcTextWithSigns(const QString& abcText, const std::vector<ScorePitch>& pitches);

}  // namespace reelvane::score
