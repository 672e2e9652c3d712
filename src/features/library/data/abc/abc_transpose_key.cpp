// Reads, spells and moves the keys of ABC key fields for transposition.
#include "features/library/data/abc/abc_transpose_key.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <QRegularExpression>

#include <ostream>
#include <utility>

namespace reelvane::library::detail {

namespace {

// Semitones above C by letter index. kLetters uses the same order, so one index serves both tables
// and they must stay aligned.
constexpr std::array<int, 7> kNaturalPitch = {0, 2, 4, 5, 7, 9, 11};
constexpr char16_t kLetters[] = u"CDEFGAB";
constexpr std::array<const char*, 12> kTwelveTones = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                      "F#", "G",  "Ab", "A",  "Bb", "B"};

// The % operator keeps the sign of the dividend, so a negative value needs the second step:
// floorMod(-1, 12) is (-1 + 12) % 12 = 11. The modulus must be positive.
int floorMod(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

int letterIndex(QChar letter) {
    const char16_t upper = letter.toUpper().unicode();
    for (int i = 0; i < 7; ++i) {
        if (kLetters[i] == upper) return i;
    }
    return -1;
}

// The suffix becomes part of label(), which signature() looks up and the scanner writes into K:
// fields, so a changed word affects both.
QString modeSuffix(audio::HarmonyMode mode) {
    switch (mode) {
        case audio::HarmonyMode::major:
            return {};
        case audio::HarmonyMode::dorian:
            return QStringLiteral("Dor");
        case audio::HarmonyMode::mixolydian:
            return QStringLiteral("Mix");
        case audio::HarmonyMode::aeolian:
            return QStringLiteral("m");
        case audio::HarmonyMode::phrygian:
            return QStringLiteral("Phr");
        case audio::HarmonyMode::lydian:
            return QStringLiteral("Lyd");
        case audio::HarmonyMode::locrian:
            return QStringLiteral("Loc");
    }
    return {};
}

[[noreturn]] void fail(const QString& message) { throw FormatException(message.toStdString()); }

}  // namespace

// The index is not checked here. Callers pass 0..6, and shift() reduces its moved letter first.
int naturalPitchOfLetter(int letter) { return kNaturalPitch[static_cast<std::size_t>(letter)]; }

// For 0 the second branch builds a string of length 0, so a natural tonic gets no sign.
QString accidentalSymbol(int alteration) {
    return alteration >= 1 ? QString(alteration, u'#') : QString(-alteration, u'b');
}

int alterOf(QStringView sign) {
    if (sign == u"#") return 1;
    if (sign == u"b") return -1;
    return 0;
}

// Values outside 0..11 are wrapped first: -2 becomes 10, spelled "Bb".
QString twelveToneTonic(int pitchClass) {
    return QString::fromLatin1(kTwelveTones[static_cast<std::size_t>(floorMod(pitchClass, 12))]);
}

// The letter is wrapped to 0..6 so that later table lookups stay in range (7 is stored as 0). The
// alteration is stored as given.
Key::Key(int letter, int alteration, audio::HarmonyMode mode, QString modifiers)
    : letter_(floorMod(letter, 7)),
      alteration_(alteration),
      mode_(mode),
      modifiers_(std::move(modifiers)) {}

int Key::naturalPitch() const { return naturalPitchOfLetter(letter_); }

int Key::pitchClass() const { return floorMod(naturalPitch() + alteration_, 12); }

QString Key::tonic() const { return QChar(kLetters[letter_]) + accidentalSymbol(alteration_); }

QString Key::label() const { return tonic() + modeSuffix(mode_); }

// The lookup works on the label text, so modifiers have no influence and the written letter is
// what counts: D sharp and E flat are asked for separately.
std::array<int, 7> Key::signature() const {
    const audio::KeyAccidentals accidentals = audio::HarmonyKey::accidentalsForAbc(label());
    std::array<int, 7> byLetter{};
    for (int i = 0; i < 7; ++i) {
        byLetter[static_cast<std::size_t>(i)] =
            accidentals.forLetter(static_cast<char>(kLetters[i]));
    }
    return byLetter;
}

Key Key::withModifiers(QString modifiers) const {
    return Key(letter_, alteration_, mode_, std::move(modifiers));
}

// The letter moves first by its own steps, then the alteration is whatever closes the gap to the
// wanted pitch. D moved by 1 semitone and 1 letter lands on E, where 1 + 2 - 4 = -1 gives E flat.
Key Key::shift(int semitones, int letterSteps) const {
    const int letter = floorMod(letter_ + letterSteps, 7);
    int alteration = floorMod(semitones + pitchClass() - naturalPitchOfLetter(letter), 12);
    // floorMod returned 0..11, so the upper half is folded to negative values: 11 becomes -1, a
    // flat.
    if (alteration > 6) alteration -= 12;
    // F sharp moved by 1 semitone and 0 letters needs 1 + 6 - 5 = 2, which is refused.
    if (alteration < -1 || alteration > 1) {
        fail(QStringLiteral("The key change requires an unsupported double-accidental tonic."));
    }
    return Key(letter, alteration, mode_, modifiers_);
}

// The first pattern accepts any tail and the second decides whether that tail is allowed, which is
// why there are two different error messages.
Key Key::parse(QStringView text) {
    // The mode words are alternatives in this order: the first that lets the whole value match
    // wins, so "Dmix" is mixolydian and "D middle=d" reads "m" as minor.
    static const QRegularExpression keyPattern = text::ecmaRegExp(
        u"^\\s*([A-Ga-g])([#b]?)(?:\\s*(major|maj|ionian|ion|minor|min|aeolian|aeo|dorian|dor|"
        u"mixolydian|mix|phrygian|phr|lydian|lyd|locrian|loc|m))?(.*)$",
        {.caseInsensitive = true});
    static const QRegularExpression clefPattern =
        text::ecmaRegExp(u"^\\s+(?:clef=)?(?:treble|bass|alto|tenor)(?:[1-5])?\\s*$");
    const QRegularExpressionMatch match = keyPattern.match(text);
    if (!match.hasMatch()) fail(QStringLiteral("Unsupported ABC key: ") + text.toString());
    const QStringView rest = match.capturedView(4);
    // A clef needs white space before it: "G treble" passes, while "Gtreble" leaves the tail
    // "treble" and is refused.
    if (!text::trim(rest).isEmpty() && !clefPattern.match(rest).hasMatch()) {
        fail(QStringLiteral("Unsupported ABC key modifier: ") + text.toString());
    }
    // Group 1 always holds a letter A to G here, so letterIndex cannot give -1. The tail keeps its
    // leading space, so label and modifiers can be joined again without a separator.
    return Key(letterIndex(match.capturedView(1).front()), alterOf(match.capturedView(2)),
               audio::HarmonyMode::fromAbcSuffix(match.captured(3).toLower()), rest.toString());
}

SpelledTonic Key::parseTonic(QStringView text) {
    const QString trimmed = text::trim(text);
    // The size is tested first so that trimmed[0] exists, and trimmed[1] is read only when there
    // are two characters.
    const bool valid = (trimmed.size() == 1 || trimmed.size() == 2) &&
                       letterIndex(trimmed[0]) >= 0 && trimmed[0].unicode() < 0x80 &&
                       (trimmed.size() == 1 || trimmed[1] == u'#' || trimmed[1] == u'b');
    if (!valid) fail(QStringLiteral("Invalid target tonic: ") + text.toString());
    // With one character sliced(1) is empty, which alterOf reads as 0. " f# " gives letter 3,
    // alteration 1.
    return {letterIndex(trimmed[0]), alterOf(QStringView(trimmed).sliced(1))};
}

// Label and modifiers in the same order as in a rewritten K: field, for example "Em clef=bass".
std::ostream& operator<<(std::ostream& out, const Key& key) {
    return out << key.label().toStdString() << key.modifiers().toStdString();
}

}  // namespace reelvane::library::detail
