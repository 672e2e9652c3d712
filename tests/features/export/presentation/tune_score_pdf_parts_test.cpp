// The single tune's staff PDF starts every part on a system of its own, as the score view
// starts it on a row of its own: a part whose pickup shares the closing bar of the part before,
// a part after an odd count of bars, and a part after bars too crowded for four to a system.
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/score_tune_documents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace reelvane::exports::tune_score_pdf_parts_tests {
namespace {

PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, PdfFontRole, double size) { return 0.5 * size * text.size(); },
            [](PdfFontRole, double size) { return 1.2 * size; }};
}

/// The number of the first numbered bar of each system of the single-tune PDF.
std::set<int> pdfSystemOpenings(const score::ScoreDocument& document) {
    static const set_builder::TradSet set(
        set_builder::TradSet::Fields{.storedName = QStringLiteral("Fixture")});
    EnsembleScoreInput input;
    input.set = &set;
    input.document = &document;
    input.notes = detail::melodyNotes(document);
    const EnsembleScoreDocument pdf = layoutEnsembleScore(input, fixedMetrics());
    std::set<int> openings;
    for (const PdfPage& page : pdf.pages) {
        for (const PdfPlacedBlock& placed : page.blocks) {
            if (!placed.block.clip) continue;
            // The bar numbers stand at the top of the system's texts, left to right.
            int first = 0;
            for (const PdfLayer& layer : placed.block.layers) {
                if (layer.yUp) continue;
                for (const PdfText& text : layer.list.all<PdfText>()) {
                    bool digits = false;
                    const int number = text.text.toInt(&digits);
                    if (digits && text.role == PdfFontRole::text && std::abs(text.topLeft.y()) < 1e-9 &&
                        (first == 0 || number < first))
                        first = number;
                }
            }
            if (first > 0) openings.insert(first);
        }
    }
    return openings;
}

/// The number of the first numbered bar of each row of the score view's staff.
std::set<int> screenRowOpenings(const score::ScoreDocument& document, double width) {
    const score::ScoreLayout layout = score::ScoreLayout::build(
        document, score::ScoreNotationMode::staff, std::nullopt, true, width, 640);
    std::set<int> openings;
    for (const score::SystemLayout& system : layout.systems) {
        for (const score::MeasureLayout& measure : system.measures) {
            if (measure.number >= 1) {
                openings.insert(measure.number);
                break;
            }
        }
    }
    return openings;
}

TEST(TuneScorePdfPartsTest, EveryPartStartsASystemOfItsOwnAsOnTheScreen) {
    struct Case {
        const char* name;
        const char* abc;
        /// The numbers of the parts' first full bars after the first part.
        std::vector<int> partBars;
    };
    const std::vector<Case> cases = {
        {"a clog whose part of five bars, played twice, closes on a bar that holds the next "
         "part's pickup",
         "M:C|\nK:D\nA2|d>ed>c d>AF>D|C>EG>B A>ce>g|b>ab>g f>cA>G|F>GE>F D2A2|d2f2 d2:|\n"
         "d2|d>bb>b b>aa>c|d>dd>d e>da>f|g>be>g c>eA>c|f>ad>f A>dF>A|d2f2 d2:|\n",
         {11}},
        {"a reel whose part B of five bars follows a part of three",
         "M:C|\nK:G\nG2B2 d2B2|c2A2 F2D2|c2A2 G4||\n"
         "g2e2 d2B2|c2A2 F2D2|G2B2 d2B2|c2A2 F2D2|c2A2 G4||\ng2e2 d2B2|c2A2 G4|]\n",
         {4, 9}},
        {"a hornpipe whose crowded bars fit fewer than four to a system",
         "M:C|\nK:D\n(3ABc|d/e/f/g/ a/b/a/g/ f/g/f/e/ d/c/B/A/|B/c/d/e/ f/g/f/e/ d/e/d/c/ B/A/G/F/|"
         "E/F/G/A/ B/c/B/A/ G/A/G/F/ E/D/C/B,/|A,/B,/C/D/ E/F/G/A/ B/c/d/e/ f/g/a/b/|"
         "a/g/f/e/ d/c/B/A/ G/F/E/D/ C/D/E/F/|d2 f2 d2 (3Bcd::\n"
         "e/f/g/a/ b/a/g/f/ e/d/c/B/ A/B/c/d/|e/f/g/a/ b/a/g/f/ e/d/c/B/ A/B/c/d/|"
         "f/g/a/b/ a/g/f/e/ d/c/B/A/ G/F/E/D/|d2 f2 d2:|\n",
         {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const score::SharedScoreDocument document = reelvane::testing::scoreDocumentOfAbc(
            QStringLiteral("X:1\nT:Parts\nL:1/8\n") + QLatin1String(c.abc),
            QStringLiteral("fixture.abc"));
        ASSERT_TRUE(document);
        const score::ScoreSection& section = document->sections().front();
        const std::vector<PdfMeasure> measures = detail::measures(*document, section);
        std::vector<int> partBars;
        for (const auto& [start, label] : detail::partLabels(section, measures)) {
            for (const PdfMeasure& measure : measures) {
                if (std::abs(measure.start - start) < 1e-6 && measure.start > section.startQuarter + 1e-6)
                    partBars.push_back(std::max(measure.number, 0));
            }
        }
        ASSERT_EQ(partBars, c.partBars) << "the parts this tune is read as";

        const std::set<int> pdf = pdfSystemOpenings(*document);
        for (const double width : {420.0, 1280.0}) {
            const std::set<int> screen = screenRowOpenings(*document, width);
            for (const int bar : partBars)
                EXPECT_TRUE(screen.contains(bar)) << "the screen at " << width << " opens a row with bar " << bar;
        }
        for (const int bar : partBars)
            EXPECT_TRUE(pdf.contains(bar)) << "the PDF opens a system with bar " << bar;
    }
}

}  // namespace
}  // namespace reelvane::exports::tune_score_pdf_parts_tests
