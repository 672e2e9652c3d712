// Moves one tune's ABC to a target tonic: analysis scan, octave choice by range cost, rewrite
// scan; and the key arithmetic that maps moved labels back.
#include "features/library/data/abc/abc_transposition.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_transpose_key.h"
#include "features/library/data/abc/abc_transpose_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace reelvane::library {

namespace {

using detail::Key;

int floorMod(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

// Mean cost of a shift over the melody: 100 per squared semitone outside the hard range D4..D6
// and 2 per squared semitone outside the comfortable range D4..B5.
double rangeCost(const std::vector<int>& melody, int shift) {
    long long total = 0;
    for (const int pitch : melody) {
        const int moved = pitch + shift;
        const int hard = moved < 62 ? 62 - moved : (moved > 86 ? moved - 86 : 0);
        const int soft = moved < 62 ? 62 - moved : (moved > 83 ? moved - 83 : 0);
        total += 100LL * hard * hard + 2LL * soft * soft;
    }
    return static_cast<double>(total) / static_cast<double>(melody.size());
}

// Of the shifts d + 12j (j = -5..5) that keep every pitch within MIDI, the one of least range
// cost; near-equal costs go to the smaller move, then to the downward one.
int chooseShift(int interval, const std::vector<int>& allPitches, const std::vector<int>& melody) {
    const auto [lowest, highest] = std::minmax_element(allPitches.begin(), allPitches.end());
    constexpr double epsilon = 0.000001;
    double bestCost = std::numeric_limits<double>::infinity();
    int bestShift = 0;
    bool found = false;
    for (int j = -5; j <= 5; ++j) {
        const int shift = interval + 12 * j;
        if (*lowest + shift < 0 || *highest + shift > 127) continue;
        const double cost = rangeCost(melody, shift);
        const bool better = cost < bestCost - epsilon;
        const bool tie = std::abs(cost - bestCost) < epsilon &&
                         (std::abs(shift) < std::abs(bestShift) ||
                          (std::abs(shift) == std::abs(bestShift) && shift < bestShift));
        if (better || tie) {
            bestCost = cost;
            bestShift = shift;
            found = true;
        }
    }
    if (!found) throw FormatException("The transposition exceeds the MIDI pitch range.");
    return bestShift;
}

}  // namespace

const std::array<QString, 12>& AbcTransposition::twelveTonics() {
    static const std::array<QString, 12> tonics = [] {
        std::array<QString, 12> names;
        for (int pc = 0; pc < 12; ++pc)
            names[static_cast<std::size_t>(pc)] = detail::twelveToneTonic(pc);
        return names;
    }();
    return tonics;
}

AbcTranspositionResult AbcTransposition::transpose(const QString& abc, QStringView targetTonic) {
    const detail::SpelledTonic tonic = Key::parseTonic(targetTonic);

    detail::TransposeScanner analysis(abc);
    analysis.run();
    if (!analysis.initialKey()) throw FormatException("Missing ABC K: field.");
    const Key& source = *analysis.initialKey();
    const std::vector<int> melody = analysis.melodyPitches();
    if (melody.empty()) throw FormatException("ABC contains no transposable melody notes.");

    const Key target(tonic.letter, tonic.alteration, source.mode());
    const int interval = floorMod(target.pitchClass() - source.pitchClass(), 12);
    const int shift = chooseShift(interval, analysis.allPitches(), melody);
    // Whole octaves of the shift beyond the letter distance; the division is exact.
    const int octaves = (source.naturalPitch() + source.alteration() + shift -
                         target.naturalPitch() - target.alteration()) /
                        12;
    const int letterSteps = (target.letter() - source.letter()) + 7 * octaves;

    detail::TransposeScanner rewrite(
        abc,
        detail::TransposeMove{.semitones = shift, .diatonicDelta = letterSteps, .target = target});
    rewrite.run();

    const auto [lowest, highest] = std::minmax_element(melody.begin(), melody.end());
    return AbcTranspositionResult(rewrite.output(), target.label(), shift, *lowest + shift,
                                  *highest + shift);
}

QString AbcTransposition::originalKey(QStringView keyLabel, int semitones) {
    const Key moved = Key::parse(keyLabel);
    const QString spelled = detail::twelveToneTonic(moved.pitchClass() - semitones);
    const detail::SpelledTonic tonic = Key::parseTonic(spelled);
    return Key(tonic.letter, tonic.alteration, moved.mode()).label();
}

QString AbcTransposition::tonicForKey(QStringView keyLabel) {
    return detail::twelveToneTonic(Key::parse(keyLabel).pitchClass());
}

}  // namespace reelvane::library
