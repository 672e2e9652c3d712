#include "features/score/domain/score_layout.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "features/score/domain/beam_groups.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_viewport_class.h"
#include "features/score/domain/staff_geometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstddef>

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

/// The signs a staff's key signature shows (`staffKeySignature`).
int keySignatureSignCount(const QString& key) {
    if (key.trimmed().isEmpty()) return 0;
    return static_cast<int>(staffKeySignature(key).size());
}

double leftMarginFor(ScoreNotationMode mode, double width, const ScoreSection& section,
                     const std::vector<ScoreEvent>& events) {
    if (mode != ScoreNotationMode::staff) return 18;
    double margin = width >= 500 ? 52 : 48;
    // A tune that changes key opens some rows in another key: room for the widest.
    int signs = keySignatureSignCount(section.key);
    const int end = std::min<int>(section.endEventIndex, static_cast<int>(events.size()));
    for (int i = std::max(section.firstEventIndex, 0); i < end; ++i) {
        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
        if (event.key && (i == section.firstEventIndex || event.keyChanged))
            signs = std::max(signs, keySignatureSignCount(*event.key));
    }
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

/// The room a numbered note's augmentation dot takes after its number: the dot, 11 pixels right
/// of the number's centre (further after a wide number), and a gap before the next number, which
/// may carry an accidental in front.
constexpr double kNumberedDotRoom = 12.0;

/// The narrowest advance a note of each mode reads well at: heads side by side with a little
/// room between, digits or ABC letters at their full size.
double readableNoteAdvance(ScoreNotationMode mode) {
    return mode == ScoreNotationMode::staff ? 11.5 : 12.0;
}

/// The width a bar of the section needs at a readable note spacing: its padding plus the
/// advance of each note of a typical full bar (the median count, so that one ornamented bar
/// does not shrink every line).
double readableBarWidth(ScoreNotationMode mode, const std::vector<MeasureRecord>& measures,
                        const std::vector<bool>& full) {
    std::vector<int> counts;
    for (std::size_t m = 0; m < measures.size(); ++m) {
        if (full[m]) counts.push_back(measures[m].eventCount);
    }
    if (counts.empty()) {
        for (const MeasureRecord& measure : measures) counts.push_back(measure.eventCount);
    }
    if (counts.empty()) return 0.0;
    const auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
    std::nth_element(counts.begin(), middle, counts.end());
    return 18.0 + readableNoteAdvance(mode) * static_cast<double>(std::max(*middle, 1));
}

/// Bars per row: the wanted count, halved (so that rows still start on phrases) until each bar
/// gets at least `barWidth` of the usable width; at least one.
int readableMeasuresPerSystem(int wanted, double usable, double barWidth) {
    int count = std::max(wanted, 1);
    while (count > 1 && usable / count < barWidth) count /= 2;
    return count;
}

/// A pickup's slot: the padding of a bar and a share of a full bar's content width by its
/// length, never narrower than a one-note bar nor wider than a full one.
double pickupSlotWidth(double slotWidth, double duration, double nominal) {
    const double share = nominal > 0 ? std::clamp(duration / nominal, 0.0, 1.0) : 1.0;
    return std::min(slotWidth, std::max(46.0, 18.0 + (slotWidth - 18.0) * share));
}

}  // namespace

double scoreGraceRoom(ScoreNotationMode mode, const ScoreEvent& event) {
    if (event.graceNotes.empty()) return 0.0;
    switch (mode) {
        case ScoreNotationMode::staff:
            return staffGraceRoom(event.graceNotes);
        case ScoreNotationMode::numbered:
            return 3.0 + 6.5 * static_cast<double>(event.graceNotes.size());
        case ScoreNotationMode::abc:
            return 3.0 + 5.0 * static_cast<double>(event.graceAbcText.size());
    }
    return 0.0;
}

QString abcDisplayText(const QString& abcText, bool showChords) {
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression quarterLength(
        QStringLiteral("\\((?:\\d+(?:\\.\\d*)?|\\.\\d+)q\\)"));
    QString text = abcText;
    if (!showChords) text.remove(quoted);
    text.remove(quarterLength);
    return text;
}

QString scoreAbcText(const ScoreEvent& event, bool showChords) {
    const QString written = abcDisplayText(event.abcText, showChords);
    // A chord tied inside its brackets ("[A-c]2") shows its tie there.
    const bool tieShown = event.abcTied && !written.contains(u'-');
    return event.abcTupletMark + written + (tieShown ? QStringLiteral("-") : QString());
}

