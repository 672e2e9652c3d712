/*
 * Turns a score into a list of measures and lets two indexes into that list, a start and an end,
 * mark a practice loop. Events are folded into measures whose ends never run past the next start,
 * and the selection is changed by asking which actions a measure offers, checking them and
 * applying one, which yields a new selection. The finished selection becomes a playback range with
 * special handling of pickups, so it must be given the measure list its indexes refer to.
 */
#include "features/score/domain/score_loop_selection.h"

#include "core/foundation/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

namespace reelvane::score {

namespace {

/// Measure starts closer than this belong to one measure.
constexpr double kSameMeasure = 0.0001;
/// How close a measure's start must lie to its section's start to be a pickup, and how much
/// shorter than its bar it must be.
constexpr double kPickupTolerance = 0.001;

}  // namespace

namespace detail {

// Bar length in quarters: "6/8" gives 6 * 4.0 / 8 = 3. The result 0 stands for an unknown meter,
// such as empty text, a number too big for int or a zero denominator.
double loopBarQuarters(const QString& meter) {
    const QString trimmed = meter.trimmed();
    if (trimmed == QLatin1String("C") || trimmed == QLatin1String("C|")) return 4.0;
    static const QRegularExpression fraction = text::ecmaRegExp(u"^(\\d+)\\s*/\\s*(\\d+)$");
    const QRegularExpressionMatch match = fraction.match(trimmed);
    if (!match.hasMatch()) return 0.0;
    bool numeratorRead = false;
    bool denominatorRead = false;
    const int numerator = match.capturedView(1).toInt(&numeratorRead);
    const int denominator = match.capturedView(2).toInt(&denominatorRead);
    if (!numeratorRead || !denominatorRead || denominator == 0) return 0.0;
    return numerator * 4.0 / denominator;
}

std::vector<ScoreLoopMeasure> buildLoopMeasures(const ScoreDocument& document) {
    const std::vector<ScoreSection>& sections = document.sections();
    std::vector<ScoreLoopMeasure> measures;
    for (const ScoreEvent& event : document.events()) {
        // Only the latest measure is compared, so the events of one measure must be adjacent. The
        // first of them settles the meter, section and duration.
        if (!measures.empty() &&
            std::abs(measures.back().startQuarter - event.measureStartQuarter) < kSameMeasure) {
            continue;
        }
        const bool inSection =
            event.sectionIndex >= 0 && static_cast<std::size_t>(event.sectionIndex) < sections.size();
        const ScoreSection* section =
            inSection ? &sections[static_cast<std::size_t>(event.sectionIndex)] : nullptr;
        const QString meter = event.meter ? *event.meter : section ? section->meter : QString();
        ScoreLoopMeasure measure;
        measure.nominalQuarters = loopBarQuarters(meter);
        measure.startQuarter = event.measureStartQuarter;
        measure.endQuarter = event.measureStartQuarter + event.measureDurationQuarter;
        // With a 4/4 meter, a section's opening measure of 1 quarter is a pickup, as 1 < 3.999. An
        // unknown meter has nominal length 0, so no measure passes as one.
        measure.isPickup =
            section != nullptr &&
            std::abs(measure.startQuarter - section->startQuarter) < kPickupTolerance &&
            event.measureDurationQuarter < measure.nominalQuarters - kPickupTolerance;
        measures.push_back(measure);
    }
    // Needs a second pass because each limit is the following measure's start. A measure from 4 to
    // 8 ends at 7 if the next starts there; gaps are left as they are.
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const double limit = i + 1 < measures.size() ? measures[i + 1].startQuarter
                                                     : document.totalQuarters();
        measures[i].endQuarter = std::min(measures[i].endQuarter, limit);
    }
    return measures;
}

}  // namespace detail

ScoreLoopMeasures ScoreLoopSelection::measuresFor(const ScoreDocument& document) {
    return document.loopMeasures([&document] {
        return std::make_shared<const std::vector<ScoreLoopMeasure>>(
            detail::buildLoopMeasures(document));
    });
}

// With a start but no end the index is not looked at, so `end` is listed even where `permits`
// refuses it.
std::vector<ScoreLoopAction> ScoreLoopSelection::actionsAt(int index) const {
    using enum ScoreLoopAction;
    if (!start_) return {start};
    if (!end_) return {resetStart, end, cancelStart};
    if (index > *end_) return {resetEnd, cancel};
    if (index < *start_) return {resetStart, cancel};
    return {resetStart, resetEnd, cancel};
}

