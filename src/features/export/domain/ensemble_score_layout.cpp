// The ensemble score's document and layout.
#include "features/export/domain/ensemble_score_layout.h"

#include "features/export/domain/ensemble_score_engraving.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace reelvane::exports {

namespace {

constexpr double kSystemSpace = 12.0;
constexpr double kNameWidth = 51.0;
constexpr double kHeaderSize = 11.0;
constexpr double kSmallText = 8.0;
constexpr double kChordSize = 8.5;

// The music font draws its symbols for a staff smaller than these (a quarter of the glyph size
// between lines); each glyph's box is moved so that it meets this staff: the G clef's curl on
// the G line, the F clef's dots around the F line, the whole rest hanging from the fourth line.
// A clef's ink starts 4 points into the staff's lines (the G clef's glyph 0.6 points right of
// its origin, the F clef's 1.3).
constexpr double kClefLeft = page::kGutter + staff::kOpeningLeft + 3.4;
constexpr double kBassClefLeft = page::kGutter + staff::kOpeningLeft + 2.7;
constexpr double kTrebleClefTop = 46.25;
constexpr double kBassClefTop = 40.0;
constexpr double kDrumClefTop = 42.0;
constexpr double kWholeRestTop = 41.25;
// The other rests stand on the middle line (the half rest) or across it; their glyphs' ink
// lies higher above the baseline than the whole rest's.
constexpr double kHalfRestTop = kWholeRestTop + 2.9;
constexpr double kShortRestTop = kWholeRestTop + 7.8;
constexpr double kRestSize = 19.0;
// A triplet's "3": its size, and the height of the box the staff keeps for it.
constexpr double kTupletSize = 8.0;
constexpr double kTupletBox = 9.0;

QString glyph(char32_t code) { return QString::fromUcs4(&code, 1); }

/// A rest glyph of the music font as the staves set it: its value in quarters, the glyph, its
/// top (from the staff row's origin) and the offset from the glyph's origin to the middle of
/// its ink; the ink's box from the glyph's top left.
struct RestGlyph {
    double value = 0.0;
    char32_t code = 0;
    double top = 0.0;
    double middle = 0.0;
    QRectF ink;
};
constexpr std::array<RestGlyph, 7> kRestGlyphs = {{
    {4.0, U'\U0001D13B', kWholeRestTop, 7.4, {0.9, 16.6, 13.1, 2.6}},
    {2.0, U'\U0001D13C', kHalfRestTop, 7.4, {0.9, 19.2, 13.1, 2.6}},
    {1.0, U'\U0001D13D', kShortRestTop, 3.4, {0.9, 9.7, 5.0, 14.4}},
    {0.5, U'\U0001D13E', kShortRestTop, 3.4, {0.9, 12.5, 5.1, 8.8}},
    {0.25, U'\U0001D13F', kShortRestTop, 4.1, {0.9, 10.2, 6.4, 13.5}},
    {0.125, U'\U0001D140', kShortRestTop, 4.5, {0.9, 8.2, 7.7, 18.3}},
    {0.0625, U'\U0001D141', kShortRestTop, 5.2, {0.9, 5.9, 8.9, 23.0}},
}};

/// The glyph of a rest of `duration` quarters: the nearest plain value at or under it (a
/// dotted rest takes its undotted glyph, a triplet's the plain value it is drawn as).
const RestGlyph& restGlyph(double duration) {
    const NoteValue value = detail::durationValue(duration);
    for (const RestGlyph& rest : kRestGlyphs) {
        if (rest.value <= value.value + 1e-3) return rest;
    }
    return kRestGlyphs.back();
}

/// The rests that fill a silent measure shorter than a bar (a pickup): plain values from the
/// longest down; a bar's length gets the whole rest.
std::vector<const RestGlyph*> measureRests(double duration, double bar) {
    if (duration >= bar - 0.001) return {&kRestGlyphs.front()};
    std::vector<const RestGlyph*> rests;
    double left = duration;
    for (const RestGlyph& value : kRestGlyphs) {
        while (left > value.value - 0.001) {
            rests.push_back(&value);
            left -= value.value;
        }
    }
    if (rests.empty()) rests.push_back(&kRestGlyphs.back());
    return rests;
}

/// G clef, F clef and the drum clef.
QString clefGlyph(const QString& clef) {
    if (clef == QStringLiteral("bass")) return glyph(U'\U0001D122');
    if (clef == QStringLiteral("percussion")) return glyph(U'\U0001D125');
    return glyph(U'\U0001D11E');
}

bool isTonicLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'G') || (u >= u'a' && u <= u'g');
}

