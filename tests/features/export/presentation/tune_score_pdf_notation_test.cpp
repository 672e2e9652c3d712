// The single tune's staff PDF read from its display lists, over small tunes compiled as a reader
// imports them: the meter shown at the start and at every change (and beamed by), bars that stay
// inside their staff, notes spaced so that none reads as a chord with the next, the stems of
// double stops, every accidental on its note's line or space (and every note read at its
// pitch), and a part's label over its first full bar.
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/library/data/abc/abc_transposition.h"
#include "features/library/data/abc/abc_transposition_result.h"
#include "features/score/domain/bar_accidentals.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/pdf_staff_reading.h"
#include "support/score_tune_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace reelvane::exports::tune_score_pdf_tests {
namespace {

PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, PdfFontRole, double size) { return 0.5 * size * text.size(); },
            [](PdfFontRole, double size) { return 1.2 * size; }};
}

/// One system of the document: its staff layer (y up) and its texts.
struct System {
    const PdfLayer* staves = nullptr;
    const PdfLayer* labels = nullptr;
};

struct Laid {
    score::SharedScoreDocument document;
    EnsembleScoreDocument pdf;
    std::vector<System> systems;
};

/// The single-tune PDF of an ABC text, laid out as the export lays it out.
Laid laidOut(const QString& abc) {
    Laid laid;
    laid.document = reelvane::testing::scoreDocumentOfAbc(abc, QStringLiteral("fixture.abc"));
    if (!laid.document) return laid;
    static const set_builder::TradSet set(
        set_builder::TradSet::Fields{.storedName = QStringLiteral("Fixture")});
    EnsembleScoreInput input;
    input.set = &set;
    input.document = laid.document.get();
    input.notes = detail::melodyNotes(*laid.document);
    laid.pdf = layoutEnsembleScore(input, fixedMetrics());
    for (const PdfPage& page : laid.pdf.pages) {
        for (const PdfPlacedBlock& placed : page.blocks) {
            if (!placed.block.clip) continue;
            System system;
            for (const PdfLayer& layer : placed.block.layers)
                (layer.yUp ? system.staves : system.labels) = &layer;
            if (system.staves && system.labels) laid.systems.push_back(system);
        }
    }
    return laid;
}

/// The time signatures of a system, left to right, as "n/d".
std::vector<QString> timeSignatures(const System& system) {
    std::vector<PdfText> digits;
    for (const PdfText& text : system.labels->list.all<PdfText>()) {
        if (text.role == PdfFontRole::textBold) digits.push_back(text);
    }
    std::stable_sort(digits.begin(), digits.end(), [](const PdfText& a, const PdfText& b) {
        return a.topLeft.x() + 3.0 < b.topLeft.x();
    });
    std::vector<QString> found;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        // The upper number stands above the lower.
        const bool upperFirst = digits[i].topLeft.y() < digits[i + 1].topLeft.y();
        found.push_back((upperFirst ? digits[i] : digits[i + 1]).text + u'/' +
                        (upperFirst ? digits[i + 1] : digits[i]).text);
    }
    return found;
}

/// Note heads: the filled or hollow ellipses wider than a dot.
std::vector<PdfEllipse> headsOf(const PdfDisplayList& list) {
    std::vector<PdfEllipse> heads;
    for (const PdfEllipse& ellipse : list.all<PdfEllipse>()) {
        if (ellipse.radiusX > 3.0) heads.push_back(ellipse);
    }
    return heads;
}

/// Stems: upright strokes 0.9 points wide.
std::vector<PdfLine> stemsOf(const PdfDisplayList& list) {
    std::vector<PdfLine> stems;
    for (const PdfLine& line : list.all<PdfLine>()) {
        if (std::abs(line.width - 0.9) < 1e-9 && std::abs(line.from.x() - line.to.x()) < 1e-9)
            stems.push_back(line);
    }
    return stems;
}

/// How far right a curve's ink reaches, sampled along it.
double curveRight(const PdfCurve& curve) {
    double right = -1e9;
    for (int i = 0; i <= 50; ++i) {
        const double t = i / 50.0;
        const double u = 1.0 - t;
        right = std::max(right, u * u * u * curve.from.x() + 3 * u * u * t * curve.control1.x() +
                                    3 * u * t * t * curve.control2.x() + t * t * t * curve.to.x());
    }
    return right + curve.width / 2.0;
}

