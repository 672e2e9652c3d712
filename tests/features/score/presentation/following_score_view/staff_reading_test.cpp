// Small tunes drawn on the staff as a reader meets them: what is drawn must read as the rhythm
// and meter the ABC writes. Each fixture shows a fault the view once had: a flag or a dot
// running into the next note, a sixteenth triplet drawn dotted, a full bar in a shorter meter
// taken for a pickup, a part label standing over the bar that still ends the part before.
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "support/score_test_fonts.h"
#include "support/score_tune_documents.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace reelvane::score::staff_reading_tests {
namespace {

/// What a staff painting drew, in device coordinates: note heads, dots, flags and the ink of
/// rests (their hooks and strokes).
struct Drawn {
    std::vector<QRectF> heads;
    std::vector<QRectF> dots;
    std::vector<QRectF> flags;
    std::vector<QRectF> rests;
};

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
        const double scale = std::hypot(transform_.m11(), transform_.m12());
        const QPointF centre = transform_.map(rect.center());
        const QRectF box(centre.x() - rect.width() * scale / 2,
                         centre.y() - rect.height() * scale / 2, rect.width() * scale,
                         rect.height() * scale);
        if (std::abs(rect.width() - 3.0) < 0.01) drawn_.dots.push_back(box);
        else if (std::abs(rect.width() - rect.height()) < 0.01) drawn_.rests.push_back(box);
        else if (rect.width() >= 9.0) drawn_.heads.push_back(box);
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            if (std::abs(pen_.widthF() - 1.4) < 0.01)
                drawn_.rests.push_back(QRectF(transform_.map(lines[i].p1()),
                                              transform_.map(lines[i].p2()))
                                           .normalized());
        }
    }
    void drawPath(const QPainterPath& path) override {
        const QRectF box = transform_.map(path).boundingRect();
        if (pen_.style() == Qt::NoPen) return;
        if (std::abs(pen_.widthF() - 1.3) < 0.01) drawn_.flags.push_back(box);
        else if (std::abs(pen_.widthF() - 1.4) < 0.01) drawn_.rests.push_back(box);
    }
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}

private:
    Drawn& drawn_;
    QTransform transform_;
    QPen pen_;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(Drawn& drawn, QSize size) : engine_(drawn), size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    mutable RecordingEngine engine_;
    QSize size_;
};

SharedScoreDocument tune(const char* body) {
    return testing::scoreDocumentOfAbc(QString::fromUtf8(body), QStringLiteral("reading.abc"));
}

ScoreLayout staffLayout(const ScoreDocument& document, double width) {
    return ScoreLayout::build(document, ScoreNotationMode::staff, std::nullopt, false, width, 860);
}

Drawn paintStaff(const SharedScoreDocument& document, double width) {
    testing::registerScoreFonts();
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(staffLayout(*document, width));
    inputs.document = document;
    inputs.mode = ScoreNotationMode::staff;
    inputs.layoutWidth = width;
    Drawn drawn;
    RecordingDevice device(drawn, QSize(static_cast<int>(width),
                                        static_cast<int>(std::ceil(inputs.layout->height))));
    QPainter painter(&device);
    ScorePainter(inputs).paint(painter, QSizeF(width, inputs.layout->height));
    return drawn;
}

bool touches(const QRectF& a, const QRectF& b) {
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() &&
           b.top() < a.bottom();
}

// "A3 B e2" in 3/4: the lone eighth's flag bends toward the higher quarter after it; a dotted
// eighth before a sixteenth rest, its dot toward the rest.
TEST(StaffReading, NoFlagOrDotReachesTheNextNoteOrRest) {
    const SharedScoreDocument document = tune(
        "X:1\nT:Flags\nM:3/4\nL:1/8\nK:G\n"
        "A3 B e2 | G3 A d2 | B3 A g2 | A3 B e2 | d3 B c2 | A3 B e2 | B3 A g2 | G6 |\n"
        "A3/2z/ B3/2z/ c3/2z/ | A3/2z/ B3/2z/ c2 | A3 B e2 | G3 A d2 |\n");
    ASSERT_TRUE(document);
    for (const double width : {1000.0, 420.0}) {
        const Drawn drawn = paintStaff(document, width);
        ASSERT_FALSE(drawn.flags.empty());
        ASSERT_FALSE(drawn.rests.empty());
        for (const QRectF& flag : drawn.flags) {
            for (const QRectF& head : drawn.heads) {
                EXPECT_FALSE(touches(flag.adjusted(-1, -1, 1, 1), head))
                    << "a flag runs into a head at " << width;
            }
        }
        for (const QRectF& dot : drawn.dots) {
            for (const QRectF& head : drawn.heads)
                EXPECT_FALSE(touches(dot, head)) << "a dot sits on a head at " << width;
            for (const QRectF& rest : drawn.rests)
                EXPECT_FALSE(touches(dot, rest)) << "a dot sits on a rest at " << width;
        }
    }
}

