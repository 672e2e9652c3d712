// The three reverb rooms the application chooses between by a room size.
#pragma once

namespace reelvane::host {

/// FluidSynth reverb parameters of one room, with the wet gain the mixer gives its output.
struct ReverbPreset {
    double roomSize = 0.0;
    double damping = 0.0;
    double width = 0.0;
    double wetGain = 0.0;

    bool operator==(const ReverbPreset&) const = default;
};

/// The small room below 0.2125, the middle room below 0.4375, the large room from there on
/// and for a value that is not a number.
ReverbPreset ReverbPresetForRoomSize(double roomSize);

}  // namespace reelvane::host