/// Bar lines: upright 0.6 strokes as tall as the staff.
std::vector<double> barLinesOf(const PdfDisplayList& list) {
    std::vector<double> bars;
    for (const PdfLine& line : list.all<PdfLine>()) {
        if (std::abs(line.width - 0.6) < 1e-9 && std::abs(line.from.x() - line.to.x()) < 1e-9 &&
            std::abs(std::abs(line.from.y() - line.to.y()) - 32.0) < 1e-6)
            bars.push_back(line.from.x());
    }
    return bars;
}

/// Primary beams: strokes 3.2 points wide.
int beamCount(const PdfDisplayList& list) {
    const std::vector<PdfLine> lines = list.all<PdfLine>();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const PdfLine& line) {
        return std::abs(line.width - 3.2) < 1e-9;
    }));
}

TEST(TuneScorePdfNotationTest, EveryMeterIsShownWhereItStartsAndBeamsItsBars) {
    // Common time, then a change of key and meter to 3/4 at a part, then 6/8 and 9/8; each
    // passage of whole notes or plain eighths.
    const Laid laid = laidOut(QStringLiteral(
        "X:1\nT:Meters\nM:C\nL:1/8\nK:G\n"
        "G8 | A8 | B8 | c8 :|\n"
        "K:D\nM:3/4\n|: d6 | e6 | f6 | g6 :|\n"
        "M:6/8\n|: DEF DEF | DEF DEF :|\n"
        "M:9/8\n|: FGF FGF FGF | FGF FGF FGF :|\n"));
    ASSERT_TRUE(laid.document);
    ASSERT_FALSE(laid.systems.empty());
    std::vector<QString> shown;
    for (const System& system : laid.systems) {
        for (const QString& meter : timeSignatures(system)) shown.push_back(meter);
    }
    EXPECT_EQ(shown, (std::vector<QString>{"4/4", "3/4", "6/8", "9/8"}))
        << "the opening meter and each change, once";

    // The bars of 3/4 are full bars of their meter, not pickups: each is numbered.
    for (const PdfMeasure& measure :
         detail::measures(*laid.document, laid.document->sections().front()))
        EXPECT_GE(measure.number, 1) << "at " << measure.start;

    // Eighths are beamed by the meter in force: in threes in 6/8 and 9/8 (two and three beams
    // a bar), not in the pairs of common time.
    int beams = 0;
    for (const System& system : laid.systems) beams += beamCount(system.staves->list);
    EXPECT_EQ(beams, 2 * (2 * 2 + 3 * 2)) << "each passage is played twice";
}

TEST(TuneScorePdfNotationTest, CutAndCommonTimeShowTheirTimeSignature) {
    for (const auto& [meter, shown] :
         {std::pair{"C|", "2/2"}, std::pair{"C", "4/4"}, std::pair{"2/2", "2/2"}}) {
        const Laid laid = laidOut(QStringLiteral("X:1\nT:Cut\nM:%1\nL:1/8\nK:G\n"
                                                 "G4 A4 | B4 c4 | d4 e4 | f4 g4 | a8 |]\n")
                                      .arg(QLatin1String(meter)));
        ASSERT_FALSE(laid.systems.empty()) << meter;
        EXPECT_EQ(timeSignatures(laid.systems.front()), (std::vector<QString>{shown})) << meter;
        for (std::size_t s = 1; s < laid.systems.size(); ++s)
            EXPECT_TRUE(timeSignatures(laid.systems[s]).empty()) << meter << " system " << s;
    }
}

