/*
 * Checks how an ABC body is written out in the order it is played, and how a list of boundaries is
 * cut into numbered bars. expandRepeats() puts a marker [RV:n:s] before each stretch of music and
 * reports jumps back through a callback; some tests compare that text exactly, while others pass
 * it through played() and compare the order of the music alone. One test runs over real tune
 * collections when they are found. build() is tested separately with a table of grids, and shares
 * no state with the repeat tests.
 */
#include "features/library/data/abc/abc_bar_timeline.h"

#include "features/library/data/abc/abc_text_preparation.h"
#include "reelvane_test_paths.h"

#include <QDirIterator>
#include <QFile>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace reelvane::library {
namespace {

// One jump back: after the stretch numbered `before`, playing goes on at `target`. In |: A |1 B
// :|2 C |] that is 5 to 2, taken at the end of the first ending, so firstEnding is true.
struct Jump {
    int before;
    int target;
    bool firstEnding;
    bool operator==(const Jump&) const = default;
};
// GoogleTest finds this by argument lookup. A failed comparison then prints the three values
// instead of raw bytes.
void PrintTo(const Jump& j, std::ostream* os) {
    *os << "(" << j.before << ", " << j.target << ", " << j.firstEnding << ")";
}

struct Expansion {
    QString text;
    std::vector<Jump> jumps;
};

// Runs the expansion once and keeps both results. The callback appends to `result` during that
// call, so the jumps stand in the order they were reported.
Expansion expand(const QString& body) {
    Expansion result;
    result.text =
        AbcBarTimeline::expandRepeats(body, [&result](int before, int target, bool firstEnding) {
            result.jumps.push_back({before, target, firstEnding});
        });
    return result;
}

// The played music with markers and bar lines removed, e.g. "A A B B".
QString played(const QString& expanded) {
    // Takes out the markers and the signs | and |], then collapses the blanks that remain. Part
    // labels and tuplet signs stay, so a test can see where they end up.
    QString text = expanded;
    text.remove(QRegularExpression(QStringLiteral("\\[RV:\\d+:\\d+\\]|\\|\\]?")));
    return text.simplified();
}

// Both passes carry the same marker, since it names the place in the written body and not the
// moment of playing. The jump goes from stretch 2 back to itself.
TEST(AbcBarTimelineExpandRepeatsTest, SimpleRepeatPlaysTwiceUnderOneMarker) {
    const Expansion e = expand("|: A :|");
    EXPECT_EQ(e.text, QString("|[RV:2:1] A |[RV:2:1] A |"));
    EXPECT_EQ(e.jumps, (std::vector<Jump>{{2, 2, false}}));
}

TEST(AbcBarTimelineExpandRepeatsTest, FirstAndSecondEndings) {
    const Expansion e = expand("|: A |1 B :|2 C |]");
    EXPECT_EQ(played(e.text), QString("A B A C"));
    EXPECT_EQ(e.text, QString("|[RV:2:1] A |[RV:5:1] B |[RV:2:1] A |[RV:9:1] C |]"));
    EXPECT_EQ(e.jumps, (std::vector<Jump>{{5, 2, true}}));
}

// The second number of a marker is the section. It goes up after the end repeat, at the double bar
// and at the part label, but not at the plain bar between B and C, which both have 2.
TEST(AbcBarTimelineExpandRepeatsTest, SectionsStartAfterEndRepeatsAndAtDoubleBars) {
    EXPECT_EQ(expand("|: A :| B | C || D |[P:E] F").text,
              QString("|[RV:2:1] A |[RV:2:1] A |[RV:4:2] B |[RV:6:2] C ||[RV:8:3] D "
                      "|[RV:10:4][P:E] F"));
}

struct PlayCase {
    std::string name;
    QString body;
    QString played;
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

// Compares the order of the music only, so a case need not spell out markers or bar lines.
class AbcBarTimelineExpandRepeatsPlayTest : public ::testing::TestWithParam<PlayCase> {};
TEST_P(AbcBarTimelineExpandRepeatsPlayTest, PlaysInOrder) {
    EXPECT_EQ(played(AbcBarTimeline::expandRepeats(GetParam().body)), GetParam().played);
}
// An end repeat without a start goes back to the nearest earlier section start: the beginning, the
// previous end repeat, a double bar or a part label. Nested repeats are played afresh on each
// pass, so A, B twice and C come out two times over. An ending number set apart from its bar line
// by a space is ordinary text, which is why the 2 survives in A B A 2 C.
INSTANTIATE_TEST_SUITE_P(
    Bodies, AbcBarTimelineExpandRepeatsPlayTest,
    ::testing::Values(PlayCase{"double_colon", "A :: B :|", "A A B B"},
                      PlayCase{"colon_bar_colon", "|: A :|: B :|", "A A B B"},
                      PlayCase{"ending_number_after_double_bar", "|: A ||1 B :||2 C |", "A B A C"},
                      PlayCase{"start_without_end", "A :: B", "A A B"},
                      PlayCase{"end_without_start_goes_to_beginning", "A | B :| C", "A B A B C"},
                      PlayCase{"end_without_start_goes_after_previous_end", "|: A :| B :|",
                               "A A B B"},
                      PlayCase{"bracketed_endings", "|: A |[1 B :|[2 C |", "A B A C"},
                      PlayCase{"ending_number_after_repeat", "|: A |1 B :| 2 C |", "A B A 2 C"},
                      PlayCase{"nested_repeat_plays_again", "|: A |: B :| C :|", "A B B C A B B C"},
                      PlayCase{"no_repeats", "A | B | C |]", "A B C"},
                      PlayCase{"end_without_start_goes_back_to_the_double_bar",
                               "A |1 B :|2 C || D :|", "A B A C D D"},
                      PlayCase{"end_without_start_goes_back_to_the_part_label", "A :| [P:B] B :|",
                               "A A [P:B] B [P:B] B"},
                      PlayCase{"third_ending", "|: A |1 B :|2 C :|3 D |]", "A B A C A D"},
                      PlayCase{"end_repeat_after_the_last_ending_is_a_bar_line",
                               "|: A |1 B :|2 C :| D :|", "A B A C D D"},
                      // A part label is a label only: the repeat it stands in reads on.
                      PlayCase{"part_label_before_a_double_repeat", "|: A [P:B] :: B :|",
                               "A [P:B] A [P:B] B B"},
                      PlayCase{"part_label_inside_a_repeat", "|: A | [P:B] B :|",
                               "A [P:B] B A [P:B] B"},
                      // A tuplet's empty numbers are no repeat signs; a repeat after one is.
                      PlayCase{"tuplet_with_empty_numbers", "A | (3::2 B (3:2: C (3:: D |",
                               "A (3::2 B (3:2: C (3:: D"},
                      PlayCase{"repeat_after_a_tuplet_sign", "|: A (3:| B", "A (3 A (3 B"}),
    [](const auto& info) { return info.param.name; });

TEST(AbcBarTimelineExpandRepeatsTest, PlayOrderPlaysTheLabelledParts) {
    // C stands before the first label and belongs to no part, so it is played once at the start
    // whatever the order says.
    const QString body = "C |[P:A] A :|[P:B] B |";
    // B2.A plays B twice and then A. The repeat inside part A still counts, so A is heard twice as
    // well.
    EXPECT_EQ(played(AbcBarTimeline::expandRepeats(body, {}, u"B2.A")),
              QString("C [P:B] B [P:B] B [P:A] A [P:A] A"));
    EXPECT_EQ(played(AbcBarTimeline::expandRepeats(body, {}, u"(AB)2")),
              QString("C [P:A] A [P:A] A [P:B] B [P:A] A [P:A] A [P:B] B"));
    // An order that names none of the body's parts leaves the body as written.
    EXPECT_EQ(played(AbcBarTimeline::expandRepeats(body, {}, u"XY")),
              played(AbcBarTimeline::expandRepeats(body)));
}

TEST(AbcBarTimelineExpandRepeatsTest, BodyWithoutRepeatsIsWrittenOnceWithMarkers) {
    EXPECT_EQ(AbcBarTimeline::expandRepeats("AB|cd|]"), QString("[RV:0:0]AB|[RV:2:0]cd|]"));
    EXPECT_EQ(AbcBarTimeline::expandRepeats(""), QString());
}

TEST(AbcBarTimelineExpandRepeatsTest, BodyThatIsNotValidUtf16StaysOneChunk) {
    // A lone high surrogate makes the text invalid. The body is then not split and its repeat is
    // not played: it comes back unchanged behind one marker.
    const QString body = QStringLiteral("A |: B :|") + QChar(0xD800);
    EXPECT_EQ(AbcBarTimeline::expandRepeats(body), QStringLiteral("[RV:0:0]") + body);
}

TEST(AbcBarTimelineExpandRepeatsTest, StepLimitCutsRunawayNesting) {
    // Ten nested repeats would play A 1024 times; 16 steps per chunk stop far earlier.
    const QString body = QString("|: ").repeated(10) + "A" + QString(" :|").repeated(10);
    // Only the bounds are checked, not the exact count. More than one play shows that repeats were
    // followed before the limit cut them off.
    const qsizetype plays = AbcBarTimeline::expandRepeats(body).count(QLatin1String("A"));
    EXPECT_GT(plays, 1);
    EXPECT_LT(plays, 1024);
}

// Every record of the tune collections beside the checkout, when they are there.
std::vector<QString> collectionTunes() {
    // Returns an empty list when no folder is configured, and passes over files that cannot be
    // opened. The caller treats an empty list as a reason to skip.
    std::vector<QString> tunes;
    const QString root = QStringLiteral(REELVANE_TUNE_SOURCES_DIR);
    if (root.isEmpty()) return tunes;
    QDirIterator files(root, {QStringLiteral("*.abc")}, QDir::Files, QDirIterator::Subdirectories);
    // The lookahead matches without consuming, so each record keeps its X: line. Text ahead of the
    // first X: becomes a piece of its own and is dropped by the check below.
    static const QRegularExpression recordStart(QStringLiteral("(?m)^(?=X:)"));
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QString& record : QString::fromUtf8(file.readAll()).split(recordStart)) {
            if (record.startsWith(QLatin1String("X:"))) tunes.push_back(record);
        }
    }
    return tunes;
}

