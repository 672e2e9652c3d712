// Processed ABC: the length grid, chord names, the text built from hand-made maps, and the
// round trip through the compiler for a few written tunes and, when present, the tunebook.
#include "features/export/domain/processed_abc_notation.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::exports {
namespace {

using Json = nlohmann::ordered_json;

// --- durationSuffix ---------------------------------------------------------------------

struct SuffixCase {
    std::string name;
    // A length in quarters, which is also the unit of the written text, as its L:1/4 line says.
    double quarters;
    QString suffix;
};
void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

class DurationSuffixTest : public ::testing::TestWithParam<SuffixCase> {};
TEST_P(DurationSuffixTest, GivesTheFirstFittingDenominator) {
    EXPECT_EQ(durationSuffix(GetParam().quarters), GetParam().suffix);
}
// The suffix is the first fraction on the grid that fits, and it is not reduced: 0.1 gives 12/120.
// When nothing fits, the length is rounded to 960ths, so 1/7 * 960 = 137.14 becomes 137/960. Zero
// and negative lengths are raised to 1/960, so a note never gets a length of nothing. 1000.0001 is
// too far from a whole number to count as 1000 and takes the rounded form as well.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DurationSuffixTest,
    ::testing::Values(SuffixCase{"quarter", 1.0, ""}, SuffixCase{"half", 2.0, "2"},
                      SuffixCase{"eighth", 0.5, "1/2"}, SuffixCase{"dotted", 1.5, "3/2"},
                      SuffixCase{"dotted_eighth", 0.75, "3/4"},
                      SuffixCase{"triplet", 1.0 / 3.0, "1/3"},
                      SuffixCase{"tenth_unreduced", 0.1, "12/120"},
                      SuffixCase{"tiny", 1.0 / 480.0, "2/960"},
                      SuffixCase{"seventh", 1.0 / 7.0, "137/960"}, SuffixCase{"zero", 0.0, "1/960"},
                      SuffixCase{"negative", -1.0, "1/960"},
                      SuffixCase{"huge", 5000.0, "5000"},
                      SuffixCase{"huge_odd", 1000.0001, "960000/960"}),
    [](const auto& info) { return info.param.name; });

// --- chordLabel -------------------------------------------------------------------------

struct ChordCase {
    std::string name;
    // Semitones above C. Values outside 0 to 11 wrap around the octave: -3 is the same root as 9,
    // an A.
    int root;
    std::string quality;
    QString key;
    QString label;
};
void PrintTo(const ChordCase& c, std::ostream* os) { *os << c.name; }

class ChordLabelTest : public ::testing::TestWithParam<ChordCase> {};
TEST_P(ChordLabelTest, NamesRootAndQuality) {
    const Json event{{"startQuarter", 0}, {"rootPitchClass", GetParam().root},
                     {"quality", GetParam().quality}};
    EXPECT_EQ(chordLabel(event, GetParam().key), GetParam().label);
}
// The key decides only how a root between two natural notes is spelled: 10 is Bb in F, which has a
// flat signature, but A# in C, which has none. A quality that the function does not know leaves
// the bare root instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Chords, ChordLabelTest,
    ::testing::Values(ChordCase{"major_is_bare", 2, "major", "D", "D"},
                      ChordCase{"minor_add2", 9, "minorAdd2", "D", "Am(add2)"},
                      ChordCase{"diminished_sign", 11, "diminished", "G", "B\u00B0"},
                      ChordCase{"flat_root_in_flat_key", 10, "major", "F", "Bb"},
                      ChordCase{"sharp_root_in_sharp_key", 6, "minor", "D", "F#m"},
                      ChordCase{"sharp_root_without_signature", 10, "dominant7", "C", "A#7"},
                      ChordCase{"negative_root_wraps", -3, "minor7", "Dm", "Am7"},
                      ChordCase{"unknown_quality_is_bare", 7, "augmented", "G", "G"},
                      ChordCase{"power", 4, "power", "Em", "E5"}),
    [](const auto& info) { return info.param.name; });

// --- processedAbcNotation over hand-made maps ------------------------------------------

