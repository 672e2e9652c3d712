// The ensemble score's staff notation: note values, key signatures and spelling, beaming,
// heads, accidentals and ties, read back from the display list.
#include "features/export/domain/ensemble_score_engraving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>

namespace reelvane::exports {
namespace {

using detail::beamGroups;
using detail::drawAttack;
using detail::durationValue;
using detail::keySignature;
using detail::partAttacks;
using detail::spellPitch;

const PdfPart kFiddle{QStringLiteral("Fiddle"), QStringLiteral("treble"), {2}, true};

PdfNote note(double start, double end, int pitch = 74) {
    return PdfNote{.channel = 2, .end = end, .guitarB = false, .pitch = pitch, .program = 110,
                   .start = start};
}

std::vector<PdfLine> linesOfWidth(const PdfDisplayList& list, double width) {
    std::vector<PdfLine> found;
    for (const PdfLine& line : list.all<PdfLine>()) {
        if (std::abs(line.width - width) < 1e-9) found.push_back(line);
    }
    return found;
}

std::vector<PdfCurve> curvesOfWidth(const PdfDisplayList& list, double width) {
    std::vector<PdfCurve> found;
    for (const PdfCurve& curve : list.all<PdfCurve>()) {
        if (std::abs(curve.width - width) < 1e-9) found.push_back(curve);
    }
    return found;
}

TEST(EnsembleScoreEngravingTest, DurationsSnapToTheNearestNoteValue) {
    EXPECT_EQ(durationValue(0.9), (NoteValue{1.0, false})) << "quarter";
    EXPECT_EQ(durationValue(0.6), (NoteValue{0.5, false})) << "eighth";
    EXPECT_EQ(durationValue(0.75), (NoteValue{0.5, true})) << "dotted eighth";
    EXPECT_EQ(durationValue(1.0 / 3.0), (NoteValue{0.5, false})) << "a triplet eighth is plain";
    EXPECT_EQ(durationValue(3.5), (NoteValue{4.0, false})) << "a tie goes to the longer value";
    EXPECT_EQ(durationValue(0.04), (NoteValue{0.125, false}));
}

TEST(EnsembleScoreEngravingTest, KeySignaturesCountFromTheRelativeMajor) {
    const std::map<QString, int> cases = {{"D", 2},    {"Edor", 2}, {"F", -1},  {"Am", 0},
                                          {"Gmix", 0}, {"Clyd", 0}, {"HP", 0},  {"Bb", -2},
                                          {"f#m", 3},  {"E min", 1}, {"Ador", 1}, {"", 0}};
    for (const auto& [key, count] : cases) EXPECT_EQ(keySignature(key), count) << key.toStdString();
}

TEST(EnsembleScoreEngravingTest, PitchesAreSpelledByTheKeyFirst) {
    EXPECT_EQ(spellPitch(61, 0), (SpelledPitch{1, 28, 0})) << "C sharp in C";
    EXPECT_EQ(spellPitch(70, -1), (SpelledPitch{-1, 34, 6})) << "B flat in F";
    EXPECT_EQ(spellPitch(66, 2), (SpelledPitch{1, 31, 3})) << "F sharp in D";
    EXPECT_EQ(spellPitch(65, 2), (SpelledPitch{0, 31, 3})) << "F natural in D";
    EXPECT_EQ(spellPitch(60, 0), (SpelledPitch{0, 28, 0})) << "middle C";
}

TEST(EnsembleScoreEngravingTest, EighthsAreBeamedWithinTheirBeat) {
    // 6/8: six eighths make two groups of three.
    std::vector<PdfNote> jig;
    for (int i = 0; i < 6; ++i) jig.push_back(note(i * 0.5, i * 0.5 + 0.5));
    const std::vector<NotationAttack> jigAttacks = partAttacks(jig, kFiddle, {3.0, 1, 0.0});
    EXPECT_EQ(beamGroups(jigAttacks, "6/8", 0.0), (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}));

