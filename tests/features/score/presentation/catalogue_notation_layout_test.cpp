// Every tune of this build's catalogue drawn as a reader meets it: in the staff, numbered and ABC
// views (painted onto a recording device that keeps the marks drawn) and in the single tune's
// score PDF (its display lists). Per staff, no two note heads, accidentals (grace notes' as
// well as notes'), rests, numbers or text marks overlap; no flag or beam crosses a bar line; the
// key signature comes before the time signature; no measure is empty unless the tune writes a
// rest there. On the staff view and in the PDF, the values drawn in every bar (a triplet's at
// two thirds) add up to the meter in force there, or to the length of a short bar where a
// section or part begins or ends; a triplet's "3" stands over three of a plain value in the time
// of two; a time signature stands at the start and wherever the meter changes, and shows the
// meter compiled there; heads, dots, accidentals, flags and bar lines lie within the staff lines'
// extent; no head, dot or flag reaches into another note's head. Every head of the staff reads,
// from its step, the key signature in force, the signs drawn before it in its drawn bar and the
// note it is tied from, as the pitch it stands for; the staff draws as many bars as the tune
// plays and no pickup on its own where the tune joins it to the short bar before. Ensemble scores of a few sets
// of catalogue tunes (a later one transposed) open each tune as its own score does, and their
// bars add up. Tunes whose known faults
// are listed in tests/data/score/notation_layout_allow_list.txt may fail
// that rule in that place only (lines "rule<TAB>place<TAB>tune path<TAB>reason"); a listed tune
// that passes is reported, so that the list only shrinks. REELVANE_NOTATION_FAULTS=1 prints
// every fault in the list's form; REELVANE_NOTATION_ONLY=<title> checks the tunes of one title;
// REELVANE_NOTATION_PAIRS=1 prints the boxes of every overlapping pair.
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/abc/abc_transposition.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/playback_map.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/score/data/score_source.h"
#include "features/score/domain/bar_accidentals.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/domain/staff_geometry.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"
#include "core/theme/app_fonts.h"
#include "reelvane_test_paths.h"
#include "support/pdf_staff_reading.h"
#include "support/score_reading.h"
#include "support/score_test_fonts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextItem>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace reelvane::score::catalogue_layout_tests {
namespace {

constexpr double kTolerance = 1.5;

/// A mark that must stand clear of the others of its staff.
struct Mark {
    QRectF box;
};

/// The clef at a staff's start: a tall glyph at the left edge. Its box takes in the key's first
/// sign, so it stands apart from the overlap rule.
bool isClef(const QRectF& box) { return box.left() < 20.0 && box.height() > 40.0; }

/// A note's head as drawn: a tilted oval around `centre`, its half axes along `across` (the
/// oval's own x axis on the device) and the perpendicular.
struct DrawnHead {
    QPointF centre;
    double halfWidth = 0.0;
    double halfHeight = 0.0;
    QPointF across{1.0, 0.0};

    /// Whether a point lies inside the oval by more than a little.
    bool holds(QPointF point) const {
        const QPointF d = point - centre;
        const double u = (d.x() * across.x() + d.y() * across.y()) / halfWidth;
        const double v = (-d.x() * across.y() + d.y() * across.x()) / halfHeight;
        return u * u + v * v < 0.85 * 0.85;
    }
    /// Points around its outline.
    std::vector<QPointF> outline() const {
        std::vector<QPointF> points;
        for (int k = 0; k < 16; ++k) {
            const double a = 2.0 * std::numbers::pi * k / 16.0;
            const double u = std::cos(a) * halfWidth;
            const double v = std::sin(a) * halfHeight;
            points.push_back(centre + QPointF(u * across.x() - v * across.y(),
                                              u * across.y() + v * across.x()));
        }
        return points;
    }
};

/// A note's flag: where it leaves the stem, points along it and its box.
struct DrawnFlag {
    QPointF start;
    std::vector<QPointF> points;
    QRectF box;
};

/// A run of text: its ink box, what it says and its font.
struct DrawnText {
    QRectF box;
    QString text;
    bool bold = false;
    /// Logical pixels.
    double size = 0.0;
    bool music = false;
    /// The scale the painter drew it at, and its glyphs' outline on the device.
    double scale = 1.0;
    QPainterPath ink;
};

/// A tie or a slur: a thin filled arc, on the device.
struct DrawnArc {
    QPainterPath path;
};

/// What a painting left on the recording device.
struct Drawn {
    std::vector<Mark> marks;
    /// Flags (paths) and beams (4-pixel lines).
    std::vector<QRectF> flagsAndBeams;
    /// Vertical bar lines: x, top, bottom.
    std::vector<QLineF> bars;
    /// The staves' lines (long horizontal 1-pixel lines).
    std::vector<QLineF> staffLines;
    /// Note heads (grace notes' stand apart), the dots after notes and rests (centres), the
    /// notes' stems and their flags.
    std::vector<DrawnHead> heads;
    std::vector<QPointF> dots;
    std::vector<QLineF> stems;
    std::vector<DrawnFlag> flags;
    std::vector<DrawnText> texts;
    std::vector<DrawnArc> arcs;
    /// Thin vertical lines across the staff (a double bar's), and every small round dot (a
    /// note's, or a number's octave dot) by its box.
    std::vector<QLineF> thinBars;
    std::vector<QRectF> specks;
};

/// Records note heads (ellipses wider than a dot), text (each glyph run's outline box), flags,
/// beams and bar lines, in device coordinates.
class RecordingEngine : public QPaintEngine {
public:
    explicit RecordingEngine(Drawn& drawn) : QPaintEngine(AllFeatures), drawn_(drawn) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) transform_ = state.transform();
        if (state.state() & DirtyPen) pen_ = state.pen();
        if (state.state() & DirtyBrush) brush_ = state.brush();
    }
    void drawEllipse(const QRectF& rect) override {
        // A head is tilted: its box is its own oval's, around its centre, not the larger box
        // that holds the tilted oval.
        const double scale = std::hypot(transform_.m11(), transform_.m12());
        const QPointF centre = transform_.map(rect.center());
        const QRectF box(centre.x() - rect.width() * scale / 2, centre.y() - rect.height() * scale / 2,
                         rect.width() * scale, rect.height() * scale);
        // Grace heads count too; dots do not.
        if (box.width() >= 6.0 && box.height() >= 4.0) drawn_.marks.push_back({box});
        if (box.width() >= 9.0) {
            drawn_.heads.push_back({centre, box.width() / 2, box.height() / 2,
                                    QPointF(transform_.m11() / scale, transform_.m12() / scale)});
        } else if (box.width() > 2.5 && box.width() < 3.6) {
            drawn_.dots.push_back(centre);
        }
        if (box.width() < 3.6) drawn_.specks.push_back(box);
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QLineF line = transform_.map(lines[i]);
            if (std::abs(line.dx()) < 0.01 && std::abs(line.dy()) > 20.0 &&
                (std::abs(pen_.widthF() - 1.25) < 0.01 || std::abs(pen_.widthF() - 1.15) < 0.01)) {
                drawn_.bars.push_back(line);
            } else if (std::abs(line.dx()) < 0.01 && std::abs(line.dy()) > 5.0 &&
                       (std::abs(pen_.widthF() - 1.3) < 0.01 || std::abs(pen_.widthF() - 1.9) < 0.01)) {
                drawn_.stems.push_back(line);
            } else if (std::abs(line.dy()) < 0.01 && std::abs(line.dx()) > 40.0 &&
                       std::abs(pen_.widthF() - 1.0) < 0.01) {
                drawn_.staffLines.push_back(line);
            } else if (std::abs(line.dx()) < 0.01 && std::abs(line.dy()) > 20.0 &&
                       std::abs(pen_.widthF() - 1.0) < 0.01) {
                drawn_.thinBars.push_back(line);
            } else if (std::abs(pen_.widthF() - 4.0) < 0.01) {
                drawn_.flagsAndBeams.push_back(QRectF(line.p1(), line.p2()).normalized());
            }
        }
    }
    void drawPath(const QPainterPath& path) override {
        const QRectF box = transform_.map(path).boundingRect();
        if (inText_) {
            text_ = text_.isNull() ? box : text_.united(box);
            textInk_.addPath(transform_.map(path));
            return;
        }
        if (std::abs(pen_.widthF() - 0.6) < 0.01 && brush_.style() != Qt::NoBrush)
            drawn_.arcs.push_back({transform_.map(path)});
        if (pen_.style() != Qt::NoPen && std::abs(pen_.widthF() - 1.3) < 0.01) {
            drawn_.flagsAndBeams.push_back(box);
            const QPainterPath mapped = transform_.map(path);
            DrawnFlag flag{mapped.elementCount() > 0 ? QPointF(mapped.elementAt(0)) : box.topLeft(), {}, box};
            for (int k = 0; k <= 16; ++k) flag.points.push_back(mapped.pointAtPercent(k / 16.0));
            drawn_.flags.push_back(std::move(flag));
        }
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // The run's outline, through the painter: its box is the glyphs' ink.
        inText_ = true;
        text_ = QRectF();
        textInk_ = QPainterPath();
        QPaintEngine::drawTextItem(p, item);
        inText_ = false;
        if (!text_.isNull() && text_.width() > 0.5) {
            drawn_.marks.push_back({text_});
            const QFont font = item.font();
            drawn_.texts.push_back({text_, item.text(), font.bold(), font.pointSizeF() * 96.0 / 72.0,
                                    font.family() == theme::AppFonts::musicFamily(),
                                    std::hypot(transform_.m11(), transform_.m12()), textInk_});
        }
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}

private:
    Drawn& drawn_;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    bool inText_ = false;
    QRectF text_;
    QPainterPath textInk_;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(Drawn& drawn, QSize size) : engine_(drawn), size_(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    mutable RecordingEngine engine_;
    QSize size_;
};

/// The rules, in the order they are reported.
enum Rule {
    overlap,
    flagOverBar,
    keyAfterTime,
    emptyMeasure,
    barSum,
    tupletNotes,
    timeSignature,
    outsideStaff,
    intoNextHead,
    setOpening,
    pitchAsRead,
    barsAsTheTuneHasThem,
    abcAsWritten,
    nothingOverAnything,
    ruleCount
};
constexpr std::array<const char*, ruleCount> kRuleNames = {
    "overlap",        "flag-over-bar", "time-before-key", "empty-measure", "bar-sum",
    "tuplet-notes",   "time-signature", "outside-staff",  "into-next-head", "set-opening",
    "pitch-as-read",  "bars",          "abc-as-written", "nothing-over-anything"};

/// Faults per rule and place ("staff", "numbered", "abc", "pdf"), with what the first of each
/// was, for the report.
struct Faults {
    std::map<std::pair<int, QString>, int> counts;
    std::map<std::pair<int, QString>, QString> first;
    int& operator[](const std::pair<int, QString>& key) { return counts[key]; }
    void add(Rule rule, const QString& place, const QString& what) {
        ++counts[{rule, place}];
        first.try_emplace({rule, place}, what);
    }
};

bool overlaps(const QRectF& a, const QRectF& b) {
    const QRectF both = a.intersected(b);
    return both.width() > kTolerance && both.height() > kTolerance;
}

/// Pairs of marks of one staff that overlap.
int overlappingPairs(std::vector<QRectF> boxes) {
    std::sort(boxes.begin(), boxes.end(),
              [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    int found = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].left() < boxes[i].right(); ++j) {
            if (overlaps(boxes[i], boxes[j])) {
                ++found;
                if (qEnvironmentVariableIsSet("REELVANE_NOTATION_PAIRS"))
                    std::printf("pair (%.1f,%.1f %.1fx%.1f) (%.1f,%.1f %.1fx%.1f)\n", boxes[i].x(), boxes[i].y(),
                                boxes[i].width(), boxes[i].height(), boxes[j].x(), boxes[j].y(),
                                boxes[j].width(), boxes[j].height());
            }
        }
    }
    return found;
}

bool crossesBar(const QRectF& mark, const std::vector<QLineF>& bars) {
    return std::any_of(bars.begin(), bars.end(), [&mark](const QLineF& bar) {
        return bar.x1() > mark.left() + 0.5 && bar.x1() < mark.right() - 0.5;
    });
}

/// Whether a measure of the document holds only rests (or nothing).
bool writtenRest(const ScoreDocument& document, double start, double duration) {
    for (const ScoreEvent& event : document.events()) {
        if (event.startQuarter >= start - 0.001 && event.startQuarter < start + duration - 0.001 &&
            !event.isRest)
            return false;
    }
    return true;
}

/// A meter as a staff shows it ("C" as "4/4"); empty for a free meter.
QString shownMeterText(const QString& meter) {
    const std::optional<MeterFraction> shown = shownMeterFraction(meter);
    return shown ? shown->numerator + u'/' + shown->denominator : QString();
}

/// Quarters in a full bar of a meter; none for a free meter.
std::optional<double> barQuarters(const QString& meter) {
    const std::optional<MeterFraction> shown = shownMeterFraction(meter);
    if (!shown) return std::nullopt;
    bool upperRead = false;
    bool lowerRead = false;
    const double upper = shown->numerator.toDouble(&upperRead);
    const double lower = shown->denominator.toDouble(&lowerRead);
    if (!upperRead || !lowerRead || lower <= 0) return std::nullopt;
    return 4.0 * upper / lower;
}

/// Whether a measure from `start` to `end` may be shorter than a full bar: the section's first
/// (a pickup) or last, or one at the start or end of a part (a part's pickup, or the bar that
/// closes a part before the next one's pickup).
bool mayBeShort(const ScoreSection& section, double start, double end, bool first, bool last) {
    if (first || last) return true;
    return std::any_of(section.partSpans.begin(), section.partSpans.end(),
                       [start, end](const library::AbcPartSpan& span) {
                           return span.start() > start - 0.001 && span.start() < end + 0.001;
                       });
}

/// The bar-sum verdict for one measure: empty when its drawn values add up to a full bar of
/// `meter`, or (where a bar may be short) to the measure's own length; else what is wrong.
QString barSumFault(double drawn, double length, const QString& meter, bool shortAllowed) {
    const std::optional<double> bar = barQuarters(meter);
    if (!bar) return {};
    if (std::abs(drawn - *bar) < 0.01) return {};
    if (shortAllowed && std::abs(drawn - length) < 0.01 && length < *bar + 0.01) return {};
    // A bar the tune itself writes longer or shorter than its meter, drawn as written, is the
    // tune's, not the drawing's.
    if (std::abs(drawn - length) < 0.01) return {};
    return QStringLiteral("drawn values add up to %1 quarters in a bar of %2 (%3 written)")
        .arg(drawn, 0, 'g', 4)
        .arg(meter)
        .arg(length, 0, 'g', 4);
}

/// The value a staff's glyph for an event shows, in quarters: the head (hollow from a half, no
/// stem on a whole), the flags or beams and the dot; for a rest its sign and dot. `drawn` is
/// the length the staff draws it as (a tuplet's note at its written value).
double staffGlyphValue(const ScoreEvent& event, double drawn) {
    const NotationDurationBase value = notationDurationBase(drawn);
    double plain = 0.0;
    if (value.base >= 4) {
        plain = 4.0;
    } else if (value.base >= 2) {
        plain = 2.0;
    } else if (event.isRest) {
        plain = value.base >= 1                          ? 1.0
                : std::abs(value.base - 0.0625) < 1e-9 ? 0.0625
                : value.base <= 0.125                  ? 0.125
                : value.base <= 0.25                   ? 0.25
                                                       : 0.5;
    } else {
        static constexpr std::array<double, 5> byBeams = {1.0, 0.5, 0.25, 0.125, 0.0625};
        plain = byBeams[static_cast<std::size_t>(std::clamp(beamCountForBase(value.base), 0, 4))];
    }
    return plain * (value.dotted ? 1.5 : 1.0);
}

