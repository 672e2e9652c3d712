#include "room_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace reelvane::tools {

namespace {

/// SplitMix64: a fixed, portable sequence for a seed.
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed) : state_(seed) {}
    /// Uniform in [-1, 1).
    double next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t state_;
};

/// One-pole low-pass filter.
class LowPass {
public:
    explicit LowPass(double cutoffHz)
        : a_(1.0 - std::exp(-2.0 * std::numbers::pi * cutoffHz / kRoomToneSampleRate)) {}
    double operator()(double x) { return y_ += a_ * (x - y_); }

private:
    double a_;
    double y_ = 0.0;
};

/// Pink-ish noise (three first-order sections).
class PinkFilter {
public:
    double operator()(double white) {
        b0_ = 0.99765 * b0_ + white * 0.0990460;
        b1_ = 0.96300 * b1_ + white * 0.2965164;
        b2_ = 0.57000 * b2_ + white * 1.0526913;
        return (b0_ + b1_ + b2_ + white * 0.1848) * 0.25;
    }

private:
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0;
};

/// One noise layer: rumble below about 180 Hz and air up to about 5 kHz.
class RoomLayer {
public:
    explicit RoomLayer(std::uint64_t seed) : noise_(seed) {}
    double next() {
        const double white = noise_.next();
        const double rumble = rumbleB_(rumbleA_(white)) * 9.0;
        const double air = airLow_(pink_(white)) * 0.35;
        return rumble + air;
    }

private:
    NoiseSource noise_;
    LowPass rumbleA_{180.0};
    LowPass rumbleB_{180.0};
    PinkFilter pink_;
    LowPass airLow_{5000.0};
};

constexpr double kTargetRms = 0.02;     // about -34 dBFS: quiet under the music
constexpr double kSeamSeconds = 2.0;    // the end is faded into the start over this time
constexpr double kWarmUpSeconds = 1.0;  // filters settle before the first kept sample

}  // namespace

std::vector<std::int16_t> synthesizeRoomTone(int frames, std::uint64_t seed) {
    const int seam = static_cast<int>(kSeamSeconds * kRoomToneSampleRate);
    if (frames <= 2 * seam) throw std::invalid_argument("the room tone is too short to loop");
    const int warmUp = static_cast<int>(kWarmUpSeconds * kRoomToneSampleRate);
    const int total = frames + seam;

    RoomLayer shared(seed);
    RoomLayer left(seed ^ 0x6C656674ULL);
    RoomLayer right(seed ^ 0x72696768ULL);
    for (int i = 0; i < warmUp; ++i) {
        shared.next();
        left.next();
        right.next();
    }
    std::vector<double> raw(static_cast<std::size_t>(total) * 2);
    for (int i = 0; i < total; ++i) {
        // Two slow swells whose periods divide the loop, so the breathing loops too.
        const double t = static_cast<double>(i % frames) / frames;
        const double swell = 1.0 + 0.12 * std::sin(2.0 * std::numbers::pi * 4.0 * t) +
                             0.06 * std::sin(2.0 * std::numbers::pi * 3.0 * t + 1.0);
        const double common = shared.next();
        raw[2 * i] = swell * (0.8 * common + 0.45 * left.next());
        raw[2 * i + 1] = swell * (0.8 * common + 0.45 * right.next());
    }
    // The frames after the end are faded into the start (equal power: the layers do not
    // correlate), so playing on past the last frame sounds like the first.
    for (int i = 0; i < seam; ++i) {
        const double phase = (static_cast<double>(i) + 0.5) / seam * std::numbers::pi / 2.0;
        for (int channel = 0; channel < 2; ++channel) {
            const std::size_t head = 2 * static_cast<std::size_t>(i) + channel;
            const std::size_t tail = 2 * static_cast<std::size_t>(frames + i) + channel;
            raw[head] = raw[head] * std::sin(phase) + raw[tail] * std::cos(phase);
        }
    }
    raw.resize(static_cast<std::size_t>(frames) * 2);

    double energy = 0.0;
    for (const double sample : raw) energy += sample * sample;
    const double rms = std::sqrt(energy / static_cast<double>(raw.size()));
    const double scale = rms > 0.0 ? kTargetRms / rms : 0.0;
    std::vector<std::int16_t> samples(raw.size());
    std::transform(raw.begin(), raw.end(), samples.begin(), [scale](double sample) {
        const double value = std::clamp(sample * scale, -1.0, 1.0) * 32767.0;
        return static_cast<std::int16_t>(std::lround(value));
    });
    return samples;
}

}  // namespace reelvane::tools
