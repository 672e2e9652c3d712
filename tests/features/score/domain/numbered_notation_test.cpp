/*
 * Checks pitch spelling, key signatures and octave dots in numbered notation through static calls.
 * The first test goes from a step, octave and alteration to text such as b7 with its dots, and the
 * second from key text to a signature and a tonic. The third splits finished text back into sign
 * and digit on one side and dot counts on the other.
 */
#include "features/score/domain/numbered_notation.h"

#include <gtest/gtest.h>

namespace reelvane::score::numbered_notation_tests {
namespace {

const QString above(QChar(NumberedNotation::dotAbove));
const QString below(QChar(NumberedNotation::dotBelow));

// The alteration is the sounding one, while the expected sign is relative to the major scale on
// the tonic. On D the third degree is F sharp, so F with alter 0 gives b3, alter 2 gives #3, and
// alter 3, two semitones up, puts the double mark before #3.
struct PitchCase {
    const char* basis;
    const char* step;
    int octave;
    int alter;
    QString expected;
};

TEST(NumberedNotationTest, NumbersPitchesFromTheBasisTonicWithSignsAndDots) {
    // Undotted digits span the octave that starts on the tonic in octave 4: for G, F5 has no dot
    // and D4 has one below. Dots stop at two, so D2 and G7, both three octaves away, show two.
    const PitchCase cases[] = {
        {"G", "G", 4, 0, "1"},
        {"G", "F", 5, 1, "7"},
        {"G", "F", 5, 0, "b7"},
        {"G", "G", 5, 0, "1" + above},
        {"G", "D", 4, 0, "5" + below},
        {"G", "D", 2, 0, "5" + below + below},
        {"G", "g", 7, 0, "1" + above + above},
        {"D", "C", 5, 1, "7"},
        {"D", "F", 4, 0, "b3"},
        {"D", "F", 4, 2, "#3"},
        {"D", "F", 4, 3, QStringLiteral(u"\u00D7#3")},
        {"D", "B", 4, -2, QStringLiteral(u"\u00D7b6")},
        {"Ador", "A", 4, 0, "1"},
        {"Em", "F", 4, 1, "2"},
    };
    for (const PitchCase& c : cases) {
        EXPECT_EQ(NumberedNotation::numberedPitch(QString::fromLatin1(c.step), c.octave, c.alter,
                                                  QString::fromLatin1(c.basis)),
                  c.expected)
            << c.basis << " " << c.step << c.octave << " alter " << c.alter;
    }
}

TEST(NumberedNotationTest, SignaturesFollowTheRelativeMajorOfTonicAndMode) {
    // Order "CDEFGAB".
    const NumberedSignature fSharp{0, 0, 0, 1, 0, 0, 0};
    const NumberedSignature bAndEFlat{0, 0, -1, 0, 0, 0, -1};
    const NumberedSignature threeFlats{0, 0, -1, 0, 0, -1, -1};
    EXPECT_EQ(NumberedNotation::signatureForKey(u"G"), fSharp);
    EXPECT_EQ(NumberedNotation::signatureForKey(u"Ador"), fSharp);
    EXPECT_EQ(NumberedNotation::signatureForKey(u"Em"), fSharp);
    EXPECT_EQ(NumberedNotation::signatureForKey(u"E minor "), fSharp);
    EXPECT_EQ(NumberedNotation::signatureForKey(u"Gm"), bAndEFlat);
    EXPECT_EQ(NumberedNotation::signatureForKey(u"Bb"), bAndEFlat);
    // A trailing minus sign reads as a flat, so E- and Eb must give the same signature.
    EXPECT_EQ(NumberedNotation::signatureForKey(u"E-"), threeFlats);
    EXPECT_EQ(NumberedNotation::signatureForKey(u"Eb"), threeFlats);
    // No readable tonic: G, with the mode words of the text ("H" has none).
    EXPECT_EQ(NumberedNotation::signatureForKey(u"H"), fSharp);
    EXPECT_EQ(NumberedNotation::declaredTonic(u"H"), "G");
    EXPECT_EQ(NumberedNotation::declaredTonic(u"  e-"), "Eb");
    EXPECT_EQ(NumberedNotation::declaredTonic(u"F#m"), "F#");
    // Beyond seven sharps every letter is marked once, never twice.
    EXPECT_EQ(NumberedNotation::signatureForKey(u"G#"), (NumberedSignature{1, 1, 1, 1, 1, 1, 1}));
}

TEST(NumberedNotationTest, DisplayPitchSplitsOffTheOctaveDots) {
    EXPECT_EQ(NumberedNotation::displayPitch(QString("b7" + below + below)),
              (NumberedDisplayPitch{"b7", 0, 2}));
    EXPECT_EQ(NumberedNotation::displayPitch(QString("#4" + above)),
              (NumberedDisplayPitch{"#4", 1, 0}));
    EXPECT_EQ(NumberedNotation::displayPitch(u"0"), (NumberedDisplayPitch{"0", 0, 0}));
}

}  // namespace
}  // namespace reelvane::score::numbered_notation_tests