/// The index of a section of the document, by identity or else by value.
int sectionIndexOf(const score::ScoreDocument& document, const score::ScoreSection& section) {
    const std::vector<score::ScoreSection>& sections = document.sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (&sections[i] == &section) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i] == section) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::size_t EnsembleScoreDocument::primitiveCount() const {
    std::size_t count = 0;
    for (const PdfPage& page : pages) {
        count += page.footer.size();
        for (const PdfPlacedBlock& placed : page.blocks) count += placed.block.primitiveCount();
    }
    return count;
}

namespace detail {

std::vector<PdfMeasure> measures(const score::ScoreDocument& document,
                                 const score::ScoreSection& section) {
    // Numbered as the score views number them, so that a bar named from the printout is the
    // bar of the same number on screen.
    std::vector<PdfMeasure> found;
    const std::vector<score::ScoreEvent>& events = document.events();
    for (const score::NumberedMeasure& measure : score::numberedMeasures(events, section)) {
        found.push_back(PdfMeasure{measure.duration, measure.number, measure.start,
                                   events[static_cast<std::size_t>(measure.first)].meter.value_or(QString())});
    }
    return found;
}

double meterQuarters(const QString& meter) {
    static const QRegularExpression fraction(QStringLiteral("(\\d+)\\s*/\\s*(\\d+)"));
    const QRegularExpressionMatch match = fraction.match(meter);
    if (!match.hasMatch()) return 4.0;
    const double numerator = match.captured(1).toDouble();
    const double denominator = match.captured(2).toDouble();
    // A zero denominator names no measure.
    if (denominator <= 0.0) return 4.0;
    return 4.0 * numerator / denominator;
}

QString tonicChordLabel(const QString& key) {
    const QString text = key.trimmed();
    if (text.isEmpty() || !isTonicLetter(text.front())) return key;
    QString tonic = text.front().toUpper();
    qsizetype restAt = 1;
    if (text.size() > 1 && (text[1] == QLatin1Char('#') || text[1] == QLatin1Char('b'))) {
        tonic += text[1];
        restAt = 2;
    }
    const QString rest = text.mid(restAt).toLower();
    const bool minor = rest.startsWith(QStringLiteral("min")) || rest == QStringLiteral("m") ||
                       rest.startsWith(QStringLiteral("aeo"));
    return minor ? tonic + u'm' : tonic;
}

std::map<double, QString> partLabels(const score::ScoreSection& section,
                                     const std::vector<PdfMeasure>& measures) {
    std::map<double, QString> labels;
    if (measures.empty()) return labels;
    labels[measures.front().start] =
        section.partSpans.empty() ? QStringLiteral("A") : section.partSpans.front().label();
    // A part starts at its own pickup measure, else at its first full bar: a bar that still
    // closes the part before and holds this part's pickup is not its start.
    for (const library::AbcPartSpan& span : section.partSpans) {
        for (std::size_t k = 0; k < measures.size(); ++k) {
            if (measures[k].start > span.start() - 0.001 ||
                (k == 0 && measures[k].start + measures[k].duration > span.start() + 0.001)) {
                labels[measures[k].start] = span.label();
                break;
            }
        }
    }
    return labels;
}

std::vector<PdfTextRun> headerRuns(const score::ScoreSection& section, int repeats) {
    const QString separator = QStringLiteral("  \u00B7  ");
    const QString lead = QString::number(section.entryIndex + 1) + u'/' +
                         QString::number(section.entryCount) + QStringLiteral("  ") +
                         section.title + separator + section.rhythm + separator + section.meter +
                         separator;
    const QString tail = separator + QStringLiteral("Performance ") + QString::number(repeats) + u'x';
    if (!section.transposed || section.key.isEmpty() || !isTonicLetter(section.key.front()))
        return {{lead + section.key + tail, {}}};
    qsizetype tonicLength = 1;
    if (section.key.size() > 1) {
        const QChar sign = section.key[1];
        if (sign == QLatin1Char('#') || sign == QLatin1Char('b') || sign == QChar(0x266F) ||
            sign == QChar(0x266D)) {
            tonicLength = 2;
        }
    }
    return {{lead, {}},
            {section.key.left(tonicLength), kTransposedTonic},
            {section.key.mid(tonicLength) + tail, {}}};
}

PdfBlock paragraph(const std::vector<PdfTextRun>& runs, double size, double spaceAbove,
                   double spaceBelow, const PdfTextMetrics& metrics) {
    const PdfParagraph wrapped =
        wrapParagraph(runs, PdfFontRole::text, size, page::kContentWidth, metrics);
    PdfBlock block;
    block.width = page::kContentWidth;
    block.height = wrapped.lines * metrics.lineHeight(PdfFontRole::text, size);
    block.spaceAbove = spaceAbove;
    block.spaceBelow = spaceBelow;
    block.keepWithNext = true;
    PdfLayer layer;
    for (const PdfText& run : wrapped.runs) layer.list.text(run);
    block.layers.push_back(std::move(layer));
    return block;
}

std::vector<MeasureKey> measureKeys(const score::ScoreDocument& document,
                                    const score::ScoreSection& section,
                                    const std::vector<PdfMeasure>& measures) {
    const std::vector<score::ScoreEvent>& events = document.events();
    const std::size_t first = static_cast<std::size_t>(std::max(section.firstEventIndex, 0));
    const std::size_t end =
        std::min(static_cast<std::size_t>(std::max(section.endEventIndex, 0)), events.size());
    int running = keySignature(section.key);
    if (first < end && events[first].key) running = keySignature(*events[first].key);
    std::vector<MeasureKey> keys;
    keys.reserve(measures.size());
    std::size_t i = first;
    for (const PdfMeasure& measure : measures) {
        for (; i < end && events[i].startQuarter < measure.start - 0.001; ++i) {
            if (events[i].key) running = keySignature(*events[i].key);
        }
        MeasureKey key{running, std::nullopt};
        for (std::size_t j = i;
             j < end && events[j].startQuarter < measure.start + measure.duration - 0.001; ++j) {
            const score::ScoreEvent& event = events[j];
            if (!event.keyChanged || !event.key || key.change) continue;
            const int to = keySignature(*event.key);
            if (to != key.count) key.change = MeasureKey::Change{event.startQuarter, to};
        }
        keys.push_back(key);
    }
    if (!keys.empty() && keys.front().change &&
        keys.front().change->at <= measures.front().start + 0.001)
        keys.front() = MeasureKey{keys.front().change->to, std::nullopt};
    return keys;
}

QString meterIn(const PdfMeasure& measure, const score::ScoreSection& section) {
    return measure.meter.isEmpty() ? section.meter : measure.meter;
}

std::vector<bool> meterShown(const score::ScoreDocument& document,
                             const score::ScoreSection& section,
                             const std::vector<PdfMeasure>& measures) {
    std::vector<bool> shown(measures.size(), false);
    if (measures.empty()) return shown;
    // The meter in force before the system: that of the section's last event before it.
    const std::vector<score::ScoreEvent>& events = document.events();
    const std::size_t first = static_cast<std::size_t>(std::max(section.firstEventIndex, 0));
    const std::size_t end =
        std::min(static_cast<std::size_t>(std::max(section.endEventIndex, 0)), events.size());
    std::optional<QString> before;
    for (std::size_t i = first;
         i < end && events[i].startQuarter < measures.front().start - 0.001; ++i)
        before = events[i].meter.value_or(section.meter);
    for (std::size_t k = 0; k < measures.size(); ++k) {
        const QString meter = meterIn(measures[k], section);
        const std::optional<QString> previous =
            k == 0 ? before : std::optional(meterIn(measures[k - 1], section));
        shown[k] = shownMeter(meter) && (!previous || !sameMeter(*previous, meter));
    }
    return shown;
}

}  // namespace detail

