// The safe harmony companions.
#include "core/melody/melody_harmony_safety.h"

#include "core/melody/fiddle_fingering.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>

namespace reelvane::melody {

namespace {

// Seconds, tritones and sevenths at any octave.
bool avoidedAtAnyOctave(int distance) {
    // The distance must not be negative, because the remainder would then be negative and match
    // none of the steps. Callers pass an absolute value or a higher pitch minus a lower one. A
    // distance of 13 reduces to 1 and 18 to 6, while 10 is not rejected here.
    const int step = distance % 12;
    return step == 1 || step == 2 || step == 6 || step == 11;
}

// The second remainder brings negative pitches into 0..11: -1 gives -1 + 12 = 11.
int pitchClass(int pitch) { return ((pitch % 12) + 12) % 12; }

// A candidate that passed the filters, with its sort keys computed once against the melody pitch.
struct Ranked {
    HarmonyCandidate candidate;
    bool below;
    int score;
    int distance;
};

}  // namespace

QString harmonyVoiceTypeText(HarmonyVoiceType voice) {
    return voice == HarmonyVoiceType::fiddle ? QStringLiteral("HarmonyVoiceType.fiddle")
                                             : QStringLiteral("HarmonyVoiceType.concertina");
}

QString harmonyIntervalClassText(HarmonyIntervalClass intervalClass) {
    switch (intervalClass) {
        case HarmonyIntervalClass::preferred:
            return QStringLiteral("HarmonyIntervalClass.preferred");
        case HarmonyIntervalClass::acceptable:
            return QStringLiteral("HarmonyIntervalClass.acceptable");
        case HarmonyIntervalClass::avoid:
            break;
    }
    return QStringLiteral("HarmonyIntervalClass.avoid");
}

std::ostream& operator<<(std::ostream& out, HarmonyVoiceType voice) {
    return out << harmonyVoiceTypeText(voice).toStdString();
}

std::ostream& operator<<(std::ostream& out, HarmonyIntervalClass intervalClass) {
    return out << harmonyIntervalClassText(intervalClass).toStdString();
}

HarmonyIntervalClass classifyHarmonyInterval(int a, int b) {
    const int distance = std::abs(a - b);
    // Unison is tested on the full distance, because an octave also reduces to step 0 and has to
    // remain preferred.
    if (distance == 0 || avoidedAtAnyOctave(distance)) return HarmonyIntervalClass::avoid;
    const int step = distance % 12;
    if (step == 5 || step == 10) return HarmonyIntervalClass::acceptable;
    return HarmonyIntervalClass::preferred;
}

bool isSafeHarmonyVoicing(const std::vector<int>& pitches, bool concertinaSpacing) {
    // The set removes doubled pitches, so a repeated pitch does not count against the voicing, and
    // it sorts them so that the differences below are positive. Empty and single-pitch input
    // passes.
    const std::set<int> distinct(pitches.begin(), pitches.end());
    for (auto low = distinct.begin(); low != distinct.end(); ++low) {
        for (auto high = std::next(low); high != distinct.end(); ++high) {
            if (avoidedAtAnyOctave(*high - *low)) return false;
        }
    }
    // Three or more distinct pitches must span at least 7 semitones. For example, {60, 64, 67}
    // spans exactly 7 and passes.
    if (concertinaSpacing && distinct.size() > 2 && *distinct.rbegin() - *distinct.begin() < 7) {
        return false;
    }
    return true;
}

// An open, droning chord tone a fifth below the melody scores 124 + 18 + 20 - 0 = 162. A plain
// chord tone 9 semitones away scores 100 + 20 - 2 = 118.
int harmonyCandidateScore(const HarmonyCandidate& candidate, int melodyPitch) {
    int score = 0;
    // An open string earns its bonus only as a chord tone.
    if (candidate.chordTone) score = candidate.openString ? 124 : 100;
    if (candidate.drone) score += 18;
    switch (classifyHarmonyInterval(melodyPitch, candidate.pitch)) {
        case HarmonyIntervalClass::preferred:
            score += 20;
            break;
        case HarmonyIntervalClass::acceptable:
            score += 8;
            break;
        case HarmonyIntervalClass::avoid:
            // The penalty outweighs the largest possible bonuses, 124 + 18.
            score -= 1000;
            break;
    }
    return score - std::abs(std::abs(candidate.pitch - melodyPitch) - 7);
}

// Candidates are filtered for the instrument, ranked, and then tried in pairs. At most two pitches
// are returned even for a larger maxCount, in rank order and not by pitch.
std::vector<int> selectSafeHarmonyCompanions(const std::vector<HarmonyCandidate>& candidates,
                                             int maxCount, bool melodyInChord, int melodyPitch,
                                             bool strongPosition, HarmonyVoiceType voice) {
    if (maxCount <= 0) return {};
    const bool fiddle = voice == HarmonyVoiceType::fiddle;
    std::vector<Ranked> kept;
    for (const HarmonyCandidate& candidate : candidates) {
        const int distance = std::abs(candidate.pitch - melodyPitch);
        if (distance == 0 || avoidedAtAnyOctave(distance)) continue;
        if (fiddle) {
            const bool openDrone = candidate.openString && candidate.drone;
            // An open drone string may lie up to 19 semitones from the melody, while other fiddle
            // companions must stay within an octave.
            if (distance > 12 && !(openDrone && distance <= 19)) continue;
            // Against a melody note outside the chord, the fiddle accepts nothing but open drones.
            if (!melodyInChord && !openDrone) continue;
            if (!candidate.chordTone && !candidate.drone) continue;
            if (!FiddleFingering::isPlayable({melodyPitch, candidate.pitch})) continue;
        } else {
            if (distance > 12) continue;
            const bool octave = distance == 12;
            if (octave && !strongPosition) continue;
            // The concertina doubles the octave on strong positions whether or not the melody
            // belongs to the chord. Other intervals need a melody note in the chord and a chord
            // tone beside it.
            if (melodyInChord ? !(candidate.chordTone || octave) : !octave) continue;
        }
        kept.push_back({candidate, candidate.pitch < melodyPitch,
                        harmonyCandidateScore(candidate, melodyPitch), distance});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
        // Position below the melody comes before score, so a lower candidate with 100 precedes an
        // upper one with 140. Full ties keep the caller's order.
        if (a.below != b.below) return a.below;
        if (a.score != b.score) return a.score > b.score;
        return a.distance < b.distance;
    });
    if (kept.empty()) return {};
    if (maxCount == 1) return {kept.front().candidate.pitch};