TEST(TuneScorePdfNotationTest, CrowdedBarsStayInsideTheirStaff) {
    // Dotted hornpipe bars with accidentals, a triplet and double stops: four of them need more
    // than a line's width.
    const Laid laid = laidOut(QStringLiteral(
        "X:1\nT:Crowded\nM:C|\nL:1/8\nK:G\n(3DEF |"
        "G>FG>e d>BA>^G | A>Bc>d e>bg>e | d>^df>e d>^c=c>A | G>DB,>D (3G,A,B, G,>^F, |\n"
        "(3GAB D2 G>FE>D | E2 [E2e2] [E2e2] A>G | (3FGA A,2 F>EB,>C | D2 [D2d2] [D2d2] D2 |]\n"));
    ASSERT_GE(laid.systems.size(), 2u);
    std::size_t heads = 0;
    for (const System& system : laid.systems) {
        const PdfDisplayList& list = system.staves->list;
        // The staff's right end: its longest horizontal line.
        double staffEnd = 0.0;
        for (const PdfLine& line : list.all<PdfLine>()) {
            if (std::abs(line.from.y() - line.to.y()) < 1e-9 && std::abs(line.width - 0.6) < 1e-9)
                staffEnd = std::max(staffEnd, std::max(line.from.x(), line.to.x()));
        }
        EXPECT_LE(staffEnd, staff::kWidth + 1e-6) << "the staff fits its area";
        for (const PdfEllipse& ellipse : list.all<PdfEllipse>()) {
            // Heads and dots.
            EXPECT_LE(ellipse.centre.x() + ellipse.radiusX, staffEnd) << "inside the staff";
            heads += ellipse.radiusX > 3.0 ? 1 : 0;
        }
        for (const PdfLine& line : list.all<PdfLine>()) {
            if (std::abs(line.from.x() - line.to.x()) < 1e-9 && std::abs(line.width - 0.6) < 1e-9) {
                EXPECT_LE(line.from.x(), staffEnd) << "a bar line inside the staff";
            }
        }
    }
    std::size_t written = 0;
    for (const score::ScoreEvent& event : laid.document->events()) written += event.pitches.size();
    EXPECT_EQ(heads, written) << "every written note is drawn";
}

TEST(TuneScorePdfNotationTest, NoNoteSitsOnTheStemOrFlagOfTheNoteBeforeIt) {
    // A 12/8 slide, four bars to a line: "G2B" puts a down-stemmed eighth after an up-stemmed
    // quarter.
    const Laid laid = laidOut(QStringLiteral(
        "X:1\nT:Slide\nM:12/8\nL:1/8\nK:D\n"
        "F2A G2B ABc d3 | F2A G2B AFD E3 | F2A G2B ABc d3 | f2d g2f edc d3 :|\n"));
    ASSERT_FALSE(laid.systems.empty());
    for (const System& system : laid.systems) {
        const PdfDisplayList& list = system.staves->list;
        const std::vector<PdfEllipse> heads = headsOf(list);
        for (const PdfLine& stem : stemsOf(list)) {
            for (const PdfEllipse& head : heads) {
                // The heads that the stem joins stand 3.5 points beside it; a later head keeps
                // a quarter of a staff space clear of the stem's edge.
                if (head.centre.x() <= stem.from.x() + 3.8) continue;
                EXPECT_GE(head.centre.x() - head.radiusX - (stem.from.x() + stem.width / 2.0), 2.0)
                    << "a head at " << head.centre.x() << " crowds the stem at " << stem.from.x();
            }
        }
        for (const PdfCurve& flag : list.all<PdfCurve>()) {
            if (std::abs(flag.width - 0.9) > 1e-9) continue;
            const double right = curveRight(flag);
            for (const PdfEllipse& head : heads) {
                if (head.centre.x() <= flag.from.x() + 3.8) continue;
                EXPECT_GT(head.centre.x() - head.radiusX, right) << "a flag reaches a head";
            }
        }
    }
}

TEST(TuneScorePdfNotationTest, EveryHeadOfADoubleStopJoinsItsStem) {
    const Laid laid = laidOut(QStringLiteral("X:1\nT:Stops\nM:C|\nL:1/8\nK:G\n"
                                             "E2 [E2e2] [E2e2] A>G | D2 [D2d2] [D2d2] D2 |]\n"));
    ASSERT_FALSE(laid.systems.empty());
    int chords = 0;
    for (const System& system : laid.systems) {
        const PdfDisplayList& list = system.staves->list;
        const std::vector<PdfEllipse> heads = headsOf(list);
        for (const PdfLine& stem : stemsOf(list)) {
            const double low = std::min(stem.from.y(), stem.to.y());
            const double high = std::max(stem.from.y(), stem.to.y());
            int joined = 0;
            for (const PdfEllipse& head : heads) {
                if (std::abs(std::abs(head.centre.x() - stem.from.x()) - 3.5) > 0.01) continue;
                ++joined;
                EXPECT_GE(head.centre.y(), low - 0.01) << "the stem reaches the head";
                EXPECT_LE(head.centre.y(), high + 0.01) << "the stem reaches the head";
            }
            chords += joined >= 2 ? 1 : 0;
        }
    }
    EXPECT_EQ(chords, 4);
}

