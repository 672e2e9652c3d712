#include "features/score/domain/staff_geometry.h"

#include "features/score/domain/score_pitch.h"
#include "features/score/domain/score_section.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <optional>
#include <vector>

namespace reelvane::score::staff_geometry_tests {
namespace {

constexpr double t = 100.0;

ScorePitch pitch(const char* step, int octave, const char* accidental = "") {
    ScorePitch result;
    result.step = QString::fromLatin1(step);
    result.octave = octave;
    result.accidental = QString::fromLatin1(accidental);
    return result;
}

TEST(StaffGeometry, PitchHeightsAndLedgerLines) {
    const struct {
        const char* step;
        int octave;
        double height;
        std::vector<double> ledgers;
    } cases[] = {
        {"B", 4, t + 16, {}}, {"E", 4, t + 32, {}},       {"F", 5, t, {}},
        {"D", 4, t + 36, {}}, {"C", 4, t + 40, {t + 40}}, {"A", 3, t + 48, {t + 40, t + 48}},
        {"G", 5, t - 4, {}},  {"A", 5, t - 8, {t - 8}},   {"C", 6, t - 16, {t - 8, t - 16}},
    };
    for (const auto& c : cases) {
        const double y = pitchHeight(pitch(c.step, c.octave), t);
        EXPECT_DOUBLE_EQ(y, c.height) << c.step << c.octave;
        EXPECT_EQ(ledgerLineHeights(y, t), c.ledgers) << c.step << c.octave;
    }
    EXPECT_EQ(diatonicNumber(pitch("b", 4)), 34);
}

TEST(StaffGeometry, KeySignaturesAndMeterPlace) {
    EXPECT_EQ(staffKeySignature(u"D"),
              (std::vector<StaffKeySign>{{5, QStringLiteral("F"), QStringLiteral("♯")},
                                         {5, QStringLiteral("C"), QStringLiteral("♯")}}));
    EXPECT_DOUBLE_EQ(staffMeterLeft(u"D"), 55.5);
    EXPECT_DOUBLE_EQ(staffKeySignLeft + staffKeySignAdvance, 39.5);
    EXPECT_EQ(staffKeySignature(u"F"),
              (std::vector<StaffKeySign>{{4, QStringLiteral("B"), QStringLiteral("♭")}}));
    EXPECT_TRUE(staffKeySignature(u"C").empty());
    EXPECT_DOUBLE_EQ(staffMeterLeft(u"C"), 36);
    EXPECT_TRUE(staffKeySignature(u"not a key").empty());

    // Seven flats in order, and a double sharp (G# major has F double sharp) shows one sign.
    const std::vector<StaffKeySign> flats = staffKeySignature(u"Cb");
    ASSERT_EQ(flats.size(), 7u);
    EXPECT_EQ(flats[4], (StaffKeySign{4, QStringLiteral("G"), QStringLiteral("♭")}));
    EXPECT_EQ(flats[6], (StaffKeySign{4, QStringLiteral("F"), QStringLiteral("♭")}));
    const std::vector<StaffKeySign> sharps = staffKeySignature(u"G#");
    ASSERT_EQ(sharps.size(), 7u);
    EXPECT_EQ(sharps[4], (StaffKeySign{4, QStringLiteral("A"), QStringLiteral("♯")}));
    EXPECT_DOUBLE_EQ(staffMeterLeft(u"G#"), 93);
}

TEST(StaffGeometry, AKeyChangeCancelsTheSignsItDropsThenShowsItsOwn) {
    const QString natural = QStringLiteral("♮");
    // G to F: the F sharp goes, B flat comes.
    EXPECT_EQ(staffKeyChangeSigns(u"G", u"F"),
              (std::vector<StaffKeySign>{{5, QStringLiteral("F"), natural},
                                         {4, QStringLiteral("B"), QStringLiteral("♭")}}));
    // D to G: the C sharp goes, the F sharp stays and is written again.
    EXPECT_EQ(staffKeyChangeSigns(u"D", u"G"),
              (std::vector<StaffKeySign>{{5, QStringLiteral("C"), natural},
                                         {5, QStringLiteral("F"), QStringLiteral("♯")}}));
    // To a key of more sharps no natural; to C naturals only; between keys of no sign nothing.
    EXPECT_EQ(staffKeyChangeSigns(u"G", u"D").size(), 2u);
    EXPECT_EQ(staffKeyChangeSigns(u"Bb", u"C"),
              (std::vector<StaffKeySign>{{4, QStringLiteral("B"), natural},
                                         {5, QStringLiteral("E"), natural}}));
    EXPECT_DOUBLE_EQ(staffKeyChangeWidth(u"Bb", u"C"), 2 * staffKeySignAdvance + 8);
    EXPECT_DOUBLE_EQ(staffKeyChangeWidth(u"C", u"Am"), 0.0);
    EXPECT_TRUE(staffKeyChangeSigns(u"Dmix", u"G").empty()) << "a mode of the same notes";
}

TEST(StaffGeometry, MeterOnAnEntrysFirstSystemOfItsFirstPlayingOnly) {
    ScoreSection section;
    section.startQuarter = 32;
    section.repeatIndex = 1;
    EXPECT_TRUE(staffSystemShowsMeter(section, 32.0005));
    EXPECT_FALSE(staffSystemShowsMeter(section, 64));
    section.repeatIndex = 2;
    EXPECT_FALSE(staffSystemShowsMeter(section, 32));

    EXPECT_EQ(meterFraction(u" 6 / 8"), (MeterFraction{QStringLiteral("6"), QStringLiteral("8")}));
    EXPECT_FALSE(meterFraction(u"C|"));
    // The staff still shows a time signature for common and cut time.
    EXPECT_EQ(shownMeterFraction(u"C"), (MeterFraction{QStringLiteral("4"), QStringLiteral("4")}));
    EXPECT_EQ(shownMeterFraction(u"C|"), (MeterFraction{QStringLiteral("2"), QStringLiteral("2")}));
    EXPECT_EQ(shownMeterFraction(u"6/8"), (MeterFraction{QStringLiteral("6"), QStringLiteral("8")}));
    EXPECT_FALSE(shownMeterFraction(u"none"));
}

TEST(StaffGeometry, AccidentalSignsAndTheirSize) {
    EXPECT_EQ(accidentalGlyph(u"#"), QStringLiteral("♯"));
    EXPECT_EQ(accidentalGlyph(u"b"), QStringLiteral("♭"));
    EXPECT_EQ(accidentalGlyph(u"n"), QStringLiteral("♮"));
    EXPECT_EQ(accidentalGlyph(u"##"), QStringLiteral("##"));

    EXPECT_DOUBLE_EQ(staffHeadOffset(30, false), 10);
    EXPECT_DOUBLE_EQ(staffHeadOffset(12, false), 6);
    EXPECT_DOUBLE_EQ(staffHeadOffset(30, true), 18.6);
    EXPECT_DOUBLE_EQ(staffHeadOffset(10, true), 12);
    EXPECT_DOUBLE_EQ(staffHeadOffset(50, true), 22);

    // A glyph half as wide as its size: it fits a room of 14 from size 18 down.
    const auto halfWidth = [](double size) { return size / 2; };
    EXPECT_DOUBLE_EQ(accidentalFontSize(40, false, 100, halfWidth), 19);
    EXPECT_DOUBLE_EQ(accidentalFontSize(40, true, 100, halfWidth), 20);
    EXPECT_DOUBLE_EQ(accidentalFontSize(40, false, 14, halfWidth), 18);
    EXPECT_DOUBLE_EQ(accidentalFontSize(40, false, 0, halfWidth), 12);
    EXPECT_NEAR(accidentalFontSize(16.5, false, 0, halfWidth), 11.53, 1e-9);  // starts at 13.53
    EXPECT_DOUBLE_EQ(accidentalFontSize(10, false, 100, halfWidth), 13);
}

TEST(StaffGeometry, StemsOfHeadsAndChords) {
    // Three heads of a chord on or below the middle line: the stem goes up right of them.
    const std::vector<HeadPosition> chord{{50, t + 32}, {54, t + 24}, {58, t + 16}};
    EXPECT_EQ(stemPlacement(chord, 1.0, t, std::nullopt),
              (StemPlacement{63, t + 32, t + 16 - 25, true}));
    EXPECT_EQ(stemPlacement({{50, t + 8}}, 1.15, t, std::nullopt),
              (StemPlacement{50 - 5.75, t + 8, t + 33, false}));
    EXPECT_EQ(stemPlacement({{50, t + 8}}, 1.0, t, true), (StemPlacement{55, t + 8, t - 17, true}));

    EXPECT_EQ(beamCountForBase(0.5), 1);
    EXPECT_EQ(beamCountForBase(1.0 / 3.0), 1);
    EXPECT_EQ(beamCountForBase(0.25), 2);
    EXPECT_EQ(beamCountForBase(0.125), 3);
    EXPECT_EQ(beamCountForBase(0.0625), 4);
    EXPECT_EQ(beamCountForBase(1.0 / 24.0), 3);
    EXPECT_EQ(beamCountForBase(1.0), 0);
}

TEST(StaffGeometry, AChordsSecondsCrossTheStemAndItsSignsStackClear) {
    // Heights from the top line at 0: 4 is a step. Each case: heads' ys (any order), stem up,
    // and which heads stand across the stem.
    struct Case {
        std::vector<double> ys;
        bool up;
        std::vector<bool> shifted;
    };
    const std::vector<Case> cases{
        {{20, 12}, true, {false, false}},            // a third: one column
        {{20, 16}, true, {false, true}},             // a second, stem up: the upper crosses
        {{16, 20}, false, {false, true}},            // stem down: the lower crosses
        {{24, 20, 16}, true, {false, true, false}},  // a cluster alternates
        {{20, 20}, true, {false, true}},             // one line (a unison)
        {{28, 24, 8}, false, {true, false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<HeadPosition> heads = chordHeads(c.ys, 50, c.up, 1.0);
        ASSERT_EQ(heads.size(), c.ys.size());
        for (std::size_t k = 0; k < heads.size(); ++k) {
            EXPECT_EQ(heads[k].shifted, c.shifted[k]) << k;
            EXPECT_DOUBLE_EQ(heads[k].y, c.ys[k]);
            EXPECT_DOUBLE_EQ(heads[k].x, c.shifted[k] ? (c.up ? 60 : 40) : 50) << k;
        }
    }
    // The stem stays with the column, not with the head across it.
    const std::vector<HeadPosition> second = chordHeads({t + 20, t + 16}, 50, true, 1.0);
    EXPECT_DOUBLE_EQ(stemPlacement(second, 1.0, t, std::nullopt).x, 55);
    const std::vector<HeadPosition> below = chordHeads({t + 4, t}, 50, false, 1.0);
    EXPECT_DOUBLE_EQ(stemPlacement(below, 1.0, t, std::nullopt).x, 45);

    // Signs a sixth apart share a column; closer ones move left, from the top down.
    using Signs = std::vector<std::optional<double>>;
    EXPECT_EQ(chordAccidentalColumns(Signs{20, 0}), (std::vector<int>{0, 0}));
    EXPECT_EQ(chordAccidentalColumns(Signs{20, 8}), (std::vector<int>{1, 0}));
    EXPECT_EQ(chordAccidentalColumns(Signs{20, std::nullopt, 16, 0}),
              (std::vector<int>{0, -1, 1, 0}));
    EXPECT_EQ(chordAccidentalColumns(Signs{std::nullopt}), (std::vector<int>{-1}));

    // The layout keeps room for the head across the stem and each further column of signs.
    const ScorePitch a{69, "A", 4, 0, ""};
    const ScorePitch b{71, "B", 4, 0, ""};
    const ScorePitch d{74, "D", 5, 0, ""};
    const ScorePitch fSharp{66, "F", 4, 1, "#"};
    const ScorePitch cSharp{73, "C", 5, 1, "#"};
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({a}), 0);
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({a, d}), 0);
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({a, b}), 10);
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({fSharp, a, ScorePitch{75, "D", 5, 1, "#"}}), 0);
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({fSharp, a, cSharp}), 9);  // signs a fifth apart
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({fSharp, a, b}), 10);
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({a, cSharp, d}), 10);
    EXPECT_DOUBLE_EQ(staffChordExtraRoom({a, cSharp, ScorePitch{65, "F", 4, 0, "n"}}), 9);
}

}  // namespace
}  // namespace reelvane::score::staff_geometry_tests