    // These point into kept, which must not grow or be reordered while they are in use.
    const Ranked* bestFirst = nullptr;
    const Ranked* bestSecond = nullptr;
    int bestScore = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = i + 1; j < kept.size(); ++j) {
            const Ranked& first = kept[i];
            const Ranked& second = kept[j];
            const std::vector<int> voicing{melodyPitch, first.candidate.pitch,
                                           second.candidate.pitch};
            // Each companion has been checked against the melody alone, so the two still have to
            // be tested against each other and, for the fiddle, as one three-note grip.
            if (!isSafeHarmonyVoicing(voicing, !fiddle)) continue;
            if (fiddle && !FiddleFingering::isPlayable(voicing)) continue;
            const std::set<int> classes{pitchClass(melodyPitch), pitchClass(first.candidate.pitch),
                                        pitchClass(second.candidate.pitch)};
            // The weights make the number of companions below the melody decide first, then chord
            // tones, then distinct pitch classes, with closeness last. For melody 69 with chord
            // tones 60 and 64, the score is 20000 + 200 + 60 - 4 = 20256.
            const int score =
                10000 * (int{first.below} + int{second.below}) +
                100 * (int{first.candidate.chordTone} + int{second.candidate.chordTone}) +
                20 * static_cast<int>(classes.size()) -
                std::abs(first.candidate.pitch - second.candidate.pitch);
            // The null test accepts the first valid pair whatever its score. The strict comparison
            // then leaves ties with the pair met first, which is the better ranked one.
            if (bestFirst == nullptr || score > bestScore) {
                bestFirst = &first;
                bestSecond = &second;
                bestScore = score;
            }
        }
    }
    // When no two companions fit together, the best single one is still returned.
    if (bestFirst == nullptr) return {kept.front().candidate.pitch};
    return {bestFirst->candidate.pitch, bestSecond->candidate.pitch};
}

}  // namespace reelvane::melody