TEST(AbcBarTimelineCollectionsTest, EveryTuneExpandsAndTunesWithoutRepeatsPlayAsWritten) {
    const std::vector<QString> tunes = collectionTunes();
    if (tunes.empty()) GTEST_SKIP() << "tune collections not found";
    static const QRegularExpression marker(QStringLiteral("\\[RV:\\d+:\\d+\\]"));
    // Inline fields hold letters and colons, so [K:D] would pass for a note and a repeat sign.
    // They are removed before the body is examined.
    static const QRegularExpression inlineField(QStringLiteral("\\[[A-Za-z]:[^\\]\\n]*\\]"));
    static const QRegularExpression ending(QStringLiteral("\\|\\[?[1-9]|\\[[1-9]"));
    static const QRegularExpression note(QStringLiteral("[A-Ga-g]"));
    int plain = 0;
    for (const QString& tune : tunes) {
        const QString prepared =
            AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(tune));
        const QString expanded = AbcBarTimeline::expandRepeats(prepared);
        QString music = prepared;
        music.remove(inlineField);
        if (music.contains(note)) {
            ASSERT_TRUE(expanded.contains(marker)) << tune.left(80).toStdString();
        }
        // Tunes with a colon or a numbered ending may be played in another order than written.
        // They only have to expand; the exact comparison is for the rest.
        if (music.contains(u':') || music.contains(ending)) continue;
        ++plain;
        QString unmarked = expanded;
        unmarked.remove(marker);
        ASSERT_EQ(unmarked, prepared) << tune.left(80).toStdString();
    }
    // Guards against an empty success, where every tune was passed over and nothing was compared.
    EXPECT_GT(plain, 0);
}

