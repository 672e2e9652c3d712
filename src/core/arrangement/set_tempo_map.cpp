// Tempo map compilation over a set's segments, and the timing and meter helpers around it.
#include "core/arrangement/set_tempo_map.h"

#include "core/audio/meter.h"
#include "core/audio/musical_context.h"
#include "core/audio/performance_timing_map.h"
#include "core/foundation/errors.h"
#include "features/library/data/playback_map.h"
#include "features/set_builder/domain/trad_set.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace reelvane::arrangement {

namespace {

using Json = nlohmann::ordered_json;
using audio::Meter;
using audio::MusicalContext;
using audio::TempoSpan;

// Turns the played segments of a set into tempo spans and holds the timing and meter arithmetic
// used around them. `compileTempoMap` walks the segments in time order, reads each distinct score
// source once into a `PartGrid`, cuts the segment at the grid's bar starts and appends one span
// per cut piece to a shared list that becomes the tempo map. Two coordinate systems meet here: bar
// starts count in the tune's own quarters, spans in the set's quarters. The functions after
// `compileTempoMap` share no state with it and work on single notes, positions or meters.
constexpr double kJoinTolerance = 1e-7;
// Added to a span's start before its bar is looked up, so a start that rounding left just short of
// the bar line still finds the bar beginning there and not the one before.
constexpr double kGoverningTolerance = 0.001;

bool usable(const Meter& meter) { return meter.numerator > 0 && meter.denominator > 0; }

// A JSON null counts as absent, so callers handle both with one fallback. The pointer leads into
// `object` and is valid only as long as that is.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

int integerMember(const Json& object, std::string_view key, int fallback) {
    const Json* value = member(object, key);
    if (value == nullptr) return fallback;
    if (!value->is_number()) {
        throw TypeError("Part map \"" + std::string(key) + "\" must be a number.");
    }
    // Fractions are cut toward zero, so 3.9 reads as 3. The range test is written negated so that
    // NaN, which fails both comparisons, is rejected before the cast, where it would be undefined
    // behaviour.
    const double truncated = std::trunc(value->get<double>());
    if (!(truncated >= std::numeric_limits<int>::min() &&
          truncated <= std::numeric_limits<int>::max())) {
        throw TypeError("Part map \"" + std::string(key) + "\" is out of range.");
    }
    return static_cast<int>(truncated);
}

std::vector<int> meterGroups(const Json& groups) {
    if (!groups.is_array()) throw TypeError("Bar \"meter_groups\" must be a list.");
    std::vector<int> result;
    result.reserve(groups.size());
    for (const Json& group : groups) {
        if (!group.is_number_integer()) {
            throw TypeError("Bar \"meter_groups\" entries must be integers.");
        }
        // Unsigned values are tested in their own type first: one above the signed 64-bit maximum
        // would wrap when read as `int64_t` and could pass as a small number.
        const bool fits = group.is_number_unsigned()
                              ? group.get<std::uint64_t>() <= std::numeric_limits<int>::max()
                              : group.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                    group.get<std::int64_t>() <= std::numeric_limits<int>::max();
        if (!fits) throw TypeError("Bar \"meter_groups\" entry is out of range.");
        const auto value = group.get<std::int64_t>();
        result.push_back(static_cast<int>(value));
    }
    return result;
}

// One bar of a part map's grid, read once per compile.
struct GridBar {
    const Json* map;
    double start;
    std::optional<std::vector<int>> groups;
};

// The guitar style's part map of one source, read for a segment's spans: the tune meter, the
// bars, and for any score position the governing bar (the last bar in grid order that starts
// at or before it).
class PartGrid {
public:
    PartGrid(const Json& source, QStringView style) {
        const Json* part = library::PlaybackMap::guitarMap(source, style);
        const Json empty = Json::object();
        // Bound by reference because the bars keep pointers into this map; a copy would leave them
        // dangling after the constructor. The local fallback object has no grid, so no bar ever
        // points into it.
        const Json& map = part != nullptr ? *part : empty;
        tuneMeter_ = {integerMember(map, "meter_numerator", 4),
                      integerMember(map, "meter_denominator", 4)};
        if (!usable(tuneMeter_)) tuneMeter_ = {4, 4};
        if (const Json* grid = member(map, "bar_grid")) {
            if (!grid->is_array()) throw TypeError("Part map \"bar_grid\" must be a list.");
            readBars(*grid);
        }
        // Must follow `readBars`, since the index stores positions in the finished `bars_`.
        indexStarts();
    }