ScoreEvent scoreGraceGroupAfter(const ScoreEvent& event) {
    ScoreEvent group;
    group.graceNotes = event.graceNotesAfter;
    group.graceAbcText = event.graceAbcTextAfter;
    group.graceNumberedText = event.graceNumberedTextAfter;
    return group;
}

double scoreGraceRoomAfter(ScoreNotationMode mode, const ScoreEvent& event) {
    return event.graceNotesAfter.empty() ? 0.0 : scoreGraceRoom(mode, scoreGraceGroupAfter(event));
}

namespace {

/// The advance at which an event's ABC text ("[^GA]2", "(3d=e", "G6-") reads at `scale` of its
/// full size: the text view fits a text to 0.72 of its box, and no text grows past 52 pixels but
/// to keep the readable scale. A chord symbol in quotes does not count; a monospaced letter is
/// about 9.3 pixels wide.
double abcTextAdvance(const ScoreEvent& event, double scale) {
    int letters = 0;
    bool quoted = false;
    for (const QChar c : scoreAbcText(event, true)) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted)
            ++letters;
    }
    // A long text takes room past the usual 52 pixels to keep the readable scale.
    return std::max(std::min(9.3 * letters * scale, 52.0), 9.3 * letters * kAbcReadableScale) / 0.72;
}

/// The narrowest advance an event reads at: the mode's readable advance; in numbered notation
/// room for a dot after the number; on a staff room
/// for the accidental in front of its head, the dot after it, and a chord's head across the
/// stem and further columns of accidentals; in ABC its text, a chord's at its full size and any
/// other's at no less than the readable scale.
double leastAdvance(ScoreNotationMode mode, const ScoreEvent& event) {
    const double readable = readableNoteAdvance(mode);
    if (mode == ScoreNotationMode::abc)
        return std::max(readable,
                        abcTextAdvance(event, event.pitches.size() > 1 ? 1.0 : kAbcReadableScale));
    if (mode == ScoreNotationMode::numbered)
        return readable + (notationDurationBase(event.durationQuarter).dotted ? kNumberedDotRoom : 0.0);
    if (event.isRest) return readable;
    double least = readable;
    if (std::any_of(event.pitches.begin(), event.pitches.end(),
                    [](const ScorePitch& pitch) { return !pitch.accidental.isEmpty(); }))
        least += 9.0;
    if (notationDurationBase(event.durationQuarter).dotted) least += 4.0;
    return least + staffChordExtraRoom(event.pitches);
}

/// Room in front of an event inside its measure for the key it changes to (staff only).
double keyChangeRoom(ScoreNotationMode mode, const std::vector<ScoreEvent>& events, int index,
                     int measureFirst) {
    if (mode != ScoreNotationMode::staff || index == measureFirst) return 0.0;
    const auto change = staffKeyChangeAt(events, index);
    return change ? staffInBarKeyChangeWidth(change->first, change->second) : 0.0;
}

/// The advances of a measure's events over `content` pixels: in proportion to their weights,
/// but none below its least advance (all of them scaled down alike where the bar has no room
/// for them), the others sharing what is left in proportion.
std::vector<double> eventAdvances(const std::vector<double>& weights, double content,
                                  const std::vector<double>& leastAdvances) {
    const std::size_t n = weights.size();
    std::vector<double> advances(n, 0.0);
    if (n == 0) return advances;
    double needed = 0.0;
    for (const double least : leastAdvances) needed += least;
    const double squeeze = needed > content && needed > 0 ? content / needed : 1.0;
    std::vector<bool> held(n, false);
    for (std::size_t round = 0; round <= n; ++round) {
        double free = content;
        double weight = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i]) free -= leastAdvances[i] * squeeze;
            else weight += weights[i];
        }
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i]) {
                advances[i] = leastAdvances[i] * squeeze;
                continue;
            }
            advances[i] = weight > 0 ? weights[i] * free / weight : free;
            if (advances[i] < leastAdvances[i] * squeeze - 1e-9) {
                held[i] = true;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return advances;
}

/// Room in front of a measure's first note for the meter or key it changes to.
double measureAllowance(ScoreNotationMode mode, const std::vector<ScoreEvent>& events, int first) {
    const ScoreEvent& head = events[static_cast<std::size_t>(first)];
    double allowance = head.meterChanged ? 20.0 : 0.0;
    if (mode == ScoreNotationMode::staff) {
        if (const auto change = staffKeyChangeAt(events, first))
            allowance += staffKeyChangeWidth(change->first, change->second);
    }
    return allowance;
}

