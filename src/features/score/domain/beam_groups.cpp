/*
 * Splits a measure's events into beamed groups and works out the lines that draw one group.
 * beamGroups takes the grouping from the events' own beam-group values or from the beat, then cuts
 * the result at key changes. GroupCollector serves all three passes and drops runs too short for a
 * beam. beamGeometry works apart from the events: it fits one straight line over the given stems,
 * moves their tips onto it, and hangs the further beams and stubs from that same line.
 */
#include "features/score/domain/beam_groups.h"

#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_event.h"
#include "features/score/domain/score_layout.h"
#include "features/score/domain/staff_geometry.h"

#include <algorithm>
#include <cmath>

namespace reelvane::score {
namespace {

/// Collects groups: a running group is kept when it reaches two events.
class GroupCollector {
public:
    void close() {
        // A run of one is dropped here. The clear that follows makes the moved-from vector usable
        // again for the next run.
        if (running_.size() >= 2) groups_.push_back(std::move(running_));
        running_.clear();
    }
    void add(int index) { running_.push_back(index); }
    // Closes the last run, which no later event would end, and moves the groups out, so call it
    // once, after the last add.
    std::vector<BeamGroup> finish() {
        close();
        return std::move(groups_);
    }

private:
    BeamGroup running_;
    std::vector<BeamGroup> groups_;
};

std::vector<BeamGroup> notationGroups(const std::vector<ScoreEvent>& events, int first, int end) {
    GroupCollector collector;
    std::optional<int> previous;
    for (int i = first; i < end; ++i) {
        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
        // The value is read without a check of its own: beamGroups comes here only when every
        // event in the range has one. A negative value means no beam.
        const bool joins = isBeamable(event) && *event.beamGroup >= 0;
        if (!(joins && previous == event.beamGroup)) {
            collector.close();
        }
        if (joins) collector.add(i);
        // Forgetting the value at a rest or long note keeps equal values on its two sides from
        // joining.
        previous = joins ? event.beamGroup : std::nullopt;
    }
    return collector.finish();
}

std::vector<BeamGroup> beatGroups(const std::vector<ScoreEvent>& events, int first, int end,
                                  double measureStart, double beat) {
    GroupCollector collector;
    std::optional<double> rememberedEnd;
    std::optional<long long> previousBeat;
    for (int i = first; i < end; ++i) {
        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
        const bool beamable = isBeamable(event);
        // The 0.001 keeps a start rounded just under a beat in that beat: with a beat of 1.5, an
        // offset of 1.4995 gives 1.5005 / 1.5, so beat 1 and not 0.
        const auto eventBeat =
            static_cast<long long>(std::floor((event.startQuarter - measureStart + 0.001) / beat));
        // A gap or overlap of 0.02 quarters or more breaks the beam, while smaller rounding errors
        // in tuplet lengths do not.
        const bool contiguous =
            !rememberedEnd || std::abs(event.startQuarter - *rememberedEnd) < 0.02;
        if (!beamable || previousBeat != eventBeat || !contiguous) collector.close();
        if (beamable) {
            collector.add(i);
            rememberedEnd = event.startQuarter + event.durationQuarter;
            previousBeat = eventBeat;
        } else {
            rememberedEnd.reset();
            previousBeat.reset();
        }
    }
    return collector.finish();
}

/// The beam line's height at x.
double beamHeightAt(const BeamStem& first, const BeamStem& last, double x) {
    // Divides by the distance between the outer stems, so they must not share an x; beamGeometry
    // returns early in that case.
    return first.tip + (x - first.x) / (last.x - first.x) * (last.tip - first.tip);
}

}  // namespace

bool isBeamable(const ScoreEvent& event) {
    // The base ignores the dot, so a dotted eighth (0.75, base 0.5) passes. A triplet eighth stays
    // 0.333 and passes; a triplet quarter stays 0.667 and does not.
    return !event.isRest && notationDurationBase(event.durationQuarter).base <= 0.5;
}

double beamBeatLength(QStringView meter) {
    const std::optional<MeterFraction> fraction = meterFraction(meter);
    if (!fraction) return 1.0;
    bool numeratorOk = false;
    bool denominatorOk = false;
    const long long numerator = fraction->numerator.toLongLong(&numeratorOk);
    const long long denominator = fraction->denominator.toLongLong(&denominatorOk);
    // Differs from meterBeatLength: 3/8 is one beat of 1.5 here but beats of 0.5 there, and 2/2
    // groups by 1 here but by 2 there.
    if (numeratorOk && denominatorOk && denominator == 8 && numerator % 3 == 0) return 1.5;
    return 1.0;
}

std::vector<BeamGroup> beamGroups(const std::vector<ScoreEvent>& events,
                                  const MeasureLayout& measure, QStringView meter) {
    const int first = std::max(measure.first, 0);
    const int end = std::min<int>(measure.last, static_cast<int>(events.size()));
    // A single event without a value sends the whole measure to grouping by beat. An empty range
    // counts as notation and yields no groups.
    const bool fromNotation =
        std::all_of(events.begin() + std::min(first, end), events.begin() + std::max(first, end),
                    [](const ScoreEvent& event) { return event.beamGroup.has_value(); });
    std::vector<BeamGroup> groups = fromNotation
                                        ? notationGroups(events, first, end)
                                        : beatGroups(events, first, end, measure.start,
                                                     beamBeatLength(meter));
    // A change of key inside the bar stands behind a bar line of its own: no beam runs across
    // it.
    std::vector<BeamGroup> split;
    for (BeamGroup& group : groups) {
        GroupCollector collector;
        for (const int index : group) {
            // A change on the measure's first event splits nothing. Closing before the add puts
            // the changed event in the new part: of four notes with a change at the second, the
            // first loses its beam and the other three keep theirs.
            if (index != first && staffKeyChangeAt(events, index)) collector.close();
            collector.add(index);
        }
        for (BeamGroup& part : collector.finish()) split.push_back(std::move(part));
    }
    return split;
}

bool beamGroupStemsUp(const std::vector<ScoreEvent>& events, const BeamGroup& group) {
    long long sum = 0;
    long long count = 0;
    for (int index : group) {
        for (const ScorePitch& pitch : events[static_cast<std::size_t>(index)].pitches) {
            sum += diatonicNumber(pitch);
            ++count;
        }
    }
    // Each chord note counts separately, so a chord outweighs a single note. The count is tested
    // first to avoid dividing by zero.
    return count == 0 || static_cast<double>(sum) / static_cast<double>(count) <=
                             static_cast<double>(middleLineDiatonic);
}

std::vector<std::pair<int, int>> secondaryBeamSegments(const std::vector<int>& counts, int level) {
    std::vector<std::pair<int, int>> runs;
    int runStart = -1;
    const int n = static_cast<int>(counts.size());
    // The extra pass at n ends a run that reaches the last stem. Counts 2, 2, 1, 2 at level 2 give
    // (0, 1) and (3, 3).
    for (int position = 0; position <= n; ++position) {
        const bool reaches = position < n && counts[static_cast<std::size_t>(position)] >= level;
        if (reaches && runStart < 0) runStart = position;
        if (!reaches && runStart >= 0) {
            runs.emplace_back(runStart, position - 1);
            runStart = -1;
        }
    }
    return runs;
}

std::optional<BeamGeometry> beamGeometry(const std::vector<BeamStem>& given) {
    if (given.size() < 2) return std::nullopt;
    if (std::abs(given.back().x - given.front().x) < 0.01) return std::nullopt;
    // The beam follows the melody's direction but slants at most a staff space (and a quarter
    // of its length), and lies where no stem gets shorter than it would stand alone.
    std::vector<BeamStem> stems = given;
    const double x0 = given.front().x;
    const double dx = given.back().x - x0;
    const double maxRise = std::min(staffLineGap, 0.25 * std::abs(dx));
    // The rise is limited before the division: stems 20 apart may differ by at most 5, or by
    // staffLineGap if that is less.
    const double slope = std::clamp(given.back().tip - given.front().tip, -maxRise, maxRise) / dx;
    const bool up = given.front().up;
    double offset = up ? 1e18 : -1e18;
    // Finds the height at x0 where the sloped line clears every tip, y growing downward. Up stems
    // at x 0, 10, 20 with tips 10, 4, 10 give slope 0 and offset 4, so the outer two grow by 6.
    // The first stem's direction decides for the whole group.
    for (const BeamStem& stem : given) {
        const double at = stem.tip - slope * (stem.x - x0);
        offset = up ? std::min(offset, at) : std::max(offset, at);
    }
    for (BeamStem& stem : stems) stem.tip = offset + slope * (stem.x - x0);
    const BeamStem& first = stems.front();
    const BeamStem& last = stems.back();

    BeamGeometry geometry;
    std::vector<int> counts;
    int deepest = 0;
    for (const BeamStem& stem : stems) {
        geometry.stems.emplace_back(stem.x, stem.start, stem.x, beamHeightAt(first, last, stem.x));
        counts.push_back(stem.beamCount);
        deepest = std::max(deepest, stem.beamCount);
    }
    geometry.primary = QLineF(first.x, first.tip, last.x, last.tip);

    // Heads lie below the beam when stems point up, so further beams move to larger y, and to
    // smaller y otherwise.
    const double towardHeads = first.up ? 1.0 : -1.0;
    const auto shifted = [&](double x, double offset) {
        return QPointF(x, beamHeightAt(first, last, x) + offset);
    };
    for (int level = 2; level <= deepest; ++level) {
        const double offset = towardHeads * 5.0 * (level - 1);
        for (const auto& [from, to] : secondaryBeamSegments(counts, level)) {
            const double x = stems[static_cast<std::size_t>(from)].x;
            if (to > from) {
                geometry.secondary.emplace_back(
                    shifted(x, offset), shifted(stems[static_cast<std::size_t>(to)].x, offset));
                continue;
            }
            // With at least two stems, the last one always has a previous neighbour to point at.
            const bool isLast = from + 1 == static_cast<int>(stems.size());
            const double neighbour =
                stems[static_cast<std::size_t>(isLast ? from - 1 : from + 1)].x;
            // At most half the gap, so stubs pointing at each other cannot overlap: stems 10 apart
            // give 5, stems 30 apart give 8.
            const double length = std::min(std::abs(neighbour - x) / 2, 8.0);
            const double end = x + (neighbour >= x ? length : -length);
            geometry.secondary.emplace_back(shifted(x, offset), shifted(end, offset));
        }
    }
    return geometry;
}

}  // namespace reelvane::score
