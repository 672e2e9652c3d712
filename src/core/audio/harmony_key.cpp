// Reads ABC key values into keys and key signatures.
#include "core/audio/harmony_key.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace reelvane::audio {

using text::isEcmaWhiteSpace;
namespace {

// The tonic at the start of an ABC key value: optional white space, a note letter in either
// case, then "#" or "b". Any other sign (a second accidental, a Unicode sharp) belongs to the
// mode suffix.
struct AbcTonic {
    char letter;         // upper case
    int accidental;      // +1, -1 or 0
    qsizetype suffixAt;  // index of the first character after the tonic
};

std::optional<AbcTonic> matchTonic(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && isEcmaWhiteSpace(text[i].unicode())) ++i;
    if (i >= text.size()) return std::nullopt;
    const char16_t c = text[i].unicode();
    char letter = 0;
    if (c >= u'A' && c <= u'G') letter = static_cast<char>(c);
    if (c >= u'a' && c <= u'g') letter = static_cast<char>(c - u'a' + u'A');
    if (letter == 0) return std::nullopt;
    ++i;
    int accidental = 0;
    if (i < text.size() && text[i] == u'#') {
        accidental = 1;
        ++i;
    } else if (i < text.size() && text[i] == u'b') {
        accidental = -1;
        ++i;
    }
    return AbcTonic{letter, accidental, i};
}

int naturalPitchClass(char letter) {
    switch (letter) {
        case 'C':
            return 0;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return 5;
        case 'G':
            return 7;
        case 'A':
            return 9;
        default:
            return 11;  // B
    }
}

// Fifths above C of the natural letter's major key signature.
int circleOfFifthsPosition(char letter) {
    switch (letter) {
        case 'C':
            return 0;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return -1;
        case 'G':
            return 1;
        case 'A':
            return 3;
        default:
            return 5;  // B
    }
}

constexpr char kSharpOrder[] = {'F', 'C', 'G', 'D', 'A', 'E', 'B'};

QStringView firstWord(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && isEcmaWhiteSpace(text[i].unicode())) ++i;
    qsizetype end = i;
    while (end < text.size() && !isEcmaWhiteSpace(text[end].unicode())) ++end;
    return text.sliced(i, end - i);
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A staff setting of a key or voice field: "clef=bass", "middle=d", "transpose=-2" and the like.
// Only these names: "D=c" is the key D with C natural, "Dmix=c" D mixolydian with C natural.
bool isStaffSetting(QStringView word) {
    static constexpr std::array<QStringView, 10> names{
        u"clef",       u"middle", u"transpose",  u"octave", u"stafflines",
        u"staffscale", u"cue",    u"instrument", u"sound",  u"shift"};
    const qsizetype equals = word.indexOf(u'=');
    if (equals <= 0) return false;
    const QStringView name = word.first(equals);
    return std::any_of(names.begin(), names.end(), [name](QStringView known) {
        return name.compare(known, Qt::CaseInsensitive) == 0;
    });
}

// A word that names a clef rather than a key: "treble", "alto", "tenor", "bass" or "perc", with
// an optional staff line 1-5 and an optional octave "+8" or "-8" ("bass3", "treble-8"), or a
// staff setting ("clef=bass", "middle=d").
bool isClefWord(QStringView word) {
    if (isStaffSetting(word)) return true;
    qsizetype letters = 0;
    while (letters < word.size() && isAsciiLetter(word[letters])) ++letters;
    const QStringView name = word.first(letters);
    if (name != u"treble" && name != u"alto" && name != u"tenor" && name != u"bass" &&
        name != u"perc") {
        return false;
    }
    QStringView rest = word.sliced(letters);
    if (!rest.isEmpty() && rest.front() >= u'1' && rest.front() <= u'5') rest = rest.sliced(1);
    return rest.isEmpty() || rest == u"+8" || rest == u"-8";
}

