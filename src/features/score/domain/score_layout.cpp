#include "features/score/domain/score_layout.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_viewport_class.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace reelvane::score {
namespace {

struct MeasureRecord {
    double duration = 0.0;
    int eventCount = 0;
    int first = 0;
    int last = 0;
    int number = 0;
    double start = 0.0;
};

double systemHeightFor(ScoreNotationMode mode, double width, double height) {
    const ScoreViewportClass viewport = scoreViewportClass(width);
    if (mode != ScoreNotationMode::staff) return viewport == ScoreViewportClass::tablet ? 80 : 76;
    if (viewport == ScoreViewportClass::tablet) return 108;
    if (viewport == ScoreViewportClass::wide && width > height) return 92;
    return 98;
}

/// The signs a staff's key signature shows: the sharps of the key, else its flats.
int keySignatureSignCount(const QString& key) {
    if (key.trimmed().isEmpty()) return 0;
    const audio::KeyAccidentals accidentals = audio::HarmonyKey::accidentalsForAbc(key);
    int sharps = 0;
    int flats = 0;
    for (const audio::KeyAccidentals::Entry& entry : accidentals.entries()) {
        if (entry.accidental > 0) ++sharps;
        if (entry.accidental < 0) ++flats;
    }
    return sharps > 0 ? sharps : flats;
}

double leftMarginFor(ScoreNotationMode mode, double width, const ScoreSection& section) {
    if (mode != ScoreNotationMode::staff) return 18;
    double margin = width >= 500 ? 52 : 48;
    const int signs = keySignatureSignCount(section.key);
    if (signs >= 1) margin = std::max(margin, (signs - 1) * 7.5 + 62);
    return margin;
}

/// Quarters of a full bar of the section's meter; the longest measure for a meter that
/// does not say.
double nominalBarLength(const QString& meter, double longestMeasure) {
    static const QRegularExpression fraction(QStringLiteral("^(\\d+)\\s*/\\s*(\\d+)$"));
    const QString trimmed = meter.trimmed();
    const QRegularExpressionMatch match = fraction.match(trimmed);
    if (match.hasMatch()) {
        const double numerator = match.captured(1).toDouble();
        const double denominator = match.captured(2).toDouble();
        if (denominator >= 1) return 4.0 * numerator / denominator;
    }
    if (trimmed == QLatin1String("C") || trimmed == QLatin1String("C|")) return 4.0;
    return longestMeasure;
}

std::vector<MeasureRecord> measuresOf(const std::vector<ScoreEvent>& events,
                                      const ScoreSection& section) {
    std::vector<MeasureRecord> measures;
    const int end = std::min<int>(section.endEventIndex, static_cast<int>(events.size()));
    int index = std::max(section.firstEventIndex, 0);
    while (index < end) {
        const ScoreEvent& head = events[static_cast<std::size_t>(index)];
        int last = index + 1;
        while (last < end && std::abs(events[static_cast<std::size_t>(last)].measureStartQuarter -
                                      head.measureStartQuarter) < 0.001) {
            ++last;
        }
        measures.push_back({head.measureDurationQuarter, last - index, index, last,
                            static_cast<int>(measures.size()) + 1, head.measureStartQuarter});
        index = last;
    }
    return measures;
}

}  // namespace

int ScoreLayout::automaticMeasuresPerSystem(double width) {
    const double perWidth = std::floor(width / 160.0);
    const int clamped =
        static_cast<int>(std::clamp(std::isfinite(perWidth) ? perWidth : 8.0, 8.0, 14.0));
    return clamped - clamped % 2;
}

