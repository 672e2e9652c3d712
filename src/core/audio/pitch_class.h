// Pitch-class arithmetic shared by harmony, voicing and accompaniment code.
#pragma once

namespace reelvane::audio {

/// The pitch class 0..11 of a MIDI key or interval: the remainder modulo 12 taken
/// non-negative, so -3 and 21 are both 9.
constexpr int pitchClass(int value) { return ((value % 12) + 12) % 12; }

}  // namespace reelvane::audio