/// The tuplet of a run of plain values under its number: its values add up to that many of a
/// plain value, in the time its ratio gives them (a triplet's three in the time of two); a
/// triplet the tune writes (`written`) holds its three notes of any values. Empty when they do,
/// else what is wrong.
QString tupletFault(double plainTotal, double time, std::size_t notes, int number = 3,
                    double ratio = 2.0 / 3.0, bool written = false) {
    const double unit = plainTotal / number;
    const double grid = unit * 64.0;
    const bool plainUnit = unit > 0 && std::abs(grid - std::round(grid)) < 0.01 &&
                           std::abs(std::log2(std::round(grid)) - std::round(std::log2(std::round(grid)))) < 1e-9;
    const bool holdsItsNotes = plainUnit || (written && notes == static_cast<std::size_t>(number));
    if (holdsItsNotes && std::abs(plainTotal * ratio - time) < 0.01) return {};
    return QStringLiteral("a %4 over %1 notes drawn as %2 quarters in the time of %3")
        .arg(notes)
        .arg(plainTotal, 0, 'g', 4)
        .arg(time, 0, 'g', 4)
        .arg(number);
}

/// The staff view's notation rules over one layout and what its painting left: bar sums,
/// triplets, time signatures, everything inside the staff, and nothing of a note reaching into
/// another note's head.
void checkStaffNotation(const ScoreDocument& document, const ScoreLayout& layout, const Drawn& drawn,
                        const QString& place, Faults& faults) {
    const std::vector<ScoreEvent>& events = document.events();
    const auto meterAt = [&](const MeasureLayout& measure, const ScoreSection& section) {
        return events[static_cast<std::size_t>(measure.first)].meter.value_or(section.meter);
    };
    // Every measure of a section in order, across its rows.
    std::map<int, std::vector<const MeasureLayout*>> bySection;
    for (const SystemLayout& system : layout.systems)
        for (const MeasureLayout& measure : system.measures)
            bySection[system.sectionIndex].push_back(&measure);
    std::map<const MeasureLayout*, bool> meterExpected;
    for (const auto& [sectionIndex, measures] : bySection) {
        const ScoreSection& section = document.sections()[static_cast<std::size_t>(sectionIndex)];
        QString previous;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            const MeasureLayout& measure = *measures[m];
            if (measure.first >= measure.last) continue;
            const QString meter = meterAt(measure, section);
            const QString shown = shownMeterText(meter);
            meterExpected[&measure] =
                !shown.isEmpty() && (m == 0 ? staffSystemShowsMeter(section, measure.start) : shown != previous);
            previous = shown;
            // The drawn values, a tuplet's at its ratio (a triplet's at two thirds); a tuplet's
            // plain values make its number of one value.
            std::vector<double> ratio(static_cast<std::size_t>(measure.last - measure.first), 1.0);
            const std::vector<TupletRun> tuplets = tupletRuns(events, measure.first, measure.last);
            const auto glyph = [&](int index) {
                return staffGlyphValue(events[static_cast<std::size_t>(index)], drawnValue(events, tuplets, index));
            };
            for (const TupletRun& tuplet : tuplets) {
                const std::vector<int>& run = tuplet.events;
                double plain = 0.0;
                double time = 0.0;
                bool marked = false;
                for (const int index : run) {
                    const ScoreEvent& event = events[static_cast<std::size_t>(index)];
                    plain += glyph(index);
                    time += event.durationQuarter;
                    marked = marked || (!event.isRest && notationDurationBase(event.durationQuarter).base < 4);
                    ratio[static_cast<std::size_t>(index - measure.first)] = tuplet.ratio;
                }
                if (!marked) {
                    for (const int index : run) ratio[static_cast<std::size_t>(index - measure.first)] = 1.0;
                    continue;
                }
                const ScoreEvent& head = events[static_cast<std::size_t>(run.front())];
                const bool written = std::all_of(run.begin(), run.end(), [&](int index) {
                    const ScoreEvent& event = events[static_cast<std::size_t>(index)];
                    return (head.triplet && event.triplet == head.triplet) ||
                           (head.tuplet && event.tuplet == head.tuplet);
                });
                if (const QString fault = tupletFault(plain, time, run.size(), tuplet.number, tuplet.ratio, written);
                    !fault.isEmpty())
                    faults.add(tupletNotes, place, QStringLiteral("bar at %1: ").arg(measure.start) + fault);
            }
            double sum = 0.0;
            for (int i = measure.first; i < measure.last; ++i)
                sum += glyph(i) * ratio[static_cast<std::size_t>(i - measure.first)];
            const QString fault =
                barSumFault(sum, measure.duration, meter,
                            mayBeShort(section, measure.start, measure.start + measure.duration,
                                       m == 0 || measure.number == 0, m + 1 == measures.size()));
            if (!fault.isEmpty()) {
                // The written values, to tell which one is drawn wrong.
                QStringList written;
                for (int i = measure.first; i < measure.last; ++i)
                    written << QString::number(events[static_cast<std::size_t>(i)].durationQuarter, 'g', 4);
                faults.add(barSum, place,
                           QStringLiteral("bar at %1: ").arg(measure.start) + fault + QStringLiteral(" [") +
                               written.join(u' ') + u']');
            }
        }
    }

    for (const SystemLayout& system : layout.systems) {
        if (system.measures.empty()) continue;
        const ScoreSection& section = document.sections()[static_cast<std::size_t>(system.sectionIndex)];
        const double top = system.top;
        const double bottom = system.top + system.height;
        const auto inRow = [top, bottom](double y) { return y >= top && y < bottom; };
        const QString row = QStringLiteral("row at y %1").arg(top);

        // Time signatures, as the painter is handed them (its glyph runs carry no text): the
        // section's meter before the row's first bar where the row shows it, and a measure's own
        // where the measure changes the meter.
        std::map<const MeasureLayout*, QString> shownAt;
        if (shownMeterFraction(section.meter) && staffSystemShowsMeter(section, system.measures.front().start))
            shownAt[&system.measures.front()] = shownMeterText(section.meter);
        for (const MeasureLayout& measure : system.measures)
            if (measure.showMeter && measure.meter) shownAt[&measure] = shownMeterText(*measure.meter);
        for (const MeasureLayout& measure : system.measures) {
            if (measure.first >= measure.last) continue;
            const QString compiled = shownMeterText(meterAt(measure, section));
            const auto shown = shownAt.find(&measure);
            if (shown != shownAt.end() && shown->second != compiled) {
                faults.add(timeSignature, place,
                           QStringLiteral("%1 drawn at the bar at %2 in %3").arg(shown->second).arg(measure.start).arg(compiled));
            } else if (shown == shownAt.end() && meterExpected[&measure]) {
                faults.add(timeSignature, place,
                           QStringLiteral("no %1 at the bar at %2").arg(compiled).arg(measure.start));
            }
        }

        // The staff's horizontal extent, and what must lie within it.
        double left = 1e9;
        double right = -1e9;
        for (const QLineF& line : drawn.staffLines) {
            if (!inRow(line.y1())) continue;
            left = std::min({left, line.x1(), line.x2()});
            right = std::max({right, line.x1(), line.x2()});
        }
        if (left < right) {
            const auto outside = [&](const QRectF& box, const char* what) {
                if (box.left() >= left - 0.5 && box.right() <= right + 0.5) return false;
                faults.add(outsideStaff, place,
                           QStringLiteral("%1 at x %2..%3 beyond the staff's %4..%5 (%6)")
                               .arg(QLatin1String(what)).arg(box.left()).arg(box.right())
                               .arg(left).arg(right).arg(row));
                return true;
            };
            [&] {
                for (const DrawnHead& head : drawn.heads)
                    if (inRow(head.centre.y()) &&
                        outside(QRectF(head.centre.x() - head.halfWidth, head.centre.y(), 2 * head.halfWidth, 1), "head"))
                        return;
                for (const QPointF& dot : drawn.dots)
                    if (inRow(dot.y()) && outside(QRectF(dot.x() - 1.5, dot.y(), 3, 1), "dot")) return;
                for (const DrawnFlag& flag : drawn.flags)
                    if (inRow(flag.box.center().y()) && outside(flag.box, "flag")) return;
                for (const QLineF& bar : drawn.bars)
                    if (inRow((bar.y1() + bar.y2()) / 2) && outside(QRectF(bar.x1(), bar.y1(), 0, 1), "bar line"))
                        return;
                for (const DrawnText& text : drawn.texts)
                    if (text.music && inRow(text.box.center().y()) && outside(text.box, "sign")) return;
            }();
        }

        // Whose each head is: the event whose box holds its centre.
        std::vector<std::pair<const DrawnHead*, int>> heads;
        for (const DrawnHead& head : drawn.heads) {
            if (!inRow(head.centre.y())) continue;
            for (const MeasureLayout& measure : system.measures) {
                for (int i = measure.first; i < measure.last; ++i) {
                    const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(i)];
                    if (head.centre.x() >= box.left() && head.centre.x() < box.right())
                        heads.emplace_back(&head, i);
                }
            }
        }
        const auto intoOther = [&](const std::vector<QPointF>& points, int owner, const char* what) {
            for (const auto& [head, event] : heads) {
                if (event == owner) continue;
                for (const QPointF& point : points) {
                    if (!head->holds(point)) continue;
                    faults.add(intoNextHead, place,
                               QStringLiteral("%1 of the note at %2 reaches into the head of the note at %3")
                                   .arg(QLatin1String(what))
                                   .arg(owner >= 0 ? events[static_cast<std::size_t>(owner)].startQuarter : -1.0)
                                   .arg(events[static_cast<std::size_t>(event)].startQuarter));
                    return true;
                }
            }
            return false;
        };
        [&] {
            for (const auto& [head, event] : heads)
                if (intoOther(head->outline(), event, "the head")) return;
            for (const QPointF& dot : drawn.dots) {
                if (!inRow(dot.y())) continue;
                // A note's dot stands 9.5 after its chord's rightmost head, on a head's line.
                int owner = -1;
                for (const auto& [head, event] : heads)
                    if (std::abs(head->centre.y() - dot.y()) < 0.6 && std::abs(dot.x() - head->centre.x() - 9.5) < 1.5)
                        owner = event;
                std::vector<QPointF> points{dot};
                for (int k = 0; k < 8; ++k)
                    points.push_back(dot + 1.5 * QPointF(std::cos(k * std::numbers::pi / 4), std::sin(k * std::numbers::pi / 4)));
                if (intoOther(points, owner, "the dot")) return;
            }
            for (const DrawnFlag& flag : drawn.flags) {
                if (!inRow(flag.start.y())) continue;
                // Its stem, and the head at the stem's other end.
                int owner = -1;
                for (const QLineF& stem : drawn.stems) {
                    if (std::abs(stem.x1() - flag.start.x()) > 0.3 ||
                        flag.start.y() < std::min(stem.y1(), stem.y2()) - 0.5 ||
                        flag.start.y() > std::max(stem.y1(), stem.y2()) + 0.5)
                        continue;
                    const double root = std::abs(stem.y1() - flag.start.y()) > std::abs(stem.y2() - flag.start.y())
                                            ? stem.y1() : stem.y2();
                    for (const auto& [head, event] : heads)
                        if (std::abs(head->centre.y() - root) < 1.0 && std::abs(head->centre.x() - stem.x1()) < 8.0)
                            owner = event;
                }
                if (intoOther(flag.points, owner, "the flag")) return;
            }
        }();
    }
}


// ABC view as written: every tuplet mark and tie the tune writes shows on the event it belongs
// to, and every snippet reads at no less than the readable scale.

/// What the compiled tune writes, event by event, in played order: where each tuplet starts
/// (its p) and which notes are tied on (their end and first pitch).
struct WrittenMarks {
    std::vector<std::pair<double, int>> tupletStarts;
    std::vector<std::pair<double, int>> tiedEnds;
};

WrittenMarks writtenMarks(const nlohmann::ordered_json& map) {
    WrittenMarks marks;
    const auto events = map.find("events");
    if (events == map.end() || !events->is_array()) return marks;
    std::optional<std::int64_t> previousTriplet;
    std::optional<std::int64_t> previousTuplet;
    for (const nlohmann::ordered_json& event : *events) {
        const double start = event.value("start_quarter", 0.0);
        const double end = start + event.value("duration_quarter", 0.0);
        std::optional<std::int64_t> triplet;
        std::optional<std::int64_t> tuplet;
        int p = 3;
        if (const auto found = event.find("triplet"); found != event.end() && found->is_number())
            triplet = found->get<std::int64_t>();
        if (const auto found = event.find("tuplet"); found != event.end() && found->is_array() && found->size() >= 2) {
            tuplet = (*found)[0].get<std::int64_t>();
            p = (*found)[1].get<int>();
        }
        if ((triplet && triplet != previousTriplet) || (tuplet && tuplet != previousTuplet))
            marks.tupletStarts.emplace_back(start, p);
        previousTriplet = triplet;
        previousTuplet = tuplet;
        const bool rest = event.value("is_rest", false);
        if (!rest && event.value("is_tie", false)) {
            const auto midi = event.find("midi_pitches");
            const int pitch = midi != event.end() && midi->is_array() && !midi->empty() ? (*midi)[0].get<int>() : -1;
            marks.tiedEnds.emplace_back(end, pitch);
        }
    }
    return marks;
}

/// The ABC view's text of each event, as its painter is given it, against what the tune
/// writes: the tuplet's mark on its first event (or on a chord just before it, which opens
/// the tuplet without being counted in it), and the tie on the note it ties on (its last
/// piece, where the drawing splits it in tied values).
void checkAbcAsWritten(const ScoreDocument& document, const WrittenMarks& written, Faults& faults) {
    const QString place = QStringLiteral("abc");
    const std::vector<ScoreEvent>& events = document.events();
    const auto textOf = [&](std::size_t i) { return scoreAbcText(events[i], false); };
    const auto marked = [](const QString& text, int p) {
        return text.startsWith(u'(' + QString::number(p));
    };
    for (const auto& [start, p] : written.tupletStarts) {
        const auto at = std::find_if(events.begin(), events.end(), [start](const ScoreEvent& e) {
            return std::abs(e.startQuarter - start) < 1e-6;
        });
        if (at == events.end()) continue;
        const std::size_t i = static_cast<std::size_t>(at - events.begin());
        const bool onChordBefore = i > 0 && events[i - 1].pitches.size() > 1 && marked(textOf(i - 1), p);
        if (!marked(textOf(i), p) && !onChordBefore)
            faults.add(abcAsWritten, place,
                       QStringLiteral("the tuplet at %1 reads \"%2\" without its (%3").arg(start).arg(textOf(i)).arg(p));
    }
    for (const auto& [end, pitch] : written.tiedEnds) {
        const auto at = std::find_if(events.begin(), events.end(), [end, pitch](const ScoreEvent& e) {
            return std::abs(e.startQuarter + e.durationQuarter - end) < 1e-6 && !e.pitches.empty() &&
                   e.pitches.front().midi == pitch;
        });
        if (at == events.end()) continue;
        const std::size_t i = static_cast<std::size_t>(at - events.begin());
        if (!textOf(i).contains(u'-'))
            faults.add(abcAsWritten, place,
                       QStringLiteral("the tied note ending at %1 reads \"%2\" without its tie").arg(end).arg(textOf(i)));
    }
}