ScoreLayout ScoreLayout::build(const ScoreDocument& document, ScoreNotationMode mode,
                               std::optional<int> measuresPerSystem, bool showSectionHeaders,
                               double width, double height) {
    if (measuresPerSystem && *measuresPerSystem < 1) {
        throw ArgumentError(QStringLiteral("Measures per system must be at least 1: %1")
                                .arg(*measuresPerSystem)
                                .toStdString());
    }
    const int perSystem = measuresPerSystem.value_or(automaticMeasuresPerSystem(width));
    const double systemHeight = systemHeightFor(mode, width, height);
    const double accidentalBonus = mode == ScoreNotationMode::staff ? 0.07 : 0.0;
    const std::vector<ScoreEvent>& events = document.events();
    const std::vector<ScoreSection>& sections = document.sections();

    ScoreLayout layout;
    layout.eventBoxes.assign(events.size(), QRectF());
    double y = showSectionHeaders ? 4 : 18;

    for (std::size_t k = 0; k < sections.size(); ++k) {
        const ScoreSection& section = sections[k];
        const int sectionIndex = static_cast<int>(k);
        if (showSectionHeaders) {
            y += 56;
            layout.sectionHeaderY[sectionIndex] = y - 30;
        } else if (k > 0) {
            if (section.entryIndex == sections[k - 1].entryIndex) {
                y += 8;
            } else {
                y += 32;
                layout.sectionHeaderY[sectionIndex] = y - 16;
            }
        }

        std::vector<MeasureRecord> measures = measuresOf(events, section);
        if (measures.empty()) {
            y += systemHeight + 24;
            continue;
        }

        // Part starts by measure index.
        std::map<int, QString> partStarts;
        partStarts[0] =
            section.partSpans.empty() ? QStringLiteral("A") : section.partSpans.front().label();
        for (const library::AbcPartSpan& span : section.partSpans) {
            for (std::size_t m = 0; m < measures.size(); ++m) {
                if (measures[m].start + measures[m].duration > span.start() + 0.00001) {
                    partStarts[static_cast<int>(m)] = span.label();
                    break;
                }
            }
        }
        std::map<double, QString> labelsByStart;
        for (const auto& [index, label] : partStarts) {
            labelsByStart[measures[static_cast<std::size_t>(index)].start] = label;
        }

        double longest = 0.0;
        for (const MeasureRecord& measure : measures) longest = std::max(longest, measure.duration);
        const double threshold = nominalBarLength(section.meter, longest) - 0.001;

        if (measures.size() >= 2 && measures.front().duration < threshold) {
            const MeasureRecord& pickup = measures.front();
            measures.insert(measures.begin(),
                            MeasureRecord{0.0, 0, pickup.first, pickup.first, 0, pickup.start});
            std::map<int, QString> moved;
            for (const auto& [index, label] : partStarts) moved[index > 0 ? index + 1 : 0] = label;
            partStarts = std::move(moved);
        }

        const double left = leftMarginFor(mode, width, section);
        const double usable = std::max(160.0, width - left - 6);
        const double slotWidth = usable / perSystem;
        const int count = static_cast<int>(measures.size());
        int s = 0;
        while (s < count) {
            const auto next = partStarts.upper_bound(s);
            const int p = next == partStarts.end() ? count : next->first;
            const int rowEnd = std::min(p, s + perSystem);

            const auto label = labelsByStart.find(measures[static_cast<std::size_t>(s)].start);
            if (label != labelsByStart.end()) {
                layout.partLabels.push_back({label->second, y + 2});
                y += 31;
            }

            SystemLayout system{y, systemHeight, sectionIndex, {}};
            for (int m = s; m < rowEnd; ++m) {
                const MeasureRecord& record = measures[static_cast<std::size_t>(m)];
                const double x0 = left + (m - s) * slotWidth;
                const double x1 = x0 + slotWidth;
                MeasureLayout measure;
                measure.box = QRectF(QPointF(x0, y), QPointF(x1, y + systemHeight));
                measure.first = record.first;
                measure.last = record.last;
                measure.number = record.number;
                measure.start = record.start;
                measure.duration = record.duration;
                if (record.eventCount > 0) {
                    const ScoreEvent& head = events[static_cast<std::size_t>(record.first)];
                    measure.meter = head.meter;
                    measure.showMeter = head.meterChanged;
                    const double allowance = measure.showMeter ? 20 : 0;
                    double content = std::max(28.0, slotWidth - 18 - allowance);
                    const bool isShort = !head.meter && record.duration < threshold;
                    if (isShort) {
                        const double share = longest > 0 ? record.duration / longest : 0.0;
                        content = std::max(28.0, content * std::min(std::max(share, 0.0), 1.0));
                    }
                    std::vector<double> weights;
                    double total = 0.0;
                    for (int i = record.first; i < record.last; ++i) {
                        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
                        double weight =
                            std::max(event.durationQuarter / std::max(record.duration, 0.05),
                                     0.72 / std::max(record.eventCount, 1));
                        if (accidentalBonus > 0 &&
                            std::any_of(event.pitches.begin(), event.pitches.end(),
                                        [](const ScorePitch& pitch) {
                                            return !pitch.accidental.isEmpty();
                                        })) {
                            weight += accidentalBonus;
                        }
                        weights.push_back(weight);
                        total += weight;
                    }
                    double x = isShort ? x1 - 9 - content : x0 + 9 + allowance;
                    for (int i = record.first; i < record.last; ++i) {
                        const double advance =
                            i + 1 == record.last
                                ? x1 - 9 - x
                                : weights[static_cast<std::size_t>(i - record.first)] * content /
                                      total;
                        layout.eventBoxes[static_cast<std::size_t>(i)] =
                            QRectF(x, y, std::max(advance, 6.0), systemHeight);
                        x += advance;
                    }
                }
                system.measures.push_back(std::move(measure));
            }
            layout.systems.push_back(std::move(system));
            y += systemHeight;
            s = rowEnd;
        }
        y += showSectionHeaders ? 24 : 8;
    }
    layout.height = std::max(260.0, y + 30);
    return layout;
}

}  // namespace reelvane::score
