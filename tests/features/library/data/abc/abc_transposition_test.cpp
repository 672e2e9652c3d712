/*
 * Checks transposition of a whole ABC record to a chosen tonic: the rewritten text, the key label,
 * the shift and the pitch range it reports. The mode of the tune is kept, and the octave of the
 * move is chosen from the melody's range. Two label helpers lead back from a moved key to the
 * original key or to a tonic in the fixed list of twelve. A large table then pins the exact error
 * message for input that cannot be moved, and the last test covers the source text prepared for
 * set transposition.
 */
#include "features/library/data/abc/abc_transposition.h"

#include "core/foundation/errors.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library {
namespace {

// The message of the FormatException a call raises, or "no error".
template <typename Call>
std::string errorOf(Call call) {
    // Only FormatException is turned into text. Another exception type leaves this helper and
    // fails the test, so it cannot be mistaken for an expected message.
    try {
        call();
    } catch (const FormatException& e) {
        return e.what();
    }
    // The table of failures uses this same text for constructs that must pass.
    return "no error";
}

std::string str(const QString& text) { return text.toStdString(); }

const QString kWorkedExample = QStringLiteral("X:1\nT:Example\nM:6/8\nK:D\n|:FAd ^c2B|A3 =c2B:|\n");

TEST(AbcTranspositionTest, WorkedExampleDToG) {
    const AbcTranspositionResult r = AbcTransposition::transpose(kWorkedExample, u"G");
    EXPECT_EQ(str(r.abc()), "X:1\nT:Example\nM:6/8\nK:G\n|:Bdg ^f2e|d3 =f2e:|\n");
    EXPECT_EQ(str(r.keyLabel()), "G");
    EXPECT_EQ(r.semitones(), 5);
    // The range describes the moved melody: the source runs from 66 (F sharp) to 74 (d), and
    // adding 5 gives 71 to 79.
    EXPECT_EQ(r.lowestPitch(), 71);
    EXPECT_EQ(r.highestPitch(), 79);
}

TEST(AbcTranspositionTest, ModeIsKeptAndKeyFieldWrittenAsLabel) {
    const AbcTranspositionResult r =
        AbcTransposition::transpose(QStringLiteral("X:1\nK:Ador\nABc|\n"), u"G");
    EXPECT_EQ(str(r.keyLabel()), "GDor");
    // The c becomes a plain B because the G dorian signature already flattens it: 72 - 2 = 70.
    EXPECT_EQ(str(r.abc()), "X:1\nK:GDor\nGAB|\n");
}

TEST(AbcTranspositionTest, TargetTonicMayCarryBlanksAndLowerCase) {
    // Blanks around the tonic are dropped and the letter is raised to upper case before the label
    // is formed.
    EXPECT_EQ(str(AbcTransposition::transpose(kWorkedExample, u" f# ").keyLabel()), "F#");
    EXPECT_EQ(str(AbcTransposition::transpose(kWorkedExample, u"bb").keyLabel()), "Bb");
}

TEST(AbcTranspositionTest, EnharmonicTargetsShareTheShiftButNotTheSpelling) {
    const QString abc = QStringLiteral("K:C\nc\n");
    const AbcTranspositionResult sharp = AbcTransposition::transpose(abc, u"A#");
    const AbcTranspositionResult flat = AbcTransposition::transpose(abc, u"Bb");
    // Both spellings are pitch class 10 and move c from 72 to 70. Under K:A# that pitch is written
    // A, under K:Bb it is written B.
    EXPECT_EQ(sharp.semitones(), flat.semitones());
    EXPECT_EQ(str(sharp.abc()), "K:A#\nA\n");
    EXPECT_EQ(str(flat.abc()), "K:Bb\nB\n");
}

TEST(AbcTranspositionTest, OwnTonicKeepsTheTextButRewritesKeysAsLabels) {
    // "C major" is shortened to "C" even at a zero shift, so moving to the own tonic does not
    // promise identical text.
    const AbcTranspositionResult r =
        AbcTransposition::transpose(QStringLiteral("K:C major\n^F-|F G|\n"), u"C");
    EXPECT_EQ(r.semitones(), 0);
    // The tied note keeps its pitch past the bar line, so its sharp is written out.
    EXPECT_EQ(str(r.abc()), "K:C\n^F-|^F G|\n");
}

struct ShiftCase {
    std::string name;
    QString abc;
    QString tonic;
    // The signed shift includes the octave choice: 2, 14 and -10 all lead from C to D.
    int semitones;
};
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class AbcTranspositionShiftTest : public testing::TestWithParam<ShiftCase> {};

TEST_P(AbcTranspositionShiftTest, ChoosesTheOctaveByRange) {
    // Compares the shift alone, since the notes' spelling plays no part in the choice of octave.
    EXPECT_EQ(AbcTransposition::transpose(GetParam().abc, GetParam().tonic).semitones(),
              GetParam().semitones);
}

// The low tune spans 48 to 52; a move of 2 leaves it below D4 (62), while 14 puts it at 62 to 66.
// The high tune spans 84 to 88, and -10 brings it to 74 to 78. In the grace case the melody sits
// at 36 and would gain from a higher octave, but 120 + 14 = 134 is beyond MIDI's 127, so the move
// stays at 2.
INSTANTIATE_TEST_SUITE_P(
    Shifts, AbcTranspositionShiftTest,
    testing::Values(
        // 72..76 fits D4..B5 both 6 down and 6 up: the downward move wins.
        ShiftCase{"TritonePicksDownward", "K:C\ncde\n", "F#", -6},
        // 64 moved by 2 or 14 fits; the smaller move wins.
        ShiftCase{"EqualCostPicksSmallerMove", "K:C\nE\n", "D", 2},
        ShiftCase{"LowTuneMovesUpAnOctave", "K:C\nC,D,E,\n", "D", 14},
        ShiftCase{"HighTuneMovesDown", "K:C\nc'd'e'\n", "D", -10},
        // A grace note at 120 rules out every upward move of more than 7 semitones.
        ShiftCase{"HighGraceLimitsTheMove", "K:C\n{c''''}C,,C,,\n", "D", 2}),
    [](const testing::TestParamInfo<ShiftCase>& info) { return info.param.name; });

TEST(AbcTranspositionTest, OriginalKeyAndTonicForKey) {
    // Takes the shift back out of the label: G is 7, and 7 - 5 = 2 is D. The mode passes through
    // unchanged.
    EXPECT_EQ(str(AbcTransposition::originalKey(u"G", 5)), "D");
    EXPECT_EQ(str(AbcTransposition::originalKey(u"Em", 2)), "Dm");
    EXPECT_EQ(str(AbcTransposition::originalKey(u"ADor", -2)), "BDor");
    // A zero shift can still respell the key, because the tonic of the result comes from the fixed
    // twelve, which hold Db and not C#.
    EXPECT_EQ(str(AbcTransposition::originalKey(u"C#", 0)), "Db");
    EXPECT_EQ(str(AbcTransposition::tonicForKey(u"Gb")), "F#");
    // The mode is dropped, and C# is respelled as Db even for a minor key.
    EXPECT_EQ(str(AbcTransposition::tonicForKey(u"C#m")), "Db");
    EXPECT_EQ(str(AbcTransposition::tonicForKey(u"F#m")), "F#");
    EXPECT_EQ(str(AbcTransposition::tonicForKey(u"Ador")), "A");
}

TEST(AbcTranspositionTest, EveryMoveLeadsBackToItsTonic) {
    // Tries each pair of the twelve tonics in minor, the own tonic included: 12 x 12 = 144 moves.
    for (const QString& from : AbcTransposition::twelveTonics()) {
        for (const QString& to : AbcTransposition::twelveTonics()) {
            const AbcTranspositionResult moved =
                AbcTransposition::transpose("K:" + from + "m\nG\n", to);
            EXPECT_EQ(str(moved.keyLabel()), str(to + "m"));
            // The label and the shift together must be enough to recover the starting key. This
            // holds whichever octave the move chose, since whole octaves do not change the tonic.
            EXPECT_EQ(str(AbcTransposition::originalKey(moved.keyLabel(), moved.semitones())),
                      str(from + "m"));
            EXPECT_EQ(str(AbcTransposition::tonicForKey(moved.keyLabel())), str(to));
        }
    }
}

// --- Failures ----------------------------------------------------------------------------

struct FailureCase {
    std::string name;
    QString abc;
    QString tonic;
    // Compared in full, so a change to the wording of an error has to be made here as well.
    std::string message;  // "no error" for constructs that must pass
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AbcTranspositionFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(AbcTranspositionFailureTest, FailsClosedWithItsMessage) {
    const FailureCase& c = GetParam();
    // The result is thrown away; what counts is whether the call raised an error and which one.
    EXPECT_EQ(errorOf([&] { AbcTransposition::transpose(c.abc, c.tonic); }), c.message);
}

// Builds a case from one questionable body inside an otherwise valid tune in D, moved to G unless
// a tonic is given.
FailureCase fails(std::string name, const QString& body, std::string message,
                  const QString& tonic = QStringLiteral("G")) {
    // The closing "A|" supplies a melody note. Without it a passing body such as a lone directive
    // would end in the error for missing melody notes instead of "no error".
    return {std::move(name), "X:1\nT:t\nK:D\n" + body + "\nA|\n", tonic, std::move(message)};
}

// Several rows sit right at a limit. C,,,,, is 0 and g'''' is 127, so no move other than zero
// fits. From C to C# the letter stays, so ^^B would need a third sharp; F# moved by two semitones
// from Cb to C# hits the same wall. From C to Db, the key Gb would become A double flat. A bar of
// 128/8 is 16 whole notes and passes, while 65/4 is 16.25 and fails. The bad tonic is reported
// first, although that text has no key either.
INSTANTIATE_TEST_SUITE_P(
    Messages, AbcTranspositionFailureTest,
    testing::Values(
        FailureCase{"InvalidTonicBeforeAnything", "no key here", "H", "Invalid target tonic: H"},
        FailureCase{"DoubleSharpTonic", "K:C\nC\n", "F##", "Invalid target tonic: F##"},
        FailureCase{"EmptyTonic", "K:C\nC\n", "", "Invalid target tonic: "},
        FailureCase{"MissingKey", "X:1\nT:t\n", "G", "Missing ABC K: field."},
        FailureCase{"NoMelody", "K:C\n{A}z|\n", "G", "ABC contains no transposable melody notes."},
        FailureCase{"BeyondMidi", "K:C\nC,,,,,g''''\n", "D",
                    "The transposition exceeds the MIDI pitch range."},
        FailureCase{"UnknownKey", "K:H\nC\n", "G", "Unsupported ABC key: H"},
        FailureCase{"KeyModifier", "K:D middle=d\nC\n", "G",
                    "Unsupported ABC key modifier: D middle=d"},
        FailureCase{"NoneKey", "K:none\nC\n", "G", "Unsupported ABC key: none"},
        FailureCase{"DoubleAccidentalKeyChange", "K:C\nC|\nK:Gb\nG|\n", "Db",
                    "The key change requires an unsupported double-accidental tonic."},
        FailureCase{"UnclosedTextBlock", "K:C\nC\n%%begintext\nwords\n", "G",
                    "Unclosed ABC text block."},
        FailureCase{"MusicBeforeKey", "X:1\nABC\nK:C\n", "G",
                    "Music occurs before the initial ABC K: field."},
        fails("SecondRecord", "X:2", "Transpose one ABC record at a time."),
        fails("Macro", "m:~n2 = n/n/n", "ABC music macros cannot be safely transposed."),
        fails("CustomDecorationOfNotes", "U:Z = !trill!", "Unsupported custom ABC decoration."),
        fails("CustomDecorationAsText", "U:T = abc", "Unsupported custom ABC decoration."),
        fails("CustomDecorationPasses", "U:W = !trill!\nWA", "no error"),
        fails("PropagationByPitch", "%%propagate-accidentals pitch",
              "Unsupported accidental propagation directive."),
        fails("PropagationNot", "I:propagate-accidentals not",
              "Unsupported accidental propagation directive."),
        fails("PropagationOctavePasses", "%%Propagate-Accidentals OCTAVE", "no error"),
        fails("MidiTranspose", "%%MIDI transpose 2",
              "Unsupported pitch-affecting ABC directive: MIDI transpose 2"),
        fails("Score", "%%score (1 2)", "Unsupported pitch-affecting ABC directive: score (1 2)"),
        fails("InlineDirective", "[I:octave=1]A",
              "Unsupported pitch-affecting ABC directive: octave=1"),
        fails("BeginBlock", "  %%beginps", "Unsupported pitch-affecting ABC directive: beginps"),
        fails("MidiProgramPasses", "%%MIDI program 1", "no error"),
        fails("TransposingVoice", "V:1 transpose=2",
              "Transposing/offset ABC voices are not supported."),
        fails("OctaveClefVoice", "[V:2 clef=treble-8]A",
              "Transposing/offset ABC voices are not supported."),
        fails("VoiceWithoutId", "V:  ", "Missing ABC voice identifier."),
        fails("UnclosedQuote", "\"Am A", "Unclosed ABC quoted text."),
        fails("UnclosedDecoration", "!trill A", "Unclosed ABC decoration."),
        fails("LegacyNoteChord", "+CEG+", "Legacy +note chords+ are not supported."),
        fails("GraceInChord", "[C{D}E]", "Nested ABC note groups are not supported."),
        fails("ChordInGrace", "{[CE]}A", "Nested ABC note groups are not supported."),
        fails("UnclosedGrace", "{AB", "Unclosed ABC grace group."),
        fails("UnclosedInlineField", "A[K:G", "Unclosed inline ABC field."),
        fails("InlineTitle", "A[T:x]", "Unsupported inline ABC field: T"),
        fails("UnclosedChord", "[CEG", "Unclosed ABC simultaneous-note group."),
        fails("BlankChord", "[ ]", "Empty ABC simultaneous-note group."),
        fails("EmptyBracketsPass", "A[]B", "no error"),
        fails("AboveMidi", "c''''''", "ABC pitch is outside the MIDI range."),
        FailureCase{"AccidentalBeyondDoubleSharp", "K:C\n^^B\n", "C#",
                    "Transposition needs an unsupported accidental."},
        fails("LoneAccidental", "^ A", "Unsupported or incomplete ABC accidental."),
        fails("Overlay", "AB&cd", "ABC voice overlays are not supported."),
        fails("UnknownToken", "A#B", "Unsupported ABC music token: #"),
        fails("ChordSymbolGrammar", "\"C6/9\"A", "Unsupported ABC chord symbol: C6/9"),
        FailureCase{"ChordRootBeyondDoubleSharp", "K:Cb\n\"F#\"C\n", "C#",
                    "Unsupported transposed chord root."},
        FailureCase{"MeterBarBeyondTheLimit", "X:1\nT:a\nM:23333331/8\nK:G\nB", "D",
                    "拍号格式应类似 4/4 或 6/8。"},
        fails("InlineMeterBarBeyondTheLimit", "A[M:65/4]B", "拍号格式应类似 4/4 或 6/8。"),
        fails("LongestBarPasses", "M:128/8\nA", "no error")),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Uses the steady clock, which never runs backwards, so a change of system time cannot disturb the
// measurement.
TEST(AbcTranspositionTest, HugeMeterTuneIsRefusedQuickly) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([] { AbcTransposition::transpose("X:1\nT:a\nM:23333331/8\nK:G\nB", u"D"); }),
              "拍号格式应类似 4/4 或 6/8。");
    // Work that grew with the 23333331 beats of the bar would be likely to break this bound, so
    // the meter has to be refused before such work starts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(AbcTranspositionTest, LabelReadersFailWithTheKeyMessages) {
    // Both helpers parse a key label themselves, and a bad one must give the same messages as a
    // bad K: field in a tune.
    EXPECT_EQ(errorOf([] { AbcTransposition::originalKey(u"H", 0); }), "Unsupported ABC key: H");
    EXPECT_EQ(errorOf([] { AbcTransposition::tonicForKey(u"D exp ^f"); }),
              "Unsupported ABC key modifier: D exp ^f");
}

// --- The text handed to the set editor ---------------------------------------------------

Tune tuneAt(const QString& path, const QString& abc) {
    // Sets just the path and the text; the other fields keep their defaults.
    Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = abc;
    return Tune(fields);
}

TEST(SourceForSetTranspositionTest, AppliesTheTwoCatalogueCorrectionsOnly) {
    // The third "dc d3" is followed by "ga" and must stay. The two before a lone g become d5,
    // which lengthens the note by two units, and the double blank in the first shrinks to one.
    const QString held = QStringLiteral("K:G\n|dc  d3 g|dc d3 g :|dc d3 ga|\n");
    EXPECT_EQ(str(UserAbcImport::sourceForSetTransposition(
                  tuneAt(QStringLiteral("library-db/7121/16828.abc"), held))),
              "K:G\n|dc d5 g|dc d5 g :|dc d3 ga|\n");
    // Each c and B before the triplet is halved, so the pair takes one unit instead of two. Both
    // occurrences are corrected.
    const QString triplet = QStringLiteral("K:D\ncB (3BcB A|cB (3BcB A|\n");
    EXPECT_EQ(str(UserAbcImport::sourceForSetTransposition(
                  tuneAt(QStringLiteral("library-db/5298/12460.abc"), triplet))),
              "K:D\nc/B/ (3BcB A|c/B/ (3BcB A|\n");
    // The same text under a neighbouring path comes back untouched: the asset path decides whether
    // the correction applies, and matching notes are not enough.
    EXPECT_EQ(str(UserAbcImport::sourceForSetTransposition(
                  tuneAt(QStringLiteral("library-db/5298/12461.abc"), triplet))),
              str(triplet));
}

}  // namespace
}  // namespace reelvane::library
