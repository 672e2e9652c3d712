// The chord list of one tune: harmony frames from the map's harmony block, else from the
// tune's guitar part.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

/// One chord of a tune in tune quarters (without a repeat's offset): its span, root pitch
/// class and pitch classes. Consumers walk a frame list in order with a forward cursor.
class HarmonyFrame {
public:
    HarmonyFrame(double start, double end, int root, std::vector<int> classes)
        : start_(start), end_(end), root_(root), classes_(std::move(classes)) {}

    double start() const { return start_; }
    double end() const { return end_; }
    int root() const { return root_; }
    const std::vector<int>& classes() const { return classes_; }

    bool operator==(const HarmonyFrame&) const = default;

private:
    double start_;
    double end_;
    int root_;
    std::vector<int> classes_;
};

std::ostream& operator<<(std::ostream& out, const HarmonyFrame& frame);

/// The frames of a tune. The events of "runtime" → "harmony" → "events" win, one frame per
/// event with its classes as written (duplicates kept, an empty list allowed). Without events,
/// frames come from `guitarPartNotes` (note maps) sorted by onset: each note with pitches
/// makes a frame up to the next note's onset (`duration` for the last), with its first pitch
/// as root and its classes without duplicates; a pitchless note only ends the chord before
/// it. TypeError when a level, list, quarter or pitch has the wrong kind.
std::vector<HarmonyFrame> harmonyFrames(const nlohmann::ordered_json& source,
                                        const nlohmann::ordered_json& guitarPartNotes,
                                        double duration);

}  // namespace reelvane::accompaniment
