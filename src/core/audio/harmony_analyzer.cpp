// Windows, evidence, fit scores and the dynamic programme of the melody chord analyser.
#include "core/audio/harmony_analyzer.h"

#include "core/audio/pitch_class.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace reelvane::audio {
namespace detail {
namespace {

// Picks a chord for each window of a melody in three stages. The notes are cut into windows and
// turned into the share of each window that each pitch class fills; every candidate chord is
// scored against those shares; then a dynamic programme finds the sequence with the best total of
// scores, bonuses and change penalties. An optional last pass flattens bars whose changes gain
// little. The stages share candidate indices: the score table, the path and the chord list must
// all come from the same candidate order, which also settles ties.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr double openingTonicBonus = 1.4;
constexpr double closingTonicBonus = 1.1;
constexpr double closingTonicCoverage = 0.25;
constexpr double stabilizeMargin = 0.75;

struct Definition {
    int offset;
    bool minor;
    double weight;
    bool needsLeadingTone = false;
};

// Gives hand-set chords and prior weights for four modes; other modes use the triads of their
// scale. The order matters, because equal totals go to the earlier entry. Aeolian lists offset 7
// twice, minor and major, and the major one is held back until the leading tone is heard.
std::vector<Definition> definitionsFor(HarmonyMode mode) {
    switch (mode) {
        case HarmonyMode::major:
            return {{0, false, 0.3}, {5, false, 0.12}, {7, false, 0.1},
                    {9, true, -0.3}, {2, true, -0.4},  {4, true, -0.6}};
        case HarmonyMode::dorian:
            return {{0, true, 0.3},   {10, false, 0.18}, {5, false, 0.06},
                    {3, false, -0.2}, {7, true, -0.28},  {2, true, -0.45}};
        case HarmonyMode::mixolydian:
            return {{0, false, 0.3},  {10, false, 0.18}, {5, false, 0.1},
                    {7, true, -0.12}, {2, true, -0.36},  {9, true, -0.4}};
        case HarmonyMode::aeolian:
            return {{0, true, 0.3},    {10, false, 0.16}, {8, false, 0.06},       {5, true, 0.02},
                    {3, false, -0.12}, {7, true, -0.22},  {7, false, -0.35, true}};
        default:
            break;
    }
    std::vector<Definition> result;
    for (const auto& candidate : diatonicDefinitions(mode)) {
        result.push_back({candidate.offset, candidate.minor, candidate.weight});
    }
    return result;
}

// Offsets that get the cheaper move to or from the tonic. Modes not listed have none, so every
// change of chord there costs the full penalty.
bool isPrimaryOffset(int offset, HarmonyMode mode) {
    switch (mode) {
        case HarmonyMode::major:
            return offset == 5 || offset == 7;
        case HarmonyMode::dorian:
        case HarmonyMode::mixolydian:
            return offset == 5 || offset == 10;
        case HarmonyMode::aeolian:
            return offset == 5 || offset == 8 || offset == 10;
        default:
            return false;
    }
}

}  // namespace

std::array<int, 3> ChordCandidate::pitchClasses() const {
    // Expects a root from 0 to 11; the other two notes wrap, so a minor chord on 9 gives 9, 0 and
    // 4.
    return {root, (root + (minor ? 3 : 4)) % 12, (root + 7) % 12};
}

std::vector<ChordCandidate> diatonicDefinitions(HarmonyMode mode) {
    const auto& steps = mode.scaleSteps();
    std::vector<ChordCandidate> result;
    for (int i = 0; i < 7; ++i) {
        const int step = steps[i];
        // The fifth lies four scale steps up and may wrap past the octave, so the difference can
        // be negative before it is reduced. With steps 0 2 4 5 7 9 11, step 7 finds 2, and -5
        // becomes 7, a perfect fifth; step 11 finds 5, and -6 becomes 6, so it is skipped.
        if (pitchClass(steps[(i + 4) % 7] - step) != 7) continue;  // diminished
        const bool minor = pitchClass(steps[(i + 2) % 7] - step) == 3;
        // With a tonic of 0 the root and the offset are the same number.
        result.push_back({step, minor, step, i == 0 ? 0.3 : -0.25, false});
    }
    return result;
}

std::vector<ChordCandidate> candidates(int tonic, HarmonyMode mode) {
    std::vector<ChordCandidate> result;
    for (const auto& d : definitionsFor(mode)) {
        result.push_back(
            {pitchClass(tonic + d.offset), d.minor, d.offset, d.weight, d.needsLeadingTone});
    }
    return result;
}

double fitScore(const WindowEvidence& evidence, const ChordCandidate& candidate, int tonic) {
    if (candidate.needsLeadingTone) {
        const double leading = evidence.pitchCoverage[pitchClass(tonic + 11)];
        const double subtonic = evidence.pitchCoverage[pitchClass(tonic + 10)];
        // The raised seventh must fill at least a quarter of the window and outlast the lowered
        // one. Minus infinity keeps the chord out of the best path, because the other candidates
        // have finite scores.
        if (!(leading >= 0.25 && leading > subtonic)) return minusInfinity;
    }
    double total = 0.0;
    for (const double x : evidence.pitchCoverage) total += x;
    // A silent window gives no prior, so its candidates tie at 0 and the neighbouring windows
    // decide the chord.
    double score = total > 0.0 ? candidate.weight : 0.0;
    const auto [root, third, fifth] = candidate.pitchClasses();
    for (int pc = 0; pc < 12; ++pc) {
        // Chord notes add and all others subtract. If a C major window opens with C for half its
        // length, followed by E and D for a quarter each, the tonic chord scores 0.3 + 4.0 * 0.625
        // + 3.2 * 0.25 - 0.72 * 0.25 = 3.42; the 0.625 is 0.5 raised by the onset factor.
        const double x = evidence.onsetCoverage[pc];
        if (pc == root) {
            score += 4.0 * x;
        } else if (pc == third) {
            score += 3.2 * x;
        } else if (pc == fifth) {
            score += 2.8 * x;
        } else {
            score -= 0.72 * x;
        }
    }
    return score;
}

double transitionPenalty(const ChordCandidate& previous, const ChordCandidate& current,
                         HarmonyMode mode) {
    // Both root and quality must match, so going from minor to major on the same root counts as a
    // change.
    if (previous.root == current.root && previous.minor == current.minor) return 0.0;
    if (previous.offset == 0 || current.offset == 0) {
        const int other = previous.offset != 0 ? previous.offset : current.offset;
        if (isPrimaryOffset(other, mode)) return 2.15;
    }
    // This discount works in one direction only: from 8 to 10 costs 2.3, from 10 back to 8 costs
    // 2.6.
    if (mode == HarmonyMode::aeolian && previous.offset == 8 && current.offset == 10) return 2.3;
    return 2.6;
}

void stabilizeBars(std::vector<int>& path, const ScoreTable& scores,
                   const std::vector<int>& windowBounds, const std::vector<int>& barBoundaries) {
    std::vector<int> bars = barBoundaries;
    std::sort(bars.begin(), bars.end());
    bars.erase(std::unique(bars.begin(), bars.end()), bars.end());
    const std::size_t windows = path.size();
    for (std::size_t b = 0; b + 1 < bars.size(); ++b) {
        // Windows are sorted, so those wholly inside [start, end] are one run.
        const std::size_t first = static_cast<std::size_t>(
            std::lower_bound(windowBounds.begin(), windowBounds.begin() + windows, bars[b]) -
            windowBounds.begin());
        // With window bounds 0, 240, 480, 960 and a bar from 0 to 480, the run is windows 0 and 1;
        // the third ends at 960 and stops it. A window that crosses a bar line belongs to no bar.
        std::size_t last = first;
        bool mixed = false;
        while (last < windows && windowBounds[last + 1] <= bars[b + 1]) {
            mixed = mixed || path[last] != path[first];
            ++last;
        }
        if (last - first < 2 || !mixed) continue;
        const int kept = path[first];
        double chosen = 0.0;
        double keep = 0.0;
        for (std::size_t j = first; j < last; ++j) {
            chosen += scores[j][path[j]];
            keep += scores[j][kept];
        }
        // Only fit scores are compared, not change penalties or bonuses, and a difference of
        // exactly 0.75 keeps the changes. If the first chord is ruled out in a later window, its
        // sum is minus infinity, the difference is infinite and the bar stays as it was.
        if (chosen - keep < stabilizeMargin) {
            std::fill(path.begin() + first, path.begin() + last, kept);
        }
    }
}

namespace {

std::vector<MidiNote> soundingNotesInOrder(const std::vector<MidiNote>& notes) {
    std::vector<MidiNote> result;
    result.reserve(notes.size());
    for (const auto& note : notes) {
        // Notes without length would cover no part of a window, so they are dropped before the
        // emptiness check in analyze().
        if (note.startTick() < note.endTick()) result.push_back(note);
    }
    std::stable_sort(result.begin(), result.end(), [](const MidiNote& a, const MidiNote& b) {
        return a.startTick() < b.startTick();
    });
    return result;
}

// 0, the window boundaries strictly inside the melody, and its end, sorted without repeats.
std::vector<int> windowBoundsFor(const std::vector<MidiNote>& notes,
                                 const std::vector<int>& windowBoundaries) {
    // Needs at least one note. The longest-lasting note need not be the last to start, so all ends
    // are compared.
    int latestEnd = notes.front().endTick();
    for (const auto& note : notes) latestEnd = std::max(latestEnd, note.endTick());
    // Only the final boundary is looked at, so the list must have its latest tick last.
    const int end = std::max(latestEnd, windowBoundaries.empty() ? 0 : windowBoundaries.back());
    std::vector<int> bounds{0};
    for (const int boundary : windowBoundaries) {
        if (boundary > 0 && boundary < end) bounds.push_back(boundary);
    }
    bounds.push_back(end);
    std::sort(bounds.begin(), bounds.end());
    // If the end is 0 it merges with the opening 0, leaving a single bound and no window.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    return bounds;
}

std::vector<WindowEvidence> gatherEvidence(const std::vector<MidiNote>& notes,
                                           const std::vector<int>& bounds) {
    const std::size_t windows = bounds.size() - 1;
    std::vector<WindowEvidence> evidence(windows);
    // Finds the window holding a tick; ticks before the first bound or past the last are clamped
    // to the nearest window. Needs at least two bounds.
    const auto windowOf = [&](std::int64_t tick) {
        const auto after = std::upper_bound(bounds.begin(), bounds.end(), tick);
        const auto index = std::max<std::ptrdiff_t>(0, (after - bounds.begin()) - 1);
        return std::min<std::size_t>(static_cast<std::size_t>(index), windows - 1);
    };
    for (const auto& note : notes) {
        const std::int64_t s = note.startTick();
        const std::int64_t t = note.endTick();
        const int pc = pitchClass(note.pitch());
        // The end tick is exclusive, hence t - 1: a note ending exactly on a bound does not reach
        // the next window. With bounds 0, 480, 960, a note from 240 to 600 fills 0.5 of the first
        // window and 0.25 of the second.
        for (std::size_t j = windowOf(s), last = windowOf(t - 1); j <= last; ++j) {
            const std::int64_t a = bounds[j];
            const std::int64_t b = bounds[j + 1];
            const std::int64_t overlap = std::min(b, t) - std::max(a, s);
            if (overlap <= 0) continue;
            const double share = static_cast<double>(overlap) /
                                 static_cast<double>(std::max<std::int64_t>(1, b - a));
            evidence[j].pitchCoverage[pc] += share;
            // A note held over from an earlier window gets no onset boost, because its start
            // differs from this window's.
            evidence[j].onsetCoverage[pc] += s == a ? share * 1.25 : share;
        }
    }
    return evidence;
}

// The best path through the windows: candidate indices, one per window.
std::vector<int> bestPath(const ScoreTable& scores, const std::vector<ChordCandidate>& chords,
                          const std::vector<WindowEvidence>& evidence, HarmonyKey key) {
    const std::size_t windows = scores.size();
    const std::size_t count = chords.size();
    // Flat tables, row-major: penalty[p * count + c], best and back [j * count + c].
    std::vector<double> penalty(count * count);
    for (std::size_t p = 0; p < count; ++p) {
        for (std::size_t c = 0; c < count; ++c) {
            penalty[p * count + c] = transitionPenalty(chords[p], chords[c], key.mode());
        }
    }
    std::vector<double> best(windows * count, minusInfinity);
    std::vector<int> back(windows * count, 0);
    for (std::size_t c = 0; c < count; ++c) {
        best[c] = chords[c].root == key.tonic() ? scores[0][c] + openingTonicBonus : scores[0][c];
    }
    // The closing bonus depends on the tonic really sounding in the last window, measured without
    // the onset boost. The tonic is used as an index, so it must lie from 0 to 11.
    const bool closesOnTonic =
        evidence[windows - 1].pitchCoverage[key.tonic()] >= closingTonicCoverage;
    // Each cell holds the best total of any path ending on that chord in that window. In major,
    // leaving the tonic for offset 7 and returning costs 2 * 2.15 = 4.3, so a single window must
    // favour the other chord by more than that. A melody of one window skips this loop and gets
    // only the opening bonus.
    for (std::size_t j = 1; j < windows; ++j) {
        const double* previous = &best[(j - 1) * count];
        double* row = &best[j * count];
        int* from = &back[j * count];
        for (std::size_t c = 0; c < count; ++c) {
            const double bonus = j == windows - 1 && chords[c].root == key.tonic() && closesOnTonic
                                     ? closingTonicBonus
                                     : 0.0;
            for (std::size_t p = 0; p < count; ++p) {
                const double value = previous[p] + scores[j][c] - penalty[p * count + c] + bonus;
                // The strict comparison keeps the earliest predecessor on a tie, which makes the
                // candidate order count.
                if (value > row[c]) {
                    row[c] = value;
                    from[c] = static_cast<int>(p);
                }
            }
        }
    }
    std::vector<int> path(windows);
    const double* last = &best[(windows - 1) * count];
    path[windows - 1] = static_cast<int>(std::max_element(last, last + count) - last);
    // Each back entry names the chord of the window before, so the path is filled from the end.
    for (std::size_t j = windows - 1; j > 0; --j) path[j - 1] = back[j * count + path[j]];
    return path;
}

}  // namespace
}  // namespace detail