// The expected bars are written as start, end, origin and number. Boundaries may be unsorted or
// contain duplicates.
struct BuildCase {
    std::string name;
    std::vector<double> boundaries;
    double barLength;
    std::vector<AbcBar> bars;
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class AbcBarTimelineBuildTest : public ::testing::TestWithParam<BuildCase> {};
TEST_P(AbcBarTimelineBuildTest, CutsBars) {
    const auto bars = AbcBarTimeline::build(GetParam().boundaries, GetParam().barLength);
    // Must be fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(bars.size(), GetParam().bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // The positions are doubles, some built from 2/9, so they are compared with a tolerance;
        // bar numbers are exact.
        EXPECT_NEAR(bars[i].start, GetParam().bars[i].start, 1e-9) << i;
        EXPECT_NEAR(bars[i].end, GetParam().bars[i].end, 1e-9) << i;
        EXPECT_NEAR(bars[i].origin, GetParam().bars[i].origin, 1e-9) << i;
        EXPECT_EQ(bars[i].number, GetParam().bars[i].number) << i;
    }
}
// Origin is where a full bar would have begun. A pickup from 0 to 0.5 with length 2 ends at 0.5,
// so its origin is 0.5 - 2 = -1.5 and its number is -1, which leaves 0 for the first full bar. A
// short closing bar keeps its own start as origin instead. Boundaries as near as 2 and 2.001 count
// as one, and input without a usable span or bar length gives no bars.
INSTANTIATE_TEST_SUITE_P(
    Grids, AbcBarTimelineBuildTest,
    ::testing::Values(
        BuildCase{"pickup",
                  {0, 0.5, 2.5, 4.5},
                  2,
                  {{0, 0.5, -1.5, -1}, {0.5, 2.5, 0.5, 0}, {2.5, 4.5, 2.5, 1}}},
        BuildCase{"unbarred_span_cut_per_bar", {0, 4}, 2, {{0, 2, 0, 0}, {2, 4, 2, 1}}},
        BuildCase{"line_inside_bar_merges", {0, 1, 2}, 2, {{0, 2, 0, 0}}},
        BuildCase{"unsorted_with_duplicates", {4, 0, 2, 2.001}, 2, {{0, 2, 0, 0}, {2, 4, 2, 1}}},
        BuildCase{
            "short_closing_bar", {0, 3, 6, 7.5}, 3, {{0, 3, 0, 0}, {3, 6, 3, 1}, {6, 7.5, 6, 2}}},
        // A short closing bar and the next part's pickup: each keeps its own lines.
        BuildCase{"pickup_after_short_bar",
                  {0, 4, 7.5, 8.5, 12.5},
                  4,
                  {{0, 4, 0, 0}, {4, 7.5, 4, 1}, {7.5, 8.5, 4.5, 2}, {8.5, 12.5, 8.5, 3}}},
        // A bar written an eighth longer than its meter is one bar, not a bar and a sliver.
        BuildCase{"bar_written_longer",
                  {0, 4.5, 9.5, 14},
                  4.5,
                  {{0, 4.5, 0, 0}, {4.5, 9.5, 4.5, 1}, {9.5, 14, 9.5, 2}}},
        // Bars written a sixty-fourth short keep their own lines: the grid does not drift off
        // them and cut each a sliver before its line.
        BuildCase{"bars_written_a_little_short",
                  {0, 3, 5.9375, 8.8125, 11.8125},
                  3,
                  {{0, 3, 0, 0}, {3, 5.9375, 3, 1}, {5.9375, 8.8125, 5.9375, 2}, {8.8125, 11.8125, 8.8125, 3}}},
        // A short bar and a nonuplet leave the next bar off the grid (2/9 of a quarter after
        // a line): the grid's next line would fall among its notes; it is one bar as written.
        BuildCase{"bar_after_a_tuplet_off_the_grid",
                  {0, 2, 2 + 2.0 / 9, 5.5 + 2.0 / 9},
                  3,
                  {{0, 2 + 2.0 / 9, 0, 0}, {2 + 2.0 / 9, 5.5 + 2.0 / 9, 2 + 2.0 / 9, 1}}},
        // Half a bar more than the meter is a bar line left out: cut by the grid.
        BuildCase{"unbarred_bar_and_a_half", {0, 3}, 2, {{0, 2, 0, 0}, {2, 3, 2, 1}}},
        BuildCase{"too_close", {0, 0.001}, 2, {}}, BuildCase{"single_value", {1}, 2, {}},
        BuildCase{"zero_bar_length", {0, 4}, 0, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::library
