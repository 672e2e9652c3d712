// Fretted voicings, register folding, colour tones and sample keys of the guitar.
#include "core/accompaniment/guitar_voicing.h"

#include "core/audio/pitch_class.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>

namespace reelvane::accompaniment {
namespace {

using audio::pitchClass;
using set_builder::AccompanimentRichness;

// pick relies on the strings running from low to high. Each string takes its first chord tone, so
// a higher string can repeat the pitch of the one below it but never falls under it.
constexpr std::array<int, 6> kOpenStrings = {40, 45, 50, 55, 59, 64};
constexpr int kRegisterLow = 40;
constexpr int kRegisterHigh = 67;
constexpr int kColourBase = 48;
constexpr std::size_t kMaxVoicing = 5;

using ClassSet = std::bitset<12>;

// The root is added even when the class list lacks it, so an empty list still leaves one tone to
// look for.
ClassSet chordTones(int root, const std::vector<int>& classes) {
    ClassSet tones;
    tones.set(static_cast<std::size_t>(pitchClass(root)));
    for (const int value : classes) tones.set(static_cast<std::size_t>(pitchClass(value)));
    return tones;
}

bool isTone(const ClassSet& tones, int pitch) {
    return tones.test(static_cast<std::size_t>(pitchClass(pitch)));
}

// The lowest chord tone of each string up to the fret, strings without one left out.
std::vector<int> pick(const ClassSet& tones, int highestFret) {
    std::vector<int> pitches;
    for (const int open : kOpenStrings) {
        for (int fret = 0; fret <= highestFret; ++fret) {
            if (isTone(tones, open + fret)) {
                pitches.push_back(open + fret);
                break;
            }
        }
    }
    return pitches;
}

// Every chord tone of every string up to the fret.
std::vector<int> build(const ClassSet& tones, int highestFret) {
    std::vector<int> pitches;
    for (const int open : kOpenStrings) {
        for (int fret = 0; fret <= highestFret; ++fret) {
            if (isTone(tones, open + fret)) pitches.push_back(open + fret);
        }
    }
    return pitches;
}

ClassSet intervalsOf(int root, const std::vector<int>& classes) {
    ClassSet intervals;
    for (const int value : classes)
        intervals.set(static_cast<std::size_t>(pitchClass(value - root)));
    return intervals;
}

}  // namespace

// Over the limit of five, the second entry goes and the lowest note stays as the bass. C major
// (root 0, classes 0, 4, 7) picks 40, 48, 52, 55, 60, 64 and keeps 40, 52, 55, 60, 64.
std::vector<int> frettedVoicing(int root, const std::vector<int>& classes) {
    const ClassSet tones = chordTones(root, classes);
    std::vector<int> voicing = pick(tones, 5);
    // A lone root of class 10 lies on only two strings within 5 frets, at 46 and 58. Reaching to
    // fret 9 gives 46, 46, 58, 58, 70.
    if (voicing.size() < 3) voicing = pick(tones, 9);
    if (voicing.size() < 3) {
        voicing = build(tones, 12);
        std::sort(voicing.begin(), voicing.end());
        voicing.erase(std::unique(voicing.begin(), voicing.end()), voicing.end());
        if (voicing.size() > 4) voicing.resize(4);
    }
    while (voicing.size() > kMaxVoicing) voicing.erase(voicing.begin() + 1);
    return voicing;
}

std::vector<int> guitarVoicing(int root, const std::vector<int>& classes) {
    return frettedVoicing(root, classes);
}

// The register is wider than an octave, so a pitch lowered from above lands in 56..67 and cannot
// drop out at the bottom: 80 goes to 68, then 56.
int guitarRegisterPitch(int pitch) {
    while (pitch > kRegisterHigh) pitch -= 12;
    while (pitch < kRegisterLow) pitch += 12;
    return pitch;
}

std::vector<int> guitarColourPitches(int root, const std::vector<int>& classes,
                                     AccompanimentRichness richness) {
    const ClassSet intervals = intervalsOf(root, classes);
    // The order is the priority: the third is tried first, and later candidates only fill what is
    // left of the two places.
    std::vector<int> candidates = {3, 4};
    if (richness != AccompanimentRichness::conservative)
        candidates.insert(candidates.end(), {10, 11});
    if (richness == AccompanimentRichness::rich) candidates.insert(candidates.end(), {2, 5, 9});
    std::vector<int> chosen;
    for (const int candidate : candidates) {
        if (!intervals.test(static_cast<std::size_t>(candidate))) continue;
        const int pitch = kColourBase + pitchClass(root + candidate);
        // With root 0, a third at 52 shuts out a second at 50, which is only 2 semitones away.
        // Distance is taken between the folded pitches, so 48 and 59 count as 11 apart.
        const bool clashes = std::any_of(chosen.begin(), chosen.end(), [pitch](int other) {
            return std::abs(other - pitch) < 3;
        });
        if (clashes) continue;
        chosen.push_back(pitch);
        if (chosen.size() == 2) break;
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

bool sampleGuitarSupports(int root, const std::vector<int>& classes) {
    ClassSet intervals = intervalsOf(root, classes);
    intervals.set(0);
    return intervals.test(7) && !intervals.test(6) && !intervals.test(8);
}

// Counting starts at E, so class 3 comes last: 3 - 4 folds to 11 and gives key 51.
int guitarChordTrigger(int root) {
    // E (class 4) is the lowest trigger key; C sits at 48.
    return kRegisterLow + pitchClass(root - 4);
}

}  // namespace reelvane::accompaniment
