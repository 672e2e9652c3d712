// The ensemble's score: one played repeat of a set entry turned into texture spans (who plays
// which role, how densely, who supports the lead, who fills), and each instrument's stereo place.
#pragma once

#include "core/arrangement/texture_plan.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace reelvane::arrangement {
class SupportScheduleState;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::accompaniment {

/// Static operations that share out one repeat among the set's instruments and place them in
/// the stereo field.
class EnsembleOrchestrator {
public:
    EnsembleOrchestrator() = delete;

    /// The texture of one played repeat: one span per sounding bar of the repeat's bar grid,
    /// in arrangement quarters (source quarter + `offset`).
    ///
    /// `runtimeBlock` is the guitar map that carries the bar grid ("bar_grid", "bar_length",
    /// "bar_origin", "meter_numerator", "meter_denominator"); `source` the entry's playback map
    /// ("duration", "events", the rhythm). Bars that end at or before `soundingStart` make no
    /// span but keep their bar index and their place in the intensity arch. The schedule
    /// advances by one choice per (phrase, two-bar group) of the sounding bars, in grid order.
    ///
    /// Raises TypeError when a required number ("duration", "bar_length", a bar's "start",
    /// "end" and "origin", an event's "start_quarter") is missing or not a number, or an
    /// optional number has another kind; FormatException when no bar grid is given and the
    /// bar length or the duration cannot make one (a length of 0 or less, a value that is not
    /// finite).
    static arrangement::TexturePlan buildSegment(const nlohmann::ordered_json& runtimeBlock,
                                                 int repeat, const set_builder::TradSet& set,
                                                 const nlohmann::ordered_json& source,
                                                 arrangement::SupportScheduleState& schedule,
                                                 int entryIndex, double soundingStart,
                                                 double offset, std::int64_t seed);

    /// The MIDI pan value (0 hard left, 64 centre, 127 hard right) of a program of the set.
    /// A named position is honoured, except for the piano, which is always central; "auto"
    /// spreads the accompaniment around the centre by which instruments play.
    static int panFor(const set_builder::TradSet& set, int program);
};

}  // namespace reelvane::accompaniment