TEST(TuneScorePdfNotationTest, AChangeOfKeyStandsClearOfTheBarLineBeforeIt) {
    // G major, then F major from a part that opens a system: the system before it ends with the
    // courtesy key, a natural and a flat after its last bar line.
    const Laid laid = laidOut(QStringLiteral(
        "X:1\nT:Bransle\nM:2/2\nL:1/8\nK:G\n"
        "|: G>A BB cBAc | BAGF E2 D2 | G>A BB cBAc | B/A/G AF G2 G2 :|\n"
        "K:F\n|: BA/G/ BA/G/ ^FG A2 | DE^FG ABAG | BA/G/ BA/G/ ^FG A2 | DE^FG GF G2 :|\n"));
    ASSERT_GE(laid.systems.size(), 3u);
    int signs = 0;
    for (const System& system : laid.systems) {
        const std::vector<double> bars = barLinesOf(system.staves->list);
        for (const PdfLine& stroke : system.staves->list.all<PdfLine>()) {
            // The strokes of sharps (0.7) and of naturals and flats (0.8).
            if (std::abs(stroke.width - 0.7) > 1e-9 && std::abs(stroke.width - 0.8) > 1e-9)
                continue;
            ++signs;
            const double left = std::min(stroke.from.x(), stroke.to.x()) - stroke.width / 2.0;
            for (const double bar : bars) {
                // The key signature stands at the staff's start, after the clef.
                if (bar < 1.0) continue;
                EXPECT_FALSE(left > bar - 1.0 && left < bar + 4.0)
                    << "a sign at " << left << " on the bar line at " << bar;
            }
        }
    }
    EXPECT_GT(signs, 0);
}

