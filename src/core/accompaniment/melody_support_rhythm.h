// Small rhythmic figures of a runtime part that a second melody instrument plays more simply
// than written: short triplets, repeated notes, plain eighths and the reel's same-pitch triplet.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace reelvane::accompaniment {

/// Static recognisers over a list of note maps ("o", "d", "p", "k", "g", "t", "triplet"). A
/// plain note is a single pitch of kind "n", not a grace note and not tied. Times within 0.001
/// quarter count as equal. Nothing here changes the maps it is given; a map without a number
/// "o" or "d" where one is read raises TypeError. Each recogniser also reads a list of
/// pointers to maps, for callers that pick their maps out of a longer part.
class MelodySupportRhythm {
public:
    MelodySupportRhythm() = delete;

    /// The longest note of a short triplet: a third of a quarter plus the tolerance.
    static constexpr double shortTripletLimit = 0.3343333333333333;

    /// The number of notes of a run of one pitch and their total length in quarters.
    struct RepeatedRun {
        int count = 0;
        double length = 0.0;

        bool operator==(const RepeatedRun&) const = default;
    };

    /// The length of a short triplet starting at `start`: three touching plain notes of one
    /// written triplet and one length, each at most `shortTripletLimit`; none otherwise.
    static std::optional<double> shortTripletDurationAt(
        std::span<const nlohmann::ordered_json> notes, std::size_t start);
    static std::optional<double> shortTripletDurationAt(
        std::span<const nlohmann::ordered_json* const> notes, std::size_t start);

    /// Two or more touching plain notes of the single pitch of the note at `start` that end
    /// within `window` quarters of its onset; none otherwise.
    static std::optional<RepeatedRun> repeatedPitchWithin(
        std::span<const nlohmann::ordered_json> notes, std::size_t start, double window);
    static std::optional<RepeatedRun> repeatedPitchWithin(
        std::span<const nlohmann::ordered_json* const> notes, std::size_t start, double window);

    /// The pitches of four plain eighths, outside triplets, on the half-quarter grid counted
    /// from the note at `start`; none otherwise.
    static std::optional<std::array<int, 4>> plainEighthsAt(
        std::span<const nlohmann::ordered_json> notes, std::size_t start);
    static std::optional<std::array<int, 4>> plainEighthsAt(
        std::span<const nlohmann::ordered_json* const> notes, std::size_t start);

    /// A list as long as `notes`: every short triplet of one pitch becomes two even notes in
    /// the same time span, marked "reel_duplet", with an empty place for its middle note; all
    /// other entries are copies of the input maps.
    static std::vector<std::optional<nlohmann::ordered_json>> reelLeadDuplets(
        std::span<const nlohmann::ordered_json> notes);
};

}  // namespace reelvane::accompaniment
