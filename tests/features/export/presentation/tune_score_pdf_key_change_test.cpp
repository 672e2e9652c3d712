// A change of key where the next part's pickup joins the bar that closes the part before, in
// the single tune's staff PDF and on the screen's staff: behind a thin double bar of its own,
// out of the beam the bar's eighths would share, and a note head's width clear of the pickup,
// so that no sign of it reads as the pickup's accidental.
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/score/domain/beam_groups.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/domain/staff_geometry.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/pdf_staff_reading.h"
#include "support/score_tune_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace reelvane::exports::tune_score_pdf_key_change_tests {
namespace {

// In F, then C from the second part, whose pickup g2 fills the bar that closes the first part:
// f2f2 f2 | g2 in the time of one bar, the last eighth in C. The change cancels the B flat.
constexpr const char* kJoined =
    "X:1\nT:Joined Pickup\nM:2/4\nL:1/16\nK:F\n"
    "C2|CEG2 Bcea|g4 f4|e2eg d2e2|f2f2 f2:|\n"
    "K:C\n"
    "|:g2|gBd2 fba2|g4 e4|f2fe d2dc|B2BA G2:|\n";

PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, PdfFontRole, double size) { return 0.5 * size * text.size(); },
            [](PdfFontRole, double size) { return 1.2 * size; }};
}

/// The staff layers of the single-tune PDF of an ABC text, system by system.
std::vector<PdfDisplayList> staffLayers(const score::ScoreDocument& document) {
    static const set_builder::TradSet set(
        set_builder::TradSet::Fields{.storedName = QStringLiteral("Fixture")});
    EnsembleScoreInput input;
    input.set = &set;
    input.document = &document;
    input.notes = detail::melodyNotes(document);
    const EnsembleScoreDocument pdf = layoutEnsembleScore(input, fixedMetrics());
    std::vector<PdfDisplayList> layers;
    for (const PdfPage& page : pdf.pages)
        for (const PdfPlacedBlock& placed : page.blocks)
            if (placed.block.clip)
                for (const PdfLayer& layer : placed.block.layers)
                    if (layer.yUp) layers.push_back(layer.list);
    return layers;
}

TEST(TuneScorePdfKeyChange, AChangeAtAJoinedPickupStandsBehindADoubleBarOutOfTheBeamAndClearOfTheNote) {
    const score::SharedScoreDocument document =
        reelvane::testing::scoreDocumentOfAbc(QString::fromUtf8(kJoined), QStringLiteral("joined.abc"));
    ASSERT_TRUE(document);
    int changes = 0;
    for (const PdfDisplayList& list : staffLayers(*document)) {
        const reelvane::testing::ReadStaff staff = reelvane::testing::readStaff(list);
        for (const reelvane::testing::ReadSign& sign : staff.signs) {
            // The only natural of the tune is the change's, on B.
            if (sign.kind != reelvane::testing::SignKind::natural || sign.openingKey) continue;
            ++changes;
            double previous = -1e9;
            double next = 1e9;
            for (const reelvane::testing::ReadHead& head : staff.heads) {
                if (head.grace) continue;
                if (head.centre.x() < sign.left) previous = std::max(previous, head.centre.x());
                else next = std::min(next, head.centre.x());
            }
            ASSERT_LT(next, 1e9) << "the pickup follows the change";
            ASSERT_GT(previous, -1e9) << "the change stands inside the bar";
            // A head's width (7.6) of air before the pickup's head.
            EXPECT_GE(next - 3.8 - sign.right, 7.5) << "natural at " << sign.left;
            // A thin double bar between the closing bar's last note and the signs.
            int bars = 0;
            for (const PdfLine& line : list.all<PdfLine>()) {
                if (std::abs(line.from.x() - line.to.x()) > 1e-9 ||
                    std::abs(std::abs(line.from.y() - line.to.y()) - 32.0) > 1e-6)
                    continue;
                if (line.from.x() > previous + 3.8 && line.from.x() < sign.left) ++bars;
            }
            EXPECT_EQ(bars, 2) << "natural at " << sign.left;
            // No beam over the change.
            for (const PdfLine& line : list.all<PdfLine>()) {
                if (std::abs(line.width - 3.2) > 1e-9 && std::abs(line.width - 2.5) > 1e-9) continue;
                const double from = std::min(line.from.x(), line.to.x());
                const double to = std::max(line.from.x(), line.to.x());
                EXPECT_FALSE(from < sign.left && to > sign.right) << "a beam over the natural at " << sign.left;
            }
        }
    }
    EXPECT_GE(changes, 1);
}

// On the screen's staff the bar's eighths before the change and the pickup after it are
// beamed apart, and the layout keeps the room of the double bar, the signs and a head's width
// in front of the pickup.
TEST(TuneScorePdfKeyChange, OnTheScreenNoBeamRunsAcrossTheChangeAndItsNoteKeepsItsRoom) {
    const score::SharedScoreDocument document =
        reelvane::testing::scoreDocumentOfAbc(QString::fromUtf8(kJoined), QStringLiteral("joined.abc"));
    ASSERT_TRUE(document);
    const score::ScoreLayout layout =
        score::ScoreLayout::build(*document, score::ScoreNotationMode::staff, std::nullopt, false, 1280, 800);
    int changes = 0;
    for (const score::SystemLayout& system : layout.systems) {
        for (const score::MeasureLayout& measure : system.measures) {
            for (int j = measure.first + 1; j < measure.last; ++j) {
                const auto change = score::staffKeyChangeAt(document->events(), j);
                if (!change) continue;
                ++changes;
                for (const score::BeamGroup& group : score::beamGroups(document->events(), measure, QStringLiteral("2/4")))
                    EXPECT_FALSE(group.front() < j && group.back() >= j) << "a beam across the change";
                const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(j)];
                EXPECT_GE(box.width(), score::staffInBarKeyChangeWidth(change->first, change->second) + 6.0);
            }
        }
    }
    EXPECT_GE(changes, 1);
}

}  // namespace
}  // namespace reelvane::exports::tune_score_pdf_key_change_tests
