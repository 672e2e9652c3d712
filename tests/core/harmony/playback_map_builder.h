// Builds small playback maps for the harmony tests: a bar grid on the strum style and melody
// events, with only the keys the chord analysis reads.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::harmony::testing {

class PlaybackMapBuilder {
public:
    PlaybackMapBuilder(std::string key, std::string meter, std::string rhythm, double barLength)
        : barLength_(barLength) {
        map_["source_abc"] = "X:1";
        map_["key"] = std::move(key);
        map_["meter"] = std::move(meter);
        map_["duration"] = 0.0;
        map_["events"] = nlohmann::ordered_json::array();
        map_["runtime"]["rhythm"] = std::move(rhythm);
        auto& strum = map_["runtime"]["guitars"]["strum"];
        strum["bar_length"] = barLength;
        strum["bar_grid"] = nlohmann::ordered_json::array();
    }

    /// A pickup bar of the given length from 0, its origin one full bar before its end.
    PlaybackMapBuilder& pickup(double length) {
        addBar(0.0, length, length - barLength_);
        return *this;
    }

    /// `count` full bars after the bars so far.
    PlaybackMapBuilder& bars(int count) {
        for (int i = 0; i < count; ++i) {
            const double start = end();
            addBar(start, start + barLength_, start);
        }
        return *this;
    }

    /// One bar with an explicit extent, origin and (optional) own length.
    PlaybackMapBuilder& bar(double start, double end, double origin, std::optional<double> length) {
        nlohmann::ordered_json bar{{"start", start}, {"end", end}, {"origin", origin}};
        if (length) bar["length"] = *length;
        grid().push_back(bar);
        map_["duration"] = std::max(map_["duration"].get<double>(), end);
        return *this;
    }

    /// A melody event; no pitch makes a rest.
    PlaybackMapBuilder& note(double start, double duration, std::optional<int> pitch,
                             std::optional<std::string> writtenId = std::nullopt,
                             std::optional<int> writtenSection = std::nullopt) {
        nlohmann::ordered_json event{{"start_quarter", start}, {"duration_quarter", duration}};
        event["midi_pitches"] = pitch ? nlohmann::ordered_json::array({*pitch})
                                      : nlohmann::ordered_json::array();
        if (writtenId) event["written_id"] = *writtenId;
        if (writtenSection) event["written_section"] = *writtenSection;
        map_["events"].push_back(event);
        return *this;
    }

    /// Notes of equal length from `start`, one per pitch (none for a rest).
    PlaybackMapBuilder& run(double start, double duration, const std::vector<std::optional<int>>& pitches) {
        for (const auto& pitch : pitches) {
            note(start, duration, pitch);
            start += duration;
        }
        return *this;
    }

    nlohmann::ordered_json& json() { return map_; }
    nlohmann::ordered_json build() const { return map_; }

private:
    nlohmann::ordered_json& grid() { return map_["runtime"]["guitars"]["strum"]["bar_grid"]; }

    double end() {
        const auto& g = grid();
        return g.empty() ? 0.0 : g.back()["end"].get<double>();
    }

    void addBar(double start, double end, double origin) { bar(start, end, origin, std::nullopt); }

    nlohmann::ordered_json map_;
    double barLength_;
};

}  // namespace reelvane::harmony::testing
