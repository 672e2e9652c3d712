// Piano frames (a bass note of the tune's piano part with the chord over it) and the pure choices
// of the piano's keys: the left-hand pair, the voice-led right hand, companions, figures, the
// phrase-aware pulse count and the four-bar phrase gain.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QStringView>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

namespace reelvane::accompaniment {

/// One bass note of the compiled piano part and the chord sounding over it, on the tune's own
/// timeline.
struct PianoFrame {
    double start = 0.0;
    int bass = 0;
    /// Keys of the chord in their written order.
    std::vector<int> chord = {};
    int bassVelocity = 0;
    int chordVelocity = 0;
    int bassAccent = 0;
    int chordAccent = 0;

    bool operator==(const PianoFrame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PianoFrame& frame);

/// The right-hand figures, in this order (the seeded figure choice relies on it).
enum class PianoFigure { broken, ascending, descending, upDown };

/// How the right hand voices a chord: "abc" the written keys, "light" voice-led, "full"
/// voice-led and sometimes without the fifth.
enum class PianoVoicingMode { abc, light, full };

/// The voicing mode of a richness: conservative "abc", session "light", rich "full".
PianoVoicingMode pianoVoicingMode(set_builder::AccompanimentRichness richness);

/// The frames of a piano part (runtime notes sorted by start): one per bass note ("n"), with the
/// first chord note ("c") in its window, else the bass's octave and twelfth. Frame times snap
/// to the pulse grid from `barOrigin` unless `exact`; a frame within 0.001 of the previous one
/// replaces it. FormatException for a bass note without keys.
std::vector<PianoFrame> pianoFrames(std::span<const arrangement::RuntimeNote> notes, bool exact,
                                    double barOrigin, double pulse);

/// The frame in force at a time (the first frame before the first start). `frames` must not be
/// empty.
const PianoFrame& pianoFrameAt(const std::vector<PianoFrame>& frames, double time);

/// The key in 36..47 with the pitch class of `pitch` (the reference never changes it).
int nearestPianoBass(int pitch, int reference);

/// The key in 52..67 of the pitch class nearest to `target`; the lower on a tie.
int nearestPianoRightPitch(int target, int pitchClass);

/// The two left-hand keys in 36..47, ascending, for the seeded value `v` in [0, 1): root and
/// third for 0.7 <= v < 0.8, third and fifth for 0.8 <= v < 0.9, else root and fifth.
std::vector<int> pianoLeftHandVoicingFor(const PianoFrame& frame, double v);
/// As above with v drawn from the seed and tags.
std::vector<int> pianoLeftHandVoicing(const PianoFrame& frame, std::span<const std::int64_t> tags,
                                      std::int64_t seed);

/// The right-hand voicing in 52..67, ascending, each chord class led to the previous voicing's
/// key of its position ([55, 60, 64] without one). `fullDraw` decides, in mode "full" with more
/// than two classes, whether the fifth is dropped (below 0.22).
std::vector<int> pianoVoiceLeadingWith(const std::vector<int>& chord, int bass,
                                       const std::optional<std::vector<int>>& previous,
                                       PianoVoicingMode mode, double fullDraw);
/// As above with the draw from the seed and the tags followed by 1.
std::vector<int> pianoVoiceLeading(const std::vector<int>& chord, int bass,
                                   const std::optional<std::vector<int>>& previous,
                                   std::span<const std::int64_t> tags, PianoVoicingMode mode,
                                   std::int64_t seed);

/// Up to `count` chord tones in 48..79 within an octave of `source` (below source − 2 unless
/// `allowAbove`), at least 3 semitones from it and from each other, nearest first.
std::vector<int> pianoRightHandCompanions(int source, const std::vector<int>& chord,
                                          bool allowAbove, int count);

/// The keys a figure plays on `count` successive pulses.
std::vector<int> pianoFigureNotes(const std::vector<int>& voicing, PianoFigure figure, int count);

/// `count` reduced to the melody's onsets in [start, end) when the span closes a phrase (a long
/// last note reaching the end, a long gap after it, or no melody after it). `melody` is sorted
/// by start.
int phraseAwarePianoPulseCount(int count, std::span<const arrangement::RuntimeNote> melody,
                               double start, double pulse, double end);

/// The phrase gain of a bar with the row of its four-bar phrase already chosen (0..2).
double pianoPhraseGainForRow(int row, int bar, set_builder::PianoDynamics dynamics, int repeat,
                             QStringView style);
/// The phrase gain of a bar (0-based number) of pass `repeat` (1-based) of entry `entry`
/// (1-based); the row is drawn per four-bar phrase.
double pianoPhraseGain(int bar, set_builder::PianoDynamics dynamics, int repeat, std::int64_t seed,
                       QStringView style, int entry);

}  // namespace reelvane::accompaniment
