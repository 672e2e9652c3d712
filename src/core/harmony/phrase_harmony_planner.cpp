// Slots, candidates and fits of one region -> one chord per slot by a beam search under phrase
// rules; and the melody-timed hold of half-bar anticipations.
#include "core/harmony/phrase_harmony_planner.h"

#include "core/foundation/errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace reelvane::harmony::detail {

namespace {

constexpr int beamWidth = 32;
constexpr int bestOptions = 12;
// Fits at or below this mark a chord the slot's melody rules out.
constexpr double unplayableFit = -12.0;

int pitchClass(int value) { return ((value % 12) + 12) % 12; }

PitchClassSet pitchClassesOf(const Candidate& candidate) {
    PitchClassSet set;
    for (const int pc : candidate.pitchClasses) set.set(pitchClass(pc));
    return set;
}

bool isMinor(const Candidate& candidate) { return candidate.quality.startsWith(u"minor"); }

struct ProfileRules {
    int colourBudget;
    double longRunLimit;
    double midBarMargin;
    double changeBase;
};

ProfileRules rulesFor(HarmonyProfile profile) {
    switch (profile) {
        case HarmonyProfile::conservative:
            return {0, 6.0, 0.45, 4.8};
        case HarmonyProfile::normal:
            return {1, 4.0, 0.95, 3.0};
        case HarmonyProfile::rich:
            return {2, 4.0, 1.4, 2.0};
        case HarmonyProfile::legacy:
            break;
    }
    return {2, 4.0, 1.4, 3.0};
}

double rootMotionBonus(int interval) {
    switch (interval) {
        case 5:
        case 7:
            return 0.25;
        case 3:
        case 4:
        case 8:
        case 9:
            return 0.18;
        case 6:
            return -0.35;
        default:
            return 0.0;
    }
}

struct Span {
    double start = 0.0;
    double end = 0.0;

