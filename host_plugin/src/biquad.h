// Peaking equaliser sections: band settings in, filter coefficients out.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace reelvane::host {

/// One equaliser band as the application sends it.
struct EqualizerBand {
    double frequencyHz = 0.0;
    double gainDb = 0.0;
    double bandwidthOctaves = 0.0;
};

/// One second-order section in transposed direct form II, with its own filter state.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;

    /// A peaking section at 44,100 Hz; the band is first limited to 20..19845 Hz,
    /// -24..24 dB and 0.1..4 octaves. The state starts at zero.
    static Biquad Peaking(const EqualizerBand& band);
};

/// The sections of one group, left side then right side: the same bands, separate states.
using GroupEqualizer = std::array<std::vector<Biquad>, 2>;

/// Builds a group's sections, one per band in band order; no bands give a flat response.
/// Allocates: call it away from the audio thread and outside the mixer's lock.
GroupEqualizer BuildGroupEqualizer(std::span<const EqualizerBand> bands);

}  // namespace reelvane::host