// Keeps the start strictly before the end, so a loop spans at least two measures; an end needs a
// start first.
bool ScoreLoopSelection::permits(ScoreLoopAction action, int index) const {
    switch (action) {
        case ScoreLoopAction::end:
        case ScoreLoopAction::resetEnd:
            return start_ && *start_ < index;
        case ScoreLoopAction::resetStart:
            return !end_ || index < *end_;
        case ScoreLoopAction::start:
        case ScoreLoopAction::cancelStart:
        case ScoreLoopAction::cancel:
            return true;
    }
    return false;
}

ScoreLoopSelection ScoreLoopSelection::apply(ScoreLoopAction action, int index) const {
    if (!permits(action, index)) return *this;
    switch (action) {
        case ScoreLoopAction::start:
            return ScoreLoopSelection(index, std::nullopt);
        case ScoreLoopAction::resetStart:
            return ScoreLoopSelection(index, end_);
        case ScoreLoopAction::end:
        case ScoreLoopAction::resetEnd:
            return ScoreLoopSelection(start_, index);
        case ScoreLoopAction::cancelStart:
        case ScoreLoopAction::cancel:
            return empty;
    }
    return *this;
}

// Rechecks the indexes against the list passed in, which may be shorter than the one they were
// chosen from.
std::optional<audio::PracticeLoopRange> ScoreLoopSelection::rangeFor(
    const std::vector<ScoreLoopMeasure>& measures) const {
    if (!start_ || !end_ || *start_ < 0 || *start_ >= *end_ ||
        static_cast<std::size_t>(*end_) >= measures.size()) {
        return std::nullopt;
    }
    const ScoreLoopMeasure& first = measures[static_cast<std::size_t>(*start_)];
    const ScoreLoopMeasure& last = measures[static_cast<std::size_t>(*end_)];
    const double pickupLength = first.endQuarter - first.startQuarter;
    const double lastLength = last.endQuarter - last.startQuarter;
    const bool lastComplete =
        last.nominalQuarters > 0 && lastLength >= last.nominalQuarters - kPickupTolerance;

    audio::PracticeLoopRange range{.startQuarter = first.startQuarter,
                                   .endQuarter = last.endQuarter,
                                   .playStartQuarter = first.startQuarter,
                                   .leadInQuarters = 0.0};
    // After a full last bar, the play start moves to the measure behind the pickup. Otherwise, in
    // 4/4, a pickup of 1 and a last measure of 2 leave a lead-in of 4 - 2 - 1 = 1 quarter.
    if (first.isPickup && lastComplete) {
        range.playStartQuarter = measures[static_cast<std::size_t>(*start_ + 1)].startQuarter;
    } else if (first.isPickup &&
               std::abs(last.nominalQuarters - first.nominalQuarters) < kPickupTolerance) {
        // The pickup and a short last measure together make up one bar; a gap fills the rest.
        range.leadInQuarters = last.nominalQuarters - lastLength - pickupLength;
    }
    return range;
}

// Snaps to the closest measure start by binary search, so `progressOfQuarter` must not decrease.
// With starts at 0, 0.25 and 0.5, progress 0.3 finds 0.5 first, then picks 0.25 as nearer; a tie
// goes to the later start.
double ScoreLoopSelection::nearestMeasureProgress(
    const ScoreDocument& document, const std::function<double(double)>& progressOfQuarter,
    double progress) {
    const ScoreLoopMeasures measures = measuresFor(document);
    if (measures->empty()) return progress;
    if (progress <= 0) return 0.0;
    auto startProgress = [&](std::size_t index) {
        return progressOfQuarter((*measures)[index].startQuarter);
    };
    std::size_t low = 0;
    std::size_t high = measures->size() - 1;
    while (low < high) {
        // Rounds down, so `middle` stays below `high` and every step shrinks the range.
        const std::size_t middle = low + (high - low) / 2;
        if (startProgress(middle) >= progress)
            high = middle;
        else
            low = middle + 1;
    }
    const double after = startProgress(low);
    // Without an earlier measure, `low - 1` would wrap around, being unsigned.
    if (low == 0) return after;
    const double before = startProgress(low - 1);
    return progress - before < after - progress ? before : after;
}

}  // namespace reelvane::score