    friend bool operator==(const Span&, const Span&) = default;
};

// A partial route ending at the current slot. Routes share their history through `previous`
// (an index into the beam of the slot before). Their repeat choices, the chords chosen so far
// for each repeat group's representative, are read back from that history; a hash of them
// makes most comparisons cheap. A state holds at most the budget's colour spans plus the one
// being added.
struct RouteState {
    int previous = -1;
    int candidate = -1;
    // The candidate of the previous state (-1 for the start state).
    int previousCandidate = -1;
    double rootRun = 0.0;
    double basicRun = 0.0;
    // The two runs in thousandths of a bar: states that agree in them to 3 decimals may be
    // duplicates.
    std::int64_t rootRunKey = 0;
    std::int64_t basicRunKey = 0;
    double score = 0.0;
    std::uint64_t repeatHash = 0;
    int spanCount = 0;
    std::array<Span, 3> spans{};
};

// A fixed pseudo-random key per repeat group and candidate (splitmix64), so that equal repeat
// choices always hash alike.
std::uint64_t repeatKey(int ordinal, int candidate) {
    std::uint64_t z =
        (static_cast<std::uint64_t>(ordinal) << 8 | static_cast<std::uint64_t>(candidate)) +
        0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// What the search needs of one slot, worked out once.
struct SlotFacts {
    double length = 0.0;  // in bars
    PitchClassSet structure;
    bool thin = false;
    std::optional<int> firstPitch;
    // Admitted candidates, best fit first (ties by index), and a flag per candidate.
    std::vector<int> admitted;
    std::vector<bool> isAdmitted;
    // Per candidate: -1 not yet known, else whether a basic chord on another root covering the
    // structure fits nearly as well (the long-run penalty's alternative).
    std::vector<std::int8_t> alternative;
    // The ordinal of the repeat group this slot represents; -1 unless it is the first of a
    // group of several.
    int repeatOrdinal = -1;
};

// One run of the planner over a region: admits candidates per slot, grows the beam slot by
// slot under the phrase rules and reads back the best route that passes the loop colour check.
class BeamSearch {
public:
    BeamSearch(const std::vector<Candidate>& candidates, bool pairRestart, bool pickup,
               HarmonyProfile profile, bool reel, const std::vector<std::vector<int>>& repeatGroups,
               double modeConfidence, const FitMatrix& fits, const std::vector<Slot>& chordSlots)
        : candidates_(candidates),
          pairRestart_(pairRestart),
          pickup_(pickup),
          reel_(reel),
          modeConfidence_(modeConfidence),
          fits_(fits),
          slots_(chordSlots),
          rules_(rulesFor(profile)) {
        prepareCandidates();
        prepareSlots(repeatGroups);
    }

    BoundarySmoothing run() {
        const int count = static_cast<int>(slots_.size());
        history_.reserve(count + 1);
        history_.push_back({RouteState{}});
        std::vector<RouteState> grown;
        for (int i = 0; i < count; ++i) {
            grown.clear();
            const std::vector<RouteState>& beam = history_.back();
            for (int s = 0; s < static_cast<int>(beam.size()); ++s) extend(i, s, beam[s], grown);
            history_.push_back(prune(grown));
            if (history_.back().empty()) throw StateError("No route through repeat constraints");
        }
        for (int s = 0; s < static_cast<int>(history_.back().size()); ++s) {
            std::vector<int> choices = readBack(s);
            if (PhraseHarmonyPlanner::loopColourFits(choices, candidates_, positions_,
                                                     rules_.colourBudget)) {
                return finish(std::move(choices));
            }
        }
        throw StateError("No route through loop colour budget");
    }

private:
    void prepareCandidates() {
        colour_.reserve(candidates_.size());
        pitchClasses_.reserve(candidates_.size());
        for (const Candidate& candidate : candidates_) {
            colour_.push_back(PhraseHarmonyPlanner::colour(candidate));
            pitchClasses_.push_back(pitchClassesOf(candidate));
        }
    }

    void prepareSlots(const std::vector<std::vector<int>>& repeatGroups) {
        const int count = static_cast<int>(slots_.size());
        positions_.assign(count + 1, 0.0);
        facts_.resize(count);
        representative_.assign(count, -1);
        int ordinal = 0;
        for (const std::vector<int>& group : repeatGroups) {
            if (group.size() < 2) continue;
            for (const int member : group) representative_[member] = group.front();
            facts_[group.front()].repeatOrdinal = ordinal;
            ++ordinal;
        }
        for (int i = 0; i < count; ++i) {
            const Slot& slot = slots_[i];
            SlotFacts& facts = facts_[i];
            facts.length = (slot.end - slot.start) / slot.barLength;
            positions_[i + 1] = positions_[i] + facts.length;
            facts.structure = PhraseHarmonyPlanner::structure(slot);
            facts.thin = pairRestart_ && PhraseHarmonyPlanner::thinCadence(slot);
            facts.firstPitch = firstSoundingPitch(slot);
            admit(i, facts);
            facts.alternative.assign(candidates_.size(), -1);
        }
    }

    // Basic chords pass unless the melody rules them out; a colour chord also needs a sure mode
    // and a melody that carries its added tone with its root or second tone.
    void admit(int i, SlotFacts& facts) const {
        const int count = static_cast<int>(candidates_.size());
        facts.isAdmitted.assign(count, false);
        for (int c = 0; c < count; ++c) {
            if (fits_[i][c] <= unplayableFit) continue;
            if (colour_[c]) {
                const Candidate& candidate = candidates_[c];
                const int last = pitchClass(candidate.pitchClasses.back());
                const int second = pitchClass(candidate.pitchClasses.at(1));
                if (modeConfidence_ < 0.55 || last == candidate.root ||
                    !facts.structure.test(last) ||
                    !(facts.structure.test(candidate.root) || facts.structure.test(second))) {
                    continue;
                }
            }
            facts.isAdmitted[c] = true;
            facts.admitted.push_back(c);
        }
        if (facts.admitted.empty()) throw StateError("No supported candidate");
        const std::vector<double>& fit = fits_[i];
        std::stable_sort(facts.admitted.begin(), facts.admitted.end(),
                         [&fit](int a, int b) { return fit[a] > fit[b]; });
    }

    bool hasAlternative(int i, int c) {
        SlotFacts& facts = facts_[i];
        std::int8_t& known = facts.alternative[c];
        if (known < 0) {
            known = 0;
            const double floor = fits_[i][c] - rules_.midBarMargin;
            for (const int a : facts.admitted) {
                if (colour_[a] || candidates_[a].root == candidates_[c].root) continue;
                if ((facts.structure & ~pitchClasses_[a]).none() && fits_[i][a] >= floor) {
                    known = 1;
                    break;
                }
            }
        }
        return known == 1;
    }

    // The candidate a route chose at `slotIndex`, for the route ending in state `stateIndex` of
    // the beam `level` (the beam after slot level - 1).
    int chosenAt(int level, int stateIndex, int slotIndex) const {
        while (level - 1 > slotIndex) {
            stateIndex = history_[level][stateIndex].previous;
            --level;
        }
        return history_[level][stateIndex].candidate;
    }

    void extend(int i, int stateIndex, const RouteState& state, std::vector<RouteState>& grown) {
        const SlotFacts& facts = facts_[i];
        // A later member of a repeat group takes the chord the route chose for its representative.
        const int rep = representative_[i];
        const int fixed = rep >= 0 && rep < i ? chosenAt(i, stateIndex, rep) : -1;
        const int prev = state.candidate;

        std::array<int, bestOptions + 2> options{};
        int optionCount = 0;
        const int best = std::min<int>(bestOptions, static_cast<int>(facts.admitted.size()));
        for (int k = 0; k < best; ++k) options[optionCount++] = facts.admitted[k];
        for (const int extra : {prev, fixed}) {
            if (extra < 0 || !facts.isAdmitted[extra]) continue;
            if (std::find(options.begin(), options.begin() + optionCount, extra) ==
                options.begin() + optionCount) {
                options[optionCount++] = extra;
            }
        }
        for (int k = 0; k < optionCount; ++k) {
            const int c = options[k];
            if (fixed >= 0 && c != fixed) continue;
            std::optional<RouteState> next = step(i, stateIndex, state, c, fixed);
            if (next) grown.push_back(*next);
        }
    }

    // The reel guard: after a change inside the second bar of a pair that anticipated this
    // bar's root, the anticipation survives only when both slots open on the same pitch, and
    // with the pair restart only when the melody makes the new root audible.
    bool reelGuardRefuses(int i, const RouteState& state, int c) const {
        if (!reel_ || i == 0) return false;
        const Slot& before = slots_[i - 1];
        if (!before.secondOfPair || before.barStart || !slots_[i].barStart) return false;
        const int older = state.previousCandidate;
        const int prev = state.candidate;
        if (older == prev || candidates_[prev].root != candidates_[c].root) return false;
        if (facts_[i - 1].firstPitch != facts_[i].firstPitch) return true;
        if (pairRestart_ && older >= 0 && candidates_[older].root != candidates_[c].root &&
            !PhraseHarmonyPlanner::establishesRoot(before, candidates_[older], candidates_[prev])) {
            return true;
        }
        return false;
    }

    std::optional<RouteState> step(int i, int stateIndex, const RouteState& state, int c,
                                   int fixed) {
        const Slot& slot = slots_[i];
        const SlotFacts& facts = facts_[i];
        const Candidate& chord = candidates_[c];
        const int prev = state.candidate;
        const Candidate* held = prev >= 0 ? &candidates_[prev] : nullptr;
        const bool change = prev >= 0 && c != prev;
        const double fit = fits_[i][c];

        if (change && pickup_ && i == 1) return std::nullopt;
        if (change && facts.thin) return std::nullopt;
        if (reelGuardRefuses(i, state, c)) return std::nullopt;
        if (change && !slot.barStart) {
            if (!slot.strongInBar || fit < fits_[i][prev] + rules_.midBarMargin / 2.0)
                return std::nullopt;
        }

        RouteState next;
        next.previous = stateIndex;
        next.candidate = c;
        next.previousCandidate = prev;
        const bool sameRoot = held != nullptr && held->root == chord.root;
        next.rootRun = sameRoot ? state.rootRun + facts.length : facts.length;
        next.basicRun = sameRoot && isMinor(*held) == isMinor(chord) ? state.basicRun + facts.length
                                                                     : facts.length;
        next.rootRunKey = std::llround(next.rootRun * 1000.0);
        next.basicRunKey = std::llround(next.basicRun * 1000.0);

        if (!placeColourSpans(i, state, c, change, next)) return std::nullopt;

        double longRun = 0.0;
        if (modeConfidence_ >= 0.45 && !slot.phraseEnd && facts.structure.any()) {
            PitchClassSet rootAndFifth;
            rootAndFifth.set(chord.root);
            rootAndFifth.set(pitchClass(chord.root + 7));
            const bool bareRootFifth = (facts.structure & ~rootAndFifth).none();
            const bool covers = pairRestart_ && (facts.structure & ~pitchClasses_[c]).none();
            if (!bareRootFifth && !covers && next.rootRun > rules_.longRunLimit &&
                hasAlternative(i, c)) {
                longRun =
                    std::min((next.rootRun - rules_.longRunLimit) * 0.38 + 0.6, 2.4) * facts.length;
            }
        }
        const double motion = held ? rootMotionBonus(pitchClass(chord.root - held->root)) : 0.0;
        const double hold = change ? 0.0 : std::max(0.44 - 0.1 * next.rootRun, 0.0) * facts.length;
        double changeCost = 0.0;
        if (change) {
            changeCost = rules_.changeBase * (slot.phraseStart ? 0.15
                                              : slot.barStart  ? 0.23
                                                               : 0.42);
        }
        double halfCadence = 0.0;
        if (slot.phraseEnd && i + 1 < static_cast<int>(slots_.size()) && !slot.sectionEnd &&
            chord.degree != 0 && facts.structure.any() &&
            (facts.structure & ~pitchClasses_[c]).none()) {
            halfCadence = 0.17;
        }

        next.repeatHash = state.repeatHash;
        if (facts.repeatOrdinal >= 0 && fixed < 0)
            next.repeatHash ^= repeatKey(facts.repeatOrdinal, c);
        next.score =
            state.score + fit * facts.length + motion + hold + halfCadence - changeCost - longRun;
        return next;
    }

    // Keeps the spans of the last 8 bars, adds this slot's colour span (continuing the last one
    // when the same colour chord holds on), and refuses a colour chord longer than a bar or
    // more colour than the budget allows.
    bool placeColourSpans(int i, const RouteState& state, int c, bool change,
                          RouteState& next) const {
        const double end = positions_[i + 1];
        const double windowStart = end - 8.0;
        int count = 0;
        for (int k = 0; k < state.spanCount; ++k) {
            if (state.spans[k].end > windowStart) next.spans[count++] = state.spans[k];
        }
        if (colour_[c]) {
            double start = positions_[i];
            if (!change && i > 0 && count > 0 &&
                std::abs(next.spans[count - 1].end - positions_[i]) <= 0.0001) {
                start = next.spans[count - 1].start;
                --count;
            }
            if (end - start > 1.001) return false;
            next.spans[count++] = Span{start, end};
        }
        next.spanCount = count;
        if (count > rules_.colourBudget) return false;
        double total = 0.0;
        for (int k = 0; k < count; ++k)
            total += next.spans[k].end - std::max(next.spans[k].start, windowStart);
        return total <= rules_.colourBudget + 0.001;
    }

    bool duplicates(const RouteState& a, const RouteState& b) const {
        if (a.candidate != b.candidate || a.previousCandidate != b.previousCandidate) return false;
        if (a.rootRunKey != b.rootRunKey || a.basicRunKey != b.basicRunKey) return false;
        if (a.spanCount != b.spanCount ||
            !std::equal(a.spans.begin(), a.spans.begin() + a.spanCount, b.spans.begin())) {
            return false;
        }
        return a.repeatHash == b.repeatHash && sameRepeatChoices(a, b);
    }

    // Two new states of slot level - 1 agree in the chords chosen at every representative slot
    // so far. Their own candidates agree already; the walk back ends where the routes meet.
    bool sameRepeatChoices(const RouteState& a, const RouteState& b) const {
        int level = static_cast<int>(history_.size()) - 1;
        int x = a.previous;
        int y = b.previous;
        while (level > 0 && x != y) {
            const RouteState& sx = history_[level][x];
            const RouteState& sy = history_[level][y];
            if (representative_[level - 1] == level - 1 && sx.candidate != sy.candidate)
                return false;
            x = sx.previous;
            y = sy.previous;
            --level;
        }
        return true;
    }

    // Best score first; equal scores by candidate index, then by the order they were made.
    std::vector<RouteState> prune(const std::vector<RouteState>& grown) {
        order_.clear();
        for (int k = 0; k < static_cast<int>(grown.size()); ++k) {
            order_.push_back(Ranked{grown[k].score, grown[k].candidate, k});
        }
        std::sort(order_.begin(), order_.end(), [](const Ranked& a, const Ranked& b) {
            if (a.score != b.score) return a.score > b.score;
            if (a.candidate != b.candidate) return a.candidate < b.candidate;
            return a.made < b.made;
        });
        std::vector<RouteState> beam;
        beam.reserve(beamWidth);
        for (const Ranked& ranked : order_) {
            const RouteState& state = grown[ranked.made];
            const bool seen = std::any_of(beam.begin(), beam.end(), [&](const RouteState& kept) {
                return duplicates(kept, state);
            });
            if (seen) continue;
            beam.push_back(state);
            if (static_cast<int>(beam.size()) == beamWidth) break;
        }
        return beam;
    }

    std::vector<int> readBack(int stateIndex) const {
        const int count = static_cast<int>(slots_.size());
        std::vector<int> choices(count);
        for (int i = count - 1; i >= 0; --i) {
            const RouteState& state = history_[i + 1][stateIndex];
            choices[i] = state.candidate;
            stateIndex = state.previous;
        }
        return choices;
    }

    BoundarySmoothing finish(std::vector<int> choices) const {
        const int count = static_cast<int>(slots_.size());
        BoundarySmoothing result;
        result.choices = std::move(choices);
        result.reasons.reserve(count);
        result.margins.assign(count, 0.0);
        for (int j = 0; j < count; ++j) {
            if (facts_[j].thin) {
                result.reasons.emplace_back(QStringLiteral("hold-through-cadential-tail"));
            } else if (slots_[j].phraseEnd) {
                result.reasons.emplace_back(QStringLiteral("phrase-route-cadence"));
            } else if (representative_[j] >= 0) {
                result.reasons.emplace_back(QStringLiteral("phrase-route-repeat"));
            } else {
                result.reasons.emplace_back(QStringLiteral("phrase-route"));
            }
        }
        return result;
    }

    const std::vector<Candidate>& candidates_;
    bool pairRestart_;
    bool pickup_;
    bool reel_;
    double modeConfidence_;
    const FitMatrix& fits_;
    const std::vector<Slot>& slots_;
    ProfileRules rules_;

    std::vector<bool> colour_;
    std::vector<PitchClassSet> pitchClasses_;
    std::vector<double> positions_;
    std::vector<SlotFacts> facts_;
    std::vector<int> representative_;
    struct Ranked {
        double score;
        int candidate;
        int made;
    };
    std::vector<Ranked> order_;
    // The beam after each slot, history_[0] holding the start state.
    std::vector<std::vector<RouteState>> history_;
};

// The new chord tones of a half bar; the balance of its sounding time between tones of the new
// chord and of the held one.
struct HalfBarMelody {
    PitchClassSet newTones;
    double balance = 0.0;
    double total = 0.0;
};

}  // namespace

bool PhraseHarmonyPlanner::colour(const Candidate& candidate) {
    return candidate.quality != u"major" && candidate.quality != u"minor" &&
           candidate.quality != u"power";
}

int PhraseHarmonyPlanner::colourBudget(HarmonyProfile profile) {
    return rulesFor(profile).colourBudget;
}

PitchClassSet PhraseHarmonyPlanner::structure(const Slot& slot) {
    PitchClassSet set;
    const int count = static_cast<int>(slot.notes.size());
    for (int k = 0; k < count; ++k) {
        const Note& note = slot.notes[k];
        if (!note.pitch) continue;
        if (note.metric >= 0.65 || note.duration >= slot.barLength / 3.0 ||
            (slot.phraseEnd && k == count - 1)) {
            set.set(pitchClass(*note.pitch));
        }
    }
    return set;
}

bool PhraseHarmonyPlanner::thinCadence(const Slot& slot) {
    if (slot.barStart || !slot.phraseEnd) return false;
    const Note* only = nullptr;
    for (const Note& note : slot.notes) {
        if (!note.pitch) continue;
        if (only != nullptr) return false;
        only = &note;
    }
    if (only == nullptr) return true;
    const double sounding = std::min(only->end(), slot.end) - std::max(only->start, slot.start);
    return sounding < 0.75 * (slot.end - slot.start) || only->start < slot.start - 0.001;
}

bool PhraseHarmonyPlanner::establishesRoot(const Slot& slot, const Candidate& older,
                                           const Candidate& anticipating) {
    const PitchClassSet oldTones = pitchClassesOf(older);
    const PitchClassSet newTones = pitchClassesOf(anticipating);
    const double length = slot.end - slot.start;
    PitchClassSet heard;
    for (const Note& note : slot.notes) {
        if (!note.pitch || note.start < slot.start - 0.001) continue;
        const int pc = pitchClass(*note.pitch);
        if (!newTones.test(pc) || oldTones.test(pc)) continue;
        if (pc == anticipating.root && note.metric >= 0.65 &&
            std::min(note.end(), slot.end) - note.start >= 0.75 * length) {
            return true;
        }
        heard.set(pc);
    }
    return heard.count() >= 2;
}

bool PhraseHarmonyPlanner::melodyAnticipates(const Slot& slot, const Slot& next,
                                             const Candidate& held, const Candidate& anticipating) {
    const PitchClassSet newChord = pitchClassesOf(anticipating);
    const PitchClassSet oldChord = pitchClassesOf(held);
    const int root = anticipating.root;
    const bool bareFifth =
        anticipating.pitchClasses.size() == 2 && newChord.test(pitchClass(root + 7));
    const std::optional<int> nextPitch = firstSoundingPitch(next);
    const double length = slot.end - slot.start;
    HalfBarMelody melody;
    for (const Note& note : slot.notes) {
        if (!note.pitch) continue;
        const double overlap = std::min(note.end(), slot.end) - std::max(note.start, slot.start);
        if (overlap <= 0.0) continue;
        const int pc = pitchClass(*note.pitch);
        melody.balance +=
            ((newChord.test(pc) ? 1.0 : 0.0) - (oldChord.test(pc) ? 1.0 : 0.0)) * overlap;
        melody.total += overlap;
        if (oldChord.test(pc) || note.start < slot.start - 0.001) continue;
        if (newChord.test(pc)) melody.newTones.set(pc);
        if (std::abs(note.start - slot.start) > 0.001) continue;
        // A long note right on the half bar decides by itself when it is the new root, or a
        // third over a bare fifth that leads into the next bar.
        if (overlap >= 0.75 * length - 0.001) {
            if (pc == root) return true;
            const int aboveRoot = pitchClass(pc - root);
            if (bareFifth && (aboveRoot == 3 || aboveRoot == 4) && nextPitch) {
                const int nextPc = pitchClass(*nextPitch);
                if (pc == nextPc || newChord.test(nextPc)) return true;
            }
        }
    }
    return melody.newTones.count() >= 2 ||
           (melody.total > 0.0 && melody.balance / melody.total >= 0.249999);
}

bool PhraseHarmonyPlanner::loopColourFits(const std::vector<int>& choices,
                                          const std::vector<Candidate>& candidates,
                                          const std::vector<double>& positions, int budget) {
    if (budget == 0 || choices.empty()) return true;
    const int last = static_cast<int>(choices.size()) - 1;
    // Colour spans, latest first.
    std::vector<Span> spans;
    for (int j = last; j >= 0; --j) {
        if (!colour(candidates[choices[j]])) continue;
        if (j < last && choices[j] == choices[j + 1] && !spans.empty() &&
            std::abs(positions[j + 1] - spans.back().start) <= 0.0001) {
            spans.back().start = positions[j];
        } else {
            spans.push_back(Span{positions[j], positions[j + 1]});
        }
    }
    if (spans.empty()) return true;
    const double length = positions[last + 1];
    const Span& earliest = spans.back();
    const Span& latest = spans.front();
    if (std::abs(earliest.start) <= 0.0001 && std::abs(latest.end - length) <= 0.0001 &&
        choices.front() == choices.back()) {
        // Played again from the start, the two spans sound as one colour chord.
        if ((earliest.end - earliest.start) + (latest.end - latest.start) > 1.001) return false;
    }
    const int copies = static_cast<int>(std::ceil(8.0 / length));
    for (const Span& x : spans) {
        const double windowEnd = x.end + copies * length;
        const double windowStart = windowEnd - 8.0;
        int count = 0;
        double total = 0.0;
        for (const Span& y : spans) {
            for (int k = 0; k <= copies; ++k) {
                const double overlap = std::min(windowEnd, y.end + k * length) -
                                       std::max(windowStart, y.start + k * length);
                if (overlap > 0.0001) {
                    ++count;
                    total += overlap;
                }
            }
        }
        if (count > budget || total > budget + 0.001) return false;
    }
    return true;
}

BoundarySmoothing PhraseHarmonyPlanner::optimize(const std::vector<Candidate>& candidates,
                                                 bool pairRestart, bool pickup,
                                                 HarmonyProfile profile, bool reel,
                                                 const std::vector<std::vector<int>>& repeatGroups,
                                                 double modeConfidence, const FitMatrix& fits,
                                                 const std::vector<Slot>& chordSlots) {
    if (chordSlots.empty() || candidates.empty()) throw StateError("No route");
    BeamSearch search(candidates, pairRestart, pickup, profile, reel, repeatGroups, modeConfidence,
                      fits, chordSlots);
    return search.run();
}

void PhraseHarmonyPlanner::timeAnticipations(const std::vector<Slot>& chordSlots,
                                             const std::vector<Candidate>& candidates,
                                             const std::vector<std::vector<int>>& repeatGroups,
                                             const std::vector<GridBar>& bars,
                                             BoundarySmoothing& result) {
    const int count = static_cast<int>(chordSlots.size());
    if (count < 3) return;
    const double fallbackLength = chordSlots.front().barLength;
    const auto fullBar = [&](int index) {
        const GridBar& bar = bars.at(index);
        return std::abs((bar.end - bar.start) - bar.ownLength.value_or(fallbackLength)) < 0.001;
    };
    std::vector<int>& choices = result.choices;
    std::vector<int> holds(count, -1);
    for (int i = 1; i + 1 < count; ++i) {
        const Slot& slot = chordSlots[i];
        const Slot& next = chordSlots[i + 1];
        const Slot& before = chordSlots[i - 1];
        if (slot.barStart || slot.sectionEnd || !next.barStart) continue;
        if (!before.barStart || before.bar != slot.bar) continue;
        if (slot.barOffset < slot.barLength / 2.0 - 0.001) continue;
        if (!fullBar(slot.bar) || !fullBar(next.bar)) continue;
        const Candidate& held = candidates[choices[i - 1]];
        const Candidate& anticipating = candidates[choices[i]];
        if (held.root == anticipating.root || anticipating.root != candidates[choices[i + 1]].root)
            continue;
        if (colour(held)) continue;
        if (!melodyAnticipates(slot, next, held, anticipating)) holds[i] = choices[i - 1];
    }
    for (const std::vector<int>& group : repeatGroups) {
        const int hold = holds[group.front()];
        if (hold < 0) continue;
        const bool whole =
            std::all_of(group.begin(), group.end(), [&](int m) { return holds[m] == hold; });
        if (!whole) continue;
        for (const int m : group) {
            choices[m] = hold;
            result.reasons[m] = QStringLiteral("hold-until-next-downbeat");
            result.margins[m] = 0.0;
        }
    }
}

}  // namespace reelvane::harmony::detail