/// One note or chord event: pitches as (letter, octave, alter).
struct Pitch {
    // Upper or lower case makes no difference here; the octave decides which one is written.
    const char* letter;
    // Octave 4 is written with capitals and 5 with small letters; 3 adds a comma to the capital
    // and 6 an apostrophe to the small letter.
    int octave;
    // Semitones away from the natural note: -1 is a flat, 0 a natural, 1 a sharp and 2 a double
    // sharp.
    int alter;
};
// The pitches go into three parallel arrays, where one index means one pitch, so the arrays must
// keep the same length and order. No pitches at all make a rest. Every event carries the part
// label A, and as the label does not change, the expected texts show [P:A] just once, at the
// start.
Json event(double start, double duration, std::vector<Pitch> pitches, double measureStart,
           double measureLength) {
    Json steps = Json::array();
    Json octaves = Json::array();
    Json alters = Json::array();
    for (const Pitch& p : pitches) {
        steps.push_back(p.letter);
        octaves.push_back(p.octave);
        alters.push_back(p.alter);
    }
    return Json{{"start_quarter", start},
                {"duration_quarter", duration},
                {"measure_start_quarter", measureStart},
                {"measure_duration_quarter", measureLength},
                {"written_part_label", "A"},
                {"pitch_steps", steps},
                {"pitch_octaves", octaves},
                {"pitch_alters", alters}};
}
// Chord events use camel-case keys, unlike the note events above, and a chord has a start but no
// length.
Json chord(double start, int root, const char* quality) {
    return Json{{"startQuarter", start}, {"rootPitchClass", root}, {"quality", quality}};
}
// Without chords the map gets no "runtime" entry at all, so the default also covers a map that
// lacks the whole path down to the harmony events.
Json mapOf(Json events, Json chords = nullptr) {
    Json map{{"events", std::move(events)}};
    if (!chords.is_null()) map["runtime"] = {{"harmony", {{"events", std::move(chords)}}}};
    return map;
}
/// The text after the four header lines.
QString body(const QString& text) { return text.section(u'\n', 4); }

TEST(ProcessedAbcNotationTest, WritesTheWorkedExample) {
    Json events = Json::array({event(0, 0.5, {{"F", 4, 1}}, 0, 3), event(0.5, 0.5, {{"A", 4, 0}}, 0, 3),
                               event(1.0, 0.5, {{"D", 5, 0}}, 0, 3),
                               event(1.5, 1.5, {{"F", 4, 0}}, 0, 3)});
    const QString text = processedAbcNotation(mapOf(events, Json::array({chord(0, 2, "major")})),
                                              QStringLiteral("D"), QStringLiteral("6/8"));
    // In D the F sharp needs no sign, while the F natural at 1.5 is written =F. The beats of 6/8
    // are 1.5 quarters long, so the first three eighths stand together and the only blank comes
    // before that last note, whose length 1.5 gives 3/2.
    EXPECT_EQ(text, QStringLiteral("X:1\nM:6/8\nL:1/4\nK:D\n[P:A]\"D\"F1/2A1/2d1/2 =F3/2|]\n"));
}

TEST(ProcessedAbcNotationTest, TheFirstEventsKeyAndMeterWinOverTheTunes) {
    Json first = event(0, 1, {{"C", 4, 0}}, 0, 4);
    first["key"] = "G";
    first["meter"] = "4/4";
    const QString text = processedAbcNotation(mapOf(Json::array({first})), QStringLiteral("D"),
                                              QStringLiteral("6/8"));
    // The event says G and 4/4, the arguments D and 6/8; the arguments count only where the event
    // is silent, as in the other tests.
    EXPECT_TRUE(text.startsWith(QStringLiteral("X:1\nM:4/4\nL:1/4\nK:G\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[K:"))) << "the first event sets the key once";
}

TEST(ProcessedAbcNotationTest, WritesChordsOfPitchesRestsTiesAndBarLines) {
    Json tied = event(1, 1, {{"G", 4, 0}}, 0, 2);
    tied["tie"] = "start";
    Json rest = event(2, 1, {}, 2, 2);
    // A rest cannot be tied, so this mark must leave no hyphen after the z.
    rest["tie"] = "start";
    Json events = Json::array({event(0, 1, {{"E", 4, 0}, {"C", 5, 0}}, 0, 2), tied, rest,
                               event(3, 1, {{"G", 3, 0}, {"g", 6, 0}}, 2, 2)});
    const QString text =
        processedAbcNotation(mapOf(events), QStringLiteral("C"), QStringLiteral("2/4"));
    // The two blanks after the bar line have different sources: one belongs to the bar line, the
    // other marks the beat on which the rest starts.
    EXPECT_EQ(body(text), QStringLiteral("[P:A][Ec] G-|  z [G,g']|]\n"));
}

