// Small tunes drawn on the staff as a reader meets them: what is drawn must read as the rhythm,
// meter and pitches the ABC writes. Each fixture shows a fault the view once had: a flag or a
// dot running into the next note, a sixteenth triplet drawn dotted, a full bar in a shorter
// meter taken for a pickup, a part label standing over the bar that still ends the part before,
// a note moved into another bar keeping the signs of its old bar, a repeated pickup after a
// change of meter drawn as a bar of its own, the numbered view without its tuplet numbers and
// ties, and a key signature's flats drawn smaller and paler than its sharps.
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "support/score_reading.h"
#include "support/score_test_fonts.h"
#include "support/score_tune_documents.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace reelvane::score::staff_reading_tests {
namespace {

/// A run of text drawn: its ink and its colour.
struct DrawnText {
    QRectF ink;
    QRgb color = 0;
    /// Its glyphs' outline on the device, and the scale it was drawn at.
    QPainterPath outline;
    double scale = 1.0;
};

/// What a painting drew, in device coordinates: note heads, dots, flags, the ink of rests
/// (their hooks and strokes), texts and ties (thin filled arcs).
struct Drawn {
    std::vector<QRectF> heads;
    std::vector<QRectF> dots;
    std::vector<QRectF> flags;
    std::vector<QRectF> rests;
    std::vector<DrawnText> texts;
    std::vector<QRectF> ties;
    /// Stems of notes (not of grace notes), as the areas they cover.
    std::vector<QRectF> stems;
    /// The bar lines of the text views (from above the row's texts to below them).
    std::vector<QLineF> textBars;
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
        if (state.state() & DirtyBrush) brush_ = state.brush();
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
            const QLineF line = transform_.map(lines[i]);
            if (std::abs(pen_.widthF() - 1.15) < 0.01 && std::abs(line.dx()) < 0.01)
                drawn_.textBars.push_back(line);
            if ((std::abs(pen_.widthF() - 1.3) < 0.01 || std::abs(pen_.widthF() - 1.9) < 0.01) &&
                std::abs(line.dx()) < 0.01 && std::abs(line.dy()) > 5.0)
                drawn_.stems.push_back(QRectF(line.x1() - pen_.widthF() / 2, std::min(line.y1(), line.y2()),
                                              pen_.widthF(), std::abs(line.dy())));
            if (std::abs(pen_.widthF() - 1.4) < 0.01)
                drawn_.rests.push_back(QRectF(transform_.map(lines[i].p1()),
                                              transform_.map(lines[i].p2()))
                                           .normalized());
        }
    }
    void drawPath(const QPainterPath& path) override {
        const QRectF box = transform_.map(path).boundingRect();
        if (inText_) {
            text_ = text_.isNull() ? box : text_.united(box);
            outline_.addPath(transform_.map(path));
            return;
        }
        if (pen_.style() == Qt::NoPen) return;
        if (std::abs(pen_.widthF() - 1.3) < 0.01) drawn_.flags.push_back(box);
        else if (std::abs(pen_.widthF() - 1.4) < 0.01) drawn_.rests.push_back(box);
        else if (std::abs(pen_.widthF() - 0.6) < 0.01 && brush_.style() != Qt::NoBrush)
            drawn_.ties.push_back(box);
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // The run's outline, through the painter: its box is the glyphs' ink.
        inText_ = true;
        text_ = QRectF();
        outline_ = QPainterPath();
        const QPen pen = pen_;
        const double scale = std::hypot(transform_.m11(), transform_.m12());
        QPaintEngine::drawTextItem(p, item);
        inText_ = false;
        if (!text_.isNull()) drawn_.texts.push_back({text_, pen.color().rgba(), outline_, scale});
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
    QPainterPath outline_;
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
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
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

SharedScoreDocument tune(const char* body) {
    return testing::scoreDocumentOfAbc(QString::fromUtf8(body), QStringLiteral("reading.abc"));
}

ScoreLayout staffLayout(const ScoreDocument& document, double width) {
    return ScoreLayout::build(document, ScoreNotationMode::staff, std::nullopt, false, width, 860);
}

Drawn paintStaff(const SharedScoreDocument& document, double width,
                 ScoreNotationMode mode = ScoreNotationMode::staff) {
    testing::registerScoreFonts();
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*document, mode, std::nullopt, false, width, 860));
    inputs.document = document;
    inputs.mode = mode;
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