// The key values without a tonic letter: "none" (no signature, read as C major), "HP" (the
// bagpipe key written without a signature) and "Hp" (its signature F sharp and C sharp); both
// pipe keys read as A mixolydian and play F sharp and C sharp. A value that only names a clef
// gives no key of its own: where no key is in force it reads as "none".
enum class NamedKey : std::uint8_t { None, Plain, ClefOnly, PipesWithoutSignature, Pipes };

NamedKey namedKey(QStringView text) {
    const QStringView word = firstWord(text);
    if (word.compare(u"none", Qt::CaseInsensitive) == 0) return NamedKey::Plain;
    if (word == u"HP") return NamedKey::PipesWithoutSignature;
    if (word == u"Hp") return NamedKey::Pipes;
    if (isClefWord(word)) return NamedKey::ClefOnly;
    return NamedKey::None;
}

int accidentalSemitones(QStringView sign) {
    if (sign == u"^^") return 2;
    if (sign == u"^") return 1;
    if (sign == u"__") return -2;
    if (sign == u"_") return -1;
    return 0;
}

// The accidentals written in a key value after its tonic ("D ^g", "D^g", "Dphr^F", "C^f^c",
// "D exp _b"): each word is read past its letters (a mode word, "exp") for signs each followed
// by a note letter; a staff setting ("clef=bass", "middle=d") holds none.
struct WrittenAccidentals {
    std::vector<KeyAccidentals::Entry> entries;  // in the order written; 0 for a natural
    bool only = false;                           // "exp": the signature is these alone
};

WrittenAccidentals writtenAccidentals(QStringView rest) {
    WrittenAccidentals written;
    qsizetype i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isEcmaWhiteSpace(rest[i].unicode())) ++i;
        qsizetype end = i;
        while (end < rest.size() && !isEcmaWhiteSpace(rest[end].unicode())) ++end;
        const QStringView word = rest.sliced(i, end - i);
        i = end;
        qsizetype at = 0;
        while (at < word.size() && isAsciiLetter(word[at])) ++at;
        if (word.first(at).compare(u"exp", Qt::CaseInsensitive) == 0) written.only = true;
        if (isStaffSetting(word)) continue;
        while (at < word.size()) {
            qsizetype sign = at;
            const char16_t c = word[at].unicode();
            if (c != u'^' && c != u'_' && c != u'=') break;
            if (c != u'=' && sign + 1 < word.size() && word[sign + 1] == word[sign]) ++sign;
            const qsizetype letterAt = sign + 1;
            if (letterAt >= word.size()) break;
            const char16_t l = word[letterAt].unicode();
            char letter = 0;
            if (l >= u'A' && l <= u'G') letter = static_cast<char>(l);
            if (l >= u'a' && l <= u'g') letter = static_cast<char>(l - u'a' + u'A');
            if (letter == 0) break;
            written.entries.push_back(
                {letter, accidentalSemitones(word.sliced(at, letterAt - at))});
            at = letterAt + 1;
        }
    }
    return written;
}

// The signature of the tonic and mode with the written accidentals applied: each replaces what
// the signature gives its letter, a natural leaves the letter out, and "exp" starts from none.
KeyAccidentals withWrittenAccidentals(KeyAccidentals signature, const WrittenAccidentals& written) {
    if (written.entries.empty() && !written.only) return signature;
    std::vector<KeyAccidentals::Entry> entries;
    if (!written.only) entries = signature.entries();
    for (const KeyAccidentals::Entry& entry : written.entries) {
        std::erase_if(entries, [&entry](const auto& held) { return held.letter == entry.letter; });
        if (entry.accidental != 0) entries.push_back(entry);
    }
    return KeyAccidentals(std::move(entries));
}

// Where the written accidentals of a key value start: after the tonic, or after the pipe key's
// name; -1 when the value has no key.
qsizetype accidentalsStart(QStringView text) {
    switch (namedKey(text)) {
        case NamedKey::Plain:
        case NamedKey::PipesWithoutSignature:
        case NamedKey::Pipes: {
            const QStringView word = firstWord(text);
            return word.data() - text.data() + word.size();
        }
        case NamedKey::ClefOnly:
            return -1;
        case NamedKey::None:
            break;
    }
    const std::optional<AbcTonic> tonic = matchTonic(text);
    return tonic ? tonic->suffixAt : -1;
}

