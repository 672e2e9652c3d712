// The table of the seven modes and the reader of ABC mode words.
#include "core/audio/harmony_mode.h"
#include "core/foundation/text.h"

#include <ostream>

namespace reelvane::audio {

using text::isEcmaWhiteSpace;
using text::trim;
namespace {

// Answers questions about a musical mode from one constant table and turns the word after an ABC
// tonic into a mode. The accessors and the stream printer index that table directly with the
// mode's value, with no search or bounds check, so its rows must stay in the declaration order of
// HarmonyMode::Value.
struct ModeFacts {
    std::array<int, 7> steps;
    int fifthsOffset;
    const char* name;
};

// The offset is added to the major signature of the same tonic: D major has two sharps, so D
// dorian, at -2, has none.
constexpr std::array<ModeFacts, HarmonyMode::count> kModes{{
    {{0, 2, 4, 5, 7, 9, 11}, 0, "major"},
    {{0, 2, 3, 5, 7, 9, 10}, -2, "dorian"},
    {{0, 2, 4, 5, 7, 9, 10}, -1, "mixolydian"},
    {{0, 2, 3, 5, 7, 8, 10}, -3, "aeolian"},
    {{0, 1, 3, 5, 7, 8, 10}, -4, "phrygian"},
    {{0, 2, 4, 6, 7, 9, 11}, 1, "lydian"},
    {{0, 1, 3, 5, 6, 8, 10}, -5, "locrian"},
}};

// The first word of the text after trimming, lower-cased.
QString firstWordLower(QStringView text) {
    const QString trimmed = trim(text);
    qsizetype end = 0;
    while (end < trimmed.size() && !isEcmaWhiteSpace(trimmed[end].unicode())) ++end;
    return trimmed.first(end).toLower();
}

}  // namespace

const std::array<int, 7>& HarmonyMode::scaleSteps() const { return kModes[value_].steps; }

int HarmonyMode::circleOfFifthsOffset() const { return kModes[value_].fifthsOffset; }

QString HarmonyMode::name() const { return QString::fromLatin1(kModes[value_].name); }

HarmonyMode HarmonyMode::fromAbcSuffix(QStringView text) {
    const QString word = firstWordLower(text);
    // A bare "m" must match the whole word, since "maj" and "mix" begin with the same letter;
    // "maj" matches no test and ends as major.
    if (word == u"m" || word.startsWith(u"min") || word.startsWith(u"aeo")) return aeolian;
    if (word.startsWith(u"dor")) return dorian;
    if (word.startsWith(u"mix")) return mixolydian;
    if (word.startsWith(u"phr")) return phrygian;
    if (word.startsWith(u"lyd")) return lydian;
    if (word.startsWith(u"loc")) return locrian;
    return major;
}

std::ostream& operator<<(std::ostream& out, HarmonyMode mode) {
    return out << kModes[mode.index()].name;
}

}  // namespace reelvane::audio