// Notes the drawing moves into another bar (a long bar split at the meter's bar line, a repeated
// pickup joined to the short bar before it) read at their pitch there: the second B sharp of
// "c2^B2 c2B2" under 2/4 stands in a bar of its own and needs its sharp; the pickup "def" after
// "fe^d e3" shares its bar, so its D needs a natural. The ABC view writes the same signs.
TEST(StaffReading, EveryHeadReadsAsItsPitchInTheBarItIsDrawnIn) {
    struct Case {
        const char* name;
        const char* abc;
        int midi;   // the heads of this pitch…
        int after;  // …after a head of this one in their drawn bar
        const char* sign;
        const char* abcText;
    };
    const std::vector<Case> cases = {
        {"a long bar split", "X:1\nT:Split\nM:2/4\nL:1/8\nK:A\nc2^B2 c2B2|c2^B2 c2B2|\n", 72, 73,
         "♯", "^B2"},
        {"a pickup joined", "X:1\nT:Joined\nM:12/8\nL:1/8\nK:Em\ndef|gdB B2A B2A Bcd|efg fe^d e3:|\n",
         74, 75, "♮", "=d"},
        {"a tie over a split bar", "X:1\nT:Tied\nM:2/4\nL:1/8\nK:C\n^F6 F2|G4|\n", 66, 66, "♯",
         "^F2"},
    };
    for (const Case& c : cases) {
        const SharedScoreDocument document = tune(c.abc);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(testing::misreadHeads(*document), std::vector<std::string>{}) << c.name;
        const std::vector<ScoreEvent>& events = document->events();
        int checked = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].pitches.empty() || events[i].pitches.front().midi != c.midi) continue;
            bool follows = false;
            for (std::size_t k = 0; k < i; ++k)
                follows = follows || (std::abs(events[k].measureStartQuarter -
                                               events[i].measureStartQuarter) < 0.001 &&
                                      !events[k].pitches.empty() &&
                                      events[k].pitches.front().midi == c.after);
            if (!follows) continue;
            ++checked;
            EXPECT_EQ(events[i].pitches.front().accidental, QString::fromUtf8(c.sign))
                << c.name << " at " << events[i].startQuarter;
            EXPECT_TRUE(events[i].abcText.contains(QString::fromUtf8(c.abcText)))
                << c.name << ": " << events[i].abcText.toStdString();
        }
        EXPECT_GE(checked, 1) << c.name;
    }
}

// The Merry Tailor's shape: a part in 9/8, then one in 6/8 whose closing bar of 5/8 the repeated
// pickup completes. The meter in force where those bars meet is 6/8 on both sides, so they are
// one bar, as the same shape under 9/8 is.
TEST(StaffReading, ARepeatedPickupAfterAChangeOfMeterJoinsTheBarBefore) {
    const SharedScoreDocument document = tune(
        "X:1\nT:Tailor\nM:9/8\nL:1/8\nK:D\n"
        "G|FDF G2E E2G|FDF A2D D2:|\n"
        "M:6/8\n"
        "G|F2A ABc|ded cBA|A2D D2:|\n");
    ASSERT_TRUE(document);
    const ScoreLayout layout = staffLayout(*document, 1000);
    EXPECT_EQ(testing::pickupsLeftAlone(*document, layout), std::vector<std::string>{});
    int bars = 0;
    for (const SystemLayout& system : layout.systems) bars += static_cast<int>(system.measures.size());
    // A: G | 9/8 | 8/8 + G | 9/8 | 8/8; B: G | 6/8 | 6/8 | 5/8 + G | 6/8 | 6/8 | 5/8.
    EXPECT_EQ(bars, 12);
}

/// The numbered digits drawn (the tall texts on the row's line, below the basis mark "1=…"),
/// left to right.
std::vector<DrawnText> digitsOf(const Drawn& drawn) {
    double line = 0.0;
    for (const DrawnText& text : drawn.texts)
        if (text.ink.height() > 9.0) line = std::max(line, text.ink.top());
    std::vector<DrawnText> digits;
    for (const DrawnText& text : drawn.texts)
        if (text.ink.height() > 9.0 && text.ink.top() > line - 3.0) digits.push_back(text);
    std::sort(digits.begin(), digits.end(),
              [](const DrawnText& a, const DrawnText& b) { return a.ink.left() < b.ink.left(); });
    return digits;
}

