// SF3 samples (Ogg Vorbis streams) decoded into the 16-bit PCM of a SoundFont 2 file: the
// uncompressed form the SoundFont start benchmark measures against the shipped one.
#pragma once

#include "soundfont_file.h"

namespace reelvane::tools {

/// `file` with every compressed sample decoded: its PCM appended to a new sample chunk in
/// sample order, followed by the 46 silent sample points the format asks for, its bounds and
/// loop points made absolute frames, its compression flag cleared; uncompressed samples are
/// copied as they are (a 24-bit extension chunk is dropped). The version becomes 2.1 when no compressed sample is left. Raises
/// FormatException naming the sample for a stream that does not decode, a stereo stream, or a
/// loop outside the decoded sample.
SoundfontFile withDecodedSamples(const SoundfontFile& file);

}  // namespace reelvane::tools