TEST(ProcessedAbcNotationTest, AccidentalsFollowTheBarTheOctaveAndAnInlineKeyChange) {
    // Key G: F is sharp. A natural F in the bar, F in the octave above is compared with the
    // key again, the next bar forgets the natural; after [K:F] B is flat and F natural.
    Json change = event(4, 1, {{"B", 4, -1}}, 4, 4);
    change["key"] = "F";
    Json events = Json::array({event(0, 1, {{"F", 4, 0}}, 0, 4), event(1, 1, {{"F", 4, 0}}, 0, 4),
                               event(2, 1, {{"F", 5, 1}}, 0, 4), event(3, 1, {{"F", 4, 1}}, 0, 4),
                               change, event(5, 1, {{"F", 4, 0}}, 4, 4),
                               event(6, 1, {{"B", 4, 0}}, 4, 4),
                               event(7, 1, {{"C", 4, 2}}, 4, 4)});
    const QString text =
        processedAbcNotation(mapOf(events), QStringLiteral("G"), QStringLiteral("4/4"));
    // The second F needs no sign because the natural still holds in its bar, and the fourth note
    // needs ^F to cancel it, although the key itself has F sharp. After the key change the signs
    // are worked out against F major: B flat is bare and B natural takes the =.
    EXPECT_EQ(body(text), QStringLiteral("[P:A]=F F f ^F| [K:F] B F =B ^^C|]\n"));
}

TEST(ProcessedAbcNotationTest, ChordsLandOnTheNextEventAndRepeatOnlyWhenTheyChange) {
    // A chord at 0.5 inside the first long note lands on the second, before its beat blank;
    // two D chords in a row give one symbol; of two chords passed at one note only the last
    // counts.
    Json events = Json::array({event(0, 1, {{"A", 4, 0}}, 0, 4), event(1, 1, {{"B", 4, 0}}, 0, 4),
                               event(2, 1, {{"c", 5, 1}}, 0, 4), event(3, 1, {{"d", 5, 0}}, 0, 4)});
    Json chords = Json::array({chord(0.5, 2, "major"), chord(2, 2, "major"), chord(2.5, 7, "major"),
                               chord(2.9, 9, "minor")});
    const QString text =
        processedAbcNotation(mapOf(events, chords), QStringLiteral("D"), QStringLiteral("4/4"));
    // The D from 0.5 waits for the note at 1, and the D at 2 adds nothing. The G from 2.5 and the
    // A minor from 2.9 both reach the note at 3, where the later one wins.
    EXPECT_EQ(body(text), QStringLiteral("[P:A]A\"D\" B c\"Am\" d|]\n"));
}

TEST(ProcessedAbcNotationTest, BeatBlanksFollowTheMeterAndTheBeatOrigin) {
    // 3/8 counts quarter beats, "C" counts as 4/4, a beat origin shifts the beats. A new bar
    // whose first note is on a beat reads "| " and then the beat blank.
    Json three = Json::array({event(0, 0.5, {{"A", 4, 0}}, 0, 1.5), event(0.5, 0.5, {{"B", 4, 0}}, 0, 1.5),
                              event(1.0, 0.5, {{"c", 5, 0}}, 0, 1.5)});
    // A dotted-quarter beat, as in 6/8, would put no blank inside this bar; quarter beats put one
    // before the note at 1.0.
    EXPECT_EQ(body(processedAbcNotation(mapOf(three), "C", "3/8")),
              QStringLiteral("[P:A]A1/2B1/2 c1/2|]\n"));
    Json common = Json::array({event(0, 0.5, {{"A", 4, 0}}, 0, 4), event(0.5, 0.5, {{"B", 4, 0}}, 0, 4),
                               event(1.0, 1, {{"c", 5, 0}}, 0, 4)});
    EXPECT_EQ(body(processedAbcNotation(mapOf(common), "C", "C")),
              QStringLiteral("[P:A]A1/2B1/2 c|]\n"));
    Json shifted = common;
    // Beats now fall at -0.5, 0.5 and 1.5, so the blank moves from the note at 1.0 to the one at
    // 0.5.
    for (Json& e : shifted) e["beat_origin"] = -0.5;
    EXPECT_EQ(body(processedAbcNotation(mapOf(shifted), "C", "4/4")),
              QStringLiteral("[P:A]A1/2 B1/2c|]\n"));
}