/// Every ABC snippet of an event without grace notes (whose group is drawn smaller by
/// design) is drawn at no less than the readable scale.
void checkAbcReadable(const ScoreDocument& document, const ScoreLayout& layout, const Drawn& drawn,
                      Faults& faults) {
    const std::vector<ScoreEvent>& events = document.events();
    for (const SystemLayout& system : layout.systems) {
        for (const MeasureLayout& measure : system.measures) {
            for (int i = measure.first; i < measure.last; ++i) {
                const ScoreEvent& event = events[static_cast<std::size_t>(i)];
                if (!event.graceNotes.empty() || !event.graceNotesAfter.empty()) continue;
                const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(i)];
                for (const DrawnText& text : drawn.texts) {
                    if (text.music || !text.bold || std::abs(text.size - 15.0) > 0.6) continue;
                    if (text.box.center().x() < box.left() || text.box.center().x() >= box.right() ||
                        text.box.center().y() < box.top() || text.box.center().y() >= box.bottom())
                        continue;
                    if (text.scale < kAbcReadableScale - 0.01) {
                        faults.add(abcAsWritten, QStringLiteral("abc"),
                                   QStringLiteral("\"%1\" at %2 drawn at %3 of its size")
                                       .arg(scoreAbcText(event, false)).arg(event.startQuarter).arg(text.scale, 0, 'f', 2));
                        return;
                    }
                }
            }
        }
    }
}

// Nothing over anything: no accidental overlaps a stem, a note head or a clef; no tie or slur
// crosses a bar number, a chord name or any other text; no key signature stands closer to the
// next note than to the clef.

/// A stem as the area it covers.
QPainterPath stemArea(const QLineF& stem) {
    QPainterPath area;
    area.addRect(QRectF(stem.x1() - 0.65, std::min(stem.y1(), stem.y2()), 1.3, std::abs(stem.dy())));
    return area;
}

/// A head as the area it covers, a little inside its outline.
QPainterPath headArea(const DrawnHead& head) {
    QPainterPath area;
    const std::vector<QPointF> outline = head.outline();
    area.moveTo(head.centre + 0.9 * (outline.front() - head.centre));
    for (std::size_t k = 1; k < outline.size(); ++k) area.lineTo(head.centre + 0.9 * (outline[k] - head.centre));
    area.closeSubpath();
    return area;
}

bool inkMeets(const QPainterPath& a, const QPainterPath& b) {
    return a.boundingRect().intersects(b.boundingRect()) && a.intersects(b);
}

/// The staff and numbered views' marks, row by row.
void checkNothingOver(const ScoreLayout& layout, const Drawn& drawn, ScoreNotationMode mode,
                      const QString& place, Faults& faults) {
    for (const SystemLayout& system : layout.systems) {
        if (system.measures.empty()) continue;
        const double top = system.top;
        const double bottom = system.top + system.height;
        const auto inRow = [top, bottom](double y) { return y >= top && y < bottom; };
        const QString row = QStringLiteral("row at y %1").arg(top);
        std::vector<const DrawnText*> clefs;
        std::vector<const DrawnText*> signs;
        std::vector<const DrawnText*> words;
        for (const DrawnText& text : drawn.texts) {
            if (!inRow(text.box.center().y())) continue;
            if (text.music && isClef(text.box)) clefs.push_back(&text);
            else if (text.music) signs.push_back(&text);
            // In the numbered view the notes are digits in the monospaced face: a tie stands
            // over them.
            else if (!(mode == ScoreNotationMode::numbered && text.box.height() > 9.0 &&
                       text.box.center().y() > top + 24.0))
                words.push_back(&text);
        }
        if (mode == ScoreNotationMode::staff) {
            const double opening = system.measures.front().box.left();
            for (const DrawnText* sign : signs) {
                for (const DrawnText* clef : clefs) {
                    if (inkMeets(sign->ink, clef->ink)) {
                        faults.add(nothingOverAnything, place, QStringLiteral("a sign touches the clef (%1)").arg(row));
                        return;
                    }
                }
                if (sign->box.center().x() < opening) continue;
                for (const QLineF& stem : drawn.stems) {
                    if (!inRow((stem.y1() + stem.y2()) / 2) || !inkMeets(sign->ink, stemArea(stem))) continue;
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("an accidental at x %1 over a stem at x %2 (%3)").arg(sign->box.left()).arg(stem.x1()).arg(row));
                    return;
                }
                for (const DrawnHead& head : drawn.heads) {
                    if (!inRow(head.centre.y()) || !inkMeets(sign->ink, headArea(head))) continue;
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("an accidental at x %1 over a head at x %2 (%3)").arg(sign->box.left()).arg(head.centre.x()).arg(row));
                    return;
                }
            }
            // The opening key signature: its signs before the first bar; the next note's ink
            // (a head, or the sign before it) in the first bar. Where a time signature stands
            // between them, it parts them.
            double keyLeft = 1e9;
            double keyRight = -1e9;
            for (const DrawnText* sign : signs) {
                if (sign->box.center().x() >= opening || sign->box.height() < 11.0) continue;
                keyLeft = std::min(keyLeft, sign->box.left());
                keyRight = std::max(keyRight, sign->box.right());
            }
            const bool meterShown = std::any_of(drawn.texts.begin(), drawn.texts.end(), [&](const DrawnText& text) {
                return !text.music && text.bold && inRow(text.box.center().y()) && text.box.center().x() < opening &&
                       text.box.center().x() > 20.0;
            });
            if (keyRight > keyLeft && !clefs.empty() && !meterShown) {
                double next = 1e9;
                const MeasureLayout& first = system.measures.front();
                for (const DrawnHead& head : drawn.heads)
                    if (inRow(head.centre.y()) && head.centre.x() > first.box.left() && head.centre.x() < first.box.right())
                        next = std::min(next, head.centre.x() - head.halfWidth);
                for (const DrawnText* sign : signs)
                    if (sign->box.center().x() > first.box.left() && sign->box.center().x() < first.box.right())
                        next = std::min(next, sign->box.left());
                const double clefRight = clefs.front()->box.right();
                if (next < 1e9 && next - keyRight < std::max(keyLeft - clefRight, 0.0) - 0.5)
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("the key signature ends %1 before the first note, %2 after the clef (%3)")
                                   .arg(next - keyRight).arg(keyLeft - clefRight).arg(row));
            }
        }
        for (const DrawnArc& arc : drawn.arcs) {
            if (!inRow(arc.path.boundingRect().center().y())) continue;
            for (const DrawnText* word : words) {
                if (!inkMeets(arc.path, word->ink)) continue;
                faults.add(nothingOverAnything, place,
                           QStringLiteral("a tie at x %1..%2 crosses \"%3\" at x %4 (%5)")
                               .arg(arc.path.boundingRect().left()).arg(arc.path.boundingRect().right())
                               .arg(word->text).arg(word->box.left()).arg(row));
                return;
            }
        }
    }
}

// Nothing over anything, further: a change of key inside a bar (a part's pickup after the bar
// that closes the part before) stands behind a bar line of its own, out of any beam, and a
// note head's width clear of the note after it; a chord name stands clear of the notes, dots,
// accidentals and numbers beneath it; no two notes of different onsets stand at one x. Drawn
// with the chord names, at a wide and at a narrow width.

/// A note head's width on the staff view.
constexpr double kHeadWidth = 10.0;

/// The top and bottom staff lines of a row; none for a row without a staff.
std::optional<std::pair<double, double>> staffLinesOf(const Drawn& drawn, double top, double bottom) {
    double first = 1e9;
    double last = -1e9;
    for (const QLineF& line : drawn.staffLines) {
        if (line.y1() < top || line.y1() >= bottom) continue;
        first = std::min(first, line.y1());
        last = std::max(last, line.y1());
    }
    if (first > last) return std::nullopt;
    return std::pair{first, last};
}

/// The heads of a row with the event whose box holds each.
std::vector<std::pair<const DrawnHead*, int>> headsOfRow(const ScoreLayout& layout, const SystemLayout& system,
                                                         const Drawn& drawn) {
    const double top = system.top;
    const double bottom = system.top + system.height;
    std::vector<std::pair<const DrawnHead*, int>> heads;
    for (const DrawnHead& head : drawn.heads) {
        if (head.centre.y() < top || head.centre.y() >= bottom) continue;
        for (const MeasureLayout& measure : system.measures) {
            for (int i = measure.first; i < measure.last; ++i) {
                const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(i)];
                if (head.centre.x() >= box.left() && head.centre.x() < box.right()) heads.emplace_back(&head, i);
            }
        }
    }
    return heads;
}

/// Each change of key inside a bar: its signs behind a bar line, out of any beam or flag, and a
/// note head's width before the next note's ink (its head, or its own accidental).
void checkInBarKeyChanges(const ScoreDocument& document, const ScoreLayout& layout, const Drawn& drawn,
                          const QString& place, Faults& faults) {
    const std::vector<ScoreEvent>& events = document.events();
    for (const SystemLayout& system : layout.systems) {
        const double top = system.top;
        const double bottom = system.top + system.height;
        const auto inRow = [top, bottom](double y) { return y >= top && y < bottom; };
        const std::vector<std::pair<const DrawnHead*, int>> heads = headsOfRow(layout, system, drawn);
        const auto lines = staffLinesOf(drawn, top, bottom);
        if (!lines) continue;
        for (const MeasureLayout& measure : system.measures) {
            for (int j = measure.first + 1; j < measure.last; ++j) {
                const auto change = staffKeyChangeAt(events, j);
                if (!change) continue;
                const std::size_t count = staffKeyChangeSigns(change->first, change->second).size();
                const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(j)];
                const double at = events[static_cast<std::size_t>(j)].startQuarter;
                // The signs: tall, narrow glyphs on the staff, in front of the note's head.
                double head = box.right();
                for (const auto& [drawnHead, event] : heads)
                    if (event == j) head = std::min(head, drawnHead->centre.x());
                std::vector<QRectF> signs;
                for (const DrawnText& text : drawn.texts)
                    if (text.box.height() >= 11.0 && text.box.width() < 12.0 &&
                        text.box.center().y() > lines->first - 12.0 && text.box.center().y() < lines->second + 12.0 &&
                        text.box.center().x() >= box.left() - 1.0 && text.box.center().x() < head)
                        signs.push_back(text.box);
                std::sort(signs.begin(), signs.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
                if (signs.size() < count) {
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("the change of key at %1 draws %2 of its %3 signs").arg(at).arg(signs.size()).arg(count));
                    continue;
                }
                double left = 1e9;
                double right = -1e9;
                for (std::size_t k = 0; k < count; ++k) {
                    left = std::min(left, signs[k].left());
                    right = std::max(right, signs[k].right());
                }
                double next = 1e9;
                for (std::size_t k = count; k < signs.size(); ++k) next = std::min(next, signs[k].left());
                double previous = box.left() - 30.0;
                for (const auto& [head, event] : heads) {
                    if (event == j) next = std::min(next, head->centre.x() - head->halfWidth);
                    if (event < j) previous = std::max(previous, head->centre.x());
                }
                if (next < 1e9 && next - right < kHeadWidth - 0.5)
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("the change of key at %1 ends %2 before its note (%3)")
                                   .arg(at).arg(next - right, 0, 'f', 1).arg(measure.start));
                for (const QRectF& beam : drawn.flagsAndBeams) {
                    if (!inRow(beam.center().y()) || beam.left() >= left || beam.right() <= left) continue;
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("a beam or flag at x %1..%2 runs over the change of key at %3")
                                   .arg(beam.left()).arg(beam.right()).arg(at));
                    break;
                }
                const auto barBefore = [&](const std::vector<QLineF>& lines) {
                    return std::any_of(lines.begin(), lines.end(), [&](const QLineF& line) {
                        return inRow((line.y1() + line.y2()) / 2) && line.x1() > previous && line.x1() < left;
                    });
                };
                if (!barBefore(drawn.bars) && !barBefore(drawn.thinBars))
                    faults.add(nothingOverAnything, place,
                               QStringLiteral("no bar line before the change of key at %1").arg(at));
            }
        }
    }
}

/// No head of one onset at the x of another onset's head, a head's width apart at least.
void checkOnsetsApart(const ScoreDocument& document, const ScoreLayout& layout, const Drawn& drawn,
                      const QString& place, Faults& faults) {
    const std::vector<ScoreEvent>& events = document.events();
    for (const SystemLayout& system : layout.systems) {
        std::vector<std::pair<const DrawnHead*, int>> heads = headsOfRow(layout, system, drawn);
        std::sort(heads.begin(), heads.end(),
                  [](const auto& a, const auto& b) { return a.first->centre.x() < b.first->centre.x(); });
        for (std::size_t a = 0; a < heads.size(); ++a) {
            for (std::size_t b = a + 1; b < heads.size() &&
                                        heads[b].first->centre.x() - heads[a].first->centre.x() < kHeadWidth - 0.5;
                 ++b) {
                const ScoreEvent& one = events[static_cast<std::size_t>(heads[a].second)];
                const ScoreEvent& other = events[static_cast<std::size_t>(heads[b].second)];
                if (std::abs(one.startQuarter - other.startQuarter) < 0.001) continue;
                faults.add(nothingOverAnything, place,
                           QStringLiteral("the notes at %1 and %2 stand %3 apart, as a chord (row at y %4)")
                               .arg(one.startQuarter).arg(other.startQuarter)
                               .arg(heads[b].first->centre.x() - heads[a].first->centre.x(), 0, 'f', 1)
                               .arg(system.top));
                return;
            }
        }
    }
}

/// No chord name's ink meets a note's head, a dot, an accidental or a number (a note's, a
/// chord's stacked numbers, a tuplet's) below it. A chord name is the run that starts where
/// the painter places a label of the row, above the row's notes.
void checkChordNames(const ScorePainter& painter, const ScoreLayout& layout, const Drawn& drawn,
                     ScoreNotationMode mode, const QString& place, Faults& faults) {
    for (const SystemLayout& system : layout.systems) {
        if (system.measures.empty()) continue;
        const std::vector<ChordPlacement> placements = painter.chordPlacements(system);
        const auto lines = staffLinesOf(drawn, system.top, system.top + system.height);
        const double notes = mode == ScoreNotationMode::staff ? (lines ? lines->first : system.top + 30.0)
                                                              : system.top + 24.0;
        for (const ChordPlacement& placement : placements) {
            const DrawnText* name = nullptr;
            for (const DrawnText& text : drawn.texts)
                if (std::abs(text.box.left() - placement.left) < 3.0 && text.box.center().y() < notes &&
                    text.box.center().y() > system.top - 60.0)
                    name = &text;
            if (!name) continue;
            const auto meets = [&](const QPainterPath& ink) { return inkMeets(name->ink, ink); };
            const auto fault = [&](const QRectF& what) {
                faults.add(nothingOverAnything, place,
                           QStringLiteral("the chord name \"%1\" at x %2, y %3 meets the ink at x %4, y %5")
                               .arg(placement.label).arg(name->box.left()).arg(name->box.top())
                               .arg(what.left()).arg(what.top()));
            };
            for (const DrawnHead& head : drawn.heads)
                if (meets(headArea(head))) return fault(QRectF(head.centre, QSizeF(1, 1)));
            for (const QRectF& speck : drawn.specks) {
                QPainterPath dot;
                dot.addEllipse(speck);
                if (meets(dot)) return fault(speck);
            }
            for (const DrawnText& text : drawn.texts) {
                // What stands on the name's own line (a bar's number, a change of key) is not
                // beneath it.
                if (&text == name || text.box.top() < name->box.top() + 2.0) continue;
                if (meets(text.ink)) return fault(text.box);
            }
        }
    }
}

