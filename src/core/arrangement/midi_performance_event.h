// Timed controller, pitch-bend and stage-sway changes of an arranged take.
#pragma once

#include <QString>

#include <cstdint>
#include <iosfwd>

namespace reelvane::arrangement {

/// The kind of a non-note change, in this order.
enum class MidiPerformanceEventType { controlChange, pitchBend, stageSway };

/// "MidiPerformanceEventType." followed by the member name.
QString midiPerformanceEventTypeText(MidiPerformanceEventType type);

std::ostream& operator<<(std::ostream& out, MidiPerformanceEventType type);

/// One timed non-note change on a channel (0..16).
/// - controlChange: `controller` 0..127 and `value` 0..127;
/// - pitchBend: `controller` always 0 (code that rebuilds a bend writes 0 there) and the 14-bit
///   `value` 0..16383, 8192 the centre;
/// - stageSway: `controller` is the ramp length in milliseconds and `value` the target pan
///   offset times 1,000,000, rounded half away from zero.
class MidiPerformanceEvent {
public:
    MidiPerformanceEvent(std::int64_t timeMilliseconds, MidiPerformanceEventType type, int channel,
                         int controller, int value)
        : timeMilliseconds_(timeMilliseconds),
          type_(type),
          channel_(channel),
          controller_(controller),
          value_(value) {}

    std::int64_t timeMilliseconds() const { return timeMilliseconds_; }
    MidiPerformanceEventType type() const { return type_; }
    int channel() const { return channel_; }
    int controller() const { return controller_; }
    int value() const { return value_; }

    bool operator==(const MidiPerformanceEvent&) const = default;

private:
    std::int64_t timeMilliseconds_;
    MidiPerformanceEventType type_;
    int channel_;
    int controller_;
    int value_;
};

std::ostream& operator<<(std::ostream& out, const MidiPerformanceEvent& event);

}  // namespace reelvane::arrangement