TEST(ProcessedAbcNotationTest, WithoutHarmonyThereAreNoChordSymbols) {
    Json map = mapOf(Json::array({event(0, 1, {{"A", 4, 0}}, 0, 4)}));
    // Here "runtime" exists but has no harmony, a different gap from the maps without "runtime" in
    // the other tests.
    map["runtime"] = {{"rhythm", "reel"}};
    EXPECT_FALSE(processedAbcNotation(map, "A", "4/4").contains(u'"'));
}

TEST(ProcessedAbcNotationTest, AMapWithoutEventsFails) {
    // The key is missing, then empty, then not a list. All three must end in the same message, so
    // the type has to be checked before the events are read.
    for (const Json& map : {Json::object(), Json{{"events", Json::array()}}, Json{{"events", 3}}}) {
        try {
            processedAbcNotation(map, "D", "4/4");
            ADD_FAILURE() << "no failure for " << map.dump();
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), "The score contains no notes.");
        }
    }
}

TEST(ProcessedAbcNotationTest, TheExportHeaderGoesBeforeTheFirstKeyLine) {
    // A line break inside a title or rhythm would start a new line that ABC reads as a field or as
    // music, so each one becomes a blank. The new fields go above K: because that field closes an
    // ABC header.
    const QString text = withExportHeader(QStringLiteral("X:1\nM:6/8\nL:1/4\nK:D\nDEF|]\n"),
                                          QStringLiteral("Two\nLines"), QStringLiteral("jig\r"),
                                          QStringLiteral("ReelVane https://www.x.example/"));
    EXPECT_EQ(text, QStringLiteral("X:1\nM:6/8\nL:1/4\nT:Two Lines\nR:jig \n"
                                   "S:ReelVane https://www.x.example/\nK:D\nDEF|]\n"));
}

// --- Round trip through the compiler ----------------------------------------------------

library::CompiledUserAbc compileText(const QString& text, const library::Tune& record) {
    return library::UserAbcImport::compile({.assetPath = "user-abc/export-round-trip.abc",
                                            .source = text,
                                            .title = record.title(),
                                            .rhythm = record.rhythm(),
                                            .meter = record.meter(),
                                            .key = record.key()});
}

/// One sounding note of the melody: tied continuations joined to their start.
struct Sounding {
    double onset;
    double duration;
    std::vector<int> pitches;
};
// Rests are left out, but a missing or changed rest still shows, because it moves the onsets of
// the notes after it.
std::vector<Sounding> melodyOf(const Json& map) {
    std::vector<Sounding> notes;
    for (const Json& e : map.at("events")) {
        if (e.value("is_rest", false) || e.value("midi_pitches", Json::array()).empty()) continue;
        const std::string tie = e.value("tie", "");
        const double duration = e.at("duration_quarter").get<double>();
        // A quarter tied to an eighth becomes one note of 1.5 quarters, so the comparison does not
        // depend on how a long note is divided. A continuation with no note before it is kept as a
        // note of its own.
        if ((tie == "stop" || tie == "continue") && !notes.empty()) {
            notes.back().duration += duration;
            continue;
        }
        notes.push_back({e.at("start_quarter").get<double>(), duration,
                         e.at("midi_pitches").get<std::vector<int>>()});
    }
    return notes;
}

/// Compiles `text`, writes its processed file, compiles that and compares the melodies.
void expectRoundTrip(const QString& text, const std::string& name) {
    SCOPED_TRACE(name);
    const std::vector<library::Tune> records = library::AbcParser::parseRecords(text);
    ASSERT_FALSE(records.empty());
    const library::Tune& record = records.front();
    const library::CompiledUserAbc original = compileText(text, record);
    const QString processed = withExportHeader(
        processedAbcNotation(original.playback(), record.key(), record.meter()), record.title(),
        record.rhythm(), QStringLiteral("ReelVane https://www.reelvane.example/"));

    // Collects the letters of the header lines and stops at the first line that is not a field.
    // The music starts with "[P:A]" or other text that does not match, so it ends the list. The
    // order checked below shows that the added fields stand before K.
    QStringList fields;
    for (const QString& line : processed.split(u'\n')) {
        static const QRegularExpression field(QStringLiteral("^([A-Z]):"));
        const auto match = field.match(line);
        if (!match.hasMatch()) break;
        fields << match.captured(1);
    }
    EXPECT_EQ(fields.join(u','), QStringLiteral("X,M,L,T,R,S,K"));

    // The lambda lets the result be initialised in one step. On an error it reports the processed
    // text, which the exception alone would not show, and throws again because there is no result
    // to compare.
    library::CompiledUserAbc again = [&] {
        try {
            return compileText(processed, record);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what() << "\n" << processed.toStdString();
            throw;
        }
    }();
    const std::vector<Sounding> expected = melodyOf(original.playback());
    const std::vector<Sounding> actual = melodyOf(again.playback());
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(actual.size(), expected.size()) << processed.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is about a tenth of the finest grid step, 1/960 or roughly 0.00104
        // quarters, so a note that is a single step off already fails.
        ASSERT_NEAR(actual[i].onset, expected[i].onset, 1e-4) << "note " << i;
        ASSERT_NEAR(actual[i].duration, expected[i].duration, 1e-4) << "note " << i;
        ASSERT_EQ(actual[i].pitches, expected[i].pitches) << "note " << i;
    }
}

