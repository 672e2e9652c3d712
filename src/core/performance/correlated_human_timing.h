// Smooth, reproducible random motions over musical time, some shared by the whole ensemble and
// some private to one player: the source of the correlated feel, in which the players push,
// pull, swell and sway together.
#pragma once

#include "core/performance/ensemble_timing_humanizer.h"
#include "core/performance/pair_cache.h"

#include <cstdint>

namespace reelvane::performance {

/// One instance per generated performance, used on the generation's one thread: its caches
/// are plain maps without locks. They only remember values of pure functions, so every result
/// depends on the seed and feel alone. Program numbers are General MIDI (-1 bodhrán).
class CorrelatedHumanTiming {
public:
    /// Streams: independent random sequences, each indexed by an integer position. A program's
    /// own streams are its number plus an offset.
    static constexpr std::int64_t kEnsembleTimingStream = -2;           // by tempo pulse
    static constexpr std::int64_t kGestureTimingOffset = 4096;          // + program, by tick
    static constexpr std::int64_t kBodhranTimingStream = 12288;         // by pulse / 1.5
    static constexpr std::int64_t kBodhranGestureTimingStream = 12544;  // by tick
    static constexpr std::int64_t kEnsembleSwellStream = 8192;          // by pulse / 4
    static constexpr std::int64_t kPlayerSwellOffset = 8448;            // + program, by pulse / 2
    static constexpr std::int64_t kGestureVelocityOffset = 8704;        // + program, by tick
    static constexpr std::int64_t kSwayMotionOffset = 9216;             // + program, by period
    static constexpr std::int64_t kSwayPeriodOffset = 9728;             // + program, index 0

    CorrelatedHumanTiming(std::int64_t seed, EnsembleHumanFeel feel);

    std::int64_t seed() const { return seed_; }
    EnsembleHumanFeel ensembleHumanFeel() const { return feel_; }

    /// A standard normal deviate truncated to +-2 and rescaled to unit variance.
    double normal(std::int64_t stream, std::int64_t index) const;
    /// A smoothed unit-variance value at an integer position: the deviates up to it with the
    /// weights 0.65^i, i = 0..15.
    double knot(std::int64_t stream, std::int64_t index) const;
    /// The knots joined by smoothstep at a real position; equal to the knot at an integer.
    double motion(std::int64_t stream, double x) const;
    /// The slope of the motion around x.
    double swell(std::int64_t stream, double x) const;
    /// The hyperbolic tangent.
    static double softLimit(double x);

    /// The timing offset of one gesture, strictly within the limit of the feel and the window
    /// (the time around the gesture); 0 for a window of 0 or less. `pulse` is the continuous
    /// tempo-pulse count of the gesture, `tick` its score position in 1/960 quarter.
    double offsetMilliseconds(bool accented, std::int64_t tick, int program,
                              double windowMilliseconds, double pulse) const;
    /// The velocity step of a gesture: shared and private swells plus a per-gesture deviate,
    /// within +-(2 or 3) x (feel index + 1).
    int velocityDelta(std::int64_t tick, int program, double pulse) const;
    /// A player's slow sideways sway as a pan offset; 0 for a density of 0 or less or a time or
    /// density that is not finite.
    double stageOffset(int program, double density, double seconds) const;

private:
    double computeNormal(std::int64_t stream, std::int64_t index) const;

    // Knots and the deviates they sum are indexed by nearby positions; the per-gesture
    // deviates by score ticks, far apart.

    std::int64_t seed_;
    EnsembleHumanFeel feel_;
    mutable StreamCache knots_;
    mutable StreamCache knotNormals_;
    mutable OrderedStreamCache<double> normals_;
};

}  // namespace reelvane::performance
