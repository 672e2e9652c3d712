// Chooses one chord for every harmonic window of a single-line melody.
#pragma once

#include "core/audio/harmony_chord.h"
#include "core/audio/harmony_key.h"
#include "core/audio/midi_sequence.h"

#include <array>
#include <vector>

namespace reelvane::audio {

/// The melody chord analyser behind the generated accompaniment of compiled tunes. It scores a
/// small fixed vocabulary of chords suited to the key's mode against the pitch classes that
/// sound in each window, then links the windows by a dynamic programme that prefers staying on
/// a chord, likes moves between the tonic and the primary chords, and favours the tonic at the
/// start and the end. Stateless and deterministic.
class HarmonyAnalyzer {
public:
    HarmonyAnalyzer() = delete;

    /// One chord per window, in time order, covering the melody from tick 0 without gaps;
    /// empty when the melody has no notes. Windows start at 0 and at every window boundary
    /// inside the melody, and run to the later of the last note end and the last window
    /// boundary. With `stabilizeBars` (used for reels), a bar whose windows disagree takes its
    /// first chord throughout when the chosen chords score less than 0.75 above it.
    static std::vector<HarmonyChord> analyze(const MidiSequence& sequence,
                                             const std::vector<int>& barBoundaries,
                                             const std::vector<int>& windowBoundaries,
                                             HarmonyKey key, bool stabilizeBars = false);
};

namespace detail {

/// A chord the analyser may choose: its root lies `offset` semitones above the tonic, and
/// `weight` is the prior preference added to a window's score. Only the major dominant
/// offered in aeolian needs the leading tone.
struct ChordCandidate {
    int root;
    bool minor;
    int offset;
    double weight;
    bool needsLeadingTone;

    /// Root, third and fifth.
    std::array<int, 3> pitchClasses() const;

    bool operator==(const ChordCandidate&) const = default;
};

/// Per pitch class, the fraction of a window it sounds (`pitchCoverage`), and the same with
/// notes that begin on the window's start counted 1.25 times (`onsetCoverage`).
struct WindowEvidence {
    std::array<double, 12> pitchCoverage{};
    std::array<double, 12> onsetCoverage{};
};

/// The candidate vocabulary of a key, in tie-breaking order.
std::vector<ChordCandidate> candidates(int tonic, HarmonyMode mode);

/// The major and minor triads on the steps of a mode's scale (diminished triads skipped),
/// for a tonic of 0: the tonic triad weighs 0.3, every other -0.25.
std::vector<ChordCandidate> diatonicDefinitions(HarmonyMode mode);

/// How well a candidate fits a window; minus infinity for the aeolian major dominant where
/// the raised seventh is missing.
double fitScore(const WindowEvidence& evidence, const ChordCandidate& candidate, int tonic);

/// The cost of moving from `previous` to `current`: 0 for the same chord, 2.15 between the
/// tonic and a primary chord of the mode, 2.3 in aeolian from the sixth to the seventh, else 2.6.
double transitionPenalty(const ChordCandidate& previous, const ChordCandidate& current,
                         HarmonyMode mode);

/// Window scores indexed [window][candidate].
using ScoreTable = std::vector<std::vector<double>>;

/// Evens out reel bars in place: a bar (between consecutive distinct bar boundaries) whose
/// wholly contained windows (at least two) chose different candidates takes its first
/// window's candidate throughout when the chosen ones score less than 0.75 above it.
/// `windowBounds` are the W + 1 sorted window boundaries; `path` holds a candidate index per
/// window.
void stabilizeBars(std::vector<int>& path, const ScoreTable& scores,
                   const std::vector<int>& windowBounds, const std::vector<int>& barBoundaries);

}  // namespace detail

}  // namespace reelvane::audio