// "(3fgf" in G: the digits 7 1 7 under one "3", centred over them and clear above them; "e4-|e"
// is tied over its bar line by an arc from the first 6 to the second.
TEST(NumberedReading, ATupletShowsItsNumberAndATieCrossesTheBarLine) {
    const SharedScoreDocument triplet =
        tune("X:1\nT:Triplet\nM:2/4\nL:1/8\nK:G\n(3fgf g2|d4|\n");
    ASSERT_TRUE(triplet);
    const Drawn numbered = paintStaff(triplet, 1000, ScoreNotationMode::numbered);
    const std::vector<DrawnText> digits = digitsOf(numbered);
    ASSERT_GE(digits.size(), 3u);
    // The tuplet's number: a small text over the digits (bar numbers stand at the bar lines).
    std::vector<DrawnText> threes;
    for (const DrawnText& text : numbered.texts)
        if (text.ink.height() <= 9.0 && text.ink.left() > digits[0].ink.left() &&
            text.ink.right() < digits[2].ink.right())
            threes.push_back(text);
    ASSERT_EQ(threes.size(), 1u);
    const QRectF mark = threes.front().ink;
    EXPECT_NEAR(mark.center().x(), digits[1].ink.center().x(), 4.0);
    EXPECT_LT(mark.bottom(), digits[0].ink.top());
    EXPECT_GT(mark.top(), digits[0].ink.top() - 20.0);

    const SharedScoreDocument tied = tune("X:1\nT:Tie\nM:2/4\nL:1/8\nK:G\ne4-|e2 d2|\n");
    ASSERT_TRUE(tied);
    const Drawn drawn = paintStaff(tied, 1000, ScoreNotationMode::numbered);
    const std::vector<DrawnText> sixes = digitsOf(drawn);
    ASSERT_GE(sixes.size(), 2u);
    ASSERT_EQ(drawn.ties.size(), 1u);
    const QRectF arc = drawn.ties.front();
    EXPECT_LT(arc.left(), sixes[1].ink.left());
    EXPECT_GT(arc.left(), sixes[0].ink.center().x() - 1.0);
    EXPECT_GT(arc.right(), sixes[0].ink.right() + 20.0);
    EXPECT_LT(arc.right(), sixes[1].ink.center().x() + 1.0);
    EXPECT_LT(arc.bottom(), sixes[0].ink.top());
}

// A key signature of flats reads as clearly as one of sharps: each flat as tall as a sharp, in
// the sharps' colour, the first clear of the clef; so in a change of key.
TEST(StaffReading, KeySignatureFlatsStandAsTallAndDarkAsSharpsClearOfTheClef) {
    // The clefs: the tallest texts; the signs: the texts taller than the meter's and bar
    // numbers' digits, on a staff (within a clef's height).
    const auto clefsOf = [](const Drawn& drawn) {
        std::vector<DrawnText> clefs;
        for (const DrawnText& text : drawn.texts)
            if (text.ink.height() > 40.0) clefs.push_back(text);
        return clefs;
    };
    const auto signsOf = [&clefsOf](const Drawn& drawn) {
        std::vector<DrawnText> signs;
        const std::vector<DrawnText> clefs = clefsOf(drawn);
        for (const DrawnText& text : drawn.texts) {
            const bool onStaff = std::any_of(
                clefs.begin(), clefs.end(), [&text](const DrawnText& clef) {
                    return text.ink.center().y() > clef.ink.top() &&
                           text.ink.center().y() < clef.ink.bottom();
                });
            if (text.ink.height() > 9.0 && text.ink.height() <= 40.0 && onStaff) signs.push_back(text);
        }
        return signs;
    };
    const Drawn sharps = paintStaff(tune("X:1\nT:Sharps\nM:4/4\nL:1/8\nK:D\nd8|\n"), 1000);
    const Drawn flats = paintStaff(
        tune("X:1\nT:Flats\nM:4/4\nL:1/8\nK:Bb\nd8|d8|d8|d8|d8|d8|d8|d8|d8|[K:Eb]d8|\n"), 1000);
    const std::vector<DrawnText> sharpSigns = signsOf(sharps);
    const std::vector<DrawnText> flatSigns = signsOf(flats);
    ASSERT_EQ(sharpSigns.size(), 2u);
    ASSERT_GE(flatSigns.size(), 2u + 3u);
    for (const DrawnText& flat : flatSigns) {
        EXPECT_GE(flat.ink.height(), 0.9 * sharpSigns.front().ink.height());
        EXPECT_EQ(flat.color, sharpSigns.front().color);
    }
    // The first flat, on the middle line where the clef is widest, starts further right than
    // the first sharp, high on the staff where the clef is narrow (both after the same clef).
    const auto leftmost = [](const std::vector<DrawnText>& signs) {
        return std::min_element(signs.begin(), signs.end(), [](const DrawnText& a, const DrawnText& b) {
                   return a.ink.left() < b.ink.left();
               })->ink.left();
    };
    ASSERT_EQ(clefsOf(flats).front().ink.left(), clefsOf(sharps).front().ink.left());
    EXPECT_GE(leftmost(flatSigns), leftmost(sharpSigns) + 2.0);
}