    const Meter& tuneMeter() const { return tuneMeter_; }
    const std::vector<GridBar>& bars() const { return bars_; }

    /// The governing bar of a tune quarter, or nullptr.
    const GridBar* governing(double tuneQuarter) const {
        const auto end = std::upper_bound(sortedStarts_.begin(), sortedStarts_.end(), tuneQuarter);
        const auto count = static_cast<std::size_t>(end - sortedStarts_.begin());
        return count == 0 ? nullptr : &bars_[lastIndexUpTo_[count - 1]];
    }

    /// The meter of a bar map; a meter without positive numbers takes the tune meter.
    Meter meterOf(const Json& bar) const {
        const Meter meter =
            MusicalContext::meterFromBar(bar, tuneMeter_.numerator, tuneMeter_.denominator);
        return usable(meter) ? meter : tuneMeter_;
    }

private:
    void readBars(const Json& grid) {
        bars_.reserve(grid.size());
        for (const Json& bar : grid) {
            if (!bar.is_object()) continue;
            // A bar without a start is placed at tune quarter 0.
            GridBar read{&bar, 0.0, std::nullopt};
            if (const Json* start = member(bar, "start")) {
                if (!start->is_number()) throw TypeError("Bar \"start\" must be a number.");
                read.start = start->get<double>();
            }
            if (const Json* groups = member(bar, "meter_groups"))
                read.groups = meterGroups(*groups);
            bars_.push_back(std::move(read));
        }
    }

    // Bars ordered by start; for each prefix of that order the largest grid index in it, so
    // the last bar in grid order at or before a position is one binary search away.
    void indexStarts() {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            // NaN has no place in the ordering the sort and the binary search rely on. Such a bar
            // stays in `bars_` but can never govern a position.
            if (!std::isnan(bars_[i].start)) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return bars_[a].start < bars_[b].start;
        });
        sortedStarts_.reserve(order.size());
        lastIndexUpTo_.reserve(order.size());
        std::size_t last = 0;
        for (const std::size_t index : order) {
            last = sortedStarts_.empty() ? index : std::max(last, index);
            sortedStarts_.push_back(bars_[index].start);
            lastIndexUpTo_.push_back(last);
        }
    }

    Meter tuneMeter_;
    std::vector<GridBar> bars_;
    std::vector<double> sortedStarts_;
    std::vector<std::size_t> lastIndexUpTo_;
};