/// The staff and numbered views with their chord names, wide and narrow.
void checkWithChordNames(const ScoreDocument& document, const SharedScoreDocument& shared,
                         ScoreNotationMode mode, const QString& place, Faults& faults) {
    for (const double width : {1280.0, 420.0}) {
        ScorePainterInputs inputs;
        inputs.layout = std::make_shared<const ScoreLayout>(
            ScoreLayout::build(document, mode, std::nullopt, true, width, 800));
        inputs.document = shared;
        inputs.mode = mode;
        inputs.layoutWidth = width;
        inputs.showSectionHeaders = true;
        inputs.showChords = true;
        const ScoreLayout& layout = *inputs.layout;
        Drawn drawn;
        {
            RecordingDevice device(drawn, QSize(static_cast<int>(width), static_cast<int>(std::ceil(layout.height))));
            QPainter painter(&device);
            ScorePainter(inputs).paint(painter, QSizeF(width, layout.height));
        }
        Faults found;
        checkChordNames(ScorePainter(inputs), layout, drawn, mode, place, found);
        if (mode == ScoreNotationMode::staff) {
            checkInBarKeyChanges(document, layout, drawn, place, found);
            checkOnsetsApart(document, layout, drawn, place, found);
        }
        for (const auto& [rulePlace, count] : found.counts) {
            faults.counts[rulePlace] += count;
            faults.first.try_emplace(rulePlace, QStringLiteral("at %1 wide: ").arg(width) + found.first[rulePlace]);
        }
    }
}

void checkView(const ScoreDocument& document, const SharedScoreDocument& shared,
               ScoreNotationMode mode, const QString& place, Faults& faults,
               int playedBars = -1) {
    constexpr double kWidth = 1000;
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(document, mode, std::nullopt, true, kWidth, 640));
    inputs.document = shared;
    inputs.mode = mode;
    inputs.layoutWidth = kWidth;
    inputs.showSectionHeaders = true;
    inputs.showChords = false;
    const ScoreLayout& layout = *inputs.layout;
    // Bars as the tune has them: as many drawn as it plays, and no pickup drawn as a bar of its
    // own where the tune joins it to the bar before.
    if (playedBars >= 0) {
        int drawnBars = 0;
        for (const SystemLayout& system : layout.systems)
            drawnBars += static_cast<int>(system.measures.size());
        if (drawnBars != playedBars)
            faults.add(barsAsTheTuneHasThem, place,
                       QStringLiteral("%1 bars drawn, %2 played").arg(drawnBars).arg(playedBars));
        for (const std::string& what : testing::pickupsLeftAlone(document, layout))
            faults.add(barsAsTheTuneHasThem, place, QString::fromStdString(what));
    }
    for (const SystemLayout& system : layout.systems) {
        for (const MeasureLayout& measure : system.measures) {
            if (measure.first >= measure.last &&
                !writtenRest(document, measure.start, measure.duration))
                ++faults[{emptyMeasure, place}];
        }
    }
    Drawn drawn;
    {
        RecordingDevice device(drawn, QSize(static_cast<int>(kWidth),
                                            static_cast<int>(std::ceil(layout.height))));
        QPainter painter(&device);
        ScorePainter(inputs).paint(painter, QSizeF(kWidth, layout.height));
    }
    if (mode == ScoreNotationMode::staff) checkStaffNotation(document, layout, drawn, place, faults);
    if (mode == ScoreNotationMode::abc) checkAbcReadable(document, layout, drawn, faults);
    if (mode != ScoreNotationMode::abc) checkNothingOver(layout, drawn, mode, place, faults);
    for (const SystemLayout& system : layout.systems) {
        if (system.measures.empty()) continue;
        const double top = system.top;
        const double bottom = system.top + system.height;
        const auto inside = [top, bottom](const QRectF& box) {
            return box.center().y() >= top && box.center().y() < bottom;
        };
        std::vector<QRectF> boxes;
        for (const Mark& mark : drawn.marks) {
            if (inside(mark.box) && !isClef(mark.box)) boxes.push_back(mark.box);
        }
        if (overlappingPairs(boxes) > 0) ++faults[{overlap, place}];
        std::vector<QLineF> bars;
        for (const QLineF& bar : drawn.bars) {
            if ((bar.y1() + bar.y2()) / 2 >= top && (bar.y1() + bar.y2()) / 2 < bottom)
                bars.push_back(bar);
        }
        for (const QRectF& flag : drawn.flagsAndBeams) {
            if (inside(flag) && crossesBar(flag, bars)) {
                ++faults[{flagOverBar, place}];
                break;
            }
        }
        if (mode == ScoreNotationMode::staff) {
            // Left of the first measure, after the clef: the key signs (as tall as a sharp or
            // a flat) and the meter's digits (small); the key's last sign ends before the
            // meter's first digit.
            const double opening = system.measures.front().box.left();
            double meterLeft = 1e9;
            double keyRight = -1e9;
            for (const QRectF& box : boxes) {
                if (box.left() >= opening - 0.5) continue;
                if (box.height() >= 11.0) keyRight = std::max(keyRight, box.right());
                else meterLeft = std::min(meterLeft, box.left());
            }
            if (meterLeft < 1e9 && keyRight > meterLeft + 0.5) ++faults[{keyAfterTime, place}];
        }
    }
}

/// Text measured as the layout tests measure it: half the size a character.
exports::PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, exports::PdfFontRole, double size) {
                return 0.5 * size * static_cast<double>(text.size());
            },
            [](exports::PdfFontRole, double size) { return 1.2 * size; }};
}

/// The boxes of the accidentals of a staff's display list: a sharp is four 0.7 strokes, a flat
/// a 0.8 stroke and a 0.8 curve, a natural four 0.8 strokes, each drawn together; a grace
/// note's sign is the same strokes, smaller, in the grace stroke width. Those drawn before the
/// first note head (the key signature's) are counted in `keySigns`.
std::vector<QRectF> accidentalBoxes(const exports::PdfDisplayList& list, std::size_t& keySigns) {
    keySigns = 0;
    bool headSeen = false;
    std::vector<QRectF> boxes;
    const std::vector<exports::PdfPrimitive>& items = list.items();
    const auto widthOf = [](const exports::PdfPrimitive& item) {
        if (const auto* line = std::get_if<exports::PdfLine>(&item)) return line->width;
        if (const auto* curve = std::get_if<exports::PdfCurve>(&item)) return curve->width;
        return -1.0;
    };
    const auto boxOf = [](const exports::PdfPrimitive& item) {
        if (const auto* line = std::get_if<exports::PdfLine>(&item))
            return QRectF(line->from, line->to).normalized();
        const auto& curve = std::get<exports::PdfCurve>(item);
        return QRectF(curve.from, curve.to).normalized().united(
            QRectF(curve.control1, curve.control2).normalized());
    };
    std::size_t i = 0;
    while (i < items.size()) {
        if (std::holds_alternative<exports::PdfEllipse>(items[i])) headSeen = true;
        const double width = widthOf(items[i]);
        std::size_t count = 0;
        const bool grace = std::abs(width - exports::detail::kGraceAccidentalStroke) < 1e-9;
        if (std::abs(width - 0.7) < 1e-9) {
            count = 4;
        } else if ((grace || std::abs(width - 0.8) < 1e-9) &&
                   std::holds_alternative<exports::PdfLine>(items[i])) {
            count = i + 1 < items.size() && std::holds_alternative<exports::PdfCurve>(items[i + 1]) ? 2 : 4;
        }
        if (count == 0 || i + count > items.size()) {
            ++i;
            continue;
        }
        QRectF box = boxOf(items[i]);
        for (std::size_t j = 1; j < count; ++j) box = box.united(boxOf(items[i + j]));
        boxes.push_back(box);
        if (!headSeen) ++keySigns;
        i += count;
    }
    return boxes;
}

/// The meter compiled for the events of a section from `start` on, before `end`: the first
/// one's, else the section's; none without an event there.
std::optional<QString> compiledMeter(const ScoreDocument& document, const ScoreSection& section,
                                     double start, double end) {
    for (int i = section.firstEventIndex; i < section.endEventIndex; ++i) {
        const ScoreEvent& event = document.events()[static_cast<std::size_t>(i)];
        if (event.startQuarter >= start - 0.001 && event.startQuarter < end - 0.001)
            return event.meter.value_or(section.meter);
    }
    return std::nullopt;
}

/// The PDF's bar sums and tuplets: what each staff draws in each measure of each section (the
/// layout's own drawing of it), its values counted as drawn, a tuplet's at its ratio (a
/// triplet's at two thirds).
void checkPdfBars(const ScoreDocument& document, const exports::EnsembleScoreNotes& notes,
                  const QString& place, Faults& faults) {
    for (const ScoreSection& section : document.sections()) {
        const std::vector<exports::PdfMeasure> measures = exports::detail::measures(document, section);
        for (std::size_t k = 0; k < measures.size(); ++k) {
            const exports::PdfMeasure& measure = measures[k];
            const QString meter = exports::detail::meterIn(measure, section);
            const QString compiled =
                compiledMeter(document, section, measure.start, measure.start + measure.duration).value_or(meter);
            for (const exports::PdfPart& part : notes.parts) {
                const exports::StaffMeasure drawn = exports::staffMeasure(
                    notes.notes, part, measure, meter, exports::detail::keySignature(section.key));
                const std::vector<exports::NotationAttack>& attacks = drawn.attacks;
                // A bar with nothing drawn is rested whole.
                if (attacks.empty()) continue;
                const auto plainValue = [](const exports::NotationAttack& attack) {
                    const exports::NoteValue value = exports::detail::attackValue(attack);
                    return value.value * (value.dotted ? 1.5 : 1.0);
                };
                std::vector<double> ratio(attacks.size(), 1.0);
                // Each tuplet the staff draws under its number (a triplet's "3").
                for (const exports::detail::TupletSpan& tuplet : exports::detail::tupletSpans(attacks)) {
                    const std::size_t from = tuplet.from;
                    const std::size_t to = tuplet.to;
                    double plain = 0.0;
                    double time = 0.0;
                    bool marked = false;
                    for (std::size_t i = from; i <= to; ++i) {
                        plain += plainValue(attacks[i]);
                        time += attacks[i].duration;
                        marked = marked || !attacks[i].rest;
                        ratio[i] = tuplet.ratio;
                    }
                    if (!marked) {
                        for (std::size_t i = from; i <= to; ++i) ratio[i] = 1.0;
                        continue;
                    }
                    // A tuplet the tune writes (its notes marked with its number) holds its
                    // notes of any values, as on the staff.
                    const exports::NotationAttack& head = attacks[from];
                    const bool written = std::all_of(
                        attacks.begin() + static_cast<std::ptrdiff_t>(from),
                        attacks.begin() + static_cast<std::ptrdiff_t>(to) + 1,
                        [&](const exports::NotationAttack& attack) {
                            return (head.triplet && attack.triplet == head.triplet) ||
                                   (head.tuplet && head.tuplet->id >= 0 && attack.tuplet == head.tuplet);
                        });
                    if (const QString fault = tupletFault(plain, time, to - from + 1, tuplet.number, tuplet.ratio, written);
                        !fault.isEmpty())
                        faults.add(tupletNotes, place,
                                   QStringLiteral("%1, %2 bar at %3: ").arg(section.title, part.name).arg(measure.start) + fault);
                }
                double sum = 0.0;
                for (std::size_t i = 0; i < attacks.size(); ++i) sum += plainValue(attacks[i]) * ratio[i];
                const QString fault = barSumFault(
                    sum, measure.duration, compiled,
                    mayBeShort(section, measure.start, measure.start + measure.duration,
                               k == 0 || measure.number == 0, k + 1 == measures.size()));
                if (!fault.isEmpty())
                    faults.add(barSum, place,
                               QStringLiteral("%1, %2 bar at %3: ").arg(section.title, part.name).arg(measure.start) + fault);
            }
        }
    }
}

/// A point along a curve.
QPointF curvePoint(const exports::PdfCurve& curve, double t) {
    const double u = 1.0 - t;
    return u * u * u * curve.from + 3 * u * u * t * curve.control1 + 3 * u * t * t * curve.control2 +
           t * t * t * curve.to;
}

/// What a system's staff layer draws, in its own coordinates (y up).
struct PdfStaffInk {
    /// The staff lines' extent, within what the block shows.
    double left = 1e9;
    double right = -1e9;
    /// The y of every staff line, highest first.
    std::vector<double> lines;
    /// Bar lines' x, left to right, once each.
    std::vector<double> bars;
    std::vector<exports::PdfEllipse> heads;
    std::vector<exports::PdfEllipse> graceHeads;
    std::vector<exports::PdfEllipse> dots;
    std::vector<exports::PdfLine> stems;
    std::vector<exports::PdfCurve> flags;
    std::vector<QRectF> accidentals;
};

PdfStaffInk staffInk(const exports::PdfBlock& block, const exports::PdfLayer& staves) {
    PdfStaffInk ink;
    for (const exports::PdfLine& line : staves.list.all<exports::PdfLine>()) {
        const double dx = std::abs(line.to.x() - line.from.x());
        const double dy = std::abs(line.to.y() - line.from.y());
        if (std::abs(line.width - 0.6) < 1e-9 && dy < 1e-9 && dx > 40.0) {
            ink.left = std::min({ink.left, line.from.x(), line.to.x()});
            ink.right = std::max({ink.right, line.from.x(), line.to.x()});
            if (std::none_of(ink.lines.begin(), ink.lines.end(),
                             [&line](double y) { return std::abs(y - line.from.y()) < 0.01; }))
                ink.lines.push_back(line.from.y());
        } else if (std::abs(line.width - 0.6) < 1e-9 && dx < 1e-9 && std::abs(dy - 32.0) < 1e-6) {
            if (std::none_of(ink.bars.begin(), ink.bars.end(),
                             [&line](double x) { return std::abs(x - line.from.x()) < 0.01; }))
                ink.bars.push_back(line.from.x());
        } else if (std::abs(line.width - 0.9) < 1e-9 && dx < 1e-9 && dy > 5.0) {
            ink.stems.push_back(line);
        }
    }
    ink.right = std::min(ink.right, block.width - staves.origin.x());
    std::sort(ink.lines.begin(), ink.lines.end(), std::greater<>());
    std::sort(ink.bars.begin(), ink.bars.end());
    for (const exports::PdfEllipse& ellipse : staves.list.all<exports::PdfEllipse>()) {
        if (ellipse.radiusX > 3.0) ink.heads.push_back(ellipse);
        else if (ellipse.radiusX > 2.0) ink.graceHeads.push_back(ellipse);
        else if (ellipse.radiusX < 1.5 && ellipse.filled) ink.dots.push_back(ellipse);
    }
    for (const exports::PdfCurve& curve : staves.list.all<exports::PdfCurve>())
        if (std::abs(curve.width - 0.9) < 1e-9) ink.flags.push_back(curve);
    std::size_t keySigns = 0;
    ink.accidentals = accidentalBoxes(staves.list, keySigns);
    return ink;
}

