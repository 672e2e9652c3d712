// A chord turned into guitar pitches: fretted voicings in standard tuning, the guitar register,
// colour tones beside a chord sample, and the keys of the built-in chord samples.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <vector>

namespace reelvane::accompaniment {

/// A six-string voicing of the chord (root taken modulo 12, pitch classes 0..11) in standard
/// tuning: the lowest chord tone within the first 5 frets of every string, else within 9, else
/// the lowest four chord tones up to fret 12; at most five notes, dropping the second from the
/// bottom first. Three to five pitches, low to high by string; two strings may share a pitch.
std::vector<int> frettedVoicing(int root, const std::vector<int>& classes);

/// The same voicing, under the name the closing chord uses.
std::vector<int> guitarVoicing(int root, const std::vector<int>& classes);

/// The pitch moved by octaves into the guitar register 40..67.
int guitarRegisterPitch(int pitch);

/// The colour tones that sound beside a chord sample, ascending in 48..59: the chord's third;
/// with more than conservative richness its seventh; with rich richness a second, fourth or
/// sixth. At most two, never closer than 3 semitones.
std::vector<int> guitarColourPitches(int root, const std::vector<int>& classes,
                                     set_builder::AccompanimentRichness richness);

/// Whether the root-and-fifth chord samples can play the chord: it has a perfect fifth and no
/// diminished or augmented fifth beside it.
bool sampleGuitarSupports(int root, const std::vector<int>& classes);

/// The sample trigger key of a root, 40..51 (E lowest, C at 48).
int guitarChordTrigger(int root);

}  // namespace reelvane::accompaniment