// "(3A/B/c/" under L:1/8: three sixteenths under a 3, no dots.
TEST(StaffReading, ASixteenthTripletIsDrawnAtItsWrittenValueWithoutDots) {
    const SharedScoreDocument document =
        tune("X:1\nT:Triplet\nM:2/4\nL:1/8\nK:D\nd2 c (3A/B/c/ | d4 |\n");
    ASSERT_TRUE(document);
    const Drawn drawn = paintStaff(document, 1000);
    EXPECT_EQ(drawn.heads.size(), 6u);
    EXPECT_TRUE(drawn.dots.empty());
}

// A strain in 4/4, then one in 3/4 and one in 6/8: their first bars are full bars of the meter
// in force, numbered on, the strains laid out as four bars a row like the first.
TEST(StaffReading, AFullBarOfAShorterMeterIsNoPickup) {
    const SharedScoreDocument document = tune(
        "X:1\nT:Meters\nM:4/4\nL:1/8\nK:G\n"
        "|:GABc d2 d2|dedB d2 BA|GABc dedB|A4 G4:|\n"
        "M:3/4\n|:d2 F2 A2|d4 fe|d2 F2 A2|B4 A2:|\n"
        "M:6/8\n|:DEF DEF|DEF DEF|DEF DEF|DEF D3:|\n");
    ASSERT_TRUE(document);
    const ScoreLayout layout = staffLayout(*document, 1000);
    std::vector<int> numbers;
    for (const SystemLayout& system : layout.systems) {
        for (const MeasureLayout& measure : system.measures) numbers.push_back(measure.number);
    }
    // Each strain played twice.
    std::vector<int> expected(24);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(numbers, expected);
    for (const SystemLayout& system : layout.systems) EXPECT_EQ(system.measures.size() % 4, 0u);
}

// A part that starts with a pickup written at the end of the part before ("E2 :| |: gf |"):
// the label stands over the row that starts with the part, never over the part before's end.
TEST(StaffReading, APartLabelStandsAtItsPartNotABarEarly) {
    const SharedScoreDocument document = tune(
        "X:1\nT:Labels\nM:4/4\nL:1/8\nK:Em\n"
        "|:D2|EBBA B2 EB|B2 AB dBAG|FDAD BDAD|FDAD BAGF|\n"
        "EBBA B2 EB|B2 AB defg|afef dBAF|DEFD E2:|\n"
        "|:gf|eB B2 egfg|eB B2 gedB|A2 FA DAFA|BAFA defg|\n"
        "eB B2 egfg|eB B2 defg|afef dBAF|DEFD E2:|\n");
    ASSERT_TRUE(document);
    const ScoreSection& section = document->sections().front();
    ASSERT_GE(section.partSpans.size(), 2u);
    const double partB = section.partSpans[1].start();
    for (const double width : {1000.0, 420.0}) {
        const ScoreLayout layout = staffLayout(*document, width);
        ASSERT_EQ(layout.partLabels.size(), 2u);
        const PartLabelLayout& label = layout.partLabels[1];
        EXPECT_EQ(label.label, QStringLiteral("B"));
        // The row under the label: the first that starts below it.
        const SystemLayout* row = nullptr;
        for (const SystemLayout& system : layout.systems) {
            if (system.top > label.y) {
                row = &system;
                break;
            }
        }
        ASSERT_NE(row, nullptr);
        const ScoreEvent& first =
            document->events()[static_cast<std::size_t>(row->measures.front().first)];
        EXPECT_GE(first.startQuarter, partB - 0.001) << "at " << width;
        // Nor later than the part's first full bar.
        EXPECT_LT(first.measureStartQuarter, partB + 4.0) << "at " << width;
    }
}

}  // namespace
}  // namespace reelvane::score::staff_reading_tests
