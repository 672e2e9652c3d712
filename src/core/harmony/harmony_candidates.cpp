// Tonal region and profile -> the chord vocabulary of the region; slot and candidate -> how well
// the chord fits the slot's melody.
#include "core/harmony/harmony_engine_detail.h"

#include "core/audio/harmony_key.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/containers.h"

#include <algorithm>
#include <array>
#include <set>

namespace reelvane::harmony::detail {

namespace {

using audio::HarmonyMode;

using DegreeWeights = std::array<double, 7>;

// How readily each scale degree carries a chord in a mode (degrees 0 to 6).
const DegreeWeights& degreeWeights(HarmonyMode mode) {
    // These weights serve twice: the conservative profile drops degrees below 0.25, and fit adds
    // 1.5 times the weight to the score. In major, that profile loses the degrees with 0.05 and
    // -0.6 but keeps the one with exactly 0.25.
    static constexpr DegreeWeights major{1.0, 0.25, 0.05, 0.65, 0.7, 0.3, -0.6};
    static constexpr DegreeWeights dorian{1.0, 0.1, 0.4, 0.65, 0.2, -0.7, 0.7};
    static constexpr DegreeWeights mixolydian{1.0, 0.1, -0.7, 0.65, 0.25, 0.15, 0.75};
    static constexpr DegreeWeights aeolian{1.0, -0.7, 0.35, 0.5, 0.2, 0.55, 0.65};
    static constexpr DegreeWeights other{1.0, 0.2, 0.2, 0.45, 0.35, 0.2, 0.3};
    switch (mode) {
        case HarmonyMode::major:
            return major;
        case HarmonyMode::dorian:
            return dorian;
        case HarmonyMode::mixolydian:
            return mixolydian;
        case HarmonyMode::aeolian:
            return aeolian;
        case HarmonyMode::phrygian:
        case HarmonyMode::lydian:
        case HarmonyMode::locrian:
            break;
    }
    return other;
}

using audio::pitchClass;

// Collects the admitted candidates of a region in order.
class CandidateList {
public:
    CandidateList(int tonic, const std::array<int, 7>& steps, double modeConfidence)
        : tonic_(tonic), steps_(steps), modeConfidence_(modeConfidence) {}

    // Adds the chord unless it leaves the mode's scale, or commits to a sixth while the mode
    // is undecided.
    void add(int root, int degree, double degreeWeight, const char* quality,
             std::initializer_list<int> intervals, double penalty) {
        // Keeps the order of the intervals, which fit relies on: the root comes first, a suspended
        // tone second and the added tone of a four-note chord last.
        std::vector<int> pitchClasses;
        pitchClasses.reserve(intervals.size());
        for (const int interval : intervals) {
            const int pc = pitchClass(root + interval);
            // The scale steps count from the tonic, so the tone is measured from there and not
            // from the chord's root. One tone outside the scale rejects the whole chord.
            const int aboveTonic = pitchClass(pc - tonic_);
            if (std::find(steps_.begin(), steps_.end(), aboveTonic) == steps_.end()) return;
            // The tones 8 and 9 semitones above the tonic are the minor and major sixth. With
            // tonic D and low confidence, G major is refused for its B, while the power chord G-D
            // stays.
            if (modeConfidence_ < 0.45 && (aboveTonic == 8 || aboveTonic == 9)) return;
            pitchClasses.push_back(pc);
        }
        list_.push_back(Candidate{root, degree, QString::fromLatin1(quality),
                                  std::move(pitchClasses), degreeWeight, penalty});
    }