struct TuneCase {
    std::string name;
    QString abc;
};
void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

class ProcessedAbcRoundTripTest : public ::testing::TestWithParam<TuneCase> {};
TEST_P(ProcessedAbcRoundTripTest, CompilesToTheSameMelody) {
    expectRoundTrip(GetParam().abc, GetParam().name);
}
// Between them the tunes cover pickups, repeats with first and second endings, triplets, dotted
// pairs such as F>A, a tie, a rest, accidentals, a P: label, a key change in mid-tune and the
// compound meter 9/8. A triplet of eighths needs the suffix 1/3, which halves and quarters cannot
// express.
INSTANTIATE_TEST_SUITE_P(
    WrittenTunes, ProcessedAbcRoundTripTest,
    ::testing::Values(
        TuneCase{"pickup_reel",
                 "X:1\nT:The Lantern Reel\nR:reel\nM:4/4\nL:1/8\nK:Ador\n"
                 "EG|:A2 eA BAGB|A2 ea ge dB|G2 dG BGdG|1 GABd gedB:|2 GABd g2 fg||\n"
                 "|:a2 ea agef|g2 dg bgdg|(3efg fa gedB|cBAG E2 DE:|\n"},
        TuneCase{"hornpipe",
                 "X:2\nT:The Copper Kettle\nR:hornpipe\nM:4/4\nL:1/8\nK:D\n"
                 "AG|:F>A d>f a>f d>A|B>d g>b a>f d>A|G>B e>g f>d A>F|G>E C>E D2 FG:|\n"
                 "P:B\n|:A>d f>a g>e c>A|B2 ^c2 d2 z2|=c>B A>G F>A D>F|E2-E>F D4:|\n"},
        TuneCase{"march",
                 "X:3\nT:The Grey Pier March\nR:march\nM:2/4\nL:1/8\nK:G\n"
                 "D|G>A Bc|d2 BG|AG FE|D3 D|G>A Bd|e2 dB|AG (3FED|G3:|\n"
                 "K:Em\n|:B|e>f ed|B2 Bc|d>e dB|A3 B|eB GB|AF DF|E2 E:|\n"},
        TuneCase{"slip_jig",
                 "X:4\nT:The Hilltop Slip\nR:slip jig\nM:9/8\nL:1/8\nK:G\n"
                 "|:B2 G AGE DEG|B2 G AGB d2 B|c2 A BGE DEG|A2 B c2 A BGE:|\n"
                 "|:g2 e dBG AGE|g2 e dBd g2 a|b2 g a2 f g2 e|dBG AGE DEG:|\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ProcessedAbcRoundTripTest, EveryTunebookTuneCompilesToTheSameMelody) {
    const QDir root(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) + "/tunebook");
    // The collection is optional, so a checkout without it skips the test instead of failing.
    if (!root.exists()) GTEST_SKIP() << "the tune collection is not present";
    int tunes = 0;
    for (const char* folder : {"abc", "abc2"}) {
        const QDir dir(root.filePath(folder));
        // Takes only files whose names start with a digit, in name order, so failures come in the
        // same order on each run. A folder that does not exist gives an empty list.
        for (const QString& name : dir.entryList({"[0-9]*.abc"}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            expectRoundTrip(QString::fromUtf8(file.readAll()), name.toStdString());
            ++tunes;
        }
    }
    // Without this count the test would pass without checking anything if the folders were empty
    // or the name pattern no longer matched.
    EXPECT_GT(tunes, 0);
}

}  // namespace
}  // namespace reelvane::exports