/// Everything of a PDF staff's notes inside its staff lines' extent, across.
void checkPdfExtent(const PdfStaffInk& ink, const QString& where, const QString& place, Faults& faults) {
    if (!(ink.left < ink.right)) return;
    const auto outside = [&](double from, double to, const char* what) {
        if (from >= ink.left - 0.5 && to <= ink.right + 0.5) return false;
        faults.add(outsideStaff, place,
                   QStringLiteral("%1 at x %2..%3 beyond the staff's %4..%5 (%6)")
                       .arg(QLatin1String(what)).arg(from).arg(to).arg(ink.left).arg(ink.right).arg(where));
        return true;
    };
    for (const auto* heads : {&ink.heads, &ink.graceHeads})
        for (const exports::PdfEllipse& head : *heads)
            if (outside(head.centre.x() - head.radiusX, head.centre.x() + head.radiusX, "head")) return;
    for (const exports::PdfEllipse& dot : ink.dots)
        if (outside(dot.centre.x() - dot.radiusX, dot.centre.x() + dot.radiusX, "dot")) return;
    for (const QRectF& box : ink.accidentals)
        if (outside(box.left(), box.right(), "accidental")) return;
    for (const exports::PdfCurve& flag : ink.flags) {
        double from = 1e9;
        double to = -1e9;
        for (int k = 0; k <= 12; ++k) {
            from = std::min(from, curvePoint(flag, k / 12.0).x());
            to = std::max(to, curvePoint(flag, k / 12.0).x());
        }
        if (outside(from, to, "flag")) return;
    }
    for (const double bar : ink.bars)
        if (outside(bar, bar, "bar line")) return;
}

/// No head, dot or flag of a PDF staff's note reaches into another note's head. A note is its
/// stem's heads (the column beside it, and a second's head across it); a whole note's head
/// stands alone.
void checkPdfHeads(const PdfStaffInk& ink, const QString& where, const QString& place, Faults& faults) {
    constexpr double kShift = 7.2;
    constexpr double kStemSide = 3.5;
    std::vector<int> owner(ink.heads.size());
    for (std::size_t h = 0; h < ink.heads.size(); ++h) {
        owner[h] = -1 - static_cast<int>(h);
        const QPointF centre = ink.heads[h].centre;
        for (std::size_t s = 0; s < ink.stems.size(); ++s) {
            const exports::PdfLine& stem = ink.stems[s];
            const bool up = stem.to.y() > stem.from.y();
            const double column = stem.from.x() + (up ? -kStemSide : kStemSide);
            const double across = column + (up ? kShift : -kShift);
            if ((std::abs(centre.x() - column) < 0.05 || std::abs(centre.x() - across) < 0.05) &&
                centre.y() > std::min(stem.from.y(), stem.to.y()) - 0.5 &&
                centre.y() < std::max(stem.from.y(), stem.to.y()) + 0.5) {
                owner[h] = static_cast<int>(s);
                break;
            }
        }
    }
    const auto holds = [](const exports::PdfEllipse& head, QPointF point) {
        const double u = (point.x() - head.centre.x()) / head.radiusX;
        const double v = (point.y() - head.centre.y()) / head.radiusY;
        return u * u + v * v < 0.85 * 0.85;
    };
    const auto intoOther = [&](const std::vector<QPointF>& points, std::optional<int> own, const char* what) {
        for (std::size_t h = 0; h < ink.heads.size(); ++h) {
            if (own && owner[h] == *own) continue;
            for (const QPointF& point : points) {
                if (!holds(ink.heads[h], point)) continue;
                faults.add(intoNextHead, place,
                           QStringLiteral("%1 at x %2 reaches into the head at x %3 (%4)")
                               .arg(QLatin1String(what)).arg(points.front().x()).arg(ink.heads[h].centre.x()).arg(where));
                return true;
            }
        }
        return false;
    };
    for (std::size_t h = 0; h < ink.heads.size(); ++h) {
        const exports::PdfEllipse& head = ink.heads[h];
        std::vector<QPointF> outline;
        for (int k = 0; k < 16; ++k)
            outline.push_back(head.centre + QPointF(head.radiusX * std::cos(k * std::numbers::pi / 8), head.radiusY * std::sin(k * std::numbers::pi / 8)));
        if (intoOther(outline, owner[h], "a head")) return;
    }
    for (const exports::PdfEllipse& dot : ink.dots) {
        // A note's dot stands 7.5 after its chord's rightmost head, a little above its line.
        std::optional<int> own;
        for (std::size_t h = 0; h < ink.heads.size(); ++h) {
            const double dx = dot.centre.x() - ink.heads[h].centre.x();
            if (std::abs(ink.heads[h].centre.y() + 1.0 - dot.centre.y()) < 0.3 && dx > 7.4 && dx < 7.6 + kShift)
                own = owner[h];
        }
        std::vector<QPointF> points{dot.centre};
        for (int k = 0; k < 8; ++k)
            points.push_back(dot.centre + dot.radiusX * QPointF(std::cos(k * std::numbers::pi / 4), std::sin(k * std::numbers::pi / 4)));
        if (intoOther(points, own, "a dot")) return;
    }
    for (const exports::PdfCurve& flag : ink.flags) {
        std::optional<int> own;
        for (std::size_t s = 0; s < ink.stems.size(); ++s) {
            const exports::PdfLine& stem = ink.stems[s];
            if (std::abs(stem.from.x() - flag.from.x()) < 0.05 &&
                flag.from.y() > std::min(stem.from.y(), stem.to.y()) - 3.0 &&
                flag.from.y() < std::max(stem.from.y(), stem.to.y()) + 3.0)
                own = static_cast<int>(s);
        }
        std::vector<QPointF> points;
        for (int k = 0; k <= 12; ++k) points.push_back(curvePoint(flag, k / 12.0));
        if (intoOther(points, own, "a flag")) return;
    }
}

/// The time signatures a PDF system shows, as "n/d", by the index of the measure (of the
/// system) at whose start they stand: the bold numbers of the labels, upper over lower.
std::map<std::size_t, std::vector<QString>> pdfTimeSignatures(const exports::PdfLayer& labels,
                                                              const exports::PdfLayer& staves,
                                                              const std::vector<double>& bars,
                                                              const exports::PdfTextMetrics& metrics) {
    struct Number {
        double centre;
        double top;
        QString text;
    };
    std::vector<Number> numbers;
    for (const exports::PdfText& text : labels.list.all<exports::PdfText>()) {
        if (text.role != exports::PdfFontRole::textBold) continue;
        numbers.push_back({text.topLeft.x() + metrics.width(text.text, text.role, text.size) / 2,
                           text.topLeft.y(), text.text});
    }
    std::map<std::size_t, std::vector<QString>> shown;
    for (const Number& upper : numbers) {
        for (const Number& lower : numbers) {
            if (std::abs(lower.centre - upper.centre) > 0.5 || std::abs(lower.top - upper.top - 14.0) > 0.5)
                continue;
            const double x = upper.centre - staves.origin.x();
            std::size_t at = 0;
            while (at + 2 < bars.size() && x >= bars[at + 1]) ++at;
            shown[at].push_back(upper.text + u'/' + lower.text);
        }
    }
    return shown;
}

/// A PDF's sections, each with its measures, in the order their systems come.
struct PdfSystemWalk {
    std::vector<std::pair<const ScoreSection*, std::vector<exports::PdfMeasure>>> sections;
    std::size_t section = 0;
    std::size_t measure = 0;

    explicit PdfSystemWalk(const ScoreDocument& document) {
        for (const ScoreSection& each : document.sections()) {
            std::vector<exports::PdfMeasure> measures = exports::detail::measures(document, each);
            if (!measures.empty()) sections.emplace_back(&each, std::move(measures));
        }
    }
    /// The section of the next system and the index of its first measure, the system taking
    /// `count` measures; none after the last section (the ending).
    std::optional<std::pair<std::size_t, std::size_t>> take(std::size_t count) {
        if (section >= sections.size()) return std::nullopt;
        const std::pair<std::size_t, std::size_t> at{section, measure};
        measure += count;
        if (measure >= sections[section].second.size()) {
            ++section;
            measure = 0;
        }
        return at;
    }
};

/// The time signatures of a PDF system against the compiled meters of its measures: each one
/// shown is the meter there; one stands at the section's start and wherever the meter changes.
void checkPdfTimeSignatures(const ScoreDocument& document, const PdfSystemWalk& walk,
                            std::pair<std::size_t, std::size_t> at, std::size_t count,
                            const std::map<std::size_t, std::vector<QString>>& shown,
                            const QString& place, Faults& faults) {
    const auto& [section, measures] = walk.sections[at.first];
    for (std::size_t k = 0; k < count && at.second + k < measures.size(); ++k) {
        const std::size_t index = at.second + k;
        const exports::PdfMeasure& measure = measures[index];
        const std::optional<QString> compiled =
            compiledMeter(document, *section, measure.start, measure.start + measure.duration);
        if (!compiled) continue;
        const QString meter = shownMeterText(*compiled);
        std::optional<QString> before;
        for (std::size_t j = index; j-- > 0 && !before;) {
            before = compiledMeter(document, *section, measures[j].start, measures[j].start + measures[j].duration);
        }
        const bool expected = !meter.isEmpty() && (!before || shownMeterText(*before) != meter);
        const auto found = shown.find(k);
        if (found != shown.end()) {
            for (const QString& drawn : found->second) {
                if (drawn != meter) {
                    faults.add(timeSignature, place,
                               QStringLiteral("%1 drawn at the bar at %2 in %3").arg(drawn).arg(measure.start).arg(meter));
                    return;
                }
            }
        } else if (expected) {
            faults.add(timeSignature, place, QStringLiteral("no %1 at the bar at %2").arg(meter).arg(measure.start));
            return;
        }
    }
}


/// Nothing over anything in a PDF system: no tie crosses a bar number, a chord name or another
/// text over the staves; where no time signature parts them, the key signature stands no
/// closer to the first note than to the clef (measured by the clef's ink in the music font).
void checkPdfNothingOver(const exports::PdfLayer& staves, const exports::PdfLayer& labels,
                         const std::vector<QRectF>& accidentals, std::size_t keySigns, bool timeShown,
                         const exports::PdfTextMetrics& metrics, const QString& where, const QString& place,
                         Faults& faults) {
    const auto down = [&staves](QPointF p) {
        return QPointF(staves.origin.x() + p.x(), staves.origin.y() + staves.height - p.y());
    };
    std::vector<QRectF> words;
    std::optional<QRectF> clef;
    for (const exports::PdfText& text : labels.list.all<exports::PdfText>()) {
        if (text.role == exports::PdfFontRole::music) {
            if (text.topLeft.x() < exports::page::kGutter && !clef) {
                QFont font(theme::AppFonts::musicFamily());
                font.setPixelSize(static_cast<int>(std::round(text.size)));
                const QRectF ink = QFontMetricsF(font).tightBoundingRect(text.text);
                clef = QRectF(text.topLeft.x() + ink.left(), text.topLeft.y(), ink.width(), ink.height());
            }
            continue;
        }
        if (!exports::detail::restInk(text).isEmpty() || text.topLeft.x() < exports::page::kGutter) continue;
        const double width = metrics.width(text.text, text.role, text.size);
        // The ink of a line of text: the middle of its line height.
        const double height = metrics.lineHeight(text.role, text.size);
        words.push_back(QRectF(text.topLeft.x(), text.topLeft.y() + 0.2 * height, width, 0.6 * height));
    }
    for (const exports::PdfCurve& curve : staves.list.all<exports::PdfCurve>()) {
        if (std::abs(curve.width - 0.75) > 1e-9) continue;
        QRectF box;
        for (int k = 0; k <= 12; ++k) {
            const QPointF point = down(curvePoint(curve, k / 12.0));
            box = box.isNull() ? QRectF(point, QSizeF(0.01, 0.01)) : box.united(QRectF(point, QSizeF(0.01, 0.01)));
        }
        for (const QRectF& word : words) {
            if (!box.intersects(word)) continue;
            faults.add(nothingOverAnything, place,
                       QStringLiteral("a tie at x %1..%2 crosses a text at x %3 (%4)").arg(box.left()).arg(box.right()).arg(word.left()).arg(where));
            return;
        }
    }
    if (timeShown || keySigns == 0 || !clef) return;
    double keyLeft = 1e9;
    double keyRight = -1e9;
    for (std::size_t k = 0; k < keySigns && k < accidentals.size(); ++k) {
        keyLeft = std::min(keyLeft, staves.origin.x() + accidentals[k].left());
        keyRight = std::max(keyRight, staves.origin.x() + accidentals[k].right());
    }
    double next = 1e9;
    for (const exports::PdfEllipse& head : staves.list.all<exports::PdfEllipse>())
        if (head.radiusX > 3.0) next = std::min(next, staves.origin.x() + head.centre.x() - head.radiusX);
    for (std::size_t k = keySigns; k < accidentals.size(); ++k)
        next = std::min(next, staves.origin.x() + accidentals[k].left());
    if (next < 1e9 && next - keyRight < keyLeft - clef->right() - 0.5)
        faults.add(nothingOverAnything, place,
                   QStringLiteral("the key signature ends %1 before the first note, %2 after the clef (%3)")
                       .arg(next - keyRight).arg(keyLeft - clef->right()).arg(where));
}

