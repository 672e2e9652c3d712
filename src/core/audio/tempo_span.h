// One stretch of a take's time line at a constant pulse rate, usually one bar.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <vector>

namespace reelvane::audio {

/// An immutable span [startQuarter, endQuarter) of the time line played at `pulseBpm` pulses
/// of `pulseQuarters` quarters per minute. The bar length and the written group offsets travel
/// with the span for count-in, metronome and ensemble timing; the tempo map ignores them.
/// Values are kept as given: the tempo map rejects an unusable span when it is built.
class TempoSpan {
public:
    struct Changes {
        std::optional<double> startQuarter = {};
        std::optional<double> endQuarter = {};
        std::optional<double> pulseBpm = {};
        std::optional<double> pulseQuarters = {};
        std::optional<double> barQuarters = {};
        std::optional<std::optional<std::vector<double>>> groupOffsets = {};
    };

    TempoSpan(double startQuarter, double endQuarter, double pulseBpm, double pulseQuarters,
              double barQuarters, std::optional<std::vector<double>> groupOffsets = std::nullopt);

    double startQuarter() const { return startQuarter_; }
    double endQuarter() const { return endQuarter_; }
    double pulseBpm() const { return pulseBpm_; }
    double pulseQuarters() const { return pulseQuarters_; }
    double barQuarters() const { return barQuarters_; }
    /// Start offsets in quarters of the bar's written meter groups, when it has any.
    const std::optional<std::vector<double>>& groupOffsets() const { return groupOffsets_; }

    /// `groupOffsets` set to an empty optional clears the offsets.
    TempoSpan copyWith(const Changes& changes) const;

    /// {"start_quarter", "end_quarter", "pulse_bpm", "pulse_quarters", "bar_quarters",
    /// "group_offsets"}; the last is null without written groups.
    nlohmann::ordered_json toJson() const;
    /// Reads the form of `toJson`; an absent or null "group_offsets" means none.
    static TempoSpan fromJson(const nlohmann::ordered_json& object);

    bool operator==(const TempoSpan&) const = default;

private:
    double startQuarter_;
    double endQuarter_;
    double pulseBpm_;
    double pulseQuarters_;
    double barQuarters_;
    std::optional<std::vector<double>> groupOffsets_;
};

std::ostream& operator<<(std::ostream& out, const TempoSpan& span);

}  // namespace reelvane::audio
