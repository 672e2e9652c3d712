// Chooses the harmony companions of a fiddle or concertina melody note: consonant with the
// melody and with each other, from the chord of the moment (or a drone on an open fiddle
// string, or the melody's octave), below the melody where possible, and fingerable on the
// fiddle.
#pragma once

#include <QString>

#include <iosfwd>
#include <vector>

namespace reelvane::melody {

enum class HarmonyVoiceType { fiddle, concertina };

enum class HarmonyIntervalClass { preferred, acceptable, avoid };

/// "HarmonyVoiceType." followed by the member name.
QString harmonyVoiceTypeText(HarmonyVoiceType voice);
/// "HarmonyIntervalClass." followed by the member name.
QString harmonyIntervalClassText(HarmonyIntervalClass intervalClass);

std::ostream& operator<<(std::ostream& out, HarmonyVoiceType voice);
std::ostream& operator<<(std::ostream& out, HarmonyIntervalClass intervalClass);

/// One pitch that may sound beside a melody note. Immutable.
struct HarmonyCandidate {
    /// MIDI key.
    int pitch = 0;
    /// Its pitch class is one of the note's harmony pitch classes.
    bool chordTone = false;
    /// An open fiddle string: 55, 62, 69 or 76.
    bool openString = false;
    /// An open string whose pitch class is the tonic or the dominant.
    bool drone = false;

    bool operator==(const HarmonyCandidate&) const = default;
};

/// Avoid for a unison and for seconds, tritones and sevenths (1, 2, 6, 11 mod 12); acceptable
/// for fourths and minor sevenths (5, 10); preferred otherwise.
HarmonyIntervalClass classifyHarmonyInterval(int a, int b);

/// False when two of the distinct pitches form an interval avoided at any octave, or when
/// concertinaSpacing holds and three or more pitches span less than a fifth.
bool isSafeHarmonyVoicing(const std::vector<int>& pitches, bool concertinaSpacing);

/// The order of a candidate against the melody: chord tones and open strings first, drones
/// and consonances next, a fifth away best.
int harmonyCandidateScore(const HarmonyCandidate& candidate, int melodyPitch);

/// Zero, one or two companion pitches (at most maxCount) chosen from the candidates (ascending
/// pitch order) of a melody note. melodyInChord: the melody's pitch class is a chord tone;
/// strongPosition: the note starts or ends its phrase or falls on a strong beat.
std::vector<int> selectSafeHarmonyCompanions(const std::vector<HarmonyCandidate>& candidates,
                                             int maxCount, bool melodyInChord, int melodyPitch,
                                             bool strongPosition, HarmonyVoiceType voice);

}  // namespace reelvane::melody
