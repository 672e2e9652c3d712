// Moves the whistle's written notes into its two-octave range, phrase by phrase, and folds
// single wind pitches into the whistle's or the flute's range.
#pragma once

#include "core/arrangement/runtime_note.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace reelvane::arrangement {
class TextureEvent;
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::melody {

/// The whistle's playable keys, inclusive.
inline constexpr int whistleLowestPitch = 59;
inline constexpr int whistleHighestPitch = 83;

/// The pitch moved by octaves into 59..83 for the whistle (78), 61..90 for any other program
/// (the flute), then clamped to that range.
int windPitchFor(int program, int pitch);

/// True when `first` ties into `second` on the same pitches.
bool whistleTieAcross(const arrangement::RuntimeNote& first,
                      const arrangement::RuntimeNote& second);

/// Whether the player may breathe between two consecutive notes: after a written rest of more
/// than 0.08 quarter, or at a bar line reached by a note at least 45 % of its bar long. Never
/// across a tie or next to a grace note. The spans are the notes' texture spans, or null.
bool whistleBreathBoundary(const arrangement::RuntimeNote& previous,
                           const arrangement::RuntimeNote& next,
                           const arrangement::TextureEvent* previousSpan,
                           const arrangement::TextureEvent* nextSpan);

/// Every pitch of a run of notes, in note order, and the octave shifts that bring them into
/// the whistle's range.
class WhistlePitchRange {
public:
    explicit WhistlePitchRange(const std::vector<arrangement::RuntimeNote>& notes);
    /// The notes at indices `from` .. `to` - 1.
    WhistlePitchRange(const std::vector<arrangement::RuntimeNote>& notes, std::size_t from,
                      std::size_t to);

    const std::vector<int>& pitches() const { return pitches_; }

    /// The octave shift nearest to none that puts every pitch in range; 0 without pitches;
    /// none when no shift does.
    std::optional<int> fittingShift() const;
    /// The octave shift that leaves the fewest pitches out of range, the one nearest to none
    /// among equals and the downward one of two equally near; 0 without pitches.
    int shiftWithFewestFolds() const;

private:
    std::vector<int> pitches_;
};

/// Shifts the notes at indices `from` .. `to` - 1 by `shift` semitones and folds every pitch
/// still out of range by octaves. A note already in range is kept as it is when the shift is 0.
void applyWhistleRegister(std::vector<arrangement::RuntimeNote>& notes, std::size_t from,
                          std::size_t to, int shift);

/// Fits the whistle's notes into its range in place: sorts them by start and serial, groups
/// them into phrases by their texture spans (blocks of 16 quarters where no span covers a
/// note; a tied note stays with the phrase before), shifts each phrase that fits as a block,
/// and cuts the others at breathing places into as few fitting pieces as possible. Returns the
/// shift, in semitones, that the last phrase gave its last note; 0 for an empty list.
int fitWhistlePhrases(std::vector<arrangement::RuntimeNote>& notes,
                      const arrangement::TexturePlan& plan);

}  // namespace reelvane::melody