namespace {

/// What a system is drawn from, made before anything is drawn: the key of each measure, the
/// time signatures, the room before each measure's first attack, what every staff draws in
/// every measure and the width each measure needs for it.
struct SystemPlan {
    std::vector<MeasureKey> keys;
    int keyCount = 0;
    std::optional<int> courtesy;
    /// The room of the time signature the system opens with (0 for none).
    double opening = 0.0;
    /// Per measure: a time signature shown at its start (in the first, the opening's).
    std::vector<bool> meters;
    std::vector<double> insets;
    /// The width the measures may take: the staff area less the courtesy key's room.
    double width = 0.0;
    std::vector<std::vector<StaffMeasure>> drawn;
    std::vector<double> needed;

    std::vector<const StaffMeasure*> staffMeasures(std::size_t k) const {
        std::vector<const StaffMeasure*> found;
        for (const std::vector<StaffMeasure>& part : drawn) found.push_back(&part[k]);
        return found;
    }
    /// Every measure fits at the width its drawings need.
    bool fits() const {
        double total = 0.0;
        for (const double need : needed) total += need;
        return total <= width + 1e-6;
    }
};

/// The courtesy key a system shows after its last bar line and the width its measures may take.
void closePlan(SystemPlan& plan, std::optional<int> courtesy, double fullWidth) {
    // A change to the next system's key is shown after the last bar line, in room of its own.
    const int closing = plan.keys.empty()
                            ? plan.keyCount
                            : plan.keys.back().countAt(std::numeric_limits<double>::infinity());
    plan.courtesy = courtesy && *courtesy != closing ? courtesy : std::nullopt;
    plan.width = fullWidth - (plan.courtesy ? courtesyKeyRoom(closing, *plan.courtesy) : 0.0);
}

/// The plan of the system's first `count` measures, before one that opens in `courtesy`: what
/// each measure draws does not depend on the measures after it.
SystemPlan shortened(SystemPlan plan, std::size_t count, std::optional<int> courtesy,
                     double fullWidth) {
    plan.keys.resize(count);
    plan.meters.resize(count);
    plan.insets.resize(count);
    plan.needed.resize(count);
    for (std::vector<StaffMeasure>& part : plan.drawn) part.resize(count);
    closePlan(plan, courtesy, fullWidth);
    return plan;
}

SystemPlan planSystem(const std::vector<PdfMeasure>& measures, const std::vector<PdfNote>& notes,
                      const std::vector<PdfPart>& parts, double fullWidth,
                      const score::ScoreDocument& document, const score::ScoreSection& section,
                      std::optional<int> courtesy) {
    SystemPlan plan;
    // The system opens with clef, key signature and, where the section starts or the meter
    // changes, the time signature, in that order, each in its own room; a measure inside the
    // system that changes meter shows its time signature after its bar line (and after a
    // change of key at that bar line).
    plan.meters = detail::meterShown(document, section, measures);
    plan.opening = !measures.empty() && plan.meters.front()
                       ? timeSignatureRoom(detail::meterIn(measures.front(), section))
                       : 0.0;
    plan.keys = detail::measureKeys(document, section, measures);
    plan.keyCount = plan.keys.empty() ? detail::keySignature(section.key) : plan.keys.front().count;
    for (std::size_t k = 0; k < measures.size(); ++k) {
        double inset = measureInset(k, plan.keyCount, plan.opening);
        if (k > 0 && plan.meters[k]) {
            MeasureKey& key = plan.keys[k];
            if (key.change && key.change->at <= measures[k].start + 0.001) {
                key.opening = true;
                inset += staff::kKeyChangeLead + keyChangeRoom(key.count, key.change->to);
            }
            inset += timeSignatureRoom(detail::meterIn(measures[k], section));
        }
        plan.insets.push_back(inset);
    }
    closePlan(plan, courtesy, fullWidth);
    // What every staff draws in every measure, beamed by the meter in force there.
    plan.drawn.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t k = 0; k < measures.size(); ++k)
            plan.drawn[p].push_back(staffMeasure(notes, parts[p], measures[k],
                                                 detail::meterIn(measures[k], section),
                                                 plan.keys[k]));
    }
    for (std::size_t k = 0; k < measures.size(); ++k)
        plan.needed.push_back(neededWidth(plan.staffMeasures(k), measures[k], plan.insets[k]));
    return plan;
}

