// Legacy route choices -> the same choices with unsupported mid-bar anticipations of the next
// bar's chord moved back to the barline, each decision with its reason and margin; and the reel
// pass that drops half-bar anticipations in the second bar of a pair.
#include "core/foundation/containers.h"
#include "core/harmony/harmony_engine_detail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

namespace reelvane::harmony::detail {

namespace {

// Slot i starts inside its bar on a strong beat and brings the chord of the next bar early.
bool anticipatesNextBar(const std::vector<Slot>& chordSlots, int i) {
    // Reads both neighbours, so i must lie strictly between the first and the last slot.
    const Slot& slot = chordSlots[i];
    return slot.strongInBar && chordSlots[i + 1].barStart && chordSlots[i - 1].bar == slot.bar &&
           chordSlots[i + 1].bar == slot.bar + 1;
}

}  // namespace

// The profile sets the base and the rhythm scales it: a conservative waltz needs 2.6 * 1.2 = 3.12,
// a rich jig only 0.8 * 0.92 = 0.736. The remaining profiles share 1.5.
double anticipationThreshold(HarmonyProfile profile, QStringView rhythm) {
    double base = 1.5;
    if (profile == HarmonyProfile::conservative) base = 2.6;
    if (profile == HarmonyProfile::rich) base = 0.8;
    struct Factor {
        std::u16string_view word;
        double factor;
    };
    static constexpr std::array<Factor, 5> factors{Factor{u"polka", 1.12}, Factor{u"march", 1.12},
                                                   Factor{u"jig", 0.92}, Factor{u"slide", 0.92},
                                                   Factor{u"waltz", 1.2}};
    // The first word found wins, so a rhythm text naming two of them takes the factor that stands
    // earlier in the table.
    for (const Factor& f : factors) {
        if (rhythm.contains(QStringView(f.word))) return base * f.factor;
    }
    return base;
}

// Measures the run of equal choices that starts at slot i. With a bar of 4, a run from 2 to 8
// lasts 6, leaves a remainder of 2, exactly half a bar, and costs 0.12. Runs of up to one bar cost
// nothing.
double irregularDurationPenalty(const std::vector<Slot>& chordSlots,
                                const std::vector<int>& choices, int i) {
    const int count = static_cast<int>(chordSlots.size());
    int last = i;
    while (last + 1 < count && choices[last + 1] == choices[i]) ++last;
    const double length = chordSlots[last].end - chordSlots[i].start;
    const double bar = chordSlots[i].barLength;
    if (length <= bar + 0.001) return 0.0;
    double remainder = std::fmod(length, bar);
    if (remainder < 0.0) remainder += bar;
    // A run that ends half a bar off the barline makes the anticipation costlier.
    return std::abs(remainder - bar / 2.0) < 0.001 ? 0.12 : 0.0;
}

// Looks for melody notes that belong to the anticipating chord but not to the held one, and names
// the reason for keeping the early change. No value means that only the gain can still justify it.
std::optional<QString> boundaryEvidence(const Slot& slot, const Slot& next, const Candidate& held,
                                        const Candidate& anticipating, double gain,
                                        double threshold) {
    // In a slot shorter than 0.75 a long note must cover the whole slot; in a longer slot 0.75 is
    // enough.
    const double reach = std::min(slot.end - slot.start, 0.75);
    std::set<int> strongTones;
    int strongCount = 0;
    double strongWeight = 0.0;
    bool longTone = false;
    for (const Note& note : slot.notes) {
        if (!note.pitch) continue;
        // The second modulo keeps the pitch class in 0 to 11 even for a negative pitch.
        const int pc = ((*note.pitch % 12) + 12) % 12;
        if (!contains(anticipating.pitchClasses, pc) || contains(held.pitchClasses, pc)) continue;
        const double overlap = std::min(note.end(), slot.end) - std::max(note.start, slot.start);
        if (overlap <= 0.001) continue;
        if (note.metric >= 0.65 || note.duration >= 1.0) {
            strongTones.insert(pc);
            ++strongCount;
            // Only the part inside the slot counts: a note of duration 2 and weight 4 that is half
            // inside adds 2. The overlap test above also rules out a zero duration here.
            strongWeight += note.weight * overlap / note.duration;
        }
        if (note.duration >= 1.0 && overlap >= reach) longTone = true;
    }
    // Striking one tone twice is not enough by count; it takes two different tones, unless the
    // weight or a long note decides.
    const bool strong =
        longTone || strongWeight >= 2.2 || (strongCount >= 2 && strongTones.size() >= 2);
    if (slot.phraseEnd && longTone) return QStringLiteral("anticipated-cadence");
    if (next.phraseStart && strong) return QStringLiteral("anticipated-pickup");
    // Phrase edges accept a weaker gain: a threshold of 1.5 drops to 0.825, so a gain of 0.9
    // passes there but not in mid-phrase.
    const double lowered = threshold * 0.55;
    if (next.phraseStart && gain >= lowered) return QStringLiteral("anticipated-pickup");
    if (slot.phraseEnd && gain >= lowered) return QStringLiteral("anticipated-cadence");
    if (strong) return QStringLiteral("strong-midbar-evidence");
    return std::nullopt;
}

BoundarySmoothing smoothHarmonyBoundaries(bool air, const std::vector<Candidate>& candidates,
                                          const std::vector<int>& choices, HarmonyProfile profile,
                                          QStringView rhythm, const FitMatrix& fits,
                                          const std::vector<Slot>& chordSlots) {
    const int count = static_cast<int>(chordSlots.size());
    BoundarySmoothing result{choices, std::vector<std::optional<QString>>(choices.size()),
                             std::vector<double>(choices.size(), 0.0)};
    // Airs and tunes with fewer than three slots keep their choices, with no reasons and zero
    // margins.
    if (air || count < 3) return result;
    std::vector<int>& chosen = result.choices;
    const double baseThreshold = anticipationThreshold(profile, rhythm);
    for (int i = 1; i + 1 < count; ++i) {
        if (!anticipatesNextBar(chordSlots, i)) continue;
        const int held = chosen[i - 1];
        const int anticipating = chosen[i];
        // An early change counts as an anticipation only if the next bar really goes on with the
        // same chord.
        if (held == anticipating || chosen[i + 1] != anticipating) continue;
        const double gain = fits[i][anticipating] - fits[i][held];
        const double threshold = baseThreshold + irregularDurationPenalty(chordSlots, chosen, i);
        const std::optional<QString> evidence =
            boundaryEvidence(chordSlots[i], chordSlots[i + 1], candidates[held],
                             candidates[anticipating], gain, threshold);
        if (evidence) {
            result.reasons[i] = evidence;
            // Evidence can accept a gain well below the threshold, hence the half threshold and
            // the floor: with a threshold of 1.5, a gain of 0.9 gives 0.15 and a gain of 0.5 gives
            // 0.
            result.margins[i] = std::max(gain - 0.5 * threshold, 0.0);
        } else if (gain >= threshold) {
            result.reasons[i] = QStringLiteral("strong-midbar-evidence");
            result.margins[i] = gain - threshold;
        } else {
            // Slot i + 1 keeps its chord, so the change now falls on the barline. The margin is
            // the shortfall: a gain of 1.0 against 1.5 gives 0.5.
            chosen[i] = held;
            result.reasons[i] = QStringLiteral("barline-smoothed");
            result.margins[i] = threshold - gain;
        }
    }
    return result;
}

// Edits the smoothing result in place and overwrites the reason and margin of each slot it
// changes, so it has to run after smoothHarmonyBoundaries.
void limitReelAnticipations(const std::vector<Slot>& chordSlots,
                            const std::vector<Candidate>& candidates, BoundarySmoothing& result) {
    const int count = static_cast<int>(chordSlots.size());
    std::vector<int>& choices = result.choices;
    for (int i = 1; i + 1 < count; ++i) {
        const Slot& slot = chordSlots[i];
        const Slot& next = chordSlots[i + 1];
        if (!slot.secondOfPair || std::abs(slot.barOffset - slot.barLength / 2.0) >= 0.001)
            continue;
        if (!next.barStart || chordSlots[i - 1].bar != slot.bar || next.bar != slot.bar + 1)
            continue;
        // The roots are compared rather than the candidates, so a triad here and a power chord on
        // the same root in the next bar still count as an anticipation.
        if (choices[i] == choices[i - 1] ||
            candidates[choices[i]].root != candidates[choices[i + 1]].root) {
            continue;
        }
        const std::optional<int> here = firstSoundingPitch(slot);
        // The pitches must match including the octave: 62 against 74 is a mismatch. A slot without
        // a sounding note also falls back to the previous chord.
        if (!here || here != firstSoundingPitch(next)) {
            choices[i] = choices[i - 1];
            result.reasons[i] = QStringLiteral("reel-second-bar-note-mismatch");
            result.margins[i] = 0.0;
        }
    }
}

}  // namespace reelvane::harmony::detail