// The segment's span boundaries: its start and end and every bar start strictly inside.
std::vector<double> boundaries(const PcPlaybackSegment& segment, const PartGrid& grid) {
    const double start = segment.startQuarter();
    const double end = segment.endQuarter();
    std::vector<double> result{start, end};
    for (const GridBar& bar : grid.bars()) {
        const double at = start + bar.start - segment.sourceStartQuarter();
        if (at > start && at < end) result.push_back(at);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

bool isCompoundEighths(const Meter& meter) {
    return meter.denominator == 8 &&
           (meter.numerator == 6 || meter.numerator == 9 || meter.numerator == 12);
}

void appendSegmentSpans(const PcPlaybackSegment& segment, const PartGrid& grid,
                        const set_builder::TradSet& set, std::vector<TempoSpan>& spans) {
    const QString& rhythm = segment.tune().rhythm();
    const int entryIndex = segment.entryIndex();
    // The cast turns a negative index into a huge one, so this one comparison rejects both ends of
    // the range.
    if (static_cast<std::size_t>(entryIndex) >= set.entries().size()) {
        throw RangeError("No set entry " + std::to_string(entryIndex) + ".");
    }
    // Under the legacy policy one quarter rate, scaled per entry, gives every bar its pulse
    // rate; otherwise the entry's pulse rate holds whatever the bar's meter.
    const bool legacy = set.tempoPolicyVersion() == u"legacy_quarter_v3";
    const double quarterRate =
        legacy ? set.baseQuarterBpm() *
                     set.entries()[static_cast<std::size_t>(entryIndex)].tempoMultiplier()
               : 0.0;
    const double pulseRate = legacy ? 0.0 : set.pulseBpmForEntry(entryIndex);

    const std::vector<double> cuts = boundaries(segment, grid);
    // Holds the last meter that was not a 3/8 bar absorbed into a compound tune. Because an
    // absorbed bar leaves it untouched, several 3/8 bars in a row after a 6/8 bar all keep the 1.5
    // pulse.
    Meter previous = grid.tuneMeter();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double t0 = cuts[i];
        const double t1 = cuts[i + 1];
        // Undoes the shift made in `boundaries`, bringing the cut back to tune quarters for the
        // lookup: 36 - 32 + 16 gives 20 again.
        const GridBar* bar = grid.governing(t0 - segment.startQuarter() +
                                            segment.sourceStartQuarter() + kGoverningTolerance);
        const Meter meter = bar != nullptr ? grid.meterOf(*bar->map) : grid.tuneMeter();
        double pulse =
            MusicalContext::tempoPulseQuarters(rhythm, meter.numerator, meter.denominator);
        // A 3/8 bar inside a compound tune keeps the tune's dotted-quarter pulse.
        if (meter == Meter{3, 8} && isCompoundEighths(previous)) {
            pulse = 1.5;
        } else {
            previous = meter;
        }
        std::optional<std::vector<double>> onsets;
        // Written groups replace the pulse chosen above, including the 3/8 case, with the pulse of
        // the grid's first bar. The onsets still use this bar's own denominator.
        if (bar != nullptr && bar->groups) {
            if (!grid.bars().empty()) {
                const Meter first = MusicalContext::meterFromBar(*grid.bars().front().map,
                                                                 grid.tuneMeter().numerator,
                                                                 grid.tuneMeter().denominator);
                pulse =
                    MusicalContext::tempoPulseQuarters(rhythm, first.numerator, first.denominator);
            }
            onsets = MusicalContext::groupOffsets(*bar->groups, meter.denominator);
        }
        // Computed after the pulse is final, since the legacy rate depends on it: 120 quarters a
        // minute with a 1.5 pulse gives 80 pulses a minute.
        const double pulseBpm = legacy ? quarterRate / pulse : pulseRate;
        // Bar length in quarters: 6/8 gives 3, 4/4 gives 4.
        const double barQuarters = meter.numerator * 4.0 / meter.denominator;
        spans.emplace_back(t0, t1, pulseBpm, pulse, barQuarters, std::move(onsets));
    }
}

// Pure-modulo remainder: never negative for a positive divisor.
double floorMod(double value, double divisor) {
    const double rest = std::fmod(value, divisor);
    return rest < 0.0 ? rest + divisor : rest;
}

}  // namespace