KeyAccidentals signatureForAbc(QStringView text, bool drawn) {
    const qsizetype start = accidentalsStart(text);
    if (start < 0) return {};
    KeyAccidentals signature = HarmonyKey::accidentalsForAbc(text);
    // The pipe scale plays F sharp and C sharp however its key is written; "HP" only leaves
    // them off the staff.
    if (!drawn && namedKey(text) == NamedKey::PipesWithoutSignature) {
        signature = KeyAccidentals({{'F', 1}, {'C', 1}});
    }
    return withWrittenAccidentals(std::move(signature), writtenAccidentals(text.sliced(start)));
}
constexpr char kFlatOrder[] = {'B', 'E', 'A', 'D', 'G', 'C', 'F'};

}  // namespace

std::array<int, 7> HarmonyKey::scalePitchClasses() const {
    std::array<int, 7> classes{};
    const auto& steps = mode_.scaleSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) classes[i] = (tonic_ + steps[i]) % 12;
    return classes;
}

HarmonyKey HarmonyKey::fromAbc(QStringView text) {
    switch (namedKey(text)) {
        case NamedKey::Plain:
        case NamedKey::ClefOnly:
            return HarmonyKey(0, HarmonyMode::major);
        case NamedKey::PipesWithoutSignature:
        case NamedKey::Pipes:
            return HarmonyKey(9, HarmonyMode::mixolydian);
        case NamedKey::None:
            break;
    }
    const std::optional<AbcTonic> tonic = matchTonic(text);
    if (!tonic) {
        throw FormatException(
            (QStringLiteral("Invalid ABC key: ") + text.toString()).toStdString());
    }
    return HarmonyKey(naturalPitchClass(tonic->letter) + tonic->accidental,
                      HarmonyMode::fromAbcSuffix(text.sliced(tonic->suffixAt)));
}

bool HarmonyKey::readsAsAbcKey(QStringView text) {
    return namedKey(text) != NamedKey::None || matchTonic(text).has_value();
}

KeyAccidentals HarmonyKey::accidentalsForAbc(QStringView text) {
    switch (namedKey(text)) {
        case NamedKey::Plain:
        case NamedKey::ClefOnly:
        case NamedKey::PipesWithoutSignature:
            return {};
        case NamedKey::Pipes:
            return KeyAccidentals({{'F', 1}, {'C', 1}});
        case NamedKey::None:
            break;
    }
    const std::optional<AbcTonic> tonic = matchTonic(text);
    if (!tonic) return {};
    const HarmonyMode mode = HarmonyMode::fromAbcSuffix(text.sliced(tonic->suffixAt));
    const int n =
        mode.circleOfFifthsOffset() + 7 * tonic->accidental + circleOfFifthsPosition(tonic->letter);
    // Past seven accidentals the walk wraps round the order, so the first letters become
    // double sharps or double flats.
    const char* order = n >= 0 ? kSharpOrder : kFlatOrder;
    const int step = n >= 0 ? 1 : -1;
    const int steps = n >= 0 ? n : -n;
    std::vector<KeyAccidentals::Entry> entries;
    entries.reserve(7);
    for (int i = 0; i < steps; ++i) {
        const char letter = order[i % 7];
        if (i < 7) {
            entries.push_back({letter, step});
        } else {
            entries[static_cast<std::size_t>(i % 7)].accidental += step;
        }
    }
    return KeyAccidentals(std::move(entries));
}

bool HarmonyKey::namesOnlyAbcClef(QStringView text) { return namedKey(text) == NamedKey::ClefOnly; }

KeyAccidentals HarmonyKey::playedAccidentalsForAbc(QStringView text) {
    return signatureForAbc(text, false);
}

KeyAccidentals HarmonyKey::drawnAccidentalsForAbc(QStringView text) {
    return signatureForAbc(text, true);
}

std::ostream& operator<<(std::ostream& out, const HarmonyKey& key) {
    return out << "HarmonyKey(" << key.tonic() << ", " << key.mode() << ")";
}

}  // namespace reelvane::audio