void checkPdf(const ScoreDocument& document, const set_builder::TradSet& set, Faults& faults) {
    const QString place = QStringLiteral("pdf");
    exports::EnsembleScoreInput input;
    input.set = &set;
    input.document = &document;
    input.notes = exports::detail::melodyNotes(document);
    const exports::PdfTextMetrics metrics = fixedMetrics();
    for (const ScoreSection& section : document.sections()) {
        for (const exports::PdfMeasure& measure : exports::detail::measures(document, section)) {
            const bool sounds = std::any_of(
                input.notes.notes.begin(), input.notes.notes.end(), [&measure](const exports::PdfNote& n) {
                    return n.start < measure.start + measure.duration - 0.001 &&
                           n.end > measure.start + 0.001;
                });
            if (!sounds && !writtenRest(document, measure.start, measure.duration))
                ++faults[{emptyMeasure, place}];
        }
    }
    checkPdfBars(document, input.notes, place, faults);
    const exports::EnsembleScoreDocument laid = exports::layoutEnsembleScore(input, metrics);
    PdfSystemWalk walk(document);
    int systemNumber = 0;
    for (const exports::PdfPage& page : laid.pages) {
        for (const exports::PdfPlacedBlock& placed : page.blocks) {
            const exports::PdfBlock& block = placed.block;
            const exports::PdfLayer* staves = nullptr;
            const exports::PdfLayer* labels = nullptr;
            for (const exports::PdfLayer& layer : block.layers) {
                if (layer.yUp) staves = &layer;
                else labels = &layer;
            }
            if (!staves || !labels) continue;
            const PdfStaffInk ink = staffInk(block, *staves);
            const QString where = QStringLiteral("system %1").arg(++systemNumber);
            checkPdfExtent(ink, where, place, faults);
            checkPdfHeads(ink, where, place, faults);
            const std::size_t count = ink.bars.size() > 1 ? ink.bars.size() - 1 : 0;
            // The key the system opens in (a part in a new key opens its systems with it).
            int systemKey = exports::detail::keySignature(document.sections().front().key);
            const auto at = walk.take(count);
            if (at && at->second < walk.sections[at->first].second.size()) {
                const std::vector<exports::MeasureKey> keys = exports::detail::measureKeys(
                    document, *walk.sections[at->first].first,
                    {walk.sections[at->first].second[at->second]});
                if (!keys.empty()) systemKey = keys.front().count;
            }
            if (at)
                checkPdfTimeSignatures(document, walk, *at, count,
                                       pdfTimeSignatures(*labels, *staves, ink.bars, metrics), place, faults);
            // The staff layer turned top-down, in the block's coordinates.
            const auto down = [staves](QPointF p) {
                return QPointF(staves->origin.x() + p.x(), staves->origin.y() + staves->height - p.y());
            };
            const auto downBox = [&down](const QRectF& box) {
                return QRectF(down(box.topLeft()), down(box.bottomRight())).normalized();
            };
            std::vector<QRectF> boxes;
            std::vector<double> bars;
            std::vector<QRectF> flagsAndBeams;
            for (const exports::PdfEllipse& head : staves->list.all<exports::PdfEllipse>()) {
                if (head.radiusX > 2.0)
                    boxes.push_back(downBox(QRectF(head.centre.x() - head.radiusX, head.centre.y() - head.radiusY,
                                                   2 * head.radiusX, 2 * head.radiusY)));
            }
            std::size_t keySigns = 0;
            const std::vector<QRectF> accidentals = accidentalBoxes(staves->list, keySigns);
            // The key signature is drawn first; the first note's accidental may follow it
            // before any head.
            keySigns = std::min<std::size_t>(keySigns, static_cast<std::size_t>(std::abs(systemKey)));
            for (const QRectF& box : accidentals) boxes.push_back(downBox(box));
            for (const exports::PdfLine& line : staves->list.all<exports::PdfLine>()) {
                if (std::abs(line.width - 0.6) < 1e-9 && std::abs(line.from.x() - line.to.x()) < 1e-9 &&
                    std::abs(std::abs(line.from.y() - line.to.y()) - 32.0) < 1e-6)
                    bars.push_back(staves->origin.x() + line.from.x());
                if (std::abs(line.width - 3.2) < 1e-9 || std::abs(line.width - 2.5) < 1e-9)
                    flagsAndBeams.push_back(downBox(QRectF(line.from, line.to).normalized()));
            }
            for (const exports::PdfCurve& flag : staves->list.all<exports::PdfCurve>()) {
                if (std::abs(flag.width - 0.9) > 1e-9) continue;
                flagsAndBeams.push_back(downBox(QRectF(flag.from, flag.to).normalized().united(
                    QRectF(flag.control1, flag.control2).normalized())));
            }
            // Texts on and above the staff: numbers, part labels, the time signature, clefs and
            // rests, measured as laid out. The names in the gutter's left stand apart.
            std::vector<QRectF> times;
            for (const exports::PdfText& text : labels->list.all<exports::PdfText>()) {
                const QRectF box(text.topLeft, QSizeF(metrics.width(text.text, text.role, text.size),
                                                      metrics.lineHeight(text.role, text.size)));
                if (text.role == exports::PdfFontRole::textBold) times.push_back(box);
                if (text.role == exports::PdfFontRole::text && box.left() >= exports::page::kGutter)
                    boxes.push_back(box.adjusted(0, box.height() * 0.2, 0, -box.height() * 0.2));
                // Rests by their ink: they stand clear of the heads, accidentals and each other.
                if (const QRectF ink = exports::detail::restInk(text); !ink.isEmpty())
                    boxes.push_back(ink);
            }
            if (overlappingPairs(boxes) > 0) ++faults[{overlap, place}];
            std::vector<QLineF> barLines;
            for (const double x : bars) barLines.push_back(QLineF(x, 0, x, 1));
            if (std::any_of(flagsAndBeams.begin(), flagsAndBeams.end(),
                            [&barLines](const QRectF& flag) { return crossesBar(flag, barLines); }))
                ++faults[{flagOverBar, place}];
            checkPdfNothingOver(*staves, *labels, accidentals, keySigns, !times.empty(), metrics, where, place, faults);
            if (!times.empty()) {
                double keyRight = -1e9;
                for (std::size_t k = 0; k < keySigns; ++k)
                    keyRight = std::max(keyRight, downBox(accidentals[k]).right());
                double timeLeft = 1e9;
                for (const QRectF& box : times) timeLeft = std::min(timeLeft, box.left());
                if (keyRight > timeLeft + 0.5) ++faults[{keyAfterTime, place}];
            }
        }
    }
}

/// One catalogue tune: its asset path and its compiled score.
struct CatalogueScore {
    library::Tune tune;
    QString file;
};

std::vector<CatalogueScore> catalogueScores() {
    const QString database =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    if (!QFile::exists(database)) return {};
    std::vector<CatalogueScore> scores;
    for (const library::Tune& tune : library::TuneCatalogDatabase::readTunes(database)) {
        const std::optional<QString> key = precompiledScoreKey(tune.assetPath());
        if (!key) continue;
        // The archive's key "assets/scores/…" is the file under the build's assets folder.
        const QString file = QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/../") +
                             key->mid(QStringLiteral("assets/").size());
        const QString only = qEnvironmentVariable("REELVANE_NOTATION_ONLY");
        if (!only.isEmpty() && tune.title() != only) continue;
        if (QFile::exists(file)) scores.push_back({tune, file});
    }
    return scores;
}

/// For a reader comparing engravings: with REELVANE_NOTATION_DUMP naming a folder and
/// REELVANE_NOTATION_DUMP_TITLES titles ("|" between), those tunes' staff, numbered and ABC
/// views (PNG) and score PDF are written there.
void dumpForComparison(const library::Tune& tune, const SharedScoreDocument& document,
                       const set_builder::TradSet& set) {
    const QString folder = qEnvironmentVariable("REELVANE_NOTATION_DUMP");
    if (folder.isEmpty() ||
        !qEnvironmentVariable("REELVANE_NOTATION_DUMP_TITLES").split(u'|').contains(tune.title()))
        return;
    QString name = tune.assetPath();
    name.replace(u'/', u'_');
    constexpr double kWidth = 1000;
    for (const auto& [mode, suffix] :
         {std::pair{ScoreNotationMode::staff, "_staff_view.png"},
          std::pair{ScoreNotationMode::numbered, "_numbered_view.png"},
          std::pair{ScoreNotationMode::abc, "_abc_view.png"}}) {
        ScorePainterInputs inputs;
        inputs.layout = std::make_shared<const ScoreLayout>(
            ScoreLayout::build(*document, mode, std::nullopt, true, kWidth, 640));
        inputs.document = document;
        inputs.mode = mode;
        inputs.layoutWidth = kWidth;
        inputs.showSectionHeaders = true;
        QImage image(static_cast<int>(kWidth), static_cast<int>(std::ceil(inputs.layout->height)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            ScorePainter(inputs).paint(painter, QSizeF(image.width(), image.height()));
        }
        image.save(QDir(folder).filePath(name + QLatin1String(suffix)));
    }
    exports::EnsembleScoreInput input;
    input.set = &set;
    input.document = document.get();
    input.notes = exports::detail::melodyNotes(*document);
    QFile pdf(QDir(folder).filePath(name + QStringLiteral("_score.pdf")));
    if (pdf.open(QIODevice::WriteOnly))
        pdf.write(exports::renderEnsembleScorePdf(
            input, {theme::AppFonts::textFamily(), theme::AppFonts::musicFamily()}));
}

/// The faults of one tune, by rule and place.
Faults faultsOf(const CatalogueScore& score) {
    Faults faults;
    QFile file(score.file);
    if (!file.open(QIODevice::ReadOnly)) return faults;
    nlohmann::ordered_json map = library::PackedJsonAsset::decode(file.readAll());
    library::PlaybackMap::unifyGuitarMaps(map);
    const int playedBars = static_cast<int>(library::PlaybackMap::barGrid(map).size());
    const WrittenMarks written = writtenMarks(map);
    ScoreSourcesByPath maps;
    maps.set(score.tune.assetPath(), std::make_shared<const nlohmann::ordered_json>(std::move(map)));
    const set_builder::TradSet set(set_builder::TradSet::Fields{
        .storedName = score.tune.title(),
        .entries = {set_builder::SetEntry(set_builder::SetEntry::Fields{
            .tune = score.tune, .repeats = 1, .numberedBasis = QStringLiteral("auto")})}});
    const SharedScoreDocument document = ScoreDocumentLoader::fromPcSources(set, maps);
    if (!document) return faults;
    dumpForComparison(score.tune, document, set);
    // Pitch as read: every head of the staff reads as the note it stands for.
    for (const std::string& what : testing::misreadHeads(*document))
        faults.add(pitchAsRead, QStringLiteral("staff"), QString::fromStdString(what));
    checkView(*document, document, ScoreNotationMode::staff, QStringLiteral("staff"), faults,
              playedBars);
    checkView(*document, document, ScoreNotationMode::numbered, QStringLiteral("numbered"), faults);
    checkView(*document, document, ScoreNotationMode::abc, QStringLiteral("abc"), faults);
    checkWithChordNames(*document, document, ScoreNotationMode::staff, QStringLiteral("staff"), faults);
    checkWithChordNames(*document, document, ScoreNotationMode::numbered, QStringLiteral("numbered"), faults);
    checkAbcAsWritten(*document, written, faults);
    checkPdf(*document, set, faults);
    return faults;
}

/// "rule<TAB>place<TAB>tune path" → reason, from the allow-list file.
std::map<QString, QString> allowList() {
    std::map<QString, QString> allowed;
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR) +
               QStringLiteral("/score/notation_layout_allow_list.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return allowed;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 4)
            allowed[fields[0] + u'\t' + fields[1] + u'\t' + fields[2]] = fields[3];
    }
    return allowed;
}

TEST(CatalogueNotationLayout, EveryTuneReadsCleanlyInEveryViewAndInItsPdf) {
    const std::vector<CatalogueScore> scores = catalogueScores();
    if (scores.empty()) GTEST_SKIP() << "this build has no catalogue";
    testing::registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT, REELVANE_TEXT_FONT);
    QElapsedTimer clock;
    clock.start();

    // Tunes are independent: a pool of threads takes them in turn, one thread for each core
    // this process may run on (more only make the cores switch between them).
    std::vector<Faults> found(scores.size());
    std::atomic<std::size_t> next{0};
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0
                           ? CPU_COUNT(&cores)
                           : static_cast<int>(std::thread::hardware_concurrency());
    const unsigned threads = std::clamp(static_cast<unsigned>(std::max(usable, 1)), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < scores.size(); i = next++) {
                try {
                    found[i] = faultsOf(scores[i]);
                } catch (const std::exception&) {
                    found[i][{emptyMeasure, QStringLiteral("unreadable")}] = 1;
                }
            }
        });
    }
    for (std::thread& thread : pool) thread.join();

    const std::map<QString, QString> allowed = allowList();
    std::map<std::pair<int, QString>, int> tunesFailing;
    std::set<QString> unexpected;
    std::set<QString> failingKeys;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        for (const auto& [rulePlace, count] : found[i].counts) {
            if (count == 0) continue;
            ++tunesFailing[rulePlace];
            const QString key = QString::fromLatin1(kRuleNames[static_cast<std::size_t>(rulePlace.first)]) +
                                u'\t' + rulePlace.second + u'\t' + scores[i].tune.assetPath();
            failingKeys.insert(key);
            if (!allowed.contains(key))
                unexpected.insert(key + QStringLiteral(" (") + scores[i].tune.title() + u')');
        }
    }
    for (const auto& [rulePlace, count] : tunesFailing) {
        std::printf("[notation] %s in %s: %d of %zu tunes\n", kRuleNames[static_cast<std::size_t>(rulePlace.first)],
                    qPrintable(rulePlace.second), count, scores.size());
        // The first few, with what was wrong.
        int shownFaults = 0;
        for (std::size_t i = 0; i < scores.size() && shownFaults < 5; ++i) {
            const auto what = found[i].first.find(rulePlace);
            if (what == found[i].first.end()) continue;
            ++shownFaults;
            std::printf("[notation]   %s (%s): %s\n", qPrintable(scores[i].tune.title()),
                        qPrintable(scores[i].tune.assetPath()), qPrintable(what->second));
        }
    }
    std::printf("[notation] %zu tunes in %.1f s on %u threads\n", scores.size(),
                static_cast<double>(clock.elapsed()) / 1000.0, threads);
    if (qEnvironmentVariableIsSet("REELVANE_NOTATION_FAULTS")) {
        for (std::size_t i = 0; i < scores.size(); ++i)
            for (const auto& [rulePlace, what] : found[i].first)
                std::printf("%s\t%s\t%s\t%s\n", kRuleNames[static_cast<std::size_t>(rulePlace.first)],
                            qPrintable(rulePlace.second), qPrintable(scores[i].tune.assetPath()), qPrintable(what));
    }
    std::size_t shown = 0;
    for (const QString& key : unexpected) {
        if (++shown > 40) break;
        ADD_FAILURE() << "not on the allow list: " << key.toStdString();
    }
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " faults not on the allow list";
    for (const auto& [key, reason] : allowed) {
        if (!failingKeys.contains(key))
            std::printf("[notation] listed but passing now (remove from the list): %s\n", qPrintable(key));
    }
}

// --- Bars as played, spelling and one numbering ------------------------------------------
//
// Three rules over every catalogue tune, each with its own short list of tunes whose source is
// at fault (a reason each; a listed tune that passes is reported, so that the lists only
// shrink):
// - Bars as played: every bar the staff, numbered and ABC views draw, every bar of the score
//   PDF (the ensemble's draws the same measures) and every bar the performance plays adds up
//   to its meter, except a section's opening pickup and a short last bar; a bar the tune cuts
//   in two (a short closing bar and the next part's pickup, a bar before a repeat and the
//   pickup played after it) counts as one.
// - Spelling: every head of the score PDF, read from its line or space, the key signature and
//   the signs before it, carries the letter and alteration of its ABC note.
// - One numbering: the bar numbers of the staff, numbered and ABC views and those the score PDF
//   prints are the same, bar for bar.

/// One bar in the order drawn or played: where it starts, its length and a full bar's of the
/// meter in force (none for a free meter).
struct PlayedBar {
    double start = 0.0;
    double length = 0.0;
    std::optional<double> full;
};

/// A bar length as a count of 64ths of a quarter.
long barKey(double quarters) { return std::lround(quarters * 64.0); }

