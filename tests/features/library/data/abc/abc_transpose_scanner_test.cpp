/*
 * Checks the scanner that walks ABC text once, either to collect pitches or to rewrite the text
 * under a move. Without a TransposeMove, run() only fills the pitch lists; with one, output() also
 * holds the moved text. In both cases run() must come before the results are read. The tests
 * follow the state carried along the text: key signature, bar accidentals, ties, and the current
 * voice. Expected pitches are MIDI numbers with C = 60 and c = 72.
 */
#include "features/library/data/abc/abc_transpose_scanner.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library::detail {
namespace {

using Pitches = std::vector<int>;

struct Reading {
    // Holds grace notes and each note of a chord, across voices, in source order.
    Pitches all;
    // Takes one voice, without grace notes and with the highest note of each chord.
    Pitches melody;
};

// Reads one music body under a header with the given key.
Reading read(const QString& body, const QString& key = QStringLiteral("C")) {
    // The key field ends the header, so the body starts as music. No move is passed, which makes
    // this a pure analysis run.
    TransposeScanner scanner(QStringLiteral("X:1\nT:t\nK:") + key + "\n" + body + "\n");
    scanner.run();
    return {scanner.allPitches(), scanner.melodyPitches()};
}

// Rewrites a whole text with a move to the target tonic's key (mode taken from `mode`).
std::string rewrite(const QString& abc, int semitones, int letterSteps, const Key& target) {
    // The target names the key written in the first K: field. The semitones and letter steps must
    // describe the same move, or the notes would not match that signature.
    TransposeScanner scanner(
        abc, TransposeMove{.semitones = semitones, .diatonicDelta = letterSteps, .target = target});
    scanner.run();
    return scanner.output().toStdString();
}

// Letter index 4 counted from C = 0, no accidental: G major, the target of the rewriting tests
// below.
const Key kG(4, 0, audio::HarmonyMode::major);

// --- Pitch readings ----------------------------------------------------------------------

struct ReadingCase {
    std::string name;
    QString key;
    QString body;
    Pitches all;
    Pitches melody;
};
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class ScannerReadingTest : public testing::TestWithParam<ReadingCase> {};

TEST_P(ScannerReadingTest, ReadsPitches) {
    const ReadingCase& c = GetParam();
    // The two lists are compared separately because a note can be read correctly and still be
    // wrongly counted as melody.
    const Reading r = read(c.body, c.key);
    EXPECT_EQ(r.all, c.all);
    EXPECT_EQ(r.melody, c.melody);
}

// Plain F is 65 and ^F is 66, so the neighbouring numbers show whether a sharp still holds. In "^F
// F | F" it holds for the second note and ends at the bar line: 66, 66, 65. After [K:G] the F
// stays 66 through the new signature, and =F proves it by dropping to 65. A tie written after a
// chord carries both sharps over the bar, while ties written inside the brackets carry none.
INSTANTIATE_TEST_SUITE_P(
    Readings, ScannerReadingTest,
    testing::Values(
        ReadingCase{"AccidentalHoldsToTheBarLine", "C", "^F F | F", {66, 66, 65}, {66, 66, 65}},
        ReadingCase{"AccidentalStaysInItsOctave", "C", "^F f", {66, 77}, {66, 77}},
        ReadingCase{"TieCarriesPitchOverBarLine", "C", "^F-|F", {66, 66}, {66, 66}},
        ReadingCase{"RestBreaksTie", "C", "^F-z|F", {66, 65}, {66, 65}},
        ReadingCase{"ChordGroupAddsItsHighestNote", "C", "[FAc]", {65, 69, 72}, {72}},
        ReadingCase{"GraceNoteIsReadButIsNoMelody", "C", "{^F}F", {66, 65}, {65}},
        ReadingCase{"GraceAccidentalDoesNotLast", "C", "{^F}F F", {66, 65, 65}, {65, 65}},
        ReadingCase{"TiedChordCarriesAllItsNotes", "C", "[^A^c]-|[Ac]", {70, 73, 70, 73}, {73, 73}},
        ReadingCase{"TiesInsideChordTieNothing", "C", "[^A-^c-]|[Ac]", {70, 73, 69, 72}, {73, 72}},
        ReadingCase{
            "KeySignatureAndNaturals", "D", "F c =F =c", {66, 73, 65, 72}, {66, 73, 65, 72}},
        ReadingCase{"OctaveMarks", "C", "C, c' C,, B", {48, 84, 36, 71}, {48, 84, 36, 71}},
        ReadingCase{"DoubleAccidentals", "C", "^^F __B", {67, 69}, {67, 69}},
        ReadingCase{
            "InlineKeyClearsBarAccidentals", "C", "^F [K:G] F =F", {66, 66, 65}, {66, 66, 65}},
        ReadingCase{"LengthsAndBrokenRhythmAreNotNotes",
                    "C",
                    "A3/2>B/ c//d2<<e",
                    {69, 71, 72, 74, 76},
                    {69, 71, 72, 74, 76}},
        ReadingCase{"DecorationsQuotesAndCommentsAreSkipped",
                    "C",
                    "!trill!A \"Am\"B +fermata+c ~d % E F",
                    {69, 71, 72, 74},
                    {69, 71, 72, 74}},
        ReadingCase{"EmptyBracketsAreBarLineBrackets", "C", "A[]B", {69, 71}, {69, 71}},
        ReadingCase{"LineBreakMarkEndsTheLine", "C", "A B !", {69, 71}, {69, 71}}),
    [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

TEST(ScannerMelodyTest, FullerLowVoiceYieldsToAHigherVoiceWithAQuarterOfItsNotes) {
    const QString abc = QStringLiteral(
        "X:1\nK:C\nV:low\nC, D, E, F, G, A, B, C\nV:high\nc' d' e' f'\nV:sparse\nc''\n");
    // The median pitch of "low" is 54 and that of "high" is 87. "sparse" would be higher still at
    // 96, but has too few notes to compete.
    TransposeScanner scanner(abc);
    scanner.run();
    // "high" has 4 notes, a half of "low"'s 8; "sparse" has one, under a quarter.
    EXPECT_EQ(scanner.melodyPitches(), (Pitches{84, 86, 88, 89}));
    // Voice choice affects the melody alone; the full list keeps 8 + 4 + 1 notes.
    EXPECT_EQ(scanner.allPitches().size(), 13u);
}

TEST(ScannerMelodyTest, EqualMediansKeepTheFirstVoice) {
    // Both voices hold the same two pitches in opposite order, so the order of the result tells
    // which voice was picked.
    TransposeScanner scanner(QStringLiteral("X:1\nK:C\nV:1\nA c\nV:2\nc A\n"));
    scanner.run();
    EXPECT_EQ(scanner.melodyPitches(), (Pitches{69, 72}));
}

TEST(ScannerMelodyTest, EachVoiceKeepsItsOwnKeyAndBar) {
    // Voice 1's sharp is still in force when the text returns to it, giving 66, and ends at its
    // own bar line, giving 65. Voice 2 reads F as 66 through its D signature.
    TransposeScanner scanner(QStringLiteral("X:1\nK:C\nV:1\n^F\nV:2\nK:D\nF\nV:1\nF|F\n"));
    scanner.run();
    EXPECT_EQ(scanner.allPitches(), (Pitches{66, 66, 66, 65}));
}

// --- Rewriting ---------------------------------------------------------------------------

TEST(ScannerRewriteTest, WorkedExampleMovesNotesAndKeepsSourceAccidentals) {
    const QString abc = QStringLiteral("X:1\nT:t\nM:6/8\nK:D\n|:FAd ^c2B|A3 =c2B:|\n");
    // The sharp on f is already in the G signature, yet it is written because the source wrote one
    // on c.
    EXPECT_EQ(rewrite(abc, 5, 3, kG), "X:1\nT:t\nM:6/8\nK:G\n|:Bdg ^f2e|d3 =f2e:|\n");
}

TEST(ScannerRewriteTest, TieOverBarLineWritesTheAccidentalAgain) {
    // C down to G: the bar line cleared the written sharp, so the continuation needs its own.
    EXPECT_EQ(rewrite(QStringLiteral("K:C\n^F-|F\n"), -5, -3, kG), "K:G\n^C-|^C\n");
}

TEST(ScannerRewriteTest, KeyFieldsAfterTheFirstMoveWithTheNotes) {
    const QString abc = QStringLiteral("K:D\nA [K:A] A\nK:Bm % second part\nB\n");
    // Later keys go through the same shift as the notes: A is 9 + 5 = 14, pitch class 2, so D.
    EXPECT_EQ(rewrite(abc, 5, 3, kG), "K:G\nd [K:D] d\nK:Em  % second part\ne\n");
}

TEST(ScannerRewriteTest, ClefModifierAndCommentStay) {
    // The blank before the comment belongs to the modifiers; another blank precedes the comment.
    EXPECT_EQ(rewrite(QStringLiteral("K:D clef=bass %c\nD\n"), 5, 3, kG), "K:G clef=bass  %c\nG\n");
}

// The last c has no sign of its own but sounds sharp from the ^c before it, so g needs none after
// ^g.
TEST(ScannerRewriteTest, GraceNotesFollowTheNewSignatureOnly) {
    // In G the written f is sharp by the signature; a grace note never sets a bar accidental.
    EXPECT_EQ(rewrite(QStringLiteral("K:C\n{B^F}F ^c c\n"), 7, 4, kG), "K:G\n{f^c}c ^g g\n");
}

TEST(ScannerRewriteTest, FieldLinesInsideTheMusicAreCopied) {
    const QString abc = QStringLiteral("K:D\nA2|\nw: la-la A:b\nP:B\nT:Second\nA2|\n");
    // Words such as "la-la A:b" contain note letters; treating the line as music would change the
    // lyrics.
    EXPECT_EQ(rewrite(abc, 5, 3, kG), "K:G\nd2|\nw: la-la A:b\nP:B\nT:Second\nd2|\n");
}

TEST(ScannerRewriteTest, TextBlocksAreNeverInterpreted) {
    // As music, the "&" and the lone "^" would be errors. The closing directive may be indented,
    // and the A after it must move again.
    const QString abc = QStringLiteral("K:D\n%%begintext\nA & ^ m:x\n  %%endtext\nA\n");
    EXPECT_EQ(rewrite(abc, 5, 3, kG), "K:G\n%%begintext\nA & ^ m:x\n  %%endtext\nd\n");
}

struct ChordCase {
    std::string name;
    QString symbol;
    QString moved;
};
void PrintTo(const ChordCase& c, std::ostream* os) { *os << c.name; }

class ScannerChordSymbolTest : public testing::TestWithParam<ChordCase> {};

TEST_P(ScannerChordSymbolTest, MovesRootAndBass) {
    const ChordCase& c = GetParam();
    // The symbol sits before a real note, so the move of D to G applies to both: 5 semitones up
    // and 3 letters.
    const QString abc = QStringLiteral("K:D\n\"") + c.symbol + "\"A\n";
    EXPECT_EQ(rewrite(abc, 5, 3, kG), ("K:G\n\"" + c.moved + "\"d\n").toStdString());
}

// Fb shows that the letter step rules the spelling: F goes to B, and 4 + 5 = 9 is two below B,
// hence Bbb rather than A. Quoted text that is a placed annotation or plain words comes back
// unchanged, even when it contains a chord name.
INSTANTIATE_TEST_SUITE_P(
    Symbols, ScannerChordSymbolTest,
    testing::Values(ChordCase{"MinorSeventh", "Am7", "Dm7"}, ChordCase{"SlashBass", "G/B", "C/E"},
                    ChordCase{"Flat", "Bb", "Eb"}, ChordCase{"Sharp", "F#m", "Bm"},
                    ChordCase{"QualityWords", "Dmaj7sus4", "Gmaj7sus4"},
                    ChordCase{"DoubleFlatRoot", "Fb", "Bbb"},
                    ChordCase{"SeveralChords", "G D;Em\\nA7", "C G;Am\\nD7"},
                    ChordCase{"PlacedAnnotation", "^G/B here", "^G/B here"},
                    ChordCase{"FreeText", "fine", "fine"}, ChordCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<ChordCase>& info) { return info.param.name; });

TEST(ScannerRewriteTest, ChordSymbolsAreCheckedOnlyWhenRewriting) {
    const QString abc = QStringLiteral("K:D\n\"C6/9\"A\n");
    // An unreadable symbol does not stop pitch analysis, since its text has no effect on the
    // notes.
    TransposeScanner analysis(abc);
    EXPECT_NO_THROW(analysis.run());
    try {
        rewrite(abc, 5, 3, kG);
        // Reached only when the rewrite did not throw; without it a missing error would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "Unsupported ABC chord symbol: C6/9");
    }
}

// --- Line terminators --------------------------------------------------------------------

struct TerminatorCase {
    std::string name;
    QString terminator;
};
void PrintTo(const TerminatorCase& c, std::ostream* os) { *os << c.name; }

class ScannerTerminatorTest : public testing::TestWithParam<TerminatorCase> {};

TEST_P(ScannerTerminatorTest, ComeBackByteForByteAtShiftZero) {
    const QString n = GetParam().terminator;
    // Covers header, directive, comment, empty line, blank-only line and a last line with no
    // terminator. The keys are already in label form, so a zero shift has nothing to respell.
    const QString abc = "X:1" + n + "T:Tune" + n + "%%MIDI program 1" + n + "% note" + n + n +
                        "K:G" + n + "|:GAB c2d|\"D\"e^fg [K:D]a2:|" + n + "  " + n + "B,2";
    EXPECT_EQ(rewrite(abc, 0, 0, kG), abc.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Terminators, ScannerTerminatorTest,
                         testing::Values(TerminatorCase{"CrLf", "\r\n"}, TerminatorCase{"Cr", "\r"},
                                         TerminatorCase{"Lf", "\n"},
                                         TerminatorCase{"Mixed", "\r\n\n\r"}),
                         [](const testing::TestParamInfo<TerminatorCase>& info) {
                             // The "Mixed" value is three line ends in a row (CRLF, LF, CR), so it
                             // also puts empty lines between the fields.
                             return info.param.name;
                         });

}  // namespace
}  // namespace reelvane::library::detail
