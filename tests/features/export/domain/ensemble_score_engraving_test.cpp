// The ensemble score's staff notation: note values, key signatures and spelling, beaming,
// heads, accidentals and ties, read back from the display list.
#include "features/export/domain/ensemble_score_engraving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace reelvane::exports {
namespace {

using detail::beamGroups;
using detail::drawAttack;
using detail::drawableValues;
using detail::durationValue;
using detail::keySignature;
using detail::partAttacks;
using detail::spellPitch;

const PdfPart kFiddle{QStringLiteral("Fiddle"), QStringLiteral("treble"), {2}, true};

PdfNote note(double start, double end, int pitch = 74) {
    return PdfNote{.channel = 2, .end = end, .guitarB = false, .pitch = pitch, .program = 110,
                   .start = start};
}

/// One fiddle staff of the measures, spaced as a system spaces them.
PdfDisplayList fiddleStaff(const QString& key, const std::vector<PdfMeasure>& measures,
                           const QString& meter, const std::vector<PdfNote>& notes) {
    return engraveStaff(key, measures, measureSpans(measures, meter, key, staff::kWidth), meter,
                        notes, kFiddle)
        .list;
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
    // Written lengths: a triplet's at its plain value (kept to a millionth of a quarter), a
    // sixty-fourth and a dotted thirty-second as themselves.
    EXPECT_EQ(durationValue(0.333333), (NoteValue{0.5, false}));
    EXPECT_EQ(durationValue(4.0 / 3.0), (NoteValue{2.0, false}));
    EXPECT_EQ(durationValue(1.0 / 24.0), (NoteValue{0.0625, false}));
    EXPECT_EQ(durationValue(0.0625), (NoteValue{0.0625, false}));
    EXPECT_EQ(durationValue(0.1875), (NoteValue{0.125, true}));
}

TEST(EnsembleScoreEngravingTest, ALengthNoValueDrawsIsSplitIntoTiedValues) {
    const std::vector<std::pair<double, std::vector<double>>> cases = {
        {0.75, {0.75}},        {1.0 / 3.0, {1.0 / 3.0}}, {1.0 / 6.0, {1.0 / 6.0}},
        {0.625, {0.5, 0.125}}, {1.25, {1.0, 0.25}},      {2.5, {2.0, 0.5}},
        {3.5, {3.0, 0.5}},     {0.04, {0.125}},          {0.48, {0.5}}};
    for (const auto& [length, values] : cases) {
        const std::vector<double> drawn = drawableValues(length);
        ASSERT_EQ(drawn.size(), values.size()) << length;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(drawn[i], values[i], 1e-9) << length;
    }
}

/// Whether every flag (0.9 curve) and beam (3.2 and 2.5 lines) of a staff lies inside one
/// measure's span.
bool flagsAndBeamsInsideTheirMeasures(const PdfDisplayList& list,
                                      const std::vector<MeasureSpan>& spans) {
    const auto inOne = [&spans](double from, double to) {
        const double low = std::min(from, to);
        const double high = std::max(from, to);
        return std::any_of(spans.begin(), spans.end(), [low, high](const MeasureSpan& span) {
            return low >= span.left - 1e-9 && high <= span.left + span.width + 1e-9;
        });
    };
    for (const PdfCurve& flag : curvesOfWidth(list, 0.9)) {
        const double low = std::min({flag.from.x(), flag.control1.x(), flag.control2.x(), flag.to.x()});
        const double high = std::max({flag.from.x(), flag.control1.x(), flag.control2.x(), flag.to.x()});
        if (!inOne(low, high)) return false;
    }
    for (const double width : {3.2, 2.5}) {
        for (const PdfLine& beam : linesOfWidth(list, width)) {
            if (!inOne(beam.from.x(), beam.to.x())) return false;
        }
    }
    return true;
}

/// The centres of the note heads (not the dots), left to right.
std::vector<double> headXs(const PdfDisplayList& list) {
    std::vector<double> xs;
    for (const PdfEllipse& head : list.all<PdfEllipse>()) {
        if (head.radiusX > 3.0) xs.push_back(head.centre.x());
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

TEST(EnsembleScoreEngravingTest, ANoteOverTheBarAndOfNoSingleValueIsDrawnAsTiedValuesInItsMeasures) {
    // 2/4: a quarter, then a note from the second beat's "and" to a sixteenth past the next
    // measure's second beat (an eighth, then five sixteenths), then a note to the end.
    const std::vector<PdfMeasure> measures{{2.0, 1, 0.0}, {2.0, 2, 2.0}};
    const std::vector<MeasureSpan> spans = measureSpans(measures, "2/4", "D", staff::kWidth);
    const PdfDisplayList list = engraveStaff(
        "D", measures, spans, "2/4", {note(0.0, 1.5, 74), note(1.5, 3.25, 76), note(3.25, 4.0, 74)},
        kFiddle).list;
    // The first note is a dotted quarter; the second an eighth, tied over the bar line to a
    // quarter tied to a sixteenth; the last a dotted eighth.
    const std::vector<double> heads = headXs(list);
    ASSERT_EQ(heads.size(), 5u);
    EXPECT_EQ(curvesOfWidth(list, 0.75).size(), 2u) << "ties between the pieces of each note";
    for (const PdfCurve& tie : curvesOfWidth(list, 0.75)) {
        const auto from = std::find_if(heads.begin(), heads.end(),
                                       [&tie](double x) { return std::abs(x + 5.0 - tie.from.x()) < 1e-9; });
        ASSERT_NE(from, heads.end()) << "a tie starts at a drawn head";
        ASSERT_NE(from + 1, heads.end());
        EXPECT_NEAR(tie.to.x(), *(from + 1) - 5.0, 1e-9) << "and ends at the next one";
    }
    const double bar = spans[0].left + spans[0].width;
    EXPECT_EQ(std::count_if(heads.begin(), heads.end(), [bar](double x) { return x < bar; }), 2)
        << "two heads before the bar line";
    EXPECT_TRUE(flagsAndBeamsInsideTheirMeasures(list, spans));
}

TEST(EnsembleScoreEngravingTest, CrowdedHeadsGetRoomAndFlagsStayInsideTheirMeasure) {
    // A one-beat pickup crowded with thirty-seconds, every one after the first altered, and a
    // sixteenth; then a measure of a dotted quarter and a lone eighth with its flag.
    const std::vector<PdfMeasure> measures{{1.0, 0, 0.0}, {2.0, 1, 1.0}, {2.0, 2, 3.0}, {2.0, 3, 5.0}};
    std::vector<PdfNote> notes;
    for (int i = 0; i < 6; ++i)
        notes.push_back(note(i * 0.125, i * 0.125 + 0.125, i % 2 == 0 ? 77 : 78));
    notes.push_back(note(0.75, 1.0, 74));
    notes.push_back(note(1.0, 2.5, 74));
    notes.push_back(note(2.5, 3.0, 81));
    notes.push_back(note(3.0, 7.0, 74));
    // As a system lays it out: the crowded pickup takes the room it needs from the others.
    std::vector<StaffMeasure> drawn;
    std::vector<double> needed;
    for (std::size_t k = 0; k < measures.size(); ++k) {
        drawn.push_back(staffMeasure(notes, kFiddle, measures[k], "2/4", 0));
        needed.push_back(neededWidth({&drawn.back()}, measures[k], measureInset(k, 0)));
    }
    const std::vector<MeasureSpan> plain = measureSpans(measures, "2/4", "C", staff::kWidth);
    const std::vector<MeasureSpan> spans = fitSpans(plain, needed, staff::kWidth);
    EXPECT_GT(spans[0].width, plain[0].width);
    EXPECT_NEAR(spans.back().left + spans.back().width, staff::kWidth, 1e-9);
    for (std::size_t k = 1; k < spans.size(); ++k) {
        EXPECT_NEAR(spans[k].left, spans[k - 1].left + spans[k - 1].width, 1e-9);
        EXPECT_LT(spans[k].width, plain[k].width);
    }

    const PdfDisplayList list = engraveStaff("C", measures, spans, "2/4", notes, kFiddle, 0.0, {}, drawn).list;
    const std::vector<double> heads = headXs(list);
    ASSERT_GE(heads.size(), 9u);
    // Each altered head keeps its accidental clear of the head before it; no heads touch.
    for (std::size_t i = 1; i < 6; ++i) EXPECT_GE(heads[i] - heads[i - 1], 3.8 + 12.5) << "head " << i;
    for (std::size_t i = 1; i < heads.size(); ++i) EXPECT_GE(heads[i] - heads[i - 1], 7.6 + 1.0);
    EXPECT_LE(heads[6] + 3.8, spans[0].left + spans[0].width) << "the pickup keeps its heads";
    EXPECT_EQ(curvesOfWidth(list, 0.9).size(), 3u) << "the lone eighth's flag, three strokes";
    EXPECT_TRUE(flagsAndBeamsInsideTheirMeasures(list, spans));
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
    // A key of flats writes an altered note as a flat; one of sharps (or none) as a sharp.
    EXPECT_EQ(spellPitch(68, -2), (SpelledPitch{-1, 33, 5})) << "A flat in B flat";
    EXPECT_EQ(spellPitch(61, -1), (SpelledPitch{-1, 29, 1})) << "D flat in F";
    EXPECT_EQ(spellPitch(70, 2), (SpelledPitch{1, 33, 5})) << "A sharp in D";
    EXPECT_EQ(spellPitch(68, 0), (SpelledPitch{1, 32, 4})) << "G sharp in C";
}

TEST(EnsembleScoreEngravingTest, AWrittenSpellingIsKeptWhereItSoundsThePitch) {
    EXPECT_EQ(spellPitch(68, PdfSpelling{4, 1}, -2), (SpelledPitch{1, 32, 4})) << "G sharp written in B flat";
    EXPECT_EQ(spellPitch(70, PdfSpelling{6, -1}, 2), (SpelledPitch{-1, 34, 6})) << "B flat written in D";
    EXPECT_EQ(spellPitch(56, PdfSpelling{5, -1}, 0), (SpelledPitch{-1, 26, 5})) << "an octave down";
    EXPECT_EQ(spellPitch(60, PdfSpelling{6, 1}, 0), (SpelledPitch{1, 27, 6})) << "B sharp is a C";
    EXPECT_EQ(spellPitch(69, PdfSpelling{4, 1}, 0), spellPitch(69, 0)) << "a spelling of another pitch is no spelling";
    NotationAttack attack;
    attack.pitches = {65, 68};
    attack.spellings = {{68, PdfSpelling{5, -1}}};
    EXPECT_EQ(spellPitch(attack, 68, 0), (SpelledPitch{-1, 33, 5}));
    EXPECT_EQ(spellPitch(attack, 65, 0), spellPitch(65, 0));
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
    // An eighth, then a dotted quarter to the end of the 2/4 measure.
    const PdfDisplayList list =
        fiddleStaff("C", {{2.0, 1, 0.0}}, "2/4", {note(0.0, 0.5, 72), note(0.5, 2.0, 72)});
    const std::vector<PdfCurve> flag = curvesOfWidth(list, 0.9);
    ASSERT_EQ(flag.size(), 3u) << "one flag, a wedge of three strokes";
    EXPECT_TRUE(linesOfWidth(list, 3.2).empty()) << "no beam";
    EXPECT_EQ(list.all<PdfEllipse>().size(), 3u) << "two heads and the dot";
    // Side by side at the stem's free end, thinning to one point right of the stem and toward
    // the head.
    const double stemX = flag[0].from.x();
    for (const PdfCurve& stroke : flag) {
        EXPECT_DOUBLE_EQ(stroke.from.x(), stemX);
        EXPECT_EQ(stroke.to, flag[0].to);
        EXPECT_GT(stroke.to.x(), stemX + 3.0);
    }
    EXPECT_NEAR(std::abs(flag[2].from.y() - flag[0].from.y()), 1.8, 1e-9);
}

TEST(EnsembleScoreEngravingTest, ABeamSlantsAtMostAStaffSpaceAndShortensNoStem) {
    // Up stems over a leap: the middle note a staff space and a half above the others.
    const std::vector<PdfStem> stems = {{0.0, 0.0, 23.0, 1, true},
                                        {12.0, 20.0, 43.0, 1, true},
                                        {60.0, 24.0, 47.0, 1, true}};
    PdfDisplayList list;
    detail::drawBeam(list, stems);
    const std::vector<PdfLine> beam = linesOfWidth(list, 3.2);
    ASSERT_EQ(beam.size(), 1u);
    EXPECT_NEAR(beam[0].to.y() - beam[0].from.y(), 8.0, 1e-9) << "a staff space, not 24 points";
    const auto beamAt = [&beam](double x) {
        return beam[0].from.y() + (beam[0].to.y() - beam[0].from.y()) * (x - beam[0].from.x()) /
                                      (beam[0].to.x() - beam[0].from.x());
    };
    for (const PdfStem& stem : stems)
        EXPECT_GE(beamAt(stem.x), stem.tipY - 1e-9) << "the stem at " << stem.x << " keeps its length";
    // A short group slants a quarter of its length at most.
    PdfDisplayList narrow;
    detail::drawBeam(narrow, {{0.0, 0.0, 23.0, 1, true}, {10.0, 12.0, 35.0, 1, true}});
    const PdfLine short_ = linesOfWidth(narrow, 3.2).front();
    EXPECT_NEAR(short_.to.y() - short_.from.y(), 2.5, 1e-9);
}

TEST(EnsembleScoreEngravingTest, FourSixteenthsShareOneBeamAndTwoSecondarySegments) {
    std::vector<PdfNote> notes;
    for (int i = 0; i < 4; ++i) notes.push_back(note(i * 0.25, i * 0.25 + 0.25, 72));
    notes.push_back(note(1.0, 2.0, 72));
    const PdfDisplayList list = fiddleStaff("C", {{2.0, 1, 0.0}}, "2/4", notes);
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

// In a second the lower head stands left of the stem and the upper right of it, as engravers
// set them: the head across the stem moves, the stem stays beside the column.
TEST(EnsembleScoreEngravingTest, ASecondSetsOneHeadAcrossTheStem) {
    const double top = 100.0;
    struct Case {
        std::vector<int> pitches;
        bool up;
        std::vector<double> xs;
    };
    constexpr double across = detail::kSecondOffset;
    const std::vector<Case> cases{
        {{72, 74}, false, {50.0 - across, 50.0}},           // C5 D5: the lower left of a down stem
        {{69, 71}, true, {50.0, 50.0 + across}},            // A4 B4: the upper right of an up stem
        {{67, 69, 71}, true, {50.0, 50.0 + across, 50.0}},  // a cluster alternates
        {{67, 71}, true, {50.0, 50.0}},                     // a third: one column
    };
    for (const Case& c : cases) {
        PdfDisplayList list;
        std::map<int, int> accidentals;
        const PdfStem stem =
            drawAttack(list, NotationAttack{0.0, 1.0, c.pitches, 110, false, false}, kFiddle, 0,
                       accidentals, false, 50.0, top, std::nullopt);
        const std::vector<PdfEllipse> heads = list.all<PdfEllipse>();
        ASSERT_EQ(heads.size(), c.xs.size());
        for (std::size_t k = 0; k < heads.size(); ++k)
            EXPECT_DOUBLE_EQ(heads[k].centre.x(), c.xs[k]) << c.pitches.front() << " head " << k;
        EXPECT_EQ(stem.up, c.up);
        EXPECT_DOUBLE_EQ(stem.x, c.up ? 53.5 : 46.5);
    }
    PdfDisplayList list;
    std::map<int, int> accidentals;
    const PdfStem stem = drawAttack(list, NotationAttack{0.0, 1.0, {72, 74}, 110, false, false},
                                    kFiddle, 0, accidentals, false, 50.0, top, std::nullopt);
    const std::vector<PdfEllipse> heads = list.all<PdfEllipse>();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_DOUBLE_EQ(heads[0].centre.y(), top - 16.0 + 4.0) << "C5 in the third space";
    EXPECT_DOUBLE_EQ(heads[1].centre.y(), top - 16.0 + 8.0);
    EXPECT_DOUBLE_EQ(stem.baseY, heads[1].centre.y()) << "down from the higher head";
    EXPECT_DOUBLE_EQ(stem.tipY, heads[0].centre.y() - 23.0)
        << "through the lower head, which joins it, and on by the usual length";
}

TEST(EnsembleScoreEngravingTest, AChordsAccidentalsStandLeftOfAllItsHeads) {
    // F#5 and G#5 in C: a second, the upper head shifted right; both sharps left of the lower
    // head, the upper one further left so that the two do not touch.
    PdfDisplayList list;
    std::map<int, int> bar;
    drawAttack(list, NotationAttack{0.0, 1.0, {78, 80}, 110, false, false}, kFiddle, 0, bar, false,
               50.0, 100.0, std::nullopt);
    std::vector<double> sharpStems;
    for (const PdfLine& line : linesOfWidth(list, 0.7)) {
        if (line.from.x() == line.to.x()) sharpStems.push_back(line.from.x());
    }
    ASSERT_EQ(sharpStems.size(), 4u) << "two sharps of two strokes upright each";
    std::sort(sharpStems.begin(), sharpStems.end());
    EXPECT_LE(sharpStems.back() + 0.35, 50.0 - 3.8 - 1.0) << "clear of the lower head";
    EXPECT_GE(sharpStems[2] - sharpStems[1], 3.0) << "the two sharps apart";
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

TEST(EnsembleScoreEngravingTest, ATieJoinsTheTwoHeadsOfANoteHeldOverTheBar) {
    const std::vector<PdfMeasure> both{{2.0, 1, 0.0}, {2.0, 2, 2.0}};
    const PdfDisplayList list = fiddleStaff("D", both, "2/4", {note(1.0, 3.0, 74)});
    const std::vector<PdfEllipse> heads = list.all<PdfEllipse>();
    ASSERT_EQ(heads.size(), 2u);
    const std::vector<PdfCurve> ties = curvesOfWidth(list, 0.75);
    ASSERT_EQ(ties.size(), 1u) << "one arc, not two stubs";
    EXPECT_NEAR(ties[0].from.x(), heads[0].centre.x() + 5.0, 1e-9);
    EXPECT_NEAR(ties[0].to.x(), heads[1].centre.x() - 5.0, 1e-9);
    // Away from the stem: a D5 stands above the middle line, its stem goes down, its tie
    // curves above the heads.
    EXPECT_GT(ties[0].control1.y(), heads[0].centre.y() + 4.0);

    // At a system's end the tie runs to the last bar line; at the next system's start it
    // comes from the left of the continuation.
    const PdfDisplayList ending = fiddleStaff("D", {both[0]}, "2/4", {note(1.0, 3.0, 74)});
    const std::vector<PdfCurve> out = curvesOfWidth(ending, 0.75);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0].to.x(), out[0].from.x());
    const PdfDisplayList starting = fiddleStaff("D", {both[1]}, "2/4", {note(1.0, 3.0, 74)});
    const std::vector<PdfCurve> in = curvesOfWidth(starting, 0.75);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_LT(in[0].from.x(), in[0].to.x());
    EXPECT_LT(in[0].to.x(), starting.all<PdfEllipse>().front().centre.x());
    // Each is half a tie, open where the system breaks it (never a closed arc over its note,
    // which reads as a fermata), and long enough to read as a tie; the continuation starts
    // after the key signature.
    for (const PdfCurve* half : {&out[0], &in[0]}) {
        EXPECT_GE(half->to.x() - half->from.x(), 9.0 - 1e-9);
        EXPECT_GT(std::abs(half->to.y() - half->from.y()), 2.0);
    }
    EXPECT_NEAR(out[0].to.y(), out[0].control2.y(), 1e-9) << "open at the system's end";
    EXPECT_NEAR(in[0].from.y(), in[0].control1.y(), 1e-9) << "open at the system's start";
    EXPECT_GE(in[0].from.x(), timeSignatureLeft(2) - 1.0);
}

TEST(EnsembleScoreEngravingTest, OrnamentsAreNotWrittenAndANotePlayedEarlyBelongsToItsBar) {
    // A cut (a twentieth of a quarter) before an eighth, and an eighth played a hair before the
    // bar line: one flag each at most, none beyond the bar line.
    const std::vector<PdfMeasure> measures{{2.0, 1, 0.0}, {2.0, 2, 2.0}};
    const PdfDisplayList list = fiddleStaff(
        "D", measures, "2/4",
        {note(0.0, 1.0, 74), note(1.0, 1.05, 79), note(1.05, 1.5, 76), note(1.5, 1.98, 78),
         note(1.98, 3.0, 74)});
    const std::vector<PdfMeasure>& m = measures;
    const std::vector<MeasureSpan> spans = measureSpans(m, "2/4", "D", staff::kWidth);
    EXPECT_EQ(list.all<PdfEllipse>().size(), 4u) << "the cut is not drawn";
    for (const PdfCurve& flag : curvesOfWidth(list, 0.9)) {
        EXPECT_LT(std::max(flag.from.x(), flag.to.x()), spans[0].left + spans[0].width)
            << "flags stay inside their measure";
    }
    EXPECT_TRUE(curvesOfWidth(list, 0.75).empty()) << "the last note is not held over the bar";
}

/// The attacks of a part as (start, duration) pairs.
std::vector<std::pair<double, double>> rhythmOf(const std::vector<NotationAttack>& attacks) {
    std::vector<std::pair<double, double>> rhythm;
    for (const NotationAttack& attack : attacks) rhythm.emplace_back(attack.start, attack.duration);
    return rhythm;
}

TEST(EnsembleScoreEngravingTest, NotesAreWrittenOnThePartsRhythmNotTheirPerformedTiming) {
    struct Case {
        const char* name;
        QString meter;
        PdfMeasure measure;
        std::vector<PdfNote> played;
        std::vector<std::pair<double, double>> written;
    };
    // A reel bar of eighths played with swing (every second eighth late), pushed and dragged
    // attacks and every note shortened, with a cut before the fourth note.
    std::vector<PdfNote> reel;
    const std::array<double, 8> offsets = {0.02, 0.13, -0.04, 0.11, 0.0, 0.16, -0.06, 0.09};
    for (int i = 0; i < 8; ++i) {
        const double start = 4.0 + i * 0.5 + offsets[static_cast<std::size_t>(i)];
        reel.push_back(note(start, start + 0.3, 70 + i));
    }
    reel.push_back(note(5.5, 5.55, 81));
    std::vector<std::pair<double, double>> eighths;
    for (int i = 0; i < 8; ++i) eighths.emplace_back(4.0 + i * 0.5, 0.5);
    // A jig bar: two groups of three eighths, late and short.
    std::vector<PdfNote> jig;
    std::vector<std::pair<double, double>> jigEighths;
    for (int i = 0; i < 6; ++i) {
        const double start = i * 0.5 + (i % 3 == 1 ? 0.12 : 0.03);
        jig.push_back(note(start, start + 0.35));
        jigEighths.emplace_back(i * 0.5, 0.5);
    }
    const std::vector<Case> cases = {
        {"swung, pushed and shortened eighths", "4/4", {4.0, 2, 4.0}, reel, eighths},
        {"a jig's eighths", "6/8", {3.0, 1, 0.0}, jig, jigEighths},
        {"a hornpipe's written dotted eighths and sixteenths",
         "4/4",
         {4.0, 1, 0.0},
         {note(0.02, 0.7), note(0.77, 0.95), note(1.01, 1.65), note(1.74, 1.97), note(2.0, 2.6),
          note(2.78, 3.0), note(3.03, 3.9)},
         {{0.0, 0.75}, {0.75, 0.25}, {1.0, 0.75}, {1.75, 0.25}, {2.0, 0.75}, {2.75, 0.25}, {3.0, 1.0}}},
        {"a written triplet among eighths",
         "4/4",
         {2.0, 1, 0.0},
         {note(0.0, 0.3), note(0.36, 0.6), note(0.69, 0.95), note(1.04, 1.4), note(1.55, 1.9)},
         {{0.0, 1.0 / 3.0}, {1.0 / 3.0, 1.0 / 3.0}, {2.0 / 3.0, 1.0 / 3.0}, {1.0, 0.5}, {1.5, 0.5}}},
        {"sixteenths in a bodhran pattern",
         "2/4",
         {2.0, 1, 0.0},
         {note(0.0, 0.2), note(0.27, 0.45), note(0.5, 0.7), note(0.76, 0.9), note(1.02, 1.3)},
         {{0.0, 0.25}, {0.25, 0.25}, {0.5, 0.25}, {0.75, 0.25}, {1.0, 1.0}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::pair<double, double>> written =
            rhythmOf(partAttacks(c.played, kFiddle, c.measure, c.meter));
        ASSERT_EQ(written.size(), c.written.size()) << c.name;
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_NEAR(written[i].first, c.written[i].first, 1e-9) << c.name << " attack " << i;
            EXPECT_NEAR(written[i].second, c.written[i].second, 1e-9) << c.name << " attack " << i;
        }
    }
}

TEST(EnsembleScoreEngravingTest, SilencesInsideAMeasureAreRestedByBeat) {
    struct Case {
        const char* name;
        QString meter;
        double from;
        double to;
        std::vector<std::pair<double, double>> rests;
    };
    const std::vector<Case> cases = {
        {"after an eighth in 4/4", "4/4", 0.5, 4.0, {{0.5, 0.5}, {1.0, 1.0}, {2.0, 2.0}}},
        {"from the second beat in 4/4: no half rest across the middle", "4/4", 1.0, 4.0,
         {{1.0, 1.0}, {2.0, 2.0}}},
        {"the first three beats in 4/4", "4/4", 0.0, 3.0, {{0.0, 2.0}, {2.0, 1.0}}},
        {"two beats in 3/4", "3/4", 0.0, 2.0, {{0.0, 1.0}, {1.0, 1.0}}},
        {"after a sixteenth in 2/4", "2/4", 0.25, 2.0, {{0.25, 0.25}, {0.5, 0.5}, {1.0, 1.0}}},
        {"a compound beat's last two eighths are two eighth rests", "6/8", 0.5, 3.0,
         {{0.5, 0.5}, {1.0, 0.5}, {1.5, 1.5}}},
        {"a compound beat's first two eighths are a quarter rest", "6/8", 0.0, 1.0, {{0.0, 1.0}}},
        {"two beats of 12/8 are a dotted half rest", "12/8", 0.0, 4.5, {{0.0, 3.0}, {3.0, 1.5}}},
        {"the rest of a triplet", "2/4", 1.0 / 3.0, 1.0, {{1.0 / 3.0, 1.0 / 3.0}, {2.0 / 3.0, 1.0 / 3.0}}},
    };
    for (const Case& c : cases) {
        const std::vector<NotationAttack> rests = detail::restsBetween(10.0 + c.from, 10.0 + c.to, 10.0, c.meter);
        ASSERT_EQ(rests.size(), c.rests.size()) << c.name;
        for (std::size_t i = 0; i < rests.size(); ++i) {
            EXPECT_TRUE(rests[i].rest) << c.name;
            EXPECT_NEAR(rests[i].start, 10.0 + c.rests[i].first, 1e-9) << c.name << " rest " << i;
            EXPECT_NEAR(rests[i].duration, c.rests[i].second, 1e-9) << c.name << " rest " << i;
        }
    }
}

TEST(EnsembleScoreEngravingTest, APartSilentForPartOfAMeasureGetsRestsThereNotLongerNotes) {
    struct Case {
        const char* name;
        QString meter;
        PdfMeasure measure;
        std::vector<PdfNote> played;
        /// (start, duration, rest)
        std::vector<std::tuple<double, double, bool>> drawn;
    };
    const std::vector<Case> cases = {
        {"a performed part that enters on beat two and stops after a short note on beat three",
         "4/4",
         {4.0, 1, 0.0},
         {note(1.02, 1.9), note(2.0, 2.41)},
         {{0.0, 1.0, true}, {1.0, 1.0, false}, {2.0, 1.0, false}, {3.0, 1.0, true}}},
        {"a tap and a beat of silence: the tap fills its beat", "4/4",
         {4.0, 1, 0.0},
         {note(0.5, 0.7), note(1.5, 1.7), note(2.0, 4.0)},
         {{0.0, 0.5, true}, {0.5, 0.5, false}, {1.0, 0.5, true}, {1.5, 0.5, false},
          {2.0, 2.0, false}}},
        {"a shortened note before the next beat is written to it", "2/4",
         {2.0, 1, 0.0},
         {note(0.0, 0.3), note(1.0, 1.3)},
         {{0.0, 1.0, false}, {1.0, 1.0, false}}},
        {"a performed sixteenth's gap is its articulation", "2/4",
         {2.0, 1, 0.0},
         {note(0.0, 0.5), note(0.75, 1.0)},
         {{0.0, 0.75, false}, {0.75, 0.25, false}, {1.0, 1.0, true}}},
        {"a tune's own sixteenth rest", "2/4",
         {2.0, 1, 0.0},
         {note(0.0, 0.5), note(0.75, 1.0)},
         {{0.0, 0.5, false}, {0.5, 0.25, true}, {0.75, 0.25, false}, {1.0, 1.0, true}}},
    };
    for (const Case& c : cases) {
        const bool written = std::string(c.name).starts_with("a tune's");
        PdfPart part = kFiddle;
        part.written = written;
        const StaffMeasure drawn = staffMeasure(c.played, part, c.measure, c.meter, 2);
        ASSERT_EQ(drawn.attacks.size(), c.drawn.size()) << c.name;
        for (std::size_t i = 0; i < drawn.attacks.size(); ++i) {
            const auto& [start, duration, rest] = c.drawn[i];
            EXPECT_NEAR(drawn.attacks[i].start, start, 1e-9) << c.name << " attack " << i;
            EXPECT_NEAR(drawn.attacks[i].duration, duration, 1e-9) << c.name << " attack " << i;
            EXPECT_EQ(drawn.attacks[i].rest, rest) << c.name << " attack " << i;
        }
        for (const std::vector<int>& group : drawn.groups) {
            for (const int i : group) EXPECT_FALSE(drawn.attacks[static_cast<std::size_t>(i)].rest);
        }
    }
    // Drawn: a rest leaves the staff no head, and hands the layout its place in its measure.
    const std::vector<PdfMeasure> measures{cases[0].measure};
    const EngravedStaff staff =
        engraveStaff("D", measures, measureSpans(measures, "4/4", "D", staff::kWidth), "4/4",
                     cases[0].played, kFiddle);
    EXPECT_EQ(headXs(staff.list).size(), 2u);
    ASSERT_EQ(staff.rests.size(), 2u);
    const std::vector<double> heads = headXs(staff.list);
    EXPECT_LT(staff.rests[0].first, heads.front());
    EXPECT_GT(staff.rests[1].first, heads.back());
}

/// A note of a tune's written melody, in the written triplet `triplet`.
PdfNote writtenNote(double start, double end, std::optional<std::int64_t> triplet = std::nullopt) {
    PdfNote written = note(start, end, 74);
    written.exact = true;
    written.triplet = triplet;
    return written;
}

/// A note of a quintuplet the tune writes: five sixteenths in the time of four, for four notes.
PdfNote quintupletNote(double start, double end) {
    PdfNote written = writtenNote(start, end);
    written.tuplet = PdfTuplet{3, 5, 4.0, 4};
    return written;
}

// A tune's written melody is drawn at its own values, on no grid: the sum of what a measure
// draws is its length, each triplet under its "3" holds three of one value (or the three notes
// the tune writes in it), a quintuplet under its "5" five.
TEST(EnsembleScoreEngravingTest, AWrittenMelodyIsDrawnAtItsOwnValues) {
    struct Case {
        const char* name;
        QString meter;
        PdfMeasure measure;
        std::vector<PdfNote> notes;
        /// (start, duration, rest), from the measure's start.
        std::vector<std::tuple<double, double, bool>> drawn;
        /// Each "3": first and last attack.
        std::vector<std::pair<std::size_t, std::size_t>> triplets;
        /// Flags or beams of each attack, and the dotted ones.
        std::vector<int> beams;
        std::vector<std::size_t> dotted = {};
        /// Tuplets other than triplets: first and last attack, number.
        std::vector<std::tuple<std::size_t, std::size_t, int>> tuplets = {};
    };
    constexpr double kThird = 1.0 / 3.0;
    constexpr double kSixth = 1.0 / 6.0;
    const std::vector<Case> cases = {
        {"sixty-fourths before thirty-seconds, a bar a sixty-fourth short", "3/4",
         {3.0 - 0.0625, 1, 0.0},
         {writtenNote(0.0, 2.0), writtenNote(2.0, 2.0625), writtenNote(2.0625, 2.125),
          writtenNote(2.125, 2.1875), writtenNote(2.1875, 2.3125), writtenNote(2.3125, 2.4375),
          writtenNote(2.4375, 2.9375)},
         {{0.0, 2.0, false}, {2.0, 0.0625, false}, {2.0625, 0.0625, false},
          {2.125, 0.0625, false}, {2.1875, 0.125, false}, {2.3125, 0.125, false},
          {2.4375, 0.5, false}},
         {},
         {0, 4, 4, 4, 3, 3, 1}},
        {"a note of no single value and a sixty-fourth's rest", "2/4",
         {2.0, 1, 0.0},
         {writtenNote(0.0, 0.9375), writtenNote(1.0, 2.0)},
         {{0.0, 0.75, false}, {0.75, 0.1875, false}, {0.9375, 0.0625, true}, {1.0, 1.0, false}},
         {},
         {1, 3, 0, 0},
         {0, 1}},
        {"a quintuplet of sixteenths in the time of two, after a dotted eighth", "2/4",
         {2.0, 1, 0.0},
         {writtenNote(0.0, 1.0), writtenNote(1.0, 1.1), writtenNote(1.1, 1.2), writtenNote(1.2, 1.3),
          writtenNote(1.3, 1.4), writtenNote(1.4, 1.5), writtenNote(1.5, 2.0)},
         {{0.0, 1.0, false}, {1.0, 0.1, false}, {1.1, 0.1, false}, {1.2, 0.1, false},
          {1.3, 0.1, false}, {1.4, 0.1, false}, {1.5, 0.5, false}},
         {},
         {0, 2, 2, 2, 2, 2, 1},
         {},
         {{1, 5, 5}}},
        {"a quintuplet the tune writes, its last note an eighth", "2/4",
         {2.0, 1, 0.0},
         {quintupletNote(0.0, 0.2), quintupletNote(0.2, 0.4), quintupletNote(0.4, 0.6),
          quintupletNote(0.6, 1.0), writtenNote(1.0, 2.0)},
         {{0.0, 0.2, false}, {0.2, 0.2, false}, {0.4, 0.2, false}, {0.6, 0.4, false}, {1.0, 1.0, false}},
         {},
         {2, 2, 2, 1, 0},
         {},
         {{0, 3, 5}}},
        {"a triplet of mixed values", "2/4",
         {2.0, 1, 0.0},
         {writtenNote(0.0, 2.0 * kThird), writtenNote(2.0 * kThird, 1.0), writtenNote(1.0, 2.0)},
         {{0.0, 2.0 * kThird, false}, {2.0 * kThird, kThird, false}, {1.0, 1.0, false}},
         {{0, 1}},
         {0, 1, 0}},
        {"a triplet of sixteenths after an eighth in its beat, and one after a rest", "2/4",
         {2.0, 1, 0.0},
         {writtenNote(0.0, 0.5), writtenNote(0.5, 0.5 + kSixth), writtenNote(0.5 + kSixth, 0.5 + 2 * kSixth),
          writtenNote(0.5 + 2 * kSixth, 1.0), writtenNote(1.5, 1.5 + kSixth),
          writtenNote(1.5 + kSixth, 1.5 + 2 * kSixth), writtenNote(1.5 + 2 * kSixth, 2.0)},
         {{0.0, 0.5, false}, {0.5, kSixth, false}, {0.5 + kSixth, kSixth, false},
          {0.5 + 2 * kSixth, kSixth, false}, {1.0, 0.5, true}, {1.5, kSixth, false},
          {1.5 + kSixth, kSixth, false}, {1.5 + 2 * kSixth, kSixth, false}},
         {{1, 3}, {5, 7}},
         {1, 2, 2, 2, 0, 2, 2, 2}},
        {"a written triplet with a dotted eighth, after an eighth and before a rest", "2/4",
         {2.0, 1, 0.0},
         {writtenNote(0.0, 0.5), writtenNote(1.0, 1.5, 1), writtenNote(1.5, 1.5 + kSixth, 1),
          writtenNote(1.5 + kSixth, 2.0, 1)},
         {{0.0, 0.5, false}, {0.5, 0.5, true}, {1.0, 0.5, false}, {1.5, kSixth, false},
          {1.5 + kSixth, kThird, false}},
         {{2, 4}},
         {1, 0, 1, 2, 1},
         {2}},
        {"a pickup that is one written triplet of mixed values, two thirds of an eighth long",
         "6/8",
         {2.0 * kThird, 0, 0.0},
         {writtenNote(0.0, kSixth, 7), writtenNote(kSixth, kThird, 7), writtenNote(kThird, 2.0 * kThird, 7)},
         {{0.0, kSixth, false}, {kSixth, kSixth, false}, {kThird, kThird, false}},
         {{0, 2}},
         {2, 2, 1}},
        {"a pickup that is one triplet in a compound meter", "6/8",
         {0.5, 0, 0.0},
         {writtenNote(0.0, kSixth), writtenNote(kSixth, kThird), writtenNote(kThird, 0.5)},
         {{0.0, kSixth, false}, {kSixth, kSixth, false}, {kThird, kSixth, false}},
         {{0, 2}},
         {2, 2, 2}},
        {"a dotted quarter tied to a quarter in 12/8, and a half note from the middle of a beat",
         "12/8",
         {6.0, 1, 0.0},
         {writtenNote(0.0, 2.5), writtenNote(2.5, 3.0), writtenNote(3.0, 3.5), writtenNote(3.5, 5.5),
          writtenNote(5.5, 6.0)},
         {{0.0, 1.5, false}, {1.5, 1.0, false}, {2.5, 0.5, false}, {3.0, 0.5, false},
          {3.5, 1.0, false}, {4.5, 1.0, false}, {5.5, 0.5, false}},
         {},
         {0, 0, 1, 1, 0, 0, 1},
         {0}},
        {"an eighth triplet note tied out of its triplet", "2/4",
         {2.0, 1, 0.0},
         {writtenNote(0.0, kThird), writtenNote(kThird, 2.0 * kThird), writtenNote(2.0 * kThird, 1.5),
          writtenNote(1.5, 2.0)},
         {{0.0, kThird, false}, {kThird, kThird, false}, {2.0 * kThird, kThird, false},
          {1.0, 0.5, false}, {1.5, 0.5, false}},
         {{0, 2}},
         {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const double at = 8.0;
        std::vector<PdfNote> notes = c.notes;
        for (PdfNote& shifted : notes) {
            shifted.start += at;
            shifted.end += at;
        }
        PdfMeasure measure = c.measure;
        measure.start = at;
        PdfPart melody = kFiddle;
        melody.written = true;
        const StaffMeasure drawn = staffMeasure(notes, melody, measure, c.meter, 2);
        ASSERT_EQ(drawn.attacks.size(), c.drawn.size()) << c.name;
        for (std::size_t i = 0; i < drawn.attacks.size(); ++i) {
            const auto& [start, duration, rest] = c.drawn[i];
            EXPECT_NEAR(drawn.attacks[i].start - at, start, 1e-6) << c.name << " attack " << i;
            EXPECT_NEAR(drawn.attacks[i].duration, duration, 1e-6) << c.name << " attack " << i;
            EXPECT_EQ(drawn.attacks[i].rest, rest) << c.name << " attack " << i;
        }
        EXPECT_EQ(detail::tripletRuns(drawn.attacks), c.triplets) << c.name;
        std::vector<int> beams;
        std::vector<std::size_t> dotted;
        for (const NotationAttack& attack : drawn.attacks) {
            const NoteValue value = detail::attackValue(attack);
            if (value.dotted) dotted.push_back(beams.size());
            beams.push_back(attack.rest || value.value > 0.5 ? 0
                            : value.value > 0.25             ? 1
                            : value.value > 0.125            ? 2
                            : value.value > 0.0625           ? 3
                                                             : 4);
        }
        EXPECT_EQ(beams, c.beams) << c.name;
        EXPECT_EQ(dotted, c.dotted) << c.name;
        // Read back as drawn: one value after another from the bar line, two thirds of each
        // under a "3", to the measure's end.
        std::vector<double> ratio(drawn.attacks.size(), 1.0);
        std::vector<std::tuple<std::size_t, std::size_t, int>> others;
        for (const detail::TupletSpan& span : detail::tupletSpans(drawn.attacks)) {
            for (std::size_t i = span.from; i <= span.to; ++i) ratio[i] = span.ratio;
            if (span.number != 3) others.emplace_back(span.from, span.to, span.number);
        }
        EXPECT_EQ(others, c.tuplets) << c.name;
        double end = at;
        for (std::size_t i = 0; i < drawn.attacks.size(); ++i) {
            EXPECT_NEAR(drawn.attacks[i].start, end, 1e-6) << c.name << " attack " << i;
            const NoteValue value = detail::attackValue(drawn.attacks[i]);
            end = drawn.attacks[i].start +
                  value.value * (value.dotted ? 1.5 : 1.0) * ratio[i];
        }
        EXPECT_NEAR(end - at, c.measure.duration, 1e-6) << c.name;
    }
}

// A sixty-fourth is drawn with four beams, a triplet with its "3"; a performed part keeps its
// grid (its sixty-fourth-long notes are ornaments and left out).
TEST(EnsembleScoreEngravingTest, WrittenSixtyFourthsAndTripletsAreEngravedAsWritten) {
    const std::vector<PdfMeasure> measures{{2.0, 1, 0.0}};
    const std::vector<PdfNote> written = {
        writtenNote(0.0, 0.0625), writtenNote(0.0625, 0.125), writtenNote(0.125, 0.25),
        writtenNote(0.25, 0.5), writtenNote(0.5, 1.0), writtenNote(1.0, 1.0 + 1.0 / 3.0),
        writtenNote(1.0 + 1.0 / 3.0, 1.0 + 2.0 / 3.0), writtenNote(1.0 + 2.0 / 3.0, 2.0)};
    PdfPart melody = kFiddle;
    melody.written = true;
    const EngravedStaff staff = engraveStaff(
        "D", measures, measureSpans(measures, "2/4", "D", staff::kWidth), "2/4", written, melody);
    EXPECT_EQ(headXs(staff.list).size(), 8u);
    EXPECT_EQ(staff.tuplets.size(), 1u) << "the triplet's 3";
    // The first beat's beam, its second level the length of the beat's first three notes, the
    // third and fourth over the two sixty-fourths only.
    EXPECT_EQ(linesOfWidth(staff.list, 3.2).size(), 2u) << "one beam per beat";
    EXPECT_GE(linesOfWidth(staff.list, 2.5).size(), 3u) << "secondary beams down to the sixty-fourths";

    std::vector<PdfNote> performed = written;
    for (PdfNote& played : performed) played.exact = false;
    const StaffMeasure grid = staffMeasure(performed, kFiddle, measures[0], "2/4", 2);
    for (const NotationAttack& attack : grid.attacks)
        EXPECT_GE(attack.duration, 0.125 - 1e-9) << "a performance is read on its grid";
}

TEST(EnsembleScoreEngravingTest, ASwungEighthBarIsDrawnAsPlainEighthsAndANoteOverTheBarStaysTied) {
    // 2/4: four swung, shortened eighths, the last held over the bar line into the next
    // measure's first eighth (released early), then an eighth and a quarter.
    const std::vector<PdfMeasure> measures{{2.0, 1, 0.0}, {2.0, 2, 2.0}};
    const PdfDisplayList list = fiddleStaff(
        "D", measures, "2/4",
        {note(0.0, 0.35, 74), note(0.62, 0.9, 76), note(1.0, 1.3, 78), note(1.63, 2.38, 79),
         note(2.51, 2.8, 81), note(3.04, 3.7, 79)});
    EXPECT_EQ(headXs(list).size(), 7u) << "four eighths, the tied eighth, an eighth, a quarter";
    EXPECT_TRUE(curvesOfWidth(list, 0.9).empty()) << "no flags: the eighths are beamed in pairs";
    EXPECT_EQ(linesOfWidth(list, 2.5).size(), 0u) << "no sixteenth beams";
    EXPECT_EQ(curvesOfWidth(list, 0.75).size(), 1u) << "one tie, over the bar line";
    const std::vector<PdfEllipse> all = list.all<PdfEllipse>();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const PdfEllipse& e) { return e.radiusX <= 3.0; }),
              0)
        << "no dots";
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

TEST(EnsembleScoreEngravingTest, ADottedValueShowsItsDotOnACrossAsOnAHead) {
    const PdfPart guitar{QStringLiteral("Guitar rhythm"), QStringLiteral("guitar"), {1}, true};
    const PdfPart drum{QStringLiteral("Bodhr\u00E1n"), QStringLiteral("percussion"), {9}, false};
    struct Case {
        const PdfPart* part;
        double duration;
        std::size_t dots;
    };
    for (const Case& c : {Case{&drum, 1.5, 1}, Case{&drum, 0.75, 1}, Case{&drum, 0.375, 1}, Case{&drum, 1.0, 0},
                          Case{&guitar, 3.0, 1}, Case{&guitar, 0.5, 0}, Case{&kFiddle, 0.75, 1}}) {
        SCOPED_TRACE(c.part->name.toStdString() + " " + std::to_string(c.duration));
        PdfDisplayList list;
        std::map<int, int> bar;
        drawAttack(list, NotationAttack{0.0, c.duration, {c.part == &kFiddle ? 74 : 38}, 0, false, false}, *c.part, 0,
                   bar, false, 40.0, 100.0, std::nullopt);
        std::vector<PdfEllipse> dots;
        for (const PdfEllipse& ellipse : list.all<PdfEllipse>())
            if (ellipse.radiusX < 2.0) dots.push_back(ellipse);
        ASSERT_EQ(dots.size(), c.dots);
        if (dots.empty()) continue;
        EXPECT_GT(dots[0].centre.x() - 1.1, 40.0 + 3.3) << "right of the head";
        // In a space: a half staff space off the staff lines 8 points apart from the top at 100.
        if (c.part != &kFiddle) {
            EXPECT_NEAR(std::fmod(100.0 - dots[0].centre.y(), 8.0), 4.0, 1e-9);
        }
        // The measure keeps room for it.
        const StaffMeasure drawn = staffMeasure({PdfNote{.channel = c.part->channels.front(), .end = c.duration,
                                                         .guitarB = false, .pitch = 38, .program = 0, .start = 0.0}},
                                                *c.part, PdfMeasure{c.duration, 1, 0.0}, "4/4", 0);
        ASSERT_FALSE(drawn.rightRoom.empty());
        if (c.part != &kFiddle) {
            EXPECT_GE(drawn.rightRoom.front(), dots[0].centre.x() + 1.1 - 40.0 - 1e-9);
        }
    }
}

TEST(EnsembleScoreEngravingTest, AShortMeasureIsAsWideAsItsLengthAndFourMeasuresFillTheSystem) {
    const double mw = staff::kMeasureWidth;
    const auto right = [](const std::vector<MeasureSpan>& spans) {
        return spans.back().left + spans.back().width;
    };
    const auto contiguous = [](const std::vector<MeasureSpan>& spans) {
        for (std::size_t k = 1; k < spans.size(); ++k) {
            if (std::abs(spans[k].left - (spans[k - 1].left + spans[k - 1].width)) > 1e-9) return false;
        }
        return spans.front().left == 0.0;
    };

    // Whole measures keep a quarter of the width each.
    const std::vector<MeasureSpan> whole =
        measureSpans({{4.0, 1, 0.0}, {4.0, 2, 4.0}, {4.0, 3, 8.0}}, "4/4", "D", staff::kWidth);
    for (std::size_t k = 0; k < whole.size(); ++k)
        EXPECT_EQ(whole[k], (MeasureSpan{mw * static_cast<double>(k), mw}));

    // A jig's one-quarter pickup with two measures, not justified: the key signature's room
    // (one sharp, and the room it keeps before the first note where no time signature follows
    // it), the room after the last attack and a third of a whole measure's room between.
    const std::vector<MeasureSpan> opening =
        measureSpans({{1.0, 1, 0.0}, {3.0, 2, 1.0}, {3.0, 3, 4.0}}, "6/8", "Em", staff::kWidth);
    ASSERT_EQ(opening.size(), 3u);
    EXPECT_DOUBLE_EQ(opening[0].width, 16.5 + 14.5 + 8.0 + (mw - 18.0) / 3.0);
    EXPECT_DOUBLE_EQ(opening[1].width, mw);
    EXPECT_TRUE(contiguous(opening));

    // With three measures after it the system is justified: the room left over goes to the
    // measures by their lengths, so the pickup stays narrow and the system ends at the width.
    const std::vector<MeasureSpan> justified = measureSpans(
        {{1.0, 1, 0.0}, {3.0, 2, 1.0}, {3.0, 3, 4.0}, {3.0, 4, 7.0}}, "6/8", "Em", staff::kWidth);
    ASSERT_EQ(justified.size(), 4u);
    EXPECT_TRUE(contiguous(justified));
    EXPECT_NEAR(right(justified), staff::kWidth, 1e-9);
    const double spare = staff::kWidth - opening[0].width - 3.0 * mw;
    EXPECT_NEAR(justified[0].width, opening[0].width + spare / 10.0, 1e-9);
    EXPECT_NEAR(justified[1].width, mw + spare * 3.0 / 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(justified[1].width, justified[3].width);
    EXPECT_LT(justified[0].width - measureInset(0, 1), justified[1].width / 2.0);

    // A short closing measure alone in the last system is narrow; an unknown meter takes its
    // whole measure from the longest measure of the system.
    const std::vector<MeasureSpan> closing = measureSpans({{2.0, 9, 32.0}}, "4/4", "C", staff::kWidth);
    EXPECT_DOUBLE_EQ(closing[0].width, 18.0 + (mw - 18.0) / 2.0);
    const std::vector<MeasureSpan> free =
        measureSpans({{1.0, 1, 0.0}, {3.0, 2, 1.0}}, "none", "C", staff::kWidth);
    EXPECT_DOUBLE_EQ(free[0].width, 18.0 + (mw - 18.0) / 3.0);
    EXPECT_DOUBLE_EQ(free[1].width, mw);
}

TEST(EnsembleScoreEngravingTest, APickupsNotesStayWithinItsNarrowMeasure) {
    const std::vector<PdfMeasure> measures = {{1.0, 1, 0.0}, {3.0, 2, 1.0}};
    const std::vector<MeasureSpan> spans = measureSpans(measures, "6/8", "D", staff::kWidth);
    const EngravedStaff engraved = engraveStaff(
        "D", measures, spans, "6/8", {note(0.0, 0.5, 76), note(0.5, 1.0, 74), note(1.0, 2.0, 74)},
        kFiddle);
    // The opening line where the staff's lines start (the clef's room before the area), bar
    // lines at each measure's right edge.
    std::vector<double> bars;
    for (const PdfLine& line : linesOfWidth(engraved.list, 0.6)) {
        if (line.from.x() == line.to.x() && line.from.y() == 0.0 && line.to.y() == -32.0)
            bars.push_back(line.from.x());
    }
    EXPECT_EQ(bars, (std::vector<double>{staff::kOpeningLeft, spans[0].width,
                                         spans[0].width + spans[1].width}));
    const std::vector<PdfEllipse> heads = engraved.list.all<PdfEllipse>();
    ASSERT_GE(heads.size(), 3u) << "three heads, then the last one's dot";
    EXPECT_DOUBLE_EQ(heads[0].centre.x(), 10.0 + 13.0 + 14.5)
        << "after the key signature and the room it keeps before the first note";
    EXPECT_LT(heads[1].centre.x() + 3.8, spans[0].width) << "the pickup's second eighth";
    EXPECT_DOUBLE_EQ(heads[2].centre.x(), spans[1].left + 10.0);
}

TEST(EnsembleScoreEngravingTest, AStaffReportsHowFarItsDrawingReachesOutside) {
    // Within the staff: only the strokes' own width shows.
    const std::vector<PdfMeasure> measures = {{2.0, 1, 0.0}};
    const auto staffOf = [&measures](const PdfPart& part, std::vector<PdfNote> notes) {
        return engraveStaff("C", measures, measureSpans(measures, "2/4", "C", staff::kWidth),
                            "2/4", notes, part);
    };
    const EngravedStaff inside = staffOf(kFiddle, {note(0.0, 2.0, 67)});
    EXPECT_LE(inside.above, 0.5);
    EXPECT_LE(inside.below, 0.5);

    // C3 on a treble staff: four ledger lines below, the head 36 points under the bottom line,
    // its stem up.
    const EngravedStaff low = staffOf(kFiddle, {note(0.0, 2.0, 48)});
    EXPECT_NEAR(low.below, 36.0 + 2.7 + 0.3, 1e-9);
    EXPECT_LE(low.above, 0.5);
    // C6, two ledger lines up, its stem down.
    const EngravedStaff high = staffOf(kFiddle, {note(0.0, 2.0, 84)});
    EXPECT_NEAR(high.above, 16.0 + 2.7 + 0.3, 1e-9);
    EXPECT_LE(high.below, 0.5);

    // A drum's high hit with its stem up.
    const PdfPart drum{QStringLiteral("Bodhran"), QStringLiteral("percussion"), {9}, true};
    const EngravedStaff hits = staffOf(drum, {PdfNote{.channel = 9, .end = 2.0, .guitarB = false,
                                                      .pitch = 47, .program = 0, .start = 0.0}});
    EXPECT_NEAR(hits.above, 14.0 + 0.45, 1e-9);
}

TEST(EnsembleScoreEngravingTest, StavesMoveApartAsFarAsTheirDrawingsNeed) {
    const auto staffReaching = [](double above, double below) {
        EngravedStaff made;
        made.above = above;
        made.below = below;
        return made;
    };
    // The usual room: 50 down to the first top line, 76 between top lines, 34 under the last.
    EXPECT_EQ(placeStaves({staffReaching(0.3, 0.3), staffReaching(10.0, 20.0)}, 28.0),
              (StaffPlacement{{50.0, 126.0}, 192.0}));
    // Low notes over a drum staff: the gap grows to both reaches and the clearance.
    const StaffPlacement apart =
        placeStaves({staffReaching(0.3, 40.0), staffReaching(14.0, 0.3), staffReaching(0.3, 50.0)},
                    28.0);
    ASSERT_EQ(apart.tops.size(), 3u);
    EXPECT_DOUBLE_EQ(apart.tops[0], 50.0);
    EXPECT_DOUBLE_EQ(apart.tops[1], 50.0 + 32.0 + 40.0 + staff::kClearance + 14.0);
    EXPECT_DOUBLE_EQ(apart.tops[2], apart.tops[1] + 76.0);
    EXPECT_DOUBLE_EQ(apart.height, apart.tops[2] + 32.0 + 50.0 + staff::kClearance);
    // High notes on the first staff keep clear of the chord symbols above it.
    EXPECT_DOUBLE_EQ(placeStaves({staffReaching(20.0, 0.0)}, 39.0).tops[0],
                     39.0 + staff::kClearance + 20.0);
}

}  // namespace
}  // namespace reelvane::exports

namespace reelvane::exports {
namespace {

// A note's grace notes ride on its first drawn piece and take room on its left; a note
// without them is drawn as before.
TEST(EnsembleScoreGraceNotes, GraceNotesTakeRoomBeforeTheirAttackOnly) {
    PdfNote graced = note(1.0, 2.0, 74);
    graced.graceNotes = {{79, false}, {81, false}};
    const PdfMeasure measure{2.0, 1, 0.0};
    const StaffMeasure plain = staffMeasure({note(0.0, 1.0), note(1.0, 2.0, 74)}, kFiddle,
                                            measure, "2/4", 2);
    const StaffMeasure drawn = staffMeasure({note(0.0, 1.0), graced}, kFiddle, measure, "2/4", 2);
    ASSERT_EQ(drawn.attacks.size(), plain.attacks.size());
    ASSERT_EQ(drawn.attacks.size(), 2u);
    EXPECT_EQ(drawn.attacks[1].graceNotes, graced.graceNotes);
    EXPECT_TRUE(drawn.attacks[0].graceNotes.empty());
    EXPECT_DOUBLE_EQ(drawn.leftRoom[1], plain.leftRoom[1] + detail::graceRoom(drawn.attacks[1]));
    EXPECT_DOUBLE_EQ(drawn.leftRoom[0], plain.leftRoom[0]);
    EXPECT_GT(detail::graceRoom(drawn.attacks[1]), 10.0);
}

// A grace note's written accidental is drawn small just before its own head, on its line or
// space, clear of the grace note before it; each one widens the room the graces take.
TEST(EnsembleScoreGraceNotes, WrittenAccidentalsStandBeforeTheirGraceHeads) {
    // In G: a written G sharp and F natural, then a plain A.
    ASSERT_EQ(spellPitch(80, 1).alter, 1);
    ASSERT_EQ(spellPitch(77, 1).alter, 0);
    PdfNote graced = note(1.0, 2.0, 79);
    graced.graceNotes = {{80, true}, {77, true}, {81, false}};
    PdfNote plainGraces = graced;
    for (PdfGraceNote& grace : plainGraces.graceNotes) grace.accidental = false;
    const PdfMeasure measure{2.0, 1, 0.0};
    const std::vector<PdfMeasure> measures{measure};
    const StaffMeasure withSigns = staffMeasure({note(0.0, 1.0), graced}, kFiddle, measure, "2/4", 1);
    const StaffMeasure without =
        staffMeasure({note(0.0, 1.0), plainGraces}, kFiddle, measure, "2/4", 1);
    EXPECT_GT(detail::graceRoom(withSigns.attacks[1]), detail::graceRoom(without.attacks[1]) + 8.0);

    const PdfDisplayList list = fiddleStaff("G", measures, "2/4", {note(0.0, 1.0), graced});
    std::vector<QPointF> graceHeads;
    double graceRadius = 0.0;
    for (const PdfEllipse& head : list.all<PdfEllipse>()) {
        if (head.radiusX > 1.5 && head.radiusX < 3.0) {
            graceHeads.push_back(head.centre);
            graceRadius = head.radiusX;
        }
    }
    ASSERT_EQ(graceHeads.size(), 3u);
    // The signs' strokes, grouped by sign: a sharp's and a natural's four lines each.
    const std::vector<PdfLine> strokes = linesOfWidth(list, detail::kGraceAccidentalStroke);
    ASSERT_EQ(strokes.size(), 8u);
    EXPECT_TRUE(curvesOfWidth(list, detail::kGraceAccidentalStroke).empty());
    for (std::size_t sign = 0; sign < 2; ++sign) {
        QRectF box;
        for (std::size_t k = 0; k < 4; ++k) {
            const PdfLine& line = strokes[4 * sign + k];
            box = box.united(QRectF(line.from, line.to).normalized());
        }
        const QPointF head = graceHeads[sign];
        EXPECT_LT(box.right(), head.x() - graceRadius) << sign;
        EXPECT_GT(box.right(), head.x() - graceRadius - 1.5) << sign;
        EXPECT_NEAR(box.center().y(), head.y(), 1.0) << sign;
        if (sign > 0) {
            EXPECT_GT(box.left(), graceHeads[sign - 1].x() + graceRadius) << sign;
        }
    }
    // The sharp's crossbars are longer than the natural's.
    EXPECT_GT(std::abs(strokes[2].to.x() - strokes[2].from.x()),
              std::abs(strokes[6].to.x() - strokes[6].from.x()));
}

}  // namespace
}  // namespace reelvane::exports
