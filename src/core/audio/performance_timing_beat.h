// One swung beat of a performance timing map.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>

namespace reelvane::audio {

/// An immutable one-quarter beat starting at `startQuarter` whose score midpoint is performed
/// at `split` of the beat.
class PerformanceTimingBeat {
public:
    struct Changes {
        std::optional<double> startQuarter = {};
        std::optional<double> split = {};
    };

    /// Raises ArgumentError unless the split lies strictly between 0 and 1: a beat must keep
    /// both of its halves to be invertible.
    PerformanceTimingBeat(double startQuarter, double split);

    double startQuarter() const { return startQuarter_; }
    double split() const { return split_; }

    PerformanceTimingBeat copyWith(const Changes& changes) const;

    /// {"start_quarter", "split"}.
    nlohmann::ordered_json toJson() const;
    static PerformanceTimingBeat fromJson(const nlohmann::ordered_json& object);

    bool operator==(const PerformanceTimingBeat&) const = default;

private:
    double startQuarter_;
    double split_;
};

std::ostream& operator<<(std::ostream& out, const PerformanceTimingBeat& beat);

}  // namespace reelvane::audio