/// The lengths of the bars a tune's source itself writes off its meter inside the tune: its
/// text read straight through (every repeat sign and ending mark a plain bar line), less its
/// first and last bar, its full bars and the short bars that pair with the next into a full one
/// (a closing bar and the next part's pickup). A drawn or played bar of one of these lengths is
/// the source's.
std::set<long> sourceOffMeterLengths(const library::Tune& tune) {
    static const QRegularExpression repeats(QStringLiteral(":*\\|+:*"));
    static const QRegularExpression endings(QStringLiteral("\\|\\s*\\[?[1-9](,[1-9])*"));
    QString abc = tune.abc();
    const qsizetype key = abc.indexOf(QRegularExpression(QStringLiteral("^K:"), QRegularExpression::MultilineOption));
    if (key < 0) return {};
    QString body = abc.mid(key);
    body.replace(repeats, QStringLiteral("|"));
    body.replace(endings, QStringLiteral("|"));
    nlohmann::ordered_json structure;
    audio::Meter meter{4, 4};
    try {
        meter = library::AbcTextPreparation::parseMeter(tune.meter());
        structure = library::AbcScoreCompiler::compileScore(tune.copyWith({.abc = abc.left(key) + body}),
                                                            meter.numerator, meter.denominator, std::nullopt, true);
    } catch (const std::exception&) {
        return {};
    }
    const double full = 4.0 * meter.numerator / meter.denominator;
    std::vector<double> lengths;
    std::int64_t bar = INT64_MIN;
    double first = 0.0;
    for (const nlohmann::ordered_json& record : library::PlaybackMap::events(structure)) {
        const library::EventView event(record);
        const std::int64_t written = record.value(library::EventKey::writtenBar, std::int64_t{0});
        if (written != bar || lengths.empty()) {
            bar = written;
            first = event.start();
            lengths.push_back(0.0);
        }
        lengths.back() = event.start() + event.duration() - first;
    }
    std::set<long> found;
    for (std::size_t i = 1; i + 1 < lengths.size(); ++i) {
        if (std::abs(lengths[i] - full) < 0.01) continue;
        const auto pairs = [&](std::size_t other) {
            return other < lengths.size() && lengths[i] < full && lengths[other] < full &&
                   std::abs(lengths[i] + lengths[other] - full) < 0.01;
        };
        if (pairs(i + 1) || pairs(i - 1)) continue;
        found.insert(barKey(lengths[i]));
    }
    return found;
}

/// The first bar that breaks "bars as played" in a run of bars (a section of a view or PDF, or
/// the performance): none when every bar adds up, or is of a length the source writes.
std::optional<QString> barsAsPlayedFault(const std::vector<PlayedBar>& bars, const std::set<long>& sourceLengths) {
    const auto whole = [](const PlayedBar& bar) {
        return !bar.full || std::abs(bar.length - *bar.full) < 0.01;
    };
    const auto shortBar = [](const PlayedBar& bar) { return bar.full && bar.length < *bar.full - 0.01; };
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const PlayedBar& bar = bars[i];
        if (whole(bar)) continue;
        const bool opening = i == 0 && shortBar(bar);
        const bool closing = i + 1 == bars.size() && shortBar(bar);
        const auto pairs = [&](std::size_t other) {
            return other < bars.size() && shortBar(bars[other]) &&
                   std::abs(bar.length + bars[other].length - *bar.full) < 0.01;
        };
        if (opening || closing || pairs(i + 1) || (i > 0 && pairs(i - 1)) ||
            sourceLengths.contains(barKey(bar.length)))
            continue;
        const auto lengthOf = [&](std::size_t other) {
            return other < bars.size() ? QString::number(bars[other].length, 'g', 4) : QStringLiteral("-");
        };
        return QStringLiteral("the bar at %1 holds %2 quarters of a %3-quarter bar (the bars beside it %4 and %5)")
            .arg(bar.start)
            .arg(bar.length, 0, 'g', 4)
            .arg(*bar.full, 0, 'g', 4)
            .arg(i > 0 ? lengthOf(i - 1) : QStringLiteral("-"), lengthOf(i + 1));
    }
    return std::nullopt;
}

/// What a tune breaks of the three rules: where, and the first fault found.
struct PropertyFaults {
    std::optional<QString> barsAsPlayed;
    std::optional<QString> spelling;
    std::optional<QString> oneNumbering;
};

/// Bars as played in a view: each section's measures as laid out.
std::optional<QString> viewBarsFault(const ScoreDocument& document, ScoreNotationMode mode,
                                     const std::set<long>& sourceLengths) {
    const ScoreLayout layout = ScoreLayout::build(document, mode, std::nullopt, true, 1000, 640);
    std::map<int, std::vector<PlayedBar>> bySection;
    for (const SystemLayout& system : layout.systems) {
        const ScoreSection& section = document.sections()[static_cast<std::size_t>(system.sectionIndex)];
        for (const MeasureLayout& measure : system.measures) {
            const QString meter = measure.first < measure.last
                                      ? document.events()[static_cast<std::size_t>(measure.first)].meter.value_or(section.meter)
                                      : section.meter;
            bySection[system.sectionIndex].push_back({measure.start, measure.duration, barQuarters(meter)});
        }
    }
    for (const auto& [section, bars] : bySection)
        if (const auto fault = barsAsPlayedFault(bars, sourceLengths)) return *fault;
    return std::nullopt;
}

/// Bars as played in the score PDF: each section's measures as the PDF draws them.
std::optional<QString> pdfBarsFault(const ScoreDocument& document, const std::set<long>& sourceLengths) {
    for (const ScoreSection& section : document.sections()) {
        std::vector<PlayedBar> bars;
        for (const exports::PdfMeasure& measure : exports::detail::measures(document, section))
            bars.push_back({measure.start, measure.duration, barQuarters(exports::detail::meterIn(measure, section))});
        if (const auto fault = barsAsPlayedFault(bars, sourceLengths)) return *fault;
    }
    return std::nullopt;
}

/// Bars as played in the performance: the compiled tune's bar grid, each bar against its own
/// length.
std::optional<QString> performanceBarsFault(const nlohmann::ordered_json& map, const std::set<long>& sourceLengths) {
    std::vector<PlayedBar> bars;
    for (const nlohmann::ordered_json& record : library::PlaybackMap::barGrid(map)) {
        const library::BarView bar(record);
        bars.push_back({bar.start(), bar.end() - bar.start(),
                        bar.length() > 0 ? std::optional<double>(bar.length()) : std::nullopt});
    }
    return barsAsPlayedFault(bars, sourceLengths);
}

/// The bar numbers a view shows (a pickup's 0 left out), in order.
std::vector<int> viewNumbers(const ScoreDocument& document, ScoreNotationMode mode) {
    const ScoreLayout layout = ScoreLayout::build(document, mode, std::nullopt, true, 1000, 640);
    std::vector<int> numbers;
    for (const SystemLayout& system : layout.systems)
        for (const MeasureLayout& measure : system.measures)
            if (measure.number >= 1) numbers.push_back(measure.number);
    return numbers;
}

/// The bar numbers a laid-out score PDF prints over its measures, in order: the small numbers
/// standing at the top of a system's labels.
std::vector<int> printedNumbers(const exports::EnsembleScoreDocument& pdf) {
    std::vector<int> numbers;
    for (const exports::PdfPage& page : pdf.pages) {
        for (const exports::PdfPlacedBlock& placed : page.blocks) {
            const bool system = std::any_of(placed.block.layers.begin(), placed.block.layers.end(),
                                            [](const exports::PdfLayer& layer) { return layer.yUp; });
            if (!system) continue;
            for (const exports::PdfLayer& layer : placed.block.layers) {
                if (layer.yUp) continue;
                for (const exports::PdfText& text : layer.list.all<exports::PdfText>()) {
                    bool digits = false;
                    const int number = text.text.toInt(&digits);
                    if (digits && text.role == exports::PdfFontRole::text && std::abs(text.size - 8.0) < 1e-9 &&
                        std::abs(text.topLeft.y()) < 1e-9)
                        numbers.push_back(number);
                }
            }
        }
    }
    return numbers;
}

QString numberList(const std::vector<int>& numbers) {
    QStringList texts;
    for (const int number : numbers) texts << QString::number(number);
    return texts.join(u' ');
}

/// One numbering: the views' numbers and the PDF's printed ones, the first place they part.
std::optional<QString> numberingFault(const ScoreDocument& document, const exports::EnsembleScoreDocument& pdf) {
    const std::vector<int> staff = viewNumbers(document, ScoreNotationMode::staff);
    const std::vector<std::pair<const char*, std::vector<int>>> others = {
        {"numbered view", viewNumbers(document, ScoreNotationMode::numbered)},
        {"ABC view", viewNumbers(document, ScoreNotationMode::abc)},
        {"score PDF", printedNumbers(pdf)}};
    for (const auto& [where, numbers] : others) {
        if (numbers == staff) continue;
        const auto parted = std::mismatch(staff.begin(), staff.end(), numbers.begin(), numbers.end());
        const auto at = static_cast<std::size_t>(parted.first - staff.begin());
        return QStringLiteral("the %1 numbers %2 bars, the staff view %3; from bar %4 on: %5 against %6")
            .arg(QLatin1String(where))
            .arg(numbers.size())
            .arg(staff.size())
            .arg(at + 1)
            .arg(numberList(std::vector<int>(numbers.begin() + static_cast<std::ptrdiff_t>(std::min(at, numbers.size())),
                                             numbers.begin() + static_cast<std::ptrdiff_t>(std::min(at + 3, numbers.size())))))
            .arg(numberList(std::vector<int>(staff.begin() + static_cast<std::ptrdiff_t>(std::min(at, staff.size())),
                                             staff.begin() + static_cast<std::ptrdiff_t>(std::min(at + 3, staff.size())))));
    }
    return std::nullopt;
}

/// The written pitch of the document's event that sounds `midi` at `time` in a section; none
/// where no event does.
const ScorePitch* writtenPitchAt(const ScoreDocument& document, const ScoreSection& section, double time, int midi) {
    for (int i = section.firstEventIndex; i < section.endEventIndex; ++i) {
        const ScoreEvent& event = document.events()[static_cast<std::size_t>(i)];
        if (event.startQuarter > time + 0.001) break;
        if (event.startQuarter + event.durationQuarter < time + 0.001) continue;
        for (const ScorePitch& pitch : event.pitches)
            if (pitch.midi == midi) return &pitch;
    }
    // A run of short tuplet notes may stand on the engraver's grid a little off its time: the
    // nearest note of that pitch starting within a 32nd.
    const ScorePitch* nearest = nullptr;
    double distance = 0.126;
    for (int i = section.firstEventIndex; i < section.endEventIndex; ++i) {
        const ScoreEvent& event = document.events()[static_cast<std::size_t>(i)];
        if (std::abs(event.startQuarter - time) >= distance) continue;
        for (const ScorePitch& pitch : event.pitches) {
            if (pitch.midi != midi) continue;
            nearest = &pitch;
            distance = std::abs(event.startQuarter - time);
        }
    }
    return nearest;
}

/// Spelling: the score PDF's heads read as a musician reads them, against the ABC notes the
/// engraver drew them for.
std::optional<QString> spellingFault(const ScoreDocument& document, const exports::EnsembleScoreNotes& notes,
                                     const exports::EnsembleScoreDocument& pdf) {
    // The ABC note of every head the PDF draws, in reading order (a chord from its lowest).
    std::vector<std::pair<int, int>> written;
    for (const ScoreSection& section : document.sections()) {
        for (const exports::PdfMeasure& measure : exports::detail::measures(document, section)) {
            for (const exports::PdfPart& part : notes.parts) {
                for (const exports::NotationAttack& attack :
                     exports::staffMeasure(notes.notes, part, measure, exports::detail::meterIn(measure, section), 0).attacks) {
                    if (attack.rest) continue;
                    for (const int midi : attack.pitches) {
                        const ScorePitch* pitch = writtenPitchAt(document, section, attack.start, midi);
                        written.emplace_back(pitch ? pitchDiatonic(*pitch) : INT_MIN, pitch ? pitch->alter : 0);
                    }
                }
            }
        }
    }
    static constexpr std::array<const char*, 7> kLetters = {"C", "D", "E", "F", "G", "A", "B"};
    const auto name = [](int diatonic, int alter) {
        if (diatonic == INT_MIN) return QStringLiteral("no written note");
        const int octave = diatonic >= 0 ? diatonic / 7 : (diatonic - 6) / 7;
        return QString::fromLatin1(kLetters[static_cast<std::size_t>(diatonic - 7 * octave)]) +
               (alter > 0 ? QString(alter, u'#') : QString(-alter, u'b')) + QString::number(octave);
    };
    reelvane::testing::HeldPitches held;
    std::size_t next = 0;
    std::size_t system = 0;
    for (const exports::PdfPage& page : pdf.pages) {
        for (const exports::PdfPlacedBlock& placed : page.blocks) {
            for (const exports::PdfLayer& layer : placed.block.layers) {
                if (!layer.yUp) continue;
                ++system;
                const reelvane::testing::ReadStaff staff = reelvane::testing::readStaff(layer.list);
                for (const reelvane::testing::ReadNote& note : reelvane::testing::readPitches(staff, 34, &held)) {
                    if (next >= written.size()) return QStringLiteral("system %1: more heads than notes").arg(system);
                    const auto& [diatonic, alter] = written[next++];
                    if (note.diatonic != diatonic || note.alter != alter)
                        return QStringLiteral("system %1, head %2 at x %3 reads %4, the tune writes %5")
                            .arg(system)
                            .arg(next)
                            .arg(note.centre.x(), 0, 'f', 1)
                            .arg(name(note.diatonic, note.alter), name(diatonic, alter));
                }
            }
        }
    }
    if (next != written.size()) return QStringLiteral("%1 heads drawn for %2 notes").arg(next).arg(written.size());
    return std::nullopt;
}

PropertyFaults propertyFaultsOf(const CatalogueScore& score) {
    PropertyFaults faults;
    QFile file(score.file);
    if (!file.open(QIODevice::ReadOnly)) return faults;
    nlohmann::ordered_json map = library::PackedJsonAsset::decode(file.readAll());
    library::PlaybackMap::unifyGuitarMaps(map);
    const std::set<long> sourceLengths = sourceOffMeterLengths(score.tune);
    const std::optional<QString> performed = performanceBarsFault(map, sourceLengths);
    ScoreSourcesByPath maps;
    maps.set(score.tune.assetPath(), std::make_shared<const nlohmann::ordered_json>(std::move(map)));
    const set_builder::TradSet set(set_builder::TradSet::Fields{
        .storedName = score.tune.title(),
        .entries = {set_builder::SetEntry(set_builder::SetEntry::Fields{
            .tune = score.tune, .repeats = 1, .numberedBasis = QStringLiteral("auto")})}});
    const SharedScoreDocument document = ScoreDocumentLoader::fromPcSources(set, maps);
    if (!document) return faults;

    for (const auto& [mode, where] : {std::pair{ScoreNotationMode::staff, "staff view"},
                                      std::pair{ScoreNotationMode::numbered, "numbered view"},
                                      std::pair{ScoreNotationMode::abc, "ABC view"}}) {
        if (faults.barsAsPlayed) break;
        if (const auto fault = viewBarsFault(*document, mode, sourceLengths))
            faults.barsAsPlayed = QLatin1String(where) + QStringLiteral(": ") + *fault;
    }
    if (!faults.barsAsPlayed)
        if (const auto fault = pdfBarsFault(*document, sourceLengths)) faults.barsAsPlayed = QStringLiteral("score PDF: ") + *fault;
    if (!faults.barsAsPlayed && performed) faults.barsAsPlayed = QStringLiteral("performance: ") + *performed;

    exports::EnsembleScoreInput input;
    input.set = &set;
    input.document = document.get();
    input.notes = exports::detail::melodyNotes(*document);
    const exports::EnsembleScoreDocument pdf = exports::layoutEnsembleScore(input, fixedMetrics());
    faults.spelling = spellingFault(*document, input.notes, pdf);
    faults.oneNumbering = numberingFault(*document, pdf);
    return faults;
}

