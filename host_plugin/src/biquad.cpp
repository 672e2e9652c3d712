/*
 * Turns equaliser bands into second-order filter coefficients and builds the same chain of
 * sections for the left and the right side.
 */
#include "biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "frame_time.h"

namespace reelvane::host {

Biquad Biquad::Peaking(const EqualizerBand& band) {
    const double frequency = std::clamp(band.frequencyHz, 20.0, 0.45 * kSampleRate);
    const double gainDb = std::clamp(band.gainDb, -24.0, 24.0);
    const double bandwidth = std::clamp(band.bandwidthOctaves, 0.1, 4.0);

    // Divided by 40 rather than 20 because the gain at the centre frequency is this value squared:
    // +12 dB gives about 1.995 here and 3.98 there. At 0 dB it is 1, numerator and denominator
    // match, and the section passes sound unchanged.
    const double amplitude = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / kSampleRate;
    const double sinW0 = std::sin(w0);
    const double cosW0 = std::cos(w0);
    const double alpha =
        sinW0 * std::sinh(std::numbers::ln2 / 2.0 * bandwidth * w0 / std::max(sinW0, 0.001));
    // Dividing the other coefficients by this one leaves it at 1, so it needs no field.
    const double a0 = 1.0 + alpha / amplitude;

    Biquad section;
    section.b0 = (1.0 + alpha * amplitude) / a0;
    section.b1 = -2.0 * cosW0 / a0;
    section.b2 = (1.0 - alpha * amplitude) / a0;
    section.a1 = -2.0 * cosW0 / a0;
    section.a2 = (1.0 - alpha / amplitude) / a0;
    return section;
}

GroupEqualizer BuildGroupEqualizer(std::span<const EqualizerBand> bands) {
    GroupEqualizer equalizer;
    for (auto& side : equalizer) {
        side.reserve(bands.size());
        for (const EqualizerBand& band : bands) {
            side.push_back(Biquad::Peaking(band));
        }
    }
    return equalizer;
}

}  // namespace reelvane::host
