/*
 * Writes pitches as scale degrees of a key given as text such as "Ador" or "Bbm". The key text is
 * read once for its tonic letter and accidental and once for its mode, and the two together give
 * the signature of the relative major. Degrees count from the key's own tonic, while signs come
 * from comparing a pitch's alteration with that signature. Nothing is stored between calls, so a
 * caller with many pitches can build the basis once and pass it in.
 */
#include "features/score/domain/numbered_notation.h"

#include <algorithm>
#include <utility>

namespace reelvane::score {

namespace {

constexpr std::array<char16_t, 7> kLetters = {u'C', u'D', u'E', u'F', u'G', u'A', u'B'};
constexpr std::array<int, 7> kNaturalClass = {0, 2, 4, 5, 7, 9, 11};
// Sharps of the major key on each natural letter, negative for flats: D has 2, F has -1. Raising
// the tonic by a semitone adds 7.
constexpr std::array<int, 7> kMajorSharps = {0, 2, 4, -1, 1, 3, 5};
// Letter positions in "CDEFGAB" in the order sharps and flats are added.
constexpr std::array<int, 7> kSharpOrder = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr std::array<int, 7> kFlatOrder = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F

int letterPosition(QChar letter) {
    const char16_t upper = letter.toUpper().unicode();
    const auto found = std::find(kLetters.begin(), kLetters.end(), upper);
    return found == kLetters.end() ? -1 : static_cast<int>(found - kLetters.begin());
}

// The C++ remainder keeps the sign of the dividend, so -1 % 7 is -1; adding the divisor turns it
// into 6, a usable array index.
int positiveModulo(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

struct Tonic {
    int letter;      // position in "CDEFGAB"
    int accidental;  // +1 sharp, -1 flat
};

Tonic readTonic(QStringView key) {
    qsizetype i = 0;
    while (i < key.size() && key[i].isSpace()) ++i;
    if (i >= key.size()) return {4, 0};
    const int letter = letterPosition(key[i]);
    if (letter < 0) return {4, 0};  // no readable tonic: G
    int accidental = 0;
    if (i + 1 < key.size()) {
        const QChar next = key[i + 1];
        if (next == u'#') accidental = 1;
        if (next == u'b' || next == u'-') accidental = -1;
    }
    return {letter, accidental};
}

// Letter steps and semitones from the key's tonic to its relative major's tonic.
std::pair<int, int> modeOffset(QStringView key) {
    // The order of the tests matters: "mixolydian" also contains "lyd", so "mix" must be tried
    // first.
    const QString lower = key.toString().toLower();
    if (lower.contains(u"dor")) return {-1, -2};
    if (lower.contains(u"mix")) return {3, 5};
    if (lower.contains(u"phr")) return {-2, -4};
    if (lower.contains(u"lyd")) return {4, 7};
    if (lower.contains(u"loc")) return {1, 1};
    if (lower.contains(u"min")) return {2, 3};
    qsizetype end = lower.size();
    while (end > 0 && lower[end - 1].isSpace()) --end;
    if (end > 0 && lower[end - 1] == u'm') return {2, 3};
    return {0, 0};
}

}  // namespace

QString NumberedNotation::declaredTonic(QStringView key) {
    const Tonic tonic = readTonic(key);
    QString text{QChar(kLetters[tonic.letter])};
    if (tonic.accidental > 0) text += u'#';
    if (tonic.accidental < 0) text += u'b';
    return text;
}

NumberedSignature NumberedNotation::signatureForKey(QStringView key) {
    const Tonic tonic = readTonic(key);
    const auto [steps, semitones] = modeOffset(key);
    const int majorLetter = positiveModulo(tonic.letter + steps, 7);
    const int tonicClass = kNaturalClass[tonic.letter] + tonic.accidental;
    const int majorClass = positiveModulo(positiveModulo(tonicClass, 12) + semitones, 12);
    // For "Bbm", B is 6 and two letters up wraps to D (1); class 10 + 3 wraps to 1, while D
    // natural is 2. The difference of 11 folds to -1, so n = 2 - 7 = -5: flats on B, E, A, D and
    // G.
    int shift = positiveModulo(majorClass - kNaturalClass[majorLetter], 12);
    if (shift > 6) shift -= 12;
    const int n = kMajorSharps[majorLetter] + 7 * shift;
    NumberedSignature signature{};
    if (n >= 1) {
        for (int i = 0; i < std::min(n, 7); ++i) signature[kSharpOrder[i]] = 1;
    } else {
        for (int i = 0; i < std::min(-n, 7); ++i) signature[kFlatOrder[i]] = -1;
    }
    return signature;
}

NumberedBasis NumberedNotation::basisFor(QStringView key) {
    return {readTonic(key).letter, signatureForKey(key)};
}

QString NumberedNotation::numberedPitch(QStringView step, int octave, int alter,
                                        QStringView basis) {
    return numberedPitch(step, octave, alter, basisFor(basis));
}

QString NumberedNotation::numberedPitch(QStringView step, int octave, int alter,
                                        const NumberedBasis& basis) {
    const int letter = step.isEmpty() ? -1 : letterPosition(step[0]);
    // The sign is relative to the signature: in D, F sharp gives 1 - 1 = 0 and no sign, F natural
    // gives -1 and a "b".
    const int difference = alter - (letter >= 0 ? basis.signature[letter] : 0);
    QString text;
    if (difference >= 2) {
        text = QStringLiteral(u"\u00D7#");
    } else if (difference == 1) {
        text = QStringLiteral("#");
    } else if (difference == -1) {
        text = QStringLiteral("b");
    } else if (difference <= -2) {
        text = QStringLiteral(u"\u00D7b");
    }
    // A step that is no letter counts as C, the first of the scale.
    const int position = octave * 7 + std::max(letter, 0) - basis.tonicLetter - 28;
    const int degree = positiveModulo(position, 7);
    // Taking the degree off first makes the division exact, so pitches under the tonic round down:
    // in G, D of octave 4 has position -3, degree 4 and octave -1, written as 5 with one dot
    // below.
    const int octaves = (position - degree) / 7;
    text += QChar(u'1' + degree);
    if (octaves >= 1) text += QString(std::min(octaves, 2), QChar(dotAbove));
    if (octaves <= -1) text += QString(std::min(-octaves, 2), QChar(dotBelow));
    return text;
}

NumberedDisplayPitch NumberedNotation::displayPitch(QStringView text) {
    NumberedDisplayPitch display;
    for (const QChar c : text) {
        if (c == QChar(dotAbove)) {
            ++display.dotsAbove;
        } else if (c == QChar(dotBelow)) {
            ++display.dotsBelow;
        } else {
            display.text += c;
        }
    }
    return display;
}

}  // namespace reelvane::score