/// "rule<TAB>tune path" → reason: tunes whose source itself breaks one of the three rules, from
/// their list file.
const std::map<QString, QString>& sourceFaults() {
    static const std::map<QString, QString> listed = [] {
        std::map<QString, QString> found;
        QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR) +
                   QStringLiteral("/score/notation_property_source_faults.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return found;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList fields = line.split(u'\t');
            if (fields.size() >= 3) found[fields[0] + u'\t' + fields[1]] = fields.mid(2).join(u'\t');
        }
        return found;
    }();
    return listed;
}

TEST(CatalogueNotationLayout, BarsAddUpAsPlayedNotesAreSpelledAsWrittenAndBarsAreNumberedAlike) {
    const std::vector<CatalogueScore> scores = catalogueScores();
    if (scores.empty()) GTEST_SKIP() << "this build has no catalogue";
    std::vector<PropertyFaults> found(scores.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0
                           ? CPU_COUNT(&cores)
                           : static_cast<int>(std::thread::hardware_concurrency());
    const unsigned threads = std::clamp(static_cast<unsigned>(std::max(usable, 1)), 1u, 8u);
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < scores.size(); i = next++) {
                try {
                    found[i] = propertyFaultsOf(scores[i]);
                } catch (const std::exception& error) {
                    found[i].barsAsPlayed = QStringLiteral("unreadable: ") + QString::fromUtf8(error.what());
                }
            }
        });
    }
    for (std::thread& thread : pool) thread.join();

    const std::map<QString, QString>& listed = sourceFaults();
    std::set<QString> failing;
    for (const auto& [rule, field] : {std::pair{"bars-as-played", &PropertyFaults::barsAsPlayed},
                                      std::pair{"spelling", &PropertyFaults::spelling},
                                      std::pair{"one-numbering", &PropertyFaults::oneNumbering}}) {
        int count = 0;
        int unexpected = 0;
        for (std::size_t i = 0; i < scores.size(); ++i) {
            const std::optional<QString>& fault = found[i].*field;
            if (!fault) continue;
            ++count;
            const QString key = QLatin1String(rule) + u'\t' + scores[i].tune.assetPath();
            failing.insert(key);
            if (qEnvironmentVariableIsSet("REELVANE_NOTATION_FAULTS"))
                std::printf("%s\t%s\t%s\n", qPrintable(key), qPrintable(scores[i].tune.title()), qPrintable(*fault));
            if (listed.contains(key)) continue;
            if (++unexpected <= 10)
                ADD_FAILURE() << rule << " in " << scores[i].tune.title().toStdString() << " ("
                              << scores[i].tune.assetPath().toStdString() << "): " << fault->toStdString();
        }
        std::printf("[notation] %s: %d of %zu tunes (%d not listed)\n", rule, count, scores.size(), unexpected);
    }
    for (const auto& [key, reason] : listed)
        if (!failing.contains(key))
            std::printf("[notation] listed but passing now (remove from the list): %s\n", qPrintable(key));
}

/// A catalogue tune's compiled map, as the score reads it.
ScoreSource catalogueMap(const CatalogueScore& score) {
    QFile file(score.file);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    nlohmann::ordered_json map = library::PackedJsonAsset::decode(file.readAll());
    library::PlaybackMap::unifyGuitarMaps(map);
    return std::make_shared<const nlohmann::ordered_json>(std::move(map));
}

/// A set's own transposition of a catalogue tune to another tonic, and its compiled map.
std::pair<library::Tune, ScoreSource> transposedTune(const library::Tune& tune, const QString& tonic) {
    const library::AbcTranspositionResult moved = library::AbcTransposition::transpose(tune.abc(), tonic);
    const QString path = QStringLiteral("set-transposed/") +
                         QString::fromLatin1(QCryptographicHash::hash(moved.abc().toUtf8(),
                                                                      QCryptographicHash::Sha256)
                                                 .toHex()) +
                         QStringLiteral(".abc");
    const library::CompiledUserAbc compiled = library::UserAbcImport::compile(
        {.assetPath = path, .source = moved.abc(), .title = tune.title(), .rhythm = tune.rhythm(),
         .meter = tune.meter(), .key = moved.keyLabel()});
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = compiled.tune().abc();
    fields.title = tune.title();
    fields.rhythm = tune.rhythm();
    fields.meter = tune.meter();
    fields.key = moved.keyLabel();
    fields.referenceNumber = compiled.tune().referenceNumber();
    fields.playbackPath = path + QStringLiteral(".playback");
    fields.source = QStringLiteral("transposed");
    fields.abcHash = library::normalizedAbcHash(compiled.tune().abc());
    fields.sourceVersionId = tune.id();
    fields.semitones = moved.semitones();
    return {library::Tune(std::move(fields)), std::make_shared<const nlohmann::ordered_json>(compiled.playback())};
}

/// A score PDF laid out, with the document and notes it was drawn from.
struct LaidScore {
    SharedScoreDocument document;
    exports::EnsembleScoreNotes notes;
    exports::EnsembleScoreDocument pdf;
};

/// A score laid out from its inputs as the export makes them.
LaidScore laidOut(const exports::EnsembleScoreInputs& inputs) {
    LaidScore laid;
    laid.document = inputs.document;
    laid.notes = inputs.notes;
    laid.pdf = exports::layoutEnsembleScore(inputs.input(), fixedMetrics());
    return laid;
}

/// The ensemble score of a set (the default lead and accompaniment, each tune played twice) as
/// its export makes it: an arrangement of the set, and the score's inputs from it and the set.
LaidScore ensembleScore(const set_builder::TradSet& set, const std::vector<ScoreSource>& sources) {
    const arrangement::PcArrangement take = arrangement::PcArrangement::fromSetSources(sources, set, 7);
    return laidOut(exports::ensembleScoreInputs(set, sources, take));
}

/// A single tune's score PDF: its melody.
LaidScore singleTuneScore(const library::Tune& tune, const ScoreSource& source) {
    const set_builder::TradSet set(set_builder::TradSet::Fields{
        .storedName = tune.title(),
        .entries = {set_builder::SetEntry(set_builder::SetEntry::Fields{
            .tune = tune, .repeats = 1, .numberedBasis = QStringLiteral("auto")})}});
    return laidOut(exports::ensembleScoreInputs(set, {source}, std::nullopt));
}

/// The first system block of each section of a laid-out score, in section order.
std::vector<const exports::PdfBlock*> openingSystems(const LaidScore& laid) {
    std::vector<const exports::PdfBlock*> openings;
    PdfSystemWalk walk(*laid.document);
    for (const exports::PdfPage& page : laid.pdf.pages) {
        for (const exports::PdfPlacedBlock& placed : page.blocks) {
            const auto staves = std::find_if(placed.block.layers.begin(), placed.block.layers.end(),
                                             [](const exports::PdfLayer& layer) { return layer.yUp; });
            if (staves == placed.block.layers.end()) continue;
            const PdfStaffInk ink = staffInk(placed.block, *staves);
            const auto at = walk.take(ink.bars.size() > 1 ? ink.bars.size() - 1 : 0);
            if (at && at->second == 0) openings.push_back(&placed.block);
        }
    }
    return openings;
}

/// The first events the top staff of a system draws, left to right: a rest by its sign, a
/// note by its heads (filled or hollow) and their places on the staff, counted from the first
/// note's first head (so that a part written an octave away reads the same).
QStringList openingEvents(const exports::PdfBlock& block, std::size_t count) {
    const exports::PdfLayer* staves = nullptr;
    const exports::PdfLayer* labels = nullptr;
    for (const exports::PdfLayer& layer : block.layers) (layer.yUp ? staves : labels) = &layer;
    if (!staves || !labels) return {};
    const PdfStaffInk ink = staffInk(block, *staves);
    if (ink.lines.size() < 5) return {};
    // The top staff's band: up to halfway to the next staff.
    const double low = ink.lines.size() > 5 ? (ink.lines[4] + ink.lines[5]) / 2 : -1e9;
    const auto inBand = [low](double y) { return y > low; };
    std::map<double, QString> events;
    std::optional<double> reference;
    std::map<double, std::vector<const exports::PdfEllipse*>> columns;
    for (const exports::PdfEllipse& head : ink.heads)
        if (inBand(head.centre.y())) columns[std::round(head.centre.x() * 10) / 10].push_back(&head);
    for (auto& [x, heads] : columns) {
        std::sort(heads.begin(), heads.end(),
                  [](const auto* a, const auto* b) { return a->centre.y() < b->centre.y(); });
        if (!reference) reference = heads.front()->centre.y();
        QString text = heads.front()->filled ? QStringLiteral("note") : QStringLiteral("open note");
        for (const auto* head : heads) text += u' ' + QString::number(std::lround((head->centre.y() - *reference) / 4));
        events[x] = text;
    }
    for (const exports::PdfText& text : labels->list.all<exports::PdfText>()) {
        const QRectF rest = exports::detail::restInk(text);
        if (rest.isEmpty()) continue;
        const double y = staves->origin.y() + staves->height - rest.center().y();
        if (inBand(y))
            events[std::round((rest.center().x() - staves->origin.x()) * 10) / 10] =
                QStringLiteral("rest %1").arg(text.text.toUcs4().value(0), 0, 16);
    }
    QStringList first;
    for (const auto& [x, text] : events) {
        if (first.size() >= static_cast<qsizetype>(count)) break;
        first.push_back(text);
    }
    return first;
}

/// Catalogue tunes with a pickup, of a rhythm, in catalogue order: at most `count`.
std::vector<const CatalogueScore*> tunesWithPickups(const std::vector<CatalogueScore>& scores,
                                                    const QString& rhythm, std::size_t count) {
    std::vector<const CatalogueScore*> found;
    for (const CatalogueScore& score : scores) {
        if (found.size() >= count) break;
        if (score.tune.rhythm() != rhythm) continue;
        const ScoreSource map = catalogueMap(score);
        if (!map) continue;
        const LaidScore alone = [&] {
            LaidScore laid;
            ScoreSourcesByPath maps;
            maps.set(score.tune.assetPath(), map);
            laid.document = ScoreDocumentLoader::fromPcSources(
                set_builder::TradSet(set_builder::TradSet::Fields{
                    .storedName = score.tune.title(),
                    .entries = {set_builder::SetEntry(set_builder::SetEntry::Fields{.tune = score.tune, .repeats = 1})}}),
                maps);
            return laid;
        }();
        if (!alone.document || alone.document->sections().empty()) continue;
        const auto measures = exports::detail::measures(*alone.document, alone.document->sections().front());
        if (measures.size() > 1 && measures.front().number == 0) found.push_back(&score);
    }
    return found;
}

TEST(CatalogueNotationLayout, EachTuneOfAnEnsembleScoreOpensAsItsOwnScoreAndItsBarsAddUp) {
    const std::vector<CatalogueScore> scores = catalogueScores();
    if (scores.empty()) GTEST_SKIP() << "this build has no catalogue";
    const auto titled = [&scores](const QString& title) -> const CatalogueScore* {
        const auto found = std::find_if(scores.begin(), scores.end(),
                                        [&title](const CatalogueScore& s) { return s.tune.title() == title; });
        return found == scores.end() ? nullptr : &*found;
    };
    // Sets of tunes with pickups, the second of each transposed.
    struct Planned {
        std::vector<const CatalogueScore*> tunes;
        QString tonic;
    };
    std::vector<Planned> planned;
    const CatalogueScore* maid = titled(QStringLiteral("The Maid Behind the Bar"));
    const CatalogueScore* spire = titled(QStringLiteral("The Silver Spire"));
    if (maid && spire) planned.push_back({{maid, spire}, QStringLiteral("E")});
    for (const auto& [rhythm, tonic] : {std::pair{QStringLiteral("Jig"), QStringLiteral("A")},
                                        std::pair{QStringLiteral("Hornpipe"), QStringLiteral("G")},
                                        std::pair{QStringLiteral("Polka"), QStringLiteral("D")}}) {
        const std::vector<const CatalogueScore*> found = tunesWithPickups(scores, rhythm, 6);
        if (found.size() >= 2) planned.push_back({found, tonic});
    }
    ASSERT_FALSE(planned.empty());

    int failures = 0;
    for (const Planned& plan : planned) {
        // The first tune as it is, then the first of the others that transposes.
        std::vector<library::Tune> tunes{plan.tunes.front()->tune};
        std::vector<ScoreSource> sources{catalogueMap(*plan.tunes.front())};
        for (std::size_t i = 1; i < plan.tunes.size() && tunes.size() < 2; ++i) {
            try {
                auto [tune, source] = transposedTune(plan.tunes[i]->tune, plan.tonic);
                tunes.push_back(std::move(tune));
                sources.push_back(std::move(source));
            } catch (const std::exception&) {
                // Some ABC does not transpose; the next tune may.
            }
        }
        if (tunes.size() < 2) continue;
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Set");
        for (const library::Tune& tune : tunes)
            fields.entries.emplace_back(set_builder::SetEntry::Fields{.tune = tune, .repeats = 2});
        const set_builder::TradSet set(fields);
        QString name;
        for (const library::Tune& tune : tunes) name += (name.isEmpty() ? QString() : QStringLiteral(" then ")) + tune.title() + u' ' + tune.key();
        SCOPED_TRACE(name.toStdString());

        const LaidScore ensemble = ensembleScore(set, sources);
        ASSERT_TRUE(ensemble.document);
        const std::vector<const exports::PdfBlock*> openings = openingSystems(ensemble);
        ASSERT_EQ(openings.size(), tunes.size());
        for (std::size_t i = 0; i < tunes.size(); ++i) {
            const LaidScore alone = singleTuneScore(tunes[i], sources[i]);
            const std::vector<const exports::PdfBlock*> own = openingSystems(alone);
            ASSERT_EQ(own.size(), 1u);
            const QStringList expected = openingEvents(*own.front(), 6);
            const QStringList found = openingEvents(*openings[i], 6);
            EXPECT_EQ(found, expected) << "the opening of " << tunes[i].title().toStdString() << " ("
                                        << kRuleNames[setOpening] << "):\n  ensemble: "
                                        << found.join(QStringLiteral(", ")).toStdString() << "\n  alone:    "
                                        << expected.join(QStringLiteral(", ")).toStdString();
            failures += found != expected;
        }
        Faults faults;
        checkPdfBars(*ensemble.document, ensemble.notes, QStringLiteral("ensemble"), faults);
        for (const auto& [rulePlace, count] : faults.counts) {
            ++failures;
            ADD_FAILURE() << kRuleNames[static_cast<std::size_t>(rulePlace.first)] << " in the ensemble score: "
                          << count << " bars; the first: " << faults.first[rulePlace].toStdString();
        }
    }
    std::printf("[notation] %zu ensemble sets, %d faults\n", planned.size(), failures);
}

}  // namespace
}  // namespace reelvane::score::catalogue_layout_tests