    // Moves the list out, so this is the last call on the object.
    std::vector<Candidate> take() { return std::move(list_); }

private:
    int tonic_;
    // A reference, not a copy: the array passed in must outlive this object.
    const std::array<int, 7>& steps_;
    double modeConfidence_;
    std::vector<Candidate> list_;
};

// Scales the penalty stored in a candidate: a diminished triad's 0.8 costs 2.4 in the conservative
// profile, 1.6 in normal and 0.8 in the others.
double penaltyFactor(HarmonyProfile profile) {
    switch (profile) {
        case HarmonyProfile::conservative:
            return 3.0;
        case HarmonyProfile::normal:
            return 2.0;
        case HarmonyProfile::legacy:
        case HarmonyProfile::rich:
            break;
    }
    return 1.0;
}

bool hasNeighbour(const std::vector<int>& pitchClasses, int pc) {
    return contains(pitchClasses, pitchClass(pc + 1)) || contains(pitchClasses, pitchClass(pc - 1));
}

}  // namespace

// Builds chords on each scale degree by taking every second step of the mode's scale, and leaves
// it to CandidateList::add to discard those that do not fit the mode.
std::vector<Candidate> candidates(const TonalRegion& region, HarmonyProfile profile) {
    const int tonic = region.effectiveKey().tonic();
    const HarmonyMode mode = region.effectiveKey().mode();
    const std::array<int, 7>& steps = mode.scaleSteps();
    const DegreeWeights& weights = degreeWeights(mode);
    const bool conservative = profile == HarmonyProfile::conservative;
    CandidateList list(tonic, steps, region.modeConfidence());
    for (int degree = 0; degree < 7; ++degree) {
        const double weight = weights[degree];
        if (conservative && weight < 0.25) continue;
        const int root = pitchClass(tonic + steps[degree]);
        // Past the top of the scale the index wraps and the difference turns negative; pitchClass
        // brings it back. Degree 5 of major gives 0 - 9 = -9, so 3, and 4 - 9 = -5, so 7: a minor
        // triad.
        const int third = pitchClass(steps[(degree + 2) % 7] - steps[degree]);
        const int fifth = pitchClass(steps[(degree + 4) % 7] - steps[degree]);
        const bool minor = third == 3;
        // The diminished fifth is tested first, because such a triad also has a minor third.
        const char* triad = fifth == 6 ? "diminished" : minor ? "minor" : "major";
        list.add(root, degree, weight, triad, {0, third, fifth}, fifth == 6 ? 0.8 : 0.0);
        // Offered on every remaining degree; where the scale has no perfect fifth above the root,
        // add rejects it.
        list.add(root, degree, weight, "power", {0, 7}, 0.1);
        if (!conservative) {
            list.add(root, degree, weight, "sus2", {0, 2, 7}, 0.15);
            list.add(root, degree, weight, "sus4", {0, 5, 7}, 0.15);
        }
        if (profile == HarmonyProfile::rich && fifth == 7) {
            // The added tone is written last, even the 2 of an add2 chord, because fit looks for
            // it at the back.
            list.add(root, degree, weight, minor ? "minor7" : "dominant7", {0, third, 7, 10}, 0.5);
            list.add(root, degree, weight, minor ? "minor6" : "major6", {0, third, 7, 9}, 0.5);
            list.add(root, degree, weight, minor ? "minorAdd2" : "add2", {0, third, 7, 2}, 0.5);
        }
    }
    return list.take();
}

// Averages a score per note, weighted by how much of the note lies in the slot, then adds terms
// for degree, chord type, rhythm and cadence. A root of weight 2 and a mild strong-beat dissonance
// of weight 1 average (2 - 0.65) / 3 = 0.45, which contributes 2.7.
double fit(const Slot& slot, const Candidate& candidate, const TonalRegion& region,
           HarmonyProfile profile, QStringView rhythm) {
    const std::vector<int>& chord = candidate.pitchClasses;
    double sum = 0.0;
    double total = 0.0;
    std::set<int> strong;
    for (const Note& note : slot.notes) {
        if (!note.pitch) continue;
        const double overlap = std::min(note.end(), slot.end) - std::max(note.start, slot.start);
        if (overlap <= 0.0) continue;
        const int pc = pitchClass(*note.pitch);
        const bool onStrongBeat = note.metric >= 0.65;
        double score;
        if (pc == chord.front()) {
            score = 1.0;
        } else if (contains(chord, pc)) {
            score = 0.88;
        } else {
            score = onStrongBeat ? -0.65 : -0.3;
            // A held strong dissonance a semitone from a chord tone clashes most.
            if (onStrongBeat && note.duration >= 0.5 && hasNeighbour(chord, pc)) score -= 1.0;
        }
        // Collects every prominent pitch class, in the chord or not, for the checks on added and
        // suspended tones below.
        if (onStrongBeat || note.duration >= 1.0) strong.insert(pc);
        const double weight = note.weight * overlap / note.duration;
        sum += score * weight;
        total += weight;
    }
    // With nothing sounding there is no melody to judge, so the degree weight alone ranks the
    // chords, and the division by total is avoided.
    if (total == 0.0) return candidate.degreeWeight;
    // A four-note chord needs its added tone, a suspension its suspended tone, on a strong
    // position or in a long note.
    if (chord.size() > 3 && !strong.count(chord.back())) return -100.0;
    if (candidate.quality.startsWith(u"sus") && !strong.count(chord[1])) return -20.0;

    double result = 6.0 * sum / total + 1.5 * candidate.degreeWeight -
                    candidate.penalty * penaltyFactor(profile);
    // A power chord has no third, so it is marked down once the mode is clear enough to choose
    // one.
    if (candidate.quality == u"power" && region.modeConfidence() >= 0.45) {
        result -= profile == HarmonyProfile::conservative ? 0.2 : 0.7;
    }
    if ((rhythm.contains(u"polka") || rhythm.contains(u"slide") || rhythm.contains(u"march")) &&
        candidate.degreeWeight >= 0.5) {
        result += 0.25;
    }
    if (slot.cadence && candidate.root == region.effectiveKey().tonic() && !slot.notes.empty()) {
        // A slot that ends in a rest gets no cadence bonus, nor does one whose average is 0.25 or
        // less.
        const Note& last = slot.notes.back();
        if (last.pitch && contains(chord, pitchClass(*last.pitch)) && sum / total > 0.25) {
            // The end of the region is matched exactly, without a tolerance, and takes precedence
            // over a section end.
            result += slot.end == region.endQuarter() ? 1.3 : slot.sectionEnd ? 0.7 : 0.3;
        }
    }
    return result;
}

// Skips rests and notes that merely touch the slot's edges within 0.001. A note held over from
// before the slot counts, and the pitch keeps its octave.
std::optional<int> firstSoundingPitch(const Slot& slot) {
    for (const Note& note : slot.notes) {
        if (note.pitch && note.end() > slot.start + 0.001 && note.start < slot.end - 0.001) {
            return note.pitch;
        }
    }
    return std::nullopt;
}

}  // namespace reelvane::harmony::detail