/// The least advance of each event of a measure: its own (`leastAdvance`), and on a staff as
/// much as keeps its head, dot and flag clear of the next event's head or rest, both at the
/// head offsets their boxes get at their least advances.
std::vector<double> leastAdvances(ScoreNotationMode mode, const std::vector<ScoreEvent>& events,
                                  const MeasureRecord& record, QStringView meter) {
    std::vector<double> least;
    least.reserve(static_cast<std::size_t>(std::max(record.last - record.first, 0)));
    for (int i = record.first; i < record.last; ++i)
        least.push_back(leastAdvance(mode, events[static_cast<std::size_t>(i)]));
    if (mode != ScoreNotationMode::staff || least.size() < 2) return least;
    MeasureLayout measure;
    measure.first = record.first;
    measure.last = record.last;
    measure.start = record.start;
    std::vector<bool> beamed(least.size(), false);
    for (const BeamGroup& group : beamGroups(events, measure, meter))
        for (const int index : group) beamed[static_cast<std::size_t>(index - record.first)] = true;
    const auto signed_ = [](const ScoreEvent& event) {
        return !event.isRest &&
               std::any_of(event.pitches.begin(), event.pitches.end(),
                           [](const ScorePitch& pitch) { return !pitch.accidental.isEmpty(); });
    };
    constexpr double gap = 1.5;
    for (std::size_t k = least.size() - 1; k-- > 0;) {
        const ScoreEvent& event = events[static_cast<std::size_t>(record.first) + k];
        const ScoreEvent& next = events[static_cast<std::size_t>(record.first) + k + 1];
        const double reach = staffEventInk(event, beamed[k]).right +
                             staffEventInk(next, beamed[k + 1]).left + gap;
        // From the head to the box's end, at the least the box may get (the offset grows more
        // slowly than the box, so a wider box only adds room).
        const double after = reach - staffHeadOffset(least[k + 1], signed_(next));
        const bool own = signed_(event);
        double low = least[k];
        double high = std::max(low, after + 30.0);
        if (low - staffHeadOffset(low, own) >= after) continue;
        for (int step = 0; step < 40; ++step) {
            const double middle = (low + high) / 2;
            if (middle - staffHeadOffset(middle, own) >= after)
                high = middle;
            else
                low = middle;
        }
        least[k] = high;
    }
    return least;
}

/// The width a measure needs for its events at their least advances, with its padding and the
/// room of a meter it shows.
double measureNeed(ScoreNotationMode mode, const std::vector<ScoreEvent>& events,
                   const MeasureRecord& record, QStringView meter) {
    if (record.eventCount == 0) return 46.0;
    double need = 18.0 + measureAllowance(mode, events, record.first);
    for (const double least : leastAdvances(mode, events, record, meter)) need += least;
    for (int i = record.first; i < record.last; ++i) {
        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
        need += scoreGraceRoom(mode, event) + scoreGraceRoomAfter(mode, event) +
                keyChangeRoom(mode, events, i, record.first);
    }
    return need;
}

/// Widths of a row's bars over `usable` pixels: an even share each, and a bar that needs more
/// takes it from the others as long as they keep what they need.
std::vector<double> fitBarWidths(const std::vector<double>& needs, double usable) {
    const std::size_t n = needs.size();
    std::vector<double> widths(n, n > 0 ? usable / static_cast<double>(n) : 0.0);
    double total = 0.0;
    for (const double need : needs) total += need;
    if (n == 0 || total >= usable) {
        // No room for every need: each bar in proportion to its need.
        if (total > 0)
            for (std::size_t i = 0; i < n; ++i) widths[i] = usable * needs[i] / total;
        return widths;
    }
    std::vector<bool> fixed(n, false);
    for (std::size_t round = 0; round <= n; ++round) {
        double free = usable;
        std::size_t open = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i]) free -= needs[i];
            else ++open;
        }
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            widths[i] = fixed[i] ? needs[i] : free / static_cast<double>(std::max<std::size_t>(open, 1));
            if (!fixed[i] && widths[i] < needs[i] - 1e-9) {
                fixed[i] = true;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return widths;
}

}  // namespace