std::vector<HarmonyChord> HarmonyAnalyzer::analyze(const MidiSequence& sequence,
                                                   const std::vector<int>& barBoundaries,
                                                   const std::vector<int>& windowBoundaries,
                                                   HarmonyKey key, bool stabilizeBars) {
    const std::vector<MidiNote> notes = detail::soundingNotesInOrder(sequence.notes());
    if (notes.empty()) return {};
    const std::vector<int> bounds = detail::windowBoundsFor(notes, windowBoundaries);
    // A melody whose notes all end at tick 0 leaves no window to harmonise.
    if (bounds.size() < 2) return {};
    const std::vector<detail::WindowEvidence> evidence = detail::gatherEvidence(notes, bounds);
    const std::vector<detail::ChordCandidate> chords = detail::candidates(key.tonic(), key.mode());

    detail::ScoreTable scores(evidence.size(), std::vector<double>(chords.size()));
    for (std::size_t j = 0; j < evidence.size(); ++j) {
        for (std::size_t c = 0; c < chords.size(); ++c) {
            scores[j][c] = detail::fitScore(evidence[j], chords[c], key.tonic());
        }
    }
    std::vector<int> path = detail::bestPath(scores, chords, evidence, key);
    // Runs on the finished path, so the bar lines have no influence on the search itself.
    if (stabilizeBars) detail::stabilizeBars(path, scores, bounds, barBoundaries);

    std::vector<HarmonyChord> result;
    result.reserve(path.size());
    for (std::size_t j = 0; j < path.size(); ++j) {
        const auto& chord = chords[path[j]];
        // Neighbouring windows with the same chord stay separate entries; each ends on the tick
        // where the next begins.
        result.emplace_back(bounds[j], bounds[j + 1], chord.root, chord.minor);
    }
    return result;
}

}  // namespace reelvane::audio
