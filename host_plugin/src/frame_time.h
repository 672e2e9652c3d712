// Sample-frame arithmetic shared by the event queue, the mixer and the render callback.
#pragma once

#include <algorithm>
#include <cstdint>

namespace reelvane::host {

/// Every sample computation of the plug-in runs at this rate, whatever the device offers.
inline constexpr int kSampleRate = 44100;

/// FluidSynth renders in blocks of this many frames and starts a voice only at the start of
/// one: a note due within a block sounds from the next.
inline constexpr int kSynthBlockFrames = 64;

/// Synthesizer channels 0..16, each rendered into the stereo group of the same number.
inline constexpr int kGroupCount = 17;

/// Whether `channel` names one of the 17 groups; negative values fail as large unsigned ones.
constexpr bool IsGroupChannel(std::int32_t channel) {
    return static_cast<std::uint32_t>(channel) < static_cast<std::uint32_t>(kGroupCount);
}

/// Bit `channel` of a group mask, or 0 for a channel outside 0..16.
constexpr std::int32_t ChannelBit(std::int32_t channel) {
    return IsGroupChannel(channel) ? std::int32_t{1} << channel : 0;
}

/// A fade or glide length: `ms` limited to 0..5000, then rounded to frames, halves up.
constexpr std::int32_t MillisecondsToFrames(std::int64_t ms) {
    const std::int64_t clamped = std::clamp<std::int64_t>(ms, 0, 5000);
    return static_cast<std::int32_t>((clamped * kSampleRate + 500) / 1000);
}

}  // namespace reelvane::host
