// The set's hornpipe swing setting and the beat split it stands for.
#pragma once

#include <cstdint>

namespace reelvane::audio {

/// How far the first eighth of a hornpipe beat is lengthened, in declaration order.
enum class HornpipeSwing : std::uint8_t { straight, twoThirds, threeQuarters };

/// Where a beat's score midpoint is performed, as a fraction of the beat: 0.5 straight, 2/3,
/// or 0.75.
double hornpipeSwingSplit(HornpipeSwing swing);

}  // namespace reelvane::audio
