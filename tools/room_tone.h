// The player's ambience recording, made from a fixed seed: a quiet, loopable room tone.
#pragma once

#include <cstdint>
#include <vector>

namespace reelvane::tools {

inline constexpr int kRoomToneSampleRate = 44100;

/// Interleaved stereo 16-bit samples at 44.1 kHz: low room rumble and softer air noise, partly
/// shared between the channels, breathing slowly. The last frame runs on into the first, so
/// the sound loops without a seam. Same arguments, same samples.
std::vector<std::int16_t> synthesizeRoomTone(int frames, std::uint64_t seed);

}  // namespace reelvane::tools