/// The spans of a line that was ended early for want of room stretched to the full width, in
/// proportion to what each measure needs.
std::vector<MeasureSpan> stretched(std::vector<MeasureSpan> spans,
                                   const std::vector<double>& needed, double width) {
    double total = 0.0;
    double need = 0.0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        total += spans[k].width;
        need += needed[k];
    }
    if (total >= width || need <= 0.0) return spans;
    double left = spans.empty() ? 0.0 : spans.front().left;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        spans[k].left = left;
        spans[k].width = width * needed[k] / need;
        left += spans[k].width;
    }
    return spans;
}

PdfBlock drawSystem(const SystemPlan& plan, const std::vector<PdfMeasure>& measures,
                    const std::vector<PdfNote>& notes, const std::map<double, QString>& partLabels,
                    const std::vector<PdfPart>& parts, double fullWidth,
                    const score::ScoreDocument& document, const score::ScoreSection& section,
                    const PdfTextMetrics& metrics, const std::optional<QString>& endingChord,
                    bool full) {
    const std::vector<MeasureKey>& keys = plan.keys;
    const int keyCount = plan.keyCount;
    const double opening = plan.opening;
    const std::optional<int>& courtesy = plan.courtesy;
    const std::vector<std::vector<StaffMeasure>>& drawn = plan.drawn;
    // A measure too crowded for its span takes room from the others, and the staves share its
    // columns, so that what sounds together lines up.
    std::vector<MeasureSpan> spans = measureSpans(
        measures, measures.empty() ? section.meter : detail::meterIn(measures.front(), section),
        keyCount, plan.width, opening);
    if (full) spans = stretched(std::move(spans), plan.needed, plan.width);
    spans = fitSpans(std::move(spans), plan.needed, plan.width);
    std::vector<MeasureColumns> columns;
    for (std::size_t k = 0; k < measures.size(); ++k)
        columns.push_back(
            measureColumns(plan.staffMeasures(k), measures[k], spans[k], plan.insets[k]));
    PdfBlock block;
    block.width = fullWidth + page::kGutter;
    block.spaceBelow = kSystemSpace;
    block.clip = true;

    // Above the staves: part labels, measure numbers and chord symbols. Where they end is the
    // room the first staff keeps clear of.
    PdfLayer labels;
    PdfDisplayList& list = labels.list;
    double headroom = 0.0;
    const auto above = [&list, &headroom, &metrics](PdfText run) {
        headroom = std::max(headroom, run.topLeft.y() + metrics.lineHeight(run.role, run.size));
        list.text(std::move(run));
    };
    const int sectionIndex = sectionIndexOf(document, section);
    double rowEdge[2] = {-100.0, -100.0};
    for (std::size_t k = 0; k < measures.size(); ++k) {
        const PdfMeasure& measure = measures[k];
        const MeasureSpan& span = spans[k];
        if (k == 0 && endingChord) {
            above({QPointF(94.0, 16.0), *endingChord, PdfFontRole::text, kChordSize, {}});
        }
        double numberShift = 6.0;
        const auto label = partLabels.find(measure.start);
        if (label != partLabels.end()) {
            const double boxWidth = std::max(6.0 * static_cast<double>(label->second.size()) + 4.0, 14.0);
            const QRectF box(page::kGutter + span.left + 2.0, 0.0, boxWidth, 14.0);
            list.rect(box, 0.7);
            headroom = std::max(headroom, box.bottom());
            const double textWidth = metrics.width(label->second, PdfFontRole::text, kSmallText);
            const double textHeight = metrics.lineHeight(PdfFontRole::text, kSmallText);
            list.text({QPointF(box.left() + (boxWidth - textWidth) / 2.0,
                               (14.0 - textHeight) / 2.0),
                       label->second, PdfFontRole::text, kSmallText, {}});
            numberShift = std::max(6.0 * static_cast<double>(label->second.size()) + 8.0, 21.0);
        }
        if (measure.number >= 1) {
            above({QPointF(page::kGutter + span.left + numberShift, 0.0),
                   QString::number(measure.number), PdfFontRole::text, kSmallText, {}});
        }

        std::vector<const score::ScoreChord*> chords;
        for (const score::ScoreChord& chord : document.chords()) {
            if (chord.sectionIndex != sectionIndex) continue;
            if (chord.startQuarter >= measure.start - 0.001 &&
                chord.startQuarter < measure.start + measure.duration - 0.001) {
                chords.push_back(&chord);
            }
        }
        std::stable_sort(chords.begin(), chords.end(),
                         [](const score::ScoreChord* a, const score::ScoreChord* b) {
                             return a->startQuarter < b->startQuarter;
                         });
        for (const score::ScoreChord* chord : chords) {
            const double x = columns[k].x(chord->startQuarter);
            const int row = x < rowEdge[0] + 3.0 ? 1 : 0;
            above({QPointF(page::kGutter + x, 16.0 + 11.0 * row), chord->label, PdfFontRole::text,
                   kChordSize, {}});
            rowEdge[row] = x + 5.5 * static_cast<double>(chord->label.size()) + 5.0;
        }
    }

    // The staves, each as far below the one above as their drawings need.
    std::vector<EngravedStaff> engraved;
    engraved.reserve(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
        engraved.push_back(engraveStaff(section.key, measures, spans, section.meter, notes,
                                        parts[p], opening, columns, drawn[p], keys, courtesy,
                                        plan.insets));
    const StaffPlacement placement = placeStaves(engraved, headroom);
    const double height = placement.height;
    block.height = height;
    PdfLayer staves{QPointF(page::kGutter, 0.0), true, height, {}};
    for (std::size_t p = 0; p < engraved.size(); ++p)
        staves.list.append(engraved[p].list, QPointF(0.0, height - placement.tops[p]));

    // Left of and on the staves: names, clefs, the time signature and whole-measure rests.
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PdfPart& part = parts[p];
        const double row = placement.tops[p] - staff::kFirstTop;
        const PdfParagraph name = wrapParagraph({{part.name, {}}}, PdfFontRole::text, kSmallText,
                                                kNameWidth, metrics, 2);
        for (PdfText run : name.runs) {
            run.topLeft += QPointF(0.0, row + 49.0);
            list.text(std::move(run));
        }
        const bool bass = part.clef == QStringLiteral("bass");
        const double clefTop = bass                                      ? kBassClefTop
                               : part.clef == QStringLiteral("percussion") ? kDrumClefTop
                                                                          : kTrebleClefTop;
        list.text({QPointF(bass ? kBassClefLeft : kClefLeft, row + clefTop), clefGlyph(part.clef),
                   PdfFontRole::music, 25.0, {}});
        // Time signatures: the opening's after the key signature, a later measure's after
        // its bar line and the change of key there.
        for (std::size_t k = 0; k < measures.size(); ++k) {
            if (!plan.meters[k]) continue;
            const auto shown = shownMeter(detail::meterIn(measures[k], section));
            if (!shown) continue;
            double left = timeSignatureLeft(keyCount);
            if (k > 0) {
                left = spans[k].left + timeSignatureLeft(0);
                if (keys[k].opening)
                    left += staff::kKeyChangeLead +
                            keyChangeRoom(keys[k].count, keys[k].change->to);
            }
            const auto& [upper, lower] = *shown;
            const double upperWidth = metrics.width(upper, PdfFontRole::textBold, kHeaderSize);
            const double lowerWidth = metrics.width(lower, PdfFontRole::textBold, kHeaderSize);
            const double centre = page::kGutter + left + std::max(upperWidth, lowerWidth) / 2.0;
            list.text({QPointF(centre - upperWidth / 2.0, row + 50.0), upper,
                       PdfFontRole::textBold, kHeaderSize, {}});
            list.text({QPointF(centre - lowerWidth / 2.0, row + 64.0), lower,
                       PdfFontRole::textBold, kHeaderSize, {}});
        }
        // Each tuplet's number (a triplet's "3"), where the staff placed it.
        for (std::size_t t = 0; t < engraved[p].tuplets.size(); ++t) {
            const QPointF& tuplet = engraved[p].tuplets[t];
            const QString three = QString::number(
                t < engraved[p].tupletNumbers.size() ? engraved[p].tupletNumbers[t] : 3);
            const double threeWidth = metrics.width(three, PdfFontRole::text, kTupletSize);
            list.text({QPointF(page::kGutter + tuplet.x() - threeWidth / 2.0,
                               placement.tops[p] - tuplet.y() - kTupletBox),
                       three, PdfFontRole::text, kTupletSize, {}});
        }
        // Rests inside the measures where the part plays, where the staff placed them.
        for (const auto& [x, duration] : engraved[p].rests) {
            const RestGlyph& rest = restGlyph(duration);
            list.text({QPointF(page::kGutter + x - rest.middle, row + rest.top),
                       QString::fromUcs4(&rest.code, 1), PdfFontRole::music, kRestSize, {}});
        }
        for (std::size_t k = 0; k < measures.size(); ++k) {
            if (!drawn[p][k].attacks.empty()) continue;
            // A silent bar's rest stands in the middle of the room its notes would take (after
            // the opening signs); a pickup's rests, of its length, side by side.
            const std::vector<const RestGlyph*> rests =
                measureRests(measures[k].duration,
                             detail::meterQuarters(detail::meterIn(measures[k], section)));
            const double inset = plan.insets[k];
            const double room = std::max(0.0, spans[k].width - inset);
            const double step = room / static_cast<double>(rests.size() + 1);
            for (std::size_t r = 0; r < rests.size(); ++r) {
                const double x = inset + step * static_cast<double>(r + 1) - rests[r]->middle;
                list.text({QPointF(page::kGutter + spans[k].left + x, row + rests[r]->top),
                           QString::fromUcs4(&rests[r]->code, 1), PdfFontRole::music, kRestSize,
                           {}});
            }
        }
    }
    block.layers.push_back(std::move(staves));
    block.layers.push_back(std::move(labels));
    return block;
}

}  // namespace

