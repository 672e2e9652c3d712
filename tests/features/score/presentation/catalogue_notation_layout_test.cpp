// Every tune of this build's catalogue drawn as a reader meets it: in the staff, numbered and ABC
// views (painted onto a recording device that keeps the marks drawn) and in the single tune's
// score PDF (its display lists). Per staff, no two note heads, accidentals (grace notes' as
// well as notes'), rests, numbers or text marks overlap; no flag or beam crosses a bar line; the
// key signature comes before the time signature; no measure is empty unless the tune writes a
// rest there. Tunes whose known faults
// are listed in tests/data/score/notation_layout_allow_list.txt may fail
// that rule in that place only (lines "rule<TAB>place<TAB>tune path<TAB>reason"); a listed tune
// that passes is reported, so that the list only shrinks. REELVANE_NOTATION_FAULTS=1 prints
// every fault in the list's form; REELVANE_NOTATION_ONLY=<title> checks the tunes of one title;
// REELVANE_NOTATION_PAIRS=1 prints the boxes of every overlapping pair.
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/playback_map.h"
#include "features/score/data/score_source.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"
#include "core/theme/app_fonts.h"
#include "reelvane_test_paths.h"
#include "support/score_test_fonts.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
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

/// What a painting left on the recording device.
struct Drawn {
    std::vector<Mark> marks;
    /// Flags (paths) and beams (4-pixel lines).
    std::vector<QRectF> flagsAndBeams;
    /// Vertical bar lines: x, top, bottom.
    std::vector<QLineF> bars;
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
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QLineF line = transform_.map(lines[i]);
            if (std::abs(line.dx()) < 0.01 && std::abs(line.dy()) > 20.0 &&
                (std::abs(pen_.widthF() - 1.25) < 0.01 || std::abs(pen_.widthF() - 1.15) < 0.01)) {
                drawn_.bars.push_back(line);
            } else if (std::abs(pen_.widthF() - 4.0) < 0.01) {
                drawn_.flagsAndBeams.push_back(QRectF(line.p1(), line.p2()).normalized());
            }
        }
    }
    void drawPath(const QPainterPath& path) override {
        const QRectF box = transform_.map(path).boundingRect();
        if (inText_) {
            text_ = text_.isNull() ? box : text_.united(box);
            return;
        }
        if (pen_.style() != Qt::NoPen && std::abs(pen_.widthF() - 1.3) < 0.01) {
            drawn_.flagsAndBeams.push_back(box);
        }
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // The run's outline, through the painter: its box is the glyphs' ink.
        inText_ = true;
        text_ = QRectF();
        QPaintEngine::drawTextItem(p, item);
        inText_ = false;
        if (!text_.isNull() && text_.width() > 0.5) drawn_.marks.push_back({text_});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}

private:
    Drawn& drawn_;
    QTransform transform_;
    QPen pen_;
    bool inText_ = false;
    QRectF text_;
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
enum Rule { overlap, flagOverBar, keyAfterTime, emptyMeasure, ruleCount };
constexpr std::array<const char*, ruleCount> kRuleNames = {"overlap", "flag-over-bar",
                                                           "time-before-key", "empty-measure"};

/// Faults per rule and place ("staff", "numbered", "abc", "pdf").
using Faults = std::map<std::pair<int, QString>, int>;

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

void checkView(const ScoreDocument& document, const SharedScoreDocument& shared,
               ScoreNotationMode mode, const QString& place, Faults& faults) {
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
    const exports::EnsembleScoreDocument laid = exports::layoutEnsembleScore(input, metrics);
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
            keySigns = std::min<std::size_t>(
                keySigns, static_cast<std::size_t>(std::abs(
                              exports::detail::keySignature(document.sections().front().key))));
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
    ScoreSourcesByPath maps;
    maps.set(score.tune.assetPath(), std::make_shared<const nlohmann::ordered_json>(std::move(map)));
    const set_builder::TradSet set(set_builder::TradSet::Fields{
        .storedName = score.tune.title(),
        .entries = {set_builder::SetEntry(set_builder::SetEntry::Fields{
            .tune = score.tune, .repeats = 1, .numberedBasis = QStringLiteral("auto")})}});
    const SharedScoreDocument document = ScoreDocumentLoader::fromPcSources(set, maps);
    if (!document) return faults;
    dumpForComparison(score.tune, document, set);
    checkView(*document, document, ScoreNotationMode::staff, QStringLiteral("staff"), faults);
    checkView(*document, document, ScoreNotationMode::numbered, QStringLiteral("numbered"), faults);
    checkView(*document, document, ScoreNotationMode::abc, QStringLiteral("abc"), faults);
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
        for (const auto& [rulePlace, count] : found[i]) {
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
    }
    std::printf("[notation] %zu tunes in %.1f s on %u threads\n", scores.size(),
                static_cast<double>(clock.elapsed()) / 1000.0, threads);
    if (qEnvironmentVariableIsSet("REELVANE_NOTATION_FAULTS")) {
        for (const QString& key : failingKeys) std::printf("%s\n", qPrintable(key));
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

}  // namespace
}  // namespace reelvane::score::catalogue_layout_tests
