// Bars of the piano's pass.
#include "core/accompaniment/piano_bars.h"

#include "core/accompaniment/piano_part.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/seeded_variation.h"
#include "core/audio/musical_context.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <cmath>
#include <string>

namespace reelvane::accompaniment {
namespace {

using nlohmann::ordered_json;

std::vector<int> meterGroups(const ordered_json& entry) {
    std::vector<int> groups;
    for (const ordered_json& group :
         json::asArray(json::at(entry, "meter_groups"), "meter_groups")) {
        groups.push_back(static_cast<int>(std::trunc(json::asNumber(group, "meter_groups"))));
    }
    return groups;
}

// The order of the tests matters: bars laid out without a grid have no entry, and reading a
// missing key from a constant JSON object is undefined.
bool hasMeterGroups(const PianoBar& bar) {
    return bar.entry != nullptr && bar.entry->is_object() && bar.entry->contains("meter_groups") &&
           !(*bar.entry)["meter_groups"].is_null();
}

PianoBar gridBar(const ordered_json& entry, const PianoPartInputs& inputs) {
    json::asObject(entry, "bar");
    PianoBar bar;
    // Kept as a pointer into the bar grid, so the grid must outlive the bars made from it.
    bar.entry = &entry;
    bar.origin = json::getNumber(entry, "origin");
    bar.number = static_cast<int>(std::trunc(json::getNumber(entry, "number")));
    bar.start = json::getNumber(entry, "start");
    bar.end = json::getNumber(entry, "end");
    bar.length = json::optNumber(entry, "length").value_or(inputs.barLength);
    const audio::Meter meter =
        audio::MusicalContext::meterFromBar(entry, inputs.numerator, inputs.denominator);
    // The meter must be settled first, because the dance family and then the pulse are derived
    // from it.
    bar.numerator = meter.numerator;
    bar.denominator = meter.denominator;
    bar.family = audio::MusicalContext::barDanceFamily(inputs.rhythm, meter.numerator,
                                                       meter.denominator, entry);
    bar.pulse = pianoPulse(bar.family, meter.numerator, meter.denominator, bar.length);
    return bar;
}

}  // namespace

void checkPianoTimeline(const PianoPartInputs& inputs) {
    // A length of zero would keep the bar loops from ever advancing, and a NaN would spoil every
    // position.
    if (!std::isfinite(inputs.barLength) || inputs.barLength <= 0.0) {
        throw FormatException("Piano part needs a positive bar length, got " +
                              std::to_string(inputs.barLength));
    }
    if (!std::isfinite(inputs.barOrigin) || !std::isfinite(inputs.end)) {
        throw FormatException("Piano part needs a finite bar origin and duration");
    }
}

std::vector<PianoBar> pianoBars(const PianoPartInputs& inputs, const QString& family,
                                PianoBarLayout layout) {
    std::vector<PianoBar> bars;
    // A written grid takes precedence: its bars carry their own times, so the family, the layout
    // and the timeline check play no part.
    if (inputs.barGrid != nullptr && !inputs.barGrid->is_null()) {
        for (const ordered_json& entry : json::asArray(*inputs.barGrid, "bar_grid")) {
            bars.push_back(gridBar(entry, inputs));
        }
        return bars;
    }
    checkPianoTimeline(inputs);
    const double length = inputs.barLength;
    const double pulse = pianoPulse(family, inputs.numerator, inputs.denominator, length);
    double origin = inputs.barOrigin;
    int number = 0;
    if (layout == PianoBarLayout::part) {
        while (origin > kQuarterEpsilon) origin -= length;
        // Numbers count from the bar at the given origin. With an origin of 5 and a length of 4,
        // the loop steps back to 1 and then -3, and (-3 - 5) / 4 numbers the first bar -2, so the
        // bar at 5 is number 0.
        number = static_cast<int>(arrangement::pyRound((origin - inputs.barOrigin) / length));
    }
    // The tolerance prevents an extra sliver of a bar when the summed origins fall just short of
    // the end.
    for (; origin < inputs.end - kQuarterEpsilon; origin += length, ++number) {
        PianoBar bar;
        bar.origin = origin;
        bar.number = number;
        bar.length = length;
        bar.numerator = inputs.numerator;
        bar.denominator = inputs.denominator;
        bar.family = family;
        bar.pulse = pulse;
        if (layout == PianoBarLayout::part) {
            // In this layout each bar carries the bounds of the whole part. In the other, a bar is
            // bounded by itself and the last one is cut at the end.
            bar.start = 0.0;
            bar.end = inputs.end;
        } else {
            bar.start = origin;
            bar.end = std::min(origin + length, inputs.end);
        }
        bars.push_back(bar);
    }
    return bars;
}

std::vector<double> barPositions(const PianoBar& bar) {
    std::vector<double> positions;
    if (bar.family == u"written_groups" && bar.entry != nullptr) {
        for (double offset :
             audio::MusicalContext::groupOffsets(meterGroups(*bar.entry), bar.denominator)) {
            positions.push_back(bar.origin + offset);
        }
        return positions;
    }
    // Without this, a pulse of zero would never reach the end of the bar and the loop would not
    // stop.
    if (bar.pulse <= 0.0) return {};
    for (int i = 0;; ++i) {
        // Multiplied rather than summed, so rounding does not build up. A bar of length 4 with
        // pulse 1 gives offsets 0 to 3; offset 4 belongs to the next bar.
        const double position = bar.origin + i * bar.pulse;
        if (position >= bar.origin + bar.length - kQuarterEpsilon) break;
        positions.push_back(position);
    }
    return positions;
}

bool onPianoPulseGrid(const PianoBar& bar, double time) {
    // Written groups decide whenever the entry has them, whatever the bar's family.
    if (hasMeterGroups(bar)) {
        for (double offset :
             audio::MusicalContext::groupOffsets(meterGroups(*bar.entry), bar.denominator)) {
            if (std::abs(time - (bar.origin + offset)) < kQuarterEpsilon) return true;
        }
        return false;
    }
    if (bar.pulse <= 0.0) return false;
    // Measured in pulses, so the tolerance is a fraction of a pulse. With pulse 1.5 and origin 0,
    // time 3.0 is 2 steps and on the grid, while 2.0 is 1.33 steps and off it. Times outside the
    // bar are judged by the same grid.
    const double steps = (time - bar.origin) / bar.pulse;
    return std::abs(steps - std::round(steps)) < kQuarterEpsilon;
}

}  // namespace reelvane::accompaniment