TEST(TuneScorePdfNotationTest, EveryAccidentalStandsOnItsNotesStepAndEveryNoteReadsAsWritten) {
    struct Case {
        const char* name;
        const char* abc;
        /// Each sign's kind and the diatonic number of the step it stands on, left to right.
        std::vector<std::pair<reelvane::testing::SignKind, int>> signs;
    };
    using reelvane::testing::SignKind;
    const std::vector<Case> cases = {
        {"B flat major, its E flat cancelled and written again",
         "K:Bb\nB2 e2 =e2 _e2 |]\n",
         {{SignKind::flat, 34}, {SignKind::flat, 37}, {SignKind::natural, 37}, {SignKind::flat, 37}}},
        {"flats written again after naturals, on lines and in spaces",
         "K:Ab\n=B _B =A _A =D _D =e _e |]\n",
         {{SignKind::flat, 34}, {SignKind::flat, 37}, {SignKind::flat, 33}, {SignKind::flat, 36},
          {SignKind::natural, 34}, {SignKind::flat, 34}, {SignKind::natural, 33}, {SignKind::flat, 33},
          {SignKind::natural, 29}, {SignKind::flat, 29}, {SignKind::natural, 37}, {SignKind::flat, 37}}},
        {"five flats", "K:Db\nD2 F2 A2 d2 |]\n",
         {{SignKind::flat, 34}, {SignKind::flat, 37}, {SignKind::flat, 33}, {SignKind::flat, 36},
          {SignKind::flat, 32}}},
        {"one sharp before a plain note", "K:G\nF2 A2 c2 f2 |]\n", {{SignKind::sharp, 38}}},
        {"sharps and naturals in F", "K:F\n^c2 =B2 ^F2 _B2 |]\n",
         {{SignKind::flat, 34}, {SignKind::sharp, 35}, {SignKind::natural, 34}, {SignKind::sharp, 31},
          {SignKind::flat, 34}}},
        {"flats above the staff and below it", "K:Bb\n=b' _b' =B, _B, =E, _E, =e _e |]\n",
         {{SignKind::flat, 34}, {SignKind::flat, 37}, {SignKind::natural, 48}, {SignKind::flat, 48},
          {SignKind::natural, 27}, {SignKind::flat, 27}, {SignKind::natural, 23}, {SignKind::flat, 23},
          {SignKind::natural, 37}, {SignKind::flat, 37}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Laid laid = laidOut(QStringLiteral("X:1\nT:Signs\nM:4/4\nL:1/8\n") + QLatin1String(c.abc));
        ASSERT_EQ(laid.systems.size(), 1u);
        const reelvane::testing::ReadStaff staff = reelvane::testing::readStaff(laid.systems.front().staves->list);
        ASSERT_EQ(staff.signs.size(), c.signs.size());
        for (std::size_t i = 0; i < c.signs.size(); ++i) {
            EXPECT_EQ(staff.signs[i].kind, c.signs[i].first) << "sign " << i;
            EXPECT_LT(staff.offStep(staff.signs[i].anchor), 0.25) << "sign " << i << " between steps";
            EXPECT_EQ(34 + staff.stepAt(staff.signs[i].anchor), c.signs[i].second) << "sign " << i;
        }
        std::vector<int> written;
        for (const score::ScoreEvent& event : laid.document->events())
            for (const score::ScorePitch& pitch : event.pitches) written.push_back(pitch.midi);
        std::vector<int> read;
        for (const reelvane::testing::ReadNote& note : reelvane::testing::readPitches(staff, 34)) read.push_back(note.pitch);
        EXPECT_EQ(read, written) << "every note reads at its pitch";
    }
}

TEST(TuneScorePdfNotationTest, ThePdfNumbersItsBarsAsTheScoreViewsDo) {
    // Tunes whose parts close on a short bar before the next part's pickup, whose repeat plays
    // the opening pickup again, and whose meter changes: every view and the PDF give each bar
    // the same number, the PDF printing it over the bar.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a hornpipe whose parts close short before a pickup",
         "M:C|\nK:D\n(AG) | FDFA dfed | cBAG FGAB | FDFA dfed | cAGE D2 :|\n"
         "|: (fg) | afdf afdf | gece gece | afdf afdf | gece d2 :||\n"},
        {"an air whose variations change meter after a short bar",
         "M:3/4\nK:C\n(de) | g4 ga | g2 d4 | e4 d2 | G4 ||\n|| (dc) | B4 G2 | d4 c2 | G4 ||\n"
         "M:3/8\n|: d | g2 g | f2 e | d3 :|\n"},
    };
    for (const auto& [name, abc] : cases) {
        SCOPED_TRACE(name);
        const Laid laid = laidOut(QStringLiteral("X:1\nT:Numbers\nL:1/8\n") + QLatin1String(abc));
        ASSERT_TRUE(laid.document);
        std::map<std::pair<int, double>, int> pdf;
        std::vector<int> printedExpected;
        for (std::size_t k = 0; k < laid.document->sections().size(); ++k)
            for (const PdfMeasure& measure : detail::measures(*laid.document, laid.document->sections()[k]))
                pdf[{static_cast<int>(k), measure.start}] = measure.number;
        for (const score::ScoreNotationMode mode :
             {score::ScoreNotationMode::staff, score::ScoreNotationMode::numbered, score::ScoreNotationMode::abc}) {
            const score::ScoreLayout layout =
                score::ScoreLayout::build(*laid.document, mode, std::nullopt, true, 1000, 640);
            std::map<std::pair<int, double>, int> view;
            std::vector<int> shown;
            for (const score::SystemLayout& system : layout.systems) {
                for (const score::MeasureLayout& measure : system.measures) {
                    view[{system.sectionIndex, measure.start}] = measure.number;
                    if (measure.number >= 1) shown.push_back(measure.number);
                }
            }
            EXPECT_EQ(pdf, view) << "bar numbers by section and start";
            printedExpected = shown;
        }
        std::vector<int> printed;
        for (const System& system : laid.systems) {
            for (const PdfText& text : system.labels->list.all<PdfText>()) {
                bool digits = false;
                const int number = text.text.toInt(&digits);
                if (digits && text.role == PdfFontRole::text && std::abs(text.topLeft.y()) < 1e-9)
                    printed.push_back(number);
            }
        }
        EXPECT_EQ(printed, printedExpected) << "the numbers printed over the bars";
    }
}