    // 2/4: two eighths and a quarter make one beam and an unbeamed quarter.
    const std::vector<NotationAttack> march =
        partAttacks({note(4.0, 4.5), note(4.5, 5.0), note(5.0, 6.0)}, kFiddle, {2.0, 3, 4.0});
    ASSERT_EQ(march.size(), 3u);
    EXPECT_DOUBLE_EQ(march[2].duration, 1.0);
    EXPECT_EQ(beamGroups(march, "2/4", 4.0), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(beamGroups(march, "C|", 4.0), (std::vector<std::vector<int>>{{0, 1}}))
        << "a meter without a fraction beams by the quarter";
}

TEST(EnsembleScoreEngravingTest, ALoneEighthKeepsItsFlag) {
    PdfDisplayList list;
    // An eighth, then a dotted quarter to the end of the 2/4 measure.
    paintStaves(list, "C", {{2.0, 1, 0.0}}, "2/4", {note(0.0, 0.5, 72), note(0.5, 2.0, 72)},
                {kFiddle}, staff::systemHeight(1), staff::kWidth);
    EXPECT_EQ(curvesOfWidth(list, 0.9).size(), 1u) << "one flag";
    EXPECT_TRUE(linesOfWidth(list, 3.2).empty()) << "no beam";
    EXPECT_EQ(list.all<PdfEllipse>().size(), 3u) << "two heads and the dot";
}

TEST(EnsembleScoreEngravingTest, FourSixteenthsShareOneBeamAndTwoSecondarySegments) {
    PdfDisplayList list;
    std::vector<PdfNote> notes;
    for (int i = 0; i < 4; ++i) notes.push_back(note(i * 0.25, i * 0.25 + 0.25, 72));
    notes.push_back(note(1.0, 2.0, 72));
    paintStaves(list, "C", {{2.0, 1, 0.0}}, "2/4", notes, {kFiddle}, staff::systemHeight(1),
                staff::kWidth);
    const std::vector<PdfLine> primary = linesOfWidth(list, 3.2);
    const std::vector<PdfLine> secondary = linesOfWidth(list, 2.5);
    ASSERT_EQ(primary.size(), 1u);
    ASSERT_EQ(secondary.size(), 2u);
    // The four stems of the group, in order: the beamed stems are the 0.9 lines of the group.
    std::vector<double> stems;
    for (const PdfLine& line : linesOfWidth(list, 0.9)) stems.push_back(line.from.x());
    ASSERT_EQ(stems.size(), 5u) << "four beamed stems and the quarter's";
    std::sort(stems.begin(), stems.end());
    EXPECT_DOUBLE_EQ(primary[0].from.x(), stems[0]);
    EXPECT_DOUBLE_EQ(primary[0].to.x(), stems[3]);
    EXPECT_DOUBLE_EQ(secondary[0].from.x(), stems[0]);
    EXPECT_DOUBLE_EQ(secondary[0].to.x(), stems[1]);
    EXPECT_DOUBLE_EQ(secondary[1].from.x(), stems[2]);
    EXPECT_DOUBLE_EQ(secondary[1].to.x(), stems[3]);
}

TEST(EnsembleScoreEngravingTest, ASecondShiftsTheUpperHeadAndTheStemFollowsTheHeads) {
    PdfDisplayList list;
    std::map<int, int> accidentals;
    const double top = 100.0;
    const PdfStem stem = drawAttack(list, NotationAttack{0.0, 1.0, {72, 74}, 110, false, false},
                                    kFiddle, 0, accidentals, false, 50.0, top, std::nullopt);
    const std::vector<PdfEllipse> heads = list.all<PdfEllipse>();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_DOUBLE_EQ(heads[0].centre.x(), 50.0);
    EXPECT_DOUBLE_EQ(heads[1].centre.x(), 55.5);
    EXPECT_DOUBLE_EQ(heads[0].centre.y(), top - 16.0 + 4.0) << "C5 in the third space";
    EXPECT_DOUBLE_EQ(heads[1].centre.y(), top - 16.0 + 8.0);
    EXPECT_FALSE(stem.up);
    EXPECT_DOUBLE_EQ(stem.x, 50.0 - 3.5);
    EXPECT_DOUBLE_EQ(stem.baseY, heads[1].centre.y()) << "down from the higher head";
    EXPECT_DOUBLE_EQ(stem.tipY, heads[1].centre.y() - 23.0);
}

TEST(EnsembleScoreEngravingTest, AccidentalsAreRememberedPerMeasureAndOctave) {
    std::map<int, int> bar;
    const auto accidentalStrokes = [&bar](int pitch) {
        PdfDisplayList list;
        drawAttack(list, NotationAttack{0.0, 1.0, {pitch}, 110, false, false}, kFiddle, 0, bar,
                   false, 50.0, 100.0, std::nullopt);
        return std::pair{linesOfWidth(list, 0.7).size(), linesOfWidth(list, 0.8).size()};
    };
    EXPECT_EQ(accidentalStrokes(78), (std::pair<std::size_t, std::size_t>{4, 0})) << "F#5: a sharp";
    EXPECT_EQ(accidentalStrokes(77), (std::pair<std::size_t, std::size_t>{0, 4}))
        << "F5 after F#5: a natural";
    EXPECT_EQ(accidentalStrokes(65), (std::pair<std::size_t, std::size_t>{0, 0}))
        << "F4 is compared with the key of C";
    EXPECT_EQ(accidentalStrokes(77), (std::pair<std::size_t, std::size_t>{0, 0}))
        << "F5 again: the natural holds";
}

TEST(EnsembleScoreEngravingTest, ANoteHeldOverTheBarIsTiedOnBothSides) {
    PdfDisplayList list;
    paintStaves(list, "D", {{2.0, 1, 0.0}, {2.0, 2, 2.0}}, "2/4", {note(1.0, 3.0, 74)}, {kFiddle},
                staff::systemHeight(1), staff::kWidth);
    const std::vector<PdfCurve> ties = curvesOfWidth(list, 0.75);
    ASSERT_EQ(ties.size(), 2u);
    EXPECT_GT(ties[0].to.x(), ties[0].from.x()) << "the held note: an arc to the right";
    EXPECT_LT(ties[1].to.x(), ties[1].from.x()) << "its continuation: an arc to the left";
    EXPECT_GT(ties[1].from.x(), staff::kMeasureWidth) << "in the second measure";
}

TEST(EnsembleScoreEngravingTest, UnpitchedStavesDrawCrossesAndStrumArrows) {
    const PdfPart guitar{QStringLiteral("Guitar rhythm"), QStringLiteral("guitar"), {1}, true};
    PdfDisplayList list;
    std::map<int, int> bar;
    const PdfStem stem = drawAttack(list, NotationAttack{0.0, 1.0, {50, 55, 62}, 25, false, false},
                                    guitar, 2, bar, false, 40.0, 100.0, std::nullopt);
    EXPECT_TRUE(stem.up);
    EXPECT_DOUBLE_EQ(stem.baseY, 84.0) << "on the middle line";
    EXPECT_TRUE(list.all<PdfEllipse>().empty());
    const std::vector<PdfLine> arrow = linesOfWidth(list, 0.8);
    ASSERT_EQ(arrow.size(), 3u);
    EXPECT_DOUBLE_EQ(arrow[1].from.y(), 111.0) << "an up-stroke points up";
    EXPECT_EQ(linesOfWidth(list, 1.2).size(), 2u) << "one cross";
}

}  // namespace
}  // namespace reelvane::exports
