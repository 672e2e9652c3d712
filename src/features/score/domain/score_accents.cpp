/*
 * Picks the events that start on accent positions, measured in quarters from the start of their
 * measure. Each section first gets a bar length and an accent spacing from its meter and rhythm;
 * one pass over the events then tests them against their section's values and lets a single event
 * claim each position. That pass yields ascending indices, which the binary search in the lookup
 * relies on.
 */
#include "features/score/domain/score_accents.h"

#include "core/audio/musical_context.h"
#include "features/score/domain/score_document.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace reelvane::score {

namespace {

// "numerator/denominator" with both parts integers of at least 1; none otherwise ("C").
std::optional<std::pair<int, int>> numericMeter(const QString& meter) {
    const auto parts = QStringView(meter).split(u'/');
    if (parts.size() != 2) return std::nullopt;
    bool numeratorOk = false;
    bool denominatorOk = false;
    const int numerator = parts[0].trimmed().toInt(&numeratorOk);
    const int denominator = parts[1].trimmed().toInt(&denominatorOk);
    if (!numeratorOk || !denominatorOk || numerator < 1 || denominator < 1) return std::nullopt;
    return std::pair{numerator, denominator};
}

struct SectionMetric {
    double bar = 0.0;
    double spacing = 0.0;
};

}  // namespace

bool ScoreAccentIndices::contains(int eventIndex) const {
    return std::binary_search(indices_.begin(), indices_.end(), eventIndex);
}

ScoreAccentIndices ScoreAccents::build(const ScoreDocument& document) {
    const auto& sections = document.sections();
    std::vector<std::optional<SectionMetric>> metrics;
    metrics.reserve(sections.size());
    for (const ScoreSection& section : sections) {
        const auto meter = numericMeter(section.meter);
        if (!meter) {
            // An empty entry keeps the list aligned with the sections, since events look up their
            // metric by section index.
            metrics.emplace_back();
            continue;
        }
        const auto [numerator, denominator] = *meter;
        metrics.push_back(SectionMetric{
            numerator * 4.0 / denominator,
            audio::MusicalContext::scoreAccentSpacing(section.rhythm, numerator, denominator)});
    }

    std::vector<int> indices;
    std::set<std::tuple<int, double, long long>> claimed;
    const auto& events = document.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ScoreEvent& event = events[i];
        if (event.isRest || event.pitches.empty() || event.durationQuarter <= 0.001) continue;
        if (event.sectionIndex < 0 || event.sectionIndex >= static_cast<int>(metrics.size())) {
            continue;
        }
        const auto& metric = metrics[static_cast<std::size_t>(event.sectionIndex)];
        if (!metric || !(metric->spacing > 0.0)) continue;
        // Measures shorter than the meter get no accents: in 6/8 the bar is 3 quarters, so a
        // measure of 2.5 is passed over.
        if (event.measureDurationQuarter < metric->bar - 0.01) continue;
        const double offset = event.startQuarter - event.measureStartQuarter;
        const double k = std::round(offset / metric->spacing);
        // With a bar of 3 and a spacing of 1.5, an offset of 1.505 gives k = 1 and passes, 2.0 is
        // 0.5 away and fails, and 2.995 gives k = 2, which is already the next barline.
        if (k < 0.0 || k * metric->spacing >= metric->bar ||
            std::abs(offset - k * metric->spacing) > 0.01) {
            continue;
        }
        // Claiming comes last, so a rejected event cannot take a position; of several that fit,
        // the earliest in the event list wins.
        if (claimed
                .emplace(event.sectionIndex, event.measureStartQuarter, static_cast<long long>(k))
                .second) {
            indices.push_back(static_cast<int>(i));
        }
    }
    return ScoreAccentIndices(std::move(indices));
}

std::shared_ptr<const ScoreAccentIndices> ScoreAccents::indicesFor(const ScoreDocument& document) {
    return document.accents(
        [&document] { return std::make_shared<const ScoreAccentIndices>(build(document)); });
}

}  // namespace reelvane::score
