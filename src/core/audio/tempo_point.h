// One entry of a tempo map's table: a time-line position and its performed time.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>

namespace reelvane::audio {

/// An immutable point: the quarter on the time line, the milliseconds performed by then, and
/// the pulse rate and pulse length in force from this point on.
class TempoPoint {
public:
    struct Changes {
        std::optional<double> scoreQuarter = {};
        std::optional<double> performedMs = {};
        std::optional<double> effectivePulseBpm = {};
        std::optional<double> pulseQuarters = {};
    };

    constexpr TempoPoint(double scoreQuarter, double performedMs, double effectivePulseBpm,
                         double pulseQuarters)
        : scoreQuarter_(scoreQuarter),
          performedMs_(performedMs),
          effectivePulseBpm_(effectivePulseBpm),
          pulseQuarters_(pulseQuarters) {}

    constexpr double scoreQuarter() const { return scoreQuarter_; }
    constexpr double performedMs() const { return performedMs_; }
    constexpr double effectivePulseBpm() const { return effectivePulseBpm_; }
    constexpr double pulseQuarters() const { return pulseQuarters_; }

    TempoPoint copyWith(const Changes& changes) const;

    /// {"score_quarter", "performed_ms", "effective_pulse_bpm", "pulse_quarters"}, in this
    /// order, all numbers.
    nlohmann::ordered_json toJson() const;
    /// Reads the form of `toJson`; TypeError when a field is missing or not a number.
    static TempoPoint fromJson(const nlohmann::ordered_json& object);

    bool operator==(const TempoPoint&) const = default;

private:
    double scoreQuarter_;
    double performedMs_;
    double effectivePulseBpm_;
    double pulseQuarters_;
};

std::ostream& operator<<(std::ostream& out, const TempoPoint& point);

}  // namespace reelvane::audio