// The ABC view writes each note as the tune does: a tuplet's mark on its first note, a tie after
// the note it ties on (the last of the pieces the staff splits a long note into, never the
// pieces the drawing ties on its own), a chord's tie inside its brackets once. Every snippet
// keeps a readable size.
TEST(AbcReading, TupletMarksAndTiesStandAsWrittenAtAReadableSize) {
    struct Case {
        const char* name;
        const char* abc;
        std::vector<const char*> texts;
    };
    const std::vector<Case> cases = {
        {"a triplet with signs, a tie over the bar line",
         "X:1\nT:Castle\nM:3/4\nL:1/8\nK:Gm\nB2 c2 (3d=e^f|g4 a>g|G6-|G4 GF|\n",
         {"B2", "c2", "(3d", "=e", "^f", "g4", "a>", "g", "G6-", "G4", "G", "F"}},
        {"sixteenth triplets", "X:1\nT:Planxty\nM:3/4\nL:1/16\nK:D\n(3ABc d2 (3efg a2 b4|d12|\n",
         {"(3A", "B", "c", "d2", "(3e", "f", "g", "a2", "b4", "d12"}},
        {"a tie in 12/8", "X:1\nT:Slide\nM:12/8\nL:1/8\nK:D\nd3- d2 B A3 F3|D6 D6|\n",
         {"d3-", "d2", "B", "A3", "F3", "D6", "D6"}},
        {"a long note split by the drawing", "X:1\nT:Long\nM:6/8\nL:1/8\nK:D\nd5- d|D6|\n",
         {"d5", "d5-", "d", "D6"}},
        {"a chord tied inside its brackets", "X:1\nT:Chord\nM:2/4\nL:1/8\nK:D\n[A-c]2 A2|(3:2:3ABc d2|\n",
         {"[A-c]2", "A2", "(3:2:3A", "B", "c", "d2"}},
    };
    for (const Case& c : cases) {
        const SharedScoreDocument document = tune(c.abc);
        ASSERT_TRUE(document) << c.name;
        std::vector<std::string> texts;
        for (const ScoreEvent& event : document->events())
            texts.push_back(scoreAbcText(event, false).toStdString());
        EXPECT_EQ(texts, std::vector<std::string>(c.texts.begin(), c.texts.end())) << c.name;
        for (const double width : {1000.0, 420.0}) {
            const Drawn drawn = paintStaff(document, width, ScoreNotationMode::abc);
            std::size_t snippets = 0;
            for (const DrawnText& text : drawn.texts) {
                // The snippets: the texts on the row's line, between the bar lines' ends (the
                // bar numbers stand above them).
                const double y = text.ink.center().y();
                if (std::none_of(drawn.textBars.begin(), drawn.textBars.end(), [y](const QLineF& bar) {
                        return y > std::min(bar.y1(), bar.y2()) && y < std::max(bar.y1(), bar.y2());
                    }))
                    continue;
                ++snippets;
                EXPECT_GE(text.scale, kAbcReadableScale - 0.01) << c.name << " at " << width;
            }
            EXPECT_EQ(snippets, c.texts.size()) << c.name << " at " << width;
        }
    }
}

/// The signs drawn on a staff that stand for notes' accidentals: the music texts no taller than
/// a sign, right of the opening key signature.
std::vector<DrawnText> accidentalsOf(const Drawn& drawn, double after) {
    std::vector<DrawnText> signs;
    for (const DrawnText& text : drawn.texts)
        if (text.ink.height() > 9.0 && text.ink.height() <= 30.0 && text.ink.left() > after)
            signs.push_back(text);
    return signs;
}

QPainterPath areaOf(const QRectF& box) {
    QPainterPath area;
    area.addRect(box);
    return area;
}

QPainterPath headAreaOf(const QRectF& head) {
    QPainterPath area;
    area.addEllipse(head.adjusted(1.0, 0.8, -1.0, -0.8));
    return area;
}

