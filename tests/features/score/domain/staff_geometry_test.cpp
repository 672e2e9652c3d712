#include "features/score/domain/staff_geometry.h"

#include "features/score/domain/score_pitch.h"
#include "features/score/domain/score_section.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>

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
    EXPECT_EQ(beamCountForBase(1.0), 0);
}

}  // namespace
}  // namespace reelvane::score::staff_geometry_tests