namespace detail {

PdfBlock system(const std::vector<PdfMeasure>& measures, const std::vector<PdfNote>& notes,
                const std::map<double, QString>& partLabels, const std::vector<PdfPart>& parts,
                double fullWidth, const score::ScoreDocument& document,
                const score::ScoreSection& section, const PdfTextMetrics& metrics,
                const std::optional<QString>& endingChord, std::optional<int> courtesy) {
    const SystemPlan plan =
        planSystem(measures, notes, parts, fullWidth, document, section, courtesy);
    return drawSystem(plan, measures, notes, partLabels, parts, fullWidth, document, section,
                      metrics, endingChord, false);
}

std::vector<PdfMeasure> endingMeasures(const EnsembleScoreInput& input) {
    if (!input.ending || input.document == nullptr || input.document->sections().empty()) return {};
    const double length = input.ending->performanceEnd - input.ending->bodyEnd;
    if (!(length > 0.25)) return {};
    const score::ScoreDocument& document = *input.document;
    const score::ScoreSection& last = document.sections().back();
    const std::vector<PdfMeasure> lastMeasures = measures(document, last);
    // The ending goes on in whole bars of the meter in force at the tune's end, whatever the
    // length of its last bar (a tune may end on a short one); what is left over is a bar of its
    // own, in whole units of the meter's denominator under a time signature of its own.
    const QString meter = lastMeasures.empty() ? QString() : lastMeasures.back().meter;
    const QString inForce = meter.isEmpty() ? last.meter : meter;
    const double bar = meterQuarters(inForce);
    static const QRegularExpression fraction(QStringLiteral("(\\d+)\\s*/\\s*(\\d+)"));
    const QRegularExpressionMatch named = fraction.match(inForce);
    const int denominator =
        named.hasMatch() && named.captured(2).toInt() > 0 ? named.captured(2).toInt() : 4;
    const double unit = 4.0 / denominator;
    const int number = lastMeasures.empty() ? 0 : lastMeasures.back().number;
    std::vector<PdfMeasure> ending;
    double at = 0.0;
    while (length - at > 0.25 - 1e-9) {
        double duration = bar;
        QString measureMeter = meter;
        if (length - at < bar - 1e-3) {
            const int units = std::max(1, static_cast<int>(std::ceil((length - at) / unit - 1e-3)));
            duration = units * unit;
            if (std::abs(duration - bar) > 1e-3)
                measureMeter = QString::number(units) + u'/' + QString::number(denominator);
        }
        ending.push_back(PdfMeasure{duration, number + static_cast<int>(ending.size()) + 1,
                                    document.totalQuarters() + at, measureMeter});
        at += duration;
    }
    return ending;
}

std::vector<PdfBlock> endingBlocks(const EnsembleScoreInput& input, const PdfTextMetrics& metrics) {
    const std::vector<PdfMeasure> ending = endingMeasures(input);
    if (ending.empty()) return {};
    const score::ScoreDocument& document = *input.document;
    const score::ScoreSection& last = document.sections().back();
    std::vector<PdfBlock> blocks;
    blocks.push_back(paragraph({{QStringLiteral("Ending"), {}}}, kHeaderSize, 8.0, 6.0, metrics));
    blocks.push_back(system(ending, input.notes.notes, {}, input.notes.parts, staff::kWidth,
                            document, last, metrics, tonicChordLabel(last.key)));
    return blocks;
}

QRectF restInk(const PdfText& text) {
    if (text.role != PdfFontRole::music || text.text.size() != 2) return {};
    const char32_t code = text.text.toUcs4().value(0);
    for (const RestGlyph& rest : kRestGlyphs) {
        if (rest.code == code) return rest.ink.translated(text.topLeft);
    }
    return {};
}

std::vector<PdfPage> paginate(std::vector<PdfBlock> blocks) {
    std::vector<PdfPage> pages(1);
    double used = 0.0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        PdfBlock& block = blocks[i];
        double need = block.spaceAbove + block.height;
        if (block.keepWithNext && i + 1 < blocks.size()) {
            need += block.spaceBelow + blocks[i + 1].spaceAbove + blocks[i + 1].height;
        }
        if (!pages.back().blocks.empty() && used + need > page::kContentHeight) {
            pages.emplace_back();
            used = 0.0;
        }
        const QPointF topLeft(page::kMargin, page::kMargin + used + block.spaceAbove);
        used += block.spaceAbove + block.height + block.spaceBelow;
        pages.back().blocks.push_back({topLeft, std::move(block)});
    }
    return pages;
}

}  // namespace detail