// Notes high on the staff point their stems down, from the heads' left: a sign before such a
// note stands clear of its stem and head, as a sign before a note with its stem up does, and is
// as large and as dark as the same sign in the key signature.
TEST(StaffReading, AnAccidentalStandsClearOfItsStemAtTheKeySignaturesSize) {
    const SharedScoreDocument signed_ = tune(
        "X:1\nT:Signs\nM:3/4\nL:1/8\nK:F\n_e'2 ^f'2 =b2|^c'2 _d'2 =e'2|_B2 ^F2 =E2|(3d=e^f g4|\n");
    const SharedScoreDocument keyed = tune("X:1\nT:Key\nM:3/4\nL:1/8\nK:Bb\nd6|\n");
    ASSERT_TRUE(signed_);
    ASSERT_TRUE(keyed);
    for (const double width : {1000.0, 420.0}) {
        const Drawn drawn = paintStaff(signed_, width);
        const Drawn key = paintStaff(keyed, width);
        // Left of the first head stand the clef and the key; the first bar's sign after them.
        const double firstHead = std::min_element(drawn.heads.begin(), drawn.heads.end(),
                                                  [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); })
                                     ->left();
        const double keyFlatsEnd = 45.0;
        std::vector<DrawnText> signs = accidentalsOf(drawn, keyFlatsEnd);
        ASSERT_GE(signs.size(), 10u) << width;
        EXPECT_LT(signs.front().ink.left(), firstHead);
        // The key's two flats: on the staff beside the note's head, not the title above it.
        std::vector<DrawnText> keySigns;
        for (const DrawnText& sign : accidentalsOf(key, 20.0))
            if (!key.heads.empty() && std::abs(sign.ink.center().y() - key.heads.front().center().y()) < 24.0)
                keySigns.push_back(sign);
        ASSERT_EQ(keySigns.size(), 2u);
        for (const DrawnText& sign : signs) {
            for (const QRectF& stem : drawn.stems)
                EXPECT_FALSE(sign.outline.intersects(areaOf(stem)))
                    << "a sign at x " << sign.ink.left() << " on a stem at x " << stem.left() << " at " << width;
            for (const QRectF& head : drawn.heads)
                EXPECT_FALSE(sign.outline.intersects(headAreaOf(head)))
                    << "a sign at x " << sign.ink.left() << " on a head at x " << head.left() << " at " << width;
            EXPECT_GE(sign.ink.height(), 0.9 * keySigns.front().ink.height()) << width;
            EXPECT_EQ(sign.color, keySigns.front().color) << width;
        }
    }
}

// A change of key inside a bar (the next part's pickup after "K:" joins the short bar before
// it): its signs stand as large and dark as the opening key signature's, clear of the notes
// on both sides of them.
TEST(StaffReading, AKeyChangeInsideABarStandsClearAtTheKeySignaturesSize) {
    const SharedScoreDocument document = tune(
        "X:1\nT:Change\nM:C|\nL:1/8\nK:Bb\nde|g>fd>B F>DB,>D|C>EG>c e>gf>e|B2 [F2d2] [D2B2]:|\n"
        "K:F\n|:c2|c>A c>f a>fa>f|d>B d>g b>gb>g|f2 [c2a2] [A2f2]:|\n");
    ASSERT_TRUE(document);
    for (const double width : {1000.0, 420.0}) {
        const Drawn drawn = paintStaff(document, width);
        // The opening signature's first sign, and the signs of the change (inside the staff,
        // right of the opening; the tune writes no accidentals of its own).
        const std::vector<DrawnText> all = accidentalsOf(drawn, 20.0);
        ASSERT_FALSE(all.empty());
        const DrawnText opening = all.front();
        std::vector<DrawnText> change;
        for (const DrawnText& sign : all)
            if (sign.ink.left() > 70.0) change.push_back(sign);
        ASSERT_FALSE(change.empty()) << width;
        for (const DrawnText& sign : change) {
            EXPECT_GE(sign.ink.height(), 0.9 * opening.ink.height()) << width;
            EXPECT_EQ(sign.color, opening.color) << width;
            for (const QRectF& stem : drawn.stems)
                EXPECT_FALSE(sign.outline.intersects(areaOf(stem.adjusted(-1, 0, 1, 0))))
                    << "a sign at x " << sign.ink.left() << " on a stem at x " << stem.left() << " at " << width;
            for (const QRectF& head : drawn.heads)
                EXPECT_FALSE(sign.outline.intersects(headAreaOf(head.adjusted(-1, 0, 1, 0))))
                    << "a sign at x " << sign.ink.left() << " on a head at x " << head.left() << " at " << width;
        }
    }
}

}  // namespace
}  // namespace reelvane::score::staff_reading_tests