TEST(TuneScorePdfNotationTest, EveryNoteIsSpelledAsTheTuneWritesIt) {
    // Each head read from the page (its line or space and the alteration it reads with) against
    // the letter, octave and alteration of its written note.
    struct Case {
        const char* name;
        QString abc;
    };
    const QString movedToBFlat =
        library::AbcTransposition::transpose(
            QStringLiteral("X:1\nT:Moved\nM:4/4\nL:1/8\nK:A\nc d e f g =g g a |]\n"), QStringLiteral("Bb"))
            .abc();
    const std::vector<Case> cases = {
        {"A flat and G between, in B flat", "X:1\nT:Signs\nM:4/4\nL:1/8\nK:Bb\nd e f g _a =g _a g |]\n"},
        {"a tune in A moved to B flat", movedToBFlat},
        {"B flat and A sharp in D", "X:1\nT:Signs\nM:4/4\nL:1/8\nK:D\nd _B A ^A B4 |]\n"},
        {"C sharp and F sharp in F", "X:1\nT:Signs\nM:4/4\nL:1/8\nK:F\n^c d _e ^F G _B A2 |]\n"},
        {"double sharps and double flats", "X:1\nT:Signs\nM:4/4\nL:1/8\nK:G\n^^F G __B A ^^c d __e d |]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Laid laid = laidOut(c.abc);
        ASSERT_TRUE(laid.document);
        ASSERT_EQ(laid.systems.size(), 1u);
        std::vector<std::pair<int, int>> written;
        for (const score::ScoreEvent& event : laid.document->events())
            for (const score::ScorePitch& pitch : event.pitches)
                written.emplace_back(score::pitchDiatonic(pitch), pitch.alter);
        const reelvane::testing::ReadStaff staff =
            reelvane::testing::readStaff(laid.systems.front().staves->list);
        std::vector<std::pair<int, int>> read;
        for (const reelvane::testing::ReadNote& note : reelvane::testing::readPitches(staff, 34))
            read.emplace_back(note.diatonic, note.alter);
        EXPECT_EQ(read, written) << "(line or space, alteration) of every head";
    }
    EXPECT_TRUE(movedToBFlat.contains(QStringLiteral("_a"))) << movedToBFlat.toStdString();
}

TEST(TuneScorePdfNotationTest, APartsLabelStandsOverItsFirstFullBarNotOverTheBarItsPickupShares) {
    struct Case {
        const char* name;
        const char* abc;
        /// The number of the bar that part B's label stands over.
        int barB;
    };
    const std::vector<Case> cases = {
        {"a jig whose part B opens on a pickup after a short bar",
         "M:6/8\nK:D\n|:A|d2d f2f|e2d c2A|d2d f2f|e3 d2:|\n|:f|a2a f2d|g2e c2A|a2a f2d|e3 d2:|\n", 9},
        {"a hornpipe whose part B's pickup fills its last bar", "M:C|\nK:G\n|:(3DEF|G2B2 d2B2|c2A2 F2D2|G2B2 d2B2|c2A2 G2:|\n"
         "|:(3def|g2e2 d2B2|c2A2 F2D2|G2B2 d2B2|c2A2 G2:|\n", 9},
        {"a reel whose part B opens on a full bar", "M:C|\nK:G\n|:G2B2 d2B2|c2A2 F2D2|G2B2 d2B2|c2A2 G4:|\n"
         "|:g2e2 d2B2|c2A2 F2D2|G2B2 d2B2|c2A2 G4:|\n", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Laid laid = laidOut(QStringLiteral("X:1\nT:Parts\nL:1/8\n") + QLatin1String(c.abc));
        ASSERT_TRUE(laid.document);
        const score::ScoreSection& section = laid.document->sections().front();
        ASSERT_GE(section.partSpans.size(), 2u);
        const std::vector<PdfMeasure> measures = detail::measures(*laid.document, section);
        std::map<QString, int> labelled;
        for (const auto& [start, label] : detail::partLabels(section, measures)) {
            for (const PdfMeasure& measure : measures)
                if (std::abs(measure.start - start) < 1e-6) labelled[label] = measure.number;
        }
        EXPECT_EQ(labelled[section.partSpans[1].label()], c.barB);
    }
}

}  // namespace
}  // namespace reelvane::exports::tune_score_pdf_tests
