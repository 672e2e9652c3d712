// One note of a tick-based melody, the form in which a tune's melody reaches the chord analyser.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>

namespace reelvane::audio {

/// An immutable note: start and end in ticks (end exclusive) and a MIDI key. The tune compiler
/// builds every note at least one tick long; readers still skip a note that is not.
class MidiNote {
public:
    struct Changes {
        std::optional<int> startTick = {};
        std::optional<int> endTick = {};
        std::optional<int> pitch = {};
    };

    MidiNote(int startTick, int endTick, int pitch)
        : startTick_(startTick), endTick_(endTick), pitch_(pitch) {}

    int startTick() const { return startTick_; }
    int endTick() const { return endTick_; }
    int pitch() const { return pitch_; }

    MidiNote copyWith(const Changes& changes) const;

    /// {"start_tick", "end_tick", "pitch"}, in this order.
    nlohmann::ordered_json toJson() const;
    /// Reads the form of `toJson`; TypeError when a field is missing or of the wrong kind,
    /// RangeError for an integer outside `int`.
    static MidiNote fromJson(const nlohmann::ordered_json& object);

    bool operator==(const MidiNote&) const = default;

private:
    int startTick_;
    int endTick_;
    int pitch_;
};

std::ostream& operator<<(std::ostream& out, const MidiNote& note);

}  // namespace reelvane::audio