std::optional<std::pair<QString, QString>> staffKeyChangeAt(const std::vector<ScoreEvent>& events,
                                                            int index) {
    if (index <= 0 || index >= static_cast<int>(events.size())) return std::nullopt;
    const ScoreEvent& event = events[static_cast<std::size_t>(index)];
    if (!event.keyChanged || !event.key) return std::nullopt;
    const QString before = events[static_cast<std::size_t>(index - 1)].key.value_or(QString());
    if (staffKeyChangeSigns(before, *event.key).empty()) return std::nullopt;
    return std::pair{before, *event.key};
}

double staffCourtesyWidth(const std::vector<ScoreEvent>& events, int nextFirst, int sectionIndex) {
    if (nextFirst <= 0 || nextFirst >= static_cast<int>(events.size()) ||
        events[static_cast<std::size_t>(nextFirst)].sectionIndex != sectionIndex)
        return 0.0;
    const auto change = staffKeyChangeAt(events, nextFirst);
    return change ? staffKeyChangeWidth(change->first, change->second) : 0.0;
}

int ScoreLayout::automaticMeasuresPerSystem(double width) {
    const double perWidth = std::floor(width / 160.0);
    const int clamped =
        static_cast<int>(std::clamp(std::isfinite(perWidth) ? perWidth : 8.0, 8.0, 14.0));
    return clamped - clamped % 2;
}