audio::TempoMap compileTempoMap(const ScoreSources& sources, const set_builder::TradSet& set,
                                const std::vector<PcPlaybackSegment>& segments,
                                std::int64_t grooveSeed) {
    std::vector<TempoSpan> spans;
    // The repeats of one entry share its source: read each grid once.
    std::unordered_map<const Json*, PartGrid> grids;
    for (const PcPlaybackSegment& segment : segments) {
        // Gaps up to the tolerance count as rounding and stay unfilled. The filler repeats the
        // last span's rate, pulse and bar length but not its group onsets. Nothing is filled
        // before the first span.
        if (!spans.empty() && spans.back().endQuarter() < segment.startQuarter() - kJoinTolerance) {
            const TempoSpan& last = spans.back();
            spans.emplace_back(last.endQuarter(), segment.startQuarter(), last.pulseBpm(),
                               last.pulseQuarters(), last.barQuarters());
        }
        const int entryIndex = segment.entryIndex();
        if (entryIndex < 0 || static_cast<std::size_t>(entryIndex) >= sources.size()) {
            throw RangeError("No score source for set entry " + std::to_string(entryIndex) + ".");
        }
        const Json* source = sources[static_cast<std::size_t>(entryIndex)].get();
        if (source == nullptr) {
            throw ArgumentError("Score source of set entry " + std::to_string(entryIndex) +
                                " is missing.");
        }
        auto it = grids.find(source);
        if (it == grids.end()) it = grids.try_emplace(source, *source, set.guitarStyle()).first;
        appendSegmentSpans(segment, it->second, set, spans);
    }
    return audio::TempoMap(std::move(spans), grooveSeed);
}

// `program` picks the rule, while the note's own output program matters only for the piano: a
// piano note sent out as 100 leaves the switch and is stretched like the default case.
RuntimeNote applyPerformanceTiming(const RuntimeNote& note, int program,
                                   const audio::PerformanceTimingMap& timingMap) {
    if (note.ending()) return note;
    const auto map = [&timingMap](double quarter) { return timingMap.scoreToPerformance(quarter); };
    const auto shifted = [&](double start) { return note.copyWith({.start = start}); };
    switch (program) {
        case 24: {
            // The whole stroke moves by its anchor's shift. With an anchor at 10 mapped to 10.2, a
            // string at 10.05 lands on 10.25; mapping each string by itself could change the
            // spread.
            const double anchor = note.attackAnchor().value_or(note.start());
            return shifted(map(anchor) + (note.start() - anchor));
        }
        case -1:
            return shifted(map(note.start()));
        case 0:
            if (note.outputProgram() != 100) {
                return note.pianoRightHand() ? shifted(map(note.start())) : note;
            }
            break;
        default:
            break;
    }
    const double start = map(note.start());
    // Both ends are mapped, so notes that touch in the score still touch afterwards, unless the
    // minimum length applies.
    const double duration = std::max(0.001, map(note.start() + note.duration()) - start);
    return note.copyWith({.start = start, .duration = duration});
}

double principalPulseQuarter(int numerator, int denominator) {
    // The numerator test keeps 3/8 out of the compound meters: 9/8 gives 1.5, while 3/8 and 7/8
    // give 0.5.
    if (denominator == 8 && numerator > 5 && numerator % 3 == 0) return 1.5;
    return 4.0 / denominator;
}

double positionInBar(double quarter, double origin, double barQuarters) {
    if (!(barQuarters > 0.0) || !std::isfinite(barQuarters)) return 0.0;
    // The second pass matters for a tiny negative offset: adding the bar length can round to
    // exactly `barQuarters`, which the outer remainder folds back to 0. A quarter one before the
    // origin in a 4-quarter bar gives 3.
    return floorMod(floorMod(quarter - origin, barQuarters) + barQuarters, barQuarters);
}

double beatStrengthAt(const Json& strengths, double position) {
    if (!strengths.is_object()) return 0.25;
    for (const auto& [key, value] : strengths.items()) {
        bool ok = false;
        double at = QString::fromStdString(key).trimmed().toDouble(&ok);
        // A key that is not a number gets a position far below any result of `positionInBar`, so
        // it is passed over without an error.
        if (!ok) at = -99.0;
        if (std::abs(at - position) <= 1e-5) {
            if (!value.is_number()) throw TypeError("Beat strength must be a number.");
            return value.get<double>();
        }
    }
    return 0.25;
}

QString danceFamily(QStringView rhythm, int numerator, int denominator) {
    return MusicalContext::resolveDanceFamily(rhythm, numerator, denominator);
}

}  // namespace reelvane::arrangement