EnsembleScoreDocument layoutEnsembleScore(const EnsembleScoreInput& input,
                                          const PdfTextMetrics& metrics) {
    const set_builder::TradSet& set = *input.set;
    const score::ScoreDocument& document = *input.document;
    EnsembleScoreDocument result;
    result.title = set.name() + QStringLiteral(" \u2014 ensemble score");

    std::vector<PdfBlock> blocks;
    blocks.push_back(detail::paragraph({{set.name(), {}}}, 20.0, 0.0, 14.0, metrics));
    for (const score::ScoreSection& section : document.sections()) {
        const std::vector<PdfMeasure> sectionMeasures = detail::measures(document, section);
        if (sectionMeasures.empty()) continue;
        const int repeats =
            section.entryIndex >= 0 && section.entryIndex < static_cast<int>(set.entries().size())
                ? set.entries()[static_cast<std::size_t>(section.entryIndex)].repeats()
                : section.repeatCount;
        blocks.push_back(detail::paragraph(detail::headerRuns(section, repeats), kHeaderSize, 8.0,
                                           6.0, metrics));
        const std::map<double, QString> labels = detail::partLabels(section, sectionMeasures);
        // Systems of four bars; a pickup stands before the first system's bars, so that
        // every system starts a phrase, and every part starts a system of its own, as on the
        // screen. A system takes only the bars that fit at the width their drawings need: a
        // crowded one ends early, its bars filling the width, and the next starts with the bar
        // that did not fit.
        std::size_t first = 0;
        while (first < sectionMeasures.size()) {
            const std::size_t length = sectionMeasures[first].number == 0 ? 5 : 4;
            std::size_t last = std::min(first + length, sectionMeasures.size());
            for (std::size_t k = first + 1; k < last; ++k) {
                if (sectionMeasures[k].number == 0 || labels.contains(sectionMeasures[k].start)) {
                    last = k;  // the next phrase's pickup, or the next part's first bar
                    break;
                }
            }
            // A system before one that opens in a new key warns of it at its end.
            const auto courtesyBefore = [&](std::size_t end) {
                std::optional<int> courtesy;
                if (end < sectionMeasures.size()) {
                    const std::vector<MeasureKey> next =
                        detail::measureKeys(document, section, {sectionMeasures[end]});
                    if (!next.empty()) courtesy = next.front().count;
                }
                return courtesy;
            };
            std::vector<PdfMeasure> group(sectionMeasures.begin() + static_cast<long>(first),
                                          sectionMeasures.begin() + static_cast<long>(last));
            const SystemPlan whole = planSystem(group, input.notes.notes, input.notes.parts,
                                                staff::kWidth, document, section,
                                                courtesyBefore(last));
            SystemPlan plan = whole;
            bool full = false;
            while (!plan.fits() && last > first + 1) {
                --last;
                full = true;
                group.pop_back();
                plan = shortened(whole, group.size(), courtesyBefore(last), staff::kWidth);
            }
            blocks.push_back(drawSystem(plan, group, input.notes.notes, labels, input.notes.parts,
                                        staff::kWidth, document, section, metrics, std::nullopt,
                                        full));
            first = last;
        }
    }
    for (PdfBlock& block : detail::endingBlocks(input, metrics)) blocks.push_back(std::move(block));

    result.pages = detail::paginate(std::move(blocks));
    const int count = static_cast<int>(result.pages.size());
    for (int p = 0; p < count; ++p) {
        const QString footer = QStringLiteral("ReelVane \u00B7 ") + QString::number(p + 1) + u'/' +
                               QString::number(count);
        const double width = metrics.width(footer, PdfFontRole::text, kSmallText);
        result.pages[static_cast<std::size_t>(p)].footer.text(
            {QPointF(page::kMargin + page::kContentWidth - width, page::kHeight - page::kMargin + 10.0),
             footer, PdfFontRole::text, kSmallText, {}});
    }
    return result;
}

}  // namespace reelvane::exports