std::vector<NumberedMeasure> numberedMeasures(const std::vector<ScoreEvent>& events,
                                              const ScoreSection& section) {
    const std::vector<MeasureRecord> records = measuresOf(events, section);
    std::vector<NumberedMeasure> measures;
    measures.reserve(records.size());
    for (const MeasureRecord& record : records)
        measures.push_back({record.first, record.last, record.start, record.duration, 0});
    const int count = static_cast<int>(measures.size());
    if (count == 0) return measures;
    // Where a part starts: its pickup where it has a measure of its own, else its first full
    // bar; never a measure that still ends the part before (a closing bar that holds the next
    // part's pickup).
    std::vector<bool> partStart(measures.size(), false);
    partStart.front() = true;
    for (const library::AbcPartSpan& span : section.partSpans) {
        for (std::size_t m = 0; m < measures.size(); ++m) {
            if (measures[m].start > span.start() - 0.001 ||
                (m == 0 && measures[m].start + measures[m].duration > span.start() + 0.001)) {
                partStart[m] = true;
                break;
            }
        }
    }
    double longest = 0.0;
    for (const NumberedMeasure& measure : measures) longest = std::max(longest, measure.duration);
    // A full bar, and so a pickup, is measured by the meter in force: a 3/4 bar after a change
    // from 4/4 is a full bar, not a pickup.
    int number = 0;
    for (int m = 0; m < count; ++m) {
        NumberedMeasure& measure = measures[static_cast<std::size_t>(m)];
        const QString meter =
            events[static_cast<std::size_t>(measure.first)].meter.value_or(section.meter);
        const bool full = measure.duration >= nominalBarLength(meter, longest) - 0.001;
        const bool pickup = m + 1 < count && !full && partStart[static_cast<std::size_t>(m)];
        measure.number = pickup ? 0 : ++number;
    }
    return measures;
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

        // Part starts by measure index: the part's pickup where it has a measure of its own,
        // else its first full bar, never a measure that still ends the part before (a closing
        // bar that holds the next part's pickup).
        std::map<int, QString> partStarts;
        partStarts[0] =
            section.partSpans.empty() ? QStringLiteral("A") : section.partSpans.front().label();
        for (const library::AbcPartSpan& span : section.partSpans) {
            for (std::size_t m = 0; m < measures.size(); ++m) {
                if (measures[m].start > span.start() - 0.001 ||
                    (m == 0 && measures[m].start + measures[m].duration > span.start() + 0.001)) {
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
        // A full bar, and so a pickup or a short bar, is measured by the meter in force: a
        // 3/4 bar after a change from 4/4 is a full bar, not a pickup.
        const auto meterOf = [&](const MeasureRecord& record) {
            return events[static_cast<std::size_t>(record.first)].meter.value_or(section.meter);
        };
        std::vector<double> nominals;
        nominals.reserve(measures.size());
        for (const MeasureRecord& record : measures)
            nominals.push_back(nominalBarLength(meterOf(record), longest));
        const auto isFull = [&](std::size_t m) { return measures[m].duration >= nominals[m] - 0.001; };

        // A pickup is a short measure that leads into the section or one of its parts: it is
        // not numbered, it is as wide as its length asks, and it stands in front of its row's
        // bars without counting among them.
        // Numbered as every other view and the PDFs number them.
        const int count = static_cast<int>(measures.size());
        std::vector<bool> pickups(measures.size(), false);
        const std::vector<NumberedMeasure> numbered = numberedMeasures(events, section);
        for (int m = 0; m < count; ++m) {
            MeasureRecord& record = measures[static_cast<std::size_t>(m)];
            record.number = numbered[static_cast<std::size_t>(m)].number;
            pickups[static_cast<std::size_t>(m)] = record.number == 0;
        }

        const double left = leftMarginFor(mode, width, section, events);
        const double usable = std::max(160.0, width - left - 6);
        std::vector<double> needs;
        needs.reserve(measures.size());
        for (const MeasureRecord& record : measures)
            needs.push_back(measureNeed(mode, events, record, meterOf(record)));

        // The rows for a count of bars each: a row ends at a part start, and a pickup leads
        // its row without counting among the bars.
        struct Row {
            int start = 0;
            int end = 0;
            double pickupWidth = 0.0;
        };
        int pickupReference = 0;
        const auto rowsFor = [&](int rowMeasures) {
            std::vector<Row> rows;
            // A pickup's slot keeps the share of a bar of the rows the view asked for.
            const double slotWidth = usable / std::max(rowMeasures, pickupReference);
            int s = 0;
            while (s < count) {
                const bool pickupRow = pickups[static_cast<std::size_t>(s)];
                const auto next = partStarts.upper_bound(s);
                const int p = next == partStarts.end() ? count : next->first;
                const int rowEnd = std::min(p, s + rowMeasures + (pickupRow ? 1 : 0));
                const double pickupWidth =
                    pickupRow ? std::max(pickupSlotWidth(slotWidth,
                                                         measures[static_cast<std::size_t>(s)].duration,
                                                         nominals[static_cast<std::size_t>(s)]),
                                         needs[static_cast<std::size_t>(s)])
                              : 0.0;
                rows.push_back({s, rowEnd, pickupWidth});
                s = rowEnd;
            }
            return rows;
        };
        const auto overflows = [&](const std::vector<Row>& rows) {
            return std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
                double need = row.pickupWidth;
                for (int m = row.start + (row.pickupWidth > 0 ? 1 : 0); m < row.end; ++m)
                    need += needs[static_cast<std::size_t>(m)];
                return need > usable;
            });
        };
        // Bars per row: halved (so that rows still start on phrases) while a typical bar would
        // be narrower than its notes need, or while a row's bars need more than the width.
        std::vector<bool> full(measures.size());
        for (std::size_t m = 0; m < measures.size(); ++m) full[m] = isFull(m);
        int rowMeasures = readableMeasuresPerSystem(
            perSystem, usable, readableBarWidth(mode, measures, full));
        // Chosen for the view, rows are as long as the tune's longest part (its bars without
        // a pickup), so that a tune of short parts (a slip jig's four bars) fills the staff's
        // width rather than cramming its bars into the left of it.
        const auto wholePart = [&](int s, int end) {
            const auto next = partStarts.upper_bound(s);
            return partStarts.contains(s) && end == (next == partStarts.end() ? count : next->first);
        };
        if (!measuresPerSystem) {
            int longestPart = 0;
            for (auto at = partStarts.begin(); at != partStarts.end(); ++at) {
                const auto next = std::next(at);
                const int end = next == partStarts.end() ? count : next->first;
                int bars = 0;
                for (int m = at->first; m < end; ++m) bars += pickups[static_cast<std::size_t>(m)] ? 0 : 1;
                longestPart = std::max(longestPart, bars);
            }
            if (longestPart >= 1 && longestPart < rowMeasures) {
                pickupReference = rowMeasures;
                rowMeasures = longestPart;
            }
        }
        std::vector<Row> rows = rowsFor(rowMeasures);
        while (rowMeasures > 1 && overflows(rows)) {
            rowMeasures /= 2;
            rows = rowsFor(rowMeasures);
        }
        for (const Row& row : rows) {
            const int s = row.start;
            const int rowEnd = row.end;
            const bool pickupRow = row.pickupWidth > 0;
            const double pickupWidth = row.pickupWidth;
            // The row's bars share the width after the pickup: an even share each, and a
            // crowded bar takes room from the others. A short last row keeps full-size slots;
            // a shorter part that the row holds whole (a part in another meter) takes up to
            // twice their width, to fill the staff.
            const int firstBar = s + (pickupRow ? 1 : 0);
            std::vector<double> rowNeeds(needs.begin() + firstBar, needs.begin() + rowEnd);
            const int bars = rowEnd - firstBar;
            const int slotCount = !measuresPerSystem && wholePart(s, rowEnd) && bars >= 1
                                      ? std::max(bars, (rowMeasures + 1) / 2)
                                      : std::max(rowMeasures, bars);
            while (static_cast<int>(rowNeeds.size()) < slotCount) rowNeeds.push_back(0.0);
            // A row before one that opens in a new key keeps room for the warning signature.
            const double courtesy =
                mode == ScoreNotationMode::staff && rowEnd < count
                    ? staffCourtesyWidth(events, measures[static_cast<std::size_t>(rowEnd)].first,
                                         sectionIndex)
                    : 0.0;
            const std::vector<double> barWidths =
                fitBarWidths(rowNeeds, usable - pickupWidth - courtesy);

            const auto label = labelsByStart.find(measures[static_cast<std::size_t>(s)].start);
            if (label != labelsByStart.end()) {
                layout.partLabels.push_back({label->second, y + 2});
                y += 31;
            }

            SystemLayout system{y, systemHeight, sectionIndex, {}};
            double x0 = left;
            for (int m = s; m < rowEnd; ++m) {
                const MeasureRecord& record = measures[static_cast<std::size_t>(m)];
                const bool pickup = pickupRow && m == s;
                const double x1 =
                    x0 + (pickup ? pickupWidth : barWidths[static_cast<std::size_t>(m - firstBar)]);
                const double slot = x1 - x0;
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
                    const double allowance = measureAllowance(mode, events, record.first);
                    double content = std::max(28.0, slot - 18 - allowance);
                    // Grace notes, and a key change inside the bar (drawn before them), take
                    // room of their own in front of their note, outside the spacing by time;
                    // a group that ends the tune takes its room after the last note.
                    const std::vector<double> least =
                        leastAdvances(mode, events, record, meterOf(record));
                    std::vector<double> fronts;
                    double frontTotal = 0.0;
                    for (int i = record.first; i < record.last; ++i) {
                        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
                        fronts.push_back(scoreGraceRoom(mode, event) +
                                         scoreGraceRoomAfter(mode, event) +
                                         keyChangeRoom(mode, events, i, record.first));
                        frontTotal += fronts.back();
                    }
                    double leastTotal = frontTotal;
                    for (const double value : least) leastTotal += value;
                    // Any other short measure (the closing bar that completes the pickup) keeps
                    // its slot and spaces its notes as a full bar would, from the left.
                    const bool isShort = !pickup && !isFull(static_cast<std::size_t>(m));
                    if (isShort) {
                        const double bar = nominals[static_cast<std::size_t>(m)];
                        const double share = bar > 0 ? record.duration / bar : 0.0;
                        content = std::min(content, std::max({28.0, leastTotal,
                                                              content * std::min(std::max(share, 0.0), 1.0)}));
                    }
                    std::vector<double> weights;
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
                    }
                    // Short notes keep their least advance while the bar has room for it, so
                    // that they never run into each other.
                    std::vector<double> advances =
                        eventAdvances(weights, std::max(content - frontTotal, 1.0), least);
                    for (std::size_t k = 0; k < advances.size(); ++k) advances[k] += fronts[k];
                    double x = x0 + 9 + allowance;
                    const double contentEnd = isShort ? x + content : x1 - 9;
                    for (int i = record.first; i < record.last; ++i) {
                        const double advance =
                            i + 1 == record.last ? contentEnd - x
                                                 : advances[static_cast<std::size_t>(i - record.first)];
                        layout.eventBoxes[static_cast<std::size_t>(i)] =
                            QRectF(x, y, std::max(advance, 6.0), systemHeight);
                        x += advance;
                    }
                }
                system.measures.push_back(std::move(measure));
                x0 = x1;
            }
            layout.systems.push_back(std::move(system));
            y += systemHeight;
        }
        y += showSectionHeaders ? 24 : 8;
    }
    layout.height = std::max(260.0, y + 30);
    return layout;
}

}  // namespace reelvane::score
