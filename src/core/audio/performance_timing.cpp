// Walks the hornpipe bars of a playback map beat by beat and chooses the beats that swing.
#include "core/audio/performance_timing.h"

#include "core/audio/musical_context.h"
#include "core/foundation/json.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace reelvane::audio {
namespace {

using Json = nlohmann::ordered_json;

constexpr double tolerance = 0.001;

// An event of the playback map with its onset read once.
struct TimedEvent {
    const Json* event;
    std::optional<double> start;
};

// A bar to walk: its bounds, its grid origin and the record its meter and family come from.
struct WalkBar {
    double start;
    double end;
    double origin;
    const Json* record;
};

const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

bool isTrue(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string abcText(const Json* event) {
    if (event == nullptr) return {};
    return json::optString(*event, "abc_text").value_or(std::string());
}

double durationOrZero(const Json* event) {
    if (event == nullptr) return 0.0;
    return json::optNumber(*event, "duration_quarter").value_or(0.0);
}

bool hasDotMark(const std::string& text) { return text.find_first_of("<>") != std::string::npos; }

// The map's events ordered by onset (a missing onset sorts as 0).
std::vector<TimedEvent> orderedEvents(const Json& map) {
    std::vector<TimedEvent> events;
    const Json* list = json::find(map, "events");
    if (list == nullptr || !list->is_array()) return events;
    for (const Json& event : *list) {
        if (!event.is_object()) continue;
        events.push_back({&event, json::optNumber(event, "start_quarter")});
    }
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        return a.start.value_or(0.0) < b.start.value_or(0.0);
    });
    return events;
}

// The event whose onset lies within the tolerance of x, or null.
const Json* eventAt(const std::vector<TimedEvent>& events, double x) {
    const auto found = std::lower_bound(
        events.begin(), events.end(), x - tolerance,
        [](const TimedEvent& e, double key) { return e.start.value_or(-1.0) < key; });
    if (found == events.end() || !found->start) return nullptr;
    if (std::abs(*found->start - x) > tolerance) return nullptr;
    return found->event;
}

bool plainEighth(const Json* event) {
    if (event == nullptr || isTrue(*event, "is_rest") || isTrue(*event, "is_tie")) return false;
    const auto duration = json::optNumber(*event, "duration_quarter");
    if (!duration || std::abs(*duration - 0.5) > tolerance) return false;
    const Json* tie = json::find(*event, "tie");
    if (tie != nullptr && !tie->is_null()) return false;
    return !hasDotMark(abcText(event));
}

// The written split of the dotted pair that starts the beat at v, else the set's split.
double percussionSplit(const std::vector<TimedEvent>& events, double v, double split) {
    const Json* first = eventAt(events, v);
    if (first == nullptr) return split;
    const double e = durationOrZero(first);
    if (isTrue(*first, "is_rest") || e <= tolerance || e >= 1.0 - tolerance) return split;
    const Json* second = eventAt(events, v + e);
    const double i = durationOrZero(second);
    const bool dottedLength = std::abs(e - 0.75) < tolerance || std::abs(e - 0.25) < tolerance ||
                              std::abs(e - 0.875) < tolerance || std::abs(e - 0.125) < tolerance;
    const bool dotted = hasDotMark(abcText(first) + abcText(second)) || dottedLength;
    if (second == nullptr || isTrue(*second, "is_rest") || !dotted ||
        std::abs(i + e - 1.0) >= tolerance) {
        return split;
    }
    return e;
}

double clampToTune(double x, double length) { return std::max(0.0, std::min(x, length)); }

// The bars of the guitar map's grid, or bars laid from its origin and bar length when it has
// none. Bars that end before the tune starts hold no beat, so the laying starts at the last
// bar that reaches past 0: a far negative origin costs nothing.
std::vector<WalkBar> walkBars(const Json& guitar, double length) {
    std::vector<WalkBar> bars;
    const Json* grid = json::find(guitar, "bar_grid");
    if (grid != nullptr && grid->is_array()) {
        for (const Json& bar : *grid) {
            if (!bar.is_object()) continue;
            const double start = json::optNumber(bar, "start").value_or(0.0);
            bars.push_back({start, json::optNumber(bar, "end").value_or(length),
                            json::optNumber(bar, "origin").value_or(start), &bar});
        }
    }
    if (!bars.empty()) return bars;

    const double barLength = json::optNumber(guitar, "bar_length").value_or(4.0);
    if (!(barLength > 0.0)) return bars;
    double g = json::optNumber(guitar, "bar_origin").value_or(0.0);
    if (g + barLength <= 0.0) g += std::floor(-g / barLength) * barLength;
    while (g < length - tolerance && g + barLength > g) {
        bars.push_back(
            {clampToTune(g, length), clampToTune(g + barLength, length), g, &emptyObject()});
        g += barLength;
    }
    return bars;
}

}  // namespace

std::vector<PerformanceTimingBeat> hornpipeSwingBeats(const Json& guitar, const Json& map,
                                                      HornpipeSwing swing, double fromQuarter,
                                                      double offsetQuarters, bool percussion) {
    std::vector<PerformanceTimingBeat> beats;
    const double split = hornpipeSwingSplit(swing);
    if (!percussion && std::abs(split - 0.5) <= tolerance) return beats;

    QString dance;
    const Json* runtime = json::find(map, "runtime");
    if (runtime != nullptr && runtime->is_object()) {
        dance = json::optText(*runtime, "rhythm").value_or(QString());
    }
    const int numerator = static_cast<int>(json::optInt(guitar, "meter_numerator").value_or(4));
    const int denominator = static_cast<int>(json::optInt(guitar, "meter_denominator").value_or(4));
    const double length = json::optNumber(map, "duration").value_or(0.0);
    const std::vector<TimedEvent> events = orderedEvents(map);
    if (events.empty()) return beats;

    for (const WalkBar& bar : walkBars(guitar, length)) {
        const Meter meter = MusicalContext::meterFromBar(*bar.record, numerator, denominator);
        const QString family =
            MusicalContext::barDanceFamily(dance, meter.numerator, meter.denominator, *bar.record);
        if (family != u"hornpipe") continue;
        // Beats keep the bar's grid; a pickup bar gets only the beats wholly inside it.
        double v = bar.origin;
        if (v < bar.start - tolerance) v += std::ceil((bar.start - tolerance) - v);
        if (v < bar.start - tolerance) v += 1.0;
        if (!(v + 1.0 > v)) continue;  // no beat can step forward from here
        for (; v + 1.0 <= bar.end + tolerance; v += 1.0) {
            if (v < fromQuarter - tolerance) continue;
            if (percussion) {
                beats.emplace_back(v + offsetQuarters, percussionSplit(events, v, split));
            } else if (plainEighth(eventAt(events, v)) && plainEighth(eventAt(events, v + 0.5))) {
                beats.emplace_back(v + offsetQuarters, split);
            }
        }
    }
    return beats;
}

}  // namespace reelvane::audio
