// Reads ABC key values into keys and key signatures.
#include "core/audio/harmony_key.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <cstdint>
#include <optional>
#include <ostream>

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

// The key values without a tonic letter: "none" (no signature, read as C major), "HP" (the
// bagpipe key written without a signature) and "Hp" (its signature F sharp and C sharp); both
// pipe keys read as A mixolydian.
enum class NamedKey : std::uint8_t { None, Plain, PipesWithoutSignature, Pipes };

NamedKey namedKey(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && isEcmaWhiteSpace(text[i].unicode())) ++i;
    qsizetype end = i;
    while (end < text.size() && !isEcmaWhiteSpace(text[end].unicode())) ++end;
    const QStringView word = text.sliced(i, end - i);
    if (word.compare(u"none", Qt::CaseInsensitive) == 0) return NamedKey::Plain;
    if (word == u"HP") return NamedKey::PipesWithoutSignature;
    if (word == u"Hp") return NamedKey::Pipes;
    return NamedKey::None;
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

std::ostream& operator<<(std::ostream& out, const HarmonyKey& key) {
    return out << "HarmonyKey(" << key.tonic() << ", " << key.mode() << ")";
}

}  // namespace reelvane::audio
