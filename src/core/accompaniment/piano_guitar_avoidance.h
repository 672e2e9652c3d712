// Keeps the piano's left hand off the guitar's chords: a sparse left hand of downbeat chords
// and, in odd bars, the harmony changes between the pulses that the guitar has not struck.
#pragma once

#include "core/accompaniment/harmony_frame.h"
#include "core/arrangement/runtime_note.h"

#include <span>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

struct PianoFrame;
struct PianoPartInputs;

/// What is known of the guitar in one pass of one set entry. Immutable.
class PianoGuitarAvoidance {
public:
    /// `harmonyFrames` the tune's chord frames in time order; `guitarAttacks` the attack times
    /// of the pass's guitar notes on the tune's timeline, ascending.
    PianoGuitarAvoidance(std::vector<HarmonyFrame> harmonyFrames, std::vector<double> guitarAttacks)
        : frames_(std::move(harmonyFrames)), attacks_(std::move(guitarAttacks)) {}

    /// The attack times the avoidance reads from a pass's guitar notes (set quarters): every
    /// note not routed to program 126 that starts at or after `passStart` − 0.001, at its attack
    /// anchor (else its start) minus `offset`, ascending.
    static std::vector<double> guitarAttacks(std::span<const arrangement::RuntimeNote> guitarNotes,
                                             double passStart, double offset);

    const std::vector<HarmonyFrame>& harmonyFrames() const { return frames_; }
    const std::vector<double>& attacks() const { return attacks_; }

    /// The piano notes with the left hand rebuilt: right-hand notes kept, per bar (texture
    /// density above 0) the existing downbeat chord or a new one, and in odd bars a chord at
    /// every off-pulse harmony change the guitar does not already sound. `notes` are the piano
    /// part's notes sorted by start and serial, `frames` its non-empty frames. Sorted by start
    /// (stable), serials renumbered from `inputs.serialStart`. FormatException for a bar length
    /// that cannot lay bars.
    std::vector<arrangement::RuntimeNote> thinLeftHand(
        const std::vector<arrangement::RuntimeNote>& notes, const PianoPartInputs& inputs,
        const std::vector<PianoFrame>& frames) const;

    /// Whether the guitar sounds this frame's chord: the chord sounding at its latest attack
    /// at or before the frame's start is the same chord.
    bool covered(const HarmonyFrame& frame) const;

    /// Same root and the same set of classes.
    static bool sameChord(const HarmonyFrame& a, const HarmonyFrame& b);

private:
    std::vector<HarmonyFrame> frames_;
    std::vector<double> attacks_;
};

}  // namespace reelvane::accompaniment
