// A tune's melody in ticks with the facts of its key and meter, as the chord analyser reads it.
#pragma once

#include "core/audio/midi_note.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace reelvane::audio {

/// An immutable tick-based melody: notes in score order, whether the key's mode counts as
/// minor, and the written meter.
class MidiSequence {
public:
    /// The resolution every builder uses: ticks per score quarter.
    static constexpr int standardTicksPerQuarter = 480;

    struct Changes {
        std::optional<int> ticksPerQuarter = {};
        std::optional<std::vector<MidiNote>> notes = {};
        std::optional<bool> minor = {};
        std::optional<int> meterNumerator = {};
        std::optional<int> meterDenominator = {};
    };

    MidiSequence(int ticksPerQuarter, std::vector<MidiNote> notes, bool minor, int meterNumerator,
                 int meterDenominator)
        : ticksPerQuarter_(ticksPerQuarter),
          notes_(std::move(notes)),
          minor_(minor),
          meterNumerator_(meterNumerator),
          meterDenominator_(meterDenominator) {}

    int ticksPerQuarter() const { return ticksPerQuarter_; }
    const std::vector<MidiNote>& notes() const { return notes_; }
    bool minor() const { return minor_; }
    int meterNumerator() const { return meterNumerator_; }
    int meterDenominator() const { return meterDenominator_; }

    MidiSequence copyWith(const Changes& changes) const;

    /// {"ticks_per_quarter", "notes", "minor", "meter_numerator", "meter_denominator"}.
    nlohmann::ordered_json toJson() const;
    /// Reads the form of `toJson`; TypeError when a field is missing or of the wrong kind.
    static MidiSequence fromJson(const nlohmann::ordered_json& object);

    bool operator==(const MidiSequence&) const = default;

private:
    int ticksPerQuarter_;
    std::vector<MidiNote> notes_;
    bool minor_;
    int meterNumerator_;
    int meterDenominator_;
};

}  // namespace reelvane::audio
