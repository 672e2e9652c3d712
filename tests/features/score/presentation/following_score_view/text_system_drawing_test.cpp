/*
 * Checks the marks that give numbered notation its lengths, the ABC text shown to the reader and
 * the line of details above a section. Events are laid out by the fixture, and the painter returns
 * underline segments keyed by event index. The expected positions are worked out from the same
 * layout, so the tests fix distances from a symbol's centre and not places on the page. The
 * duration tests then pass one event with its box, and its segments if it has them, to the
 * function that yields dots, dashes and lines.
 */
#include "features/score/presentation/following_score_view/text_system_drawing.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/transposed_tune_style.h"
#include "features/score/presentation/following_score_view/section_details.h"
#include "score_painter_fixture.h"

#include <gtest/gtest.h>

namespace reelvane::score::text_system_drawing_tests {
namespace {

using namespace painter_fixture;

/// The segments of the first measure of a one-measure document.
std::map<int, std::vector<NumberUnderlineSegment>> segmentsOf(std::vector<ScoreEvent> events,
                                                              ScorePainterInputs* kept = nullptr) {
    const ScorePainterInputs inputs = inputsOf(documentOf(std::move(events)));
    // The caller needs these very inputs, because expected positions are read from the boxes the
    // painter used.
    if (kept) *kept = inputs;
    const ScorePainter painter(inputs);
    return painter.numberUnderlineSegments(inputs.layout->systems[0].measures[0],
                                           QStringLiteral("4/4"));
}

double centre(const ScorePainterInputs& inputs, int index) {
    return ScorePainter::numberSymbolCenter(
        inputs.layout->eventBoxes[static_cast<std::size_t>(index)]);
}

// Eighths join within a quarter beat: events 0 and 1 form one group, 2 and 3 the next. Each event
// owns its half of the shared line.
TEST(NumberUnderlines, FourEighthsMakeTwoJoinedPairs) {
    ScorePainterInputs inputs;
    const auto segments = segmentsOf(
        {note(0, 0.5, 0), note(0.5, 0.5, 0), note(1, 0.5, 0), note(1.5, 0.5, 0), note(2, 2, 0)},
        &inputs);
    // The half note at index 4 has no entry, so five events give four keys.
    ASSERT_EQ(segments.size(), 4u);
    const double middle = (centre(inputs, 0) + centre(inputs, 1)) / 2;
    // A segment is level, start, end. The comparison is exact, so the expected arithmetic has to
    // round as the painter's does.
    EXPECT_EQ(segments.at(0),
              (std::vector<NumberUnderlineSegment>{{0, centre(inputs, 0) - 6, middle}}));
    EXPECT_EQ(segments.at(1),
              (std::vector<NumberUnderlineSegment>{{0, middle, centre(inputs, 1) + 6}}));
    EXPECT_DOUBLE_EQ(segments.at(2).front().start, centre(inputs, 2) - 6);
}

TEST(NumberUnderlines, ARestBreaksTheGroupAndGetsItsOwnLine) {
    ScorePainterInputs inputs;
    const std::vector<ScoreEvent> events{note(0, 0.5, 0), note(0.5, 0.5, 0, 4, true),
                                         note(1, 0.5, 0), note(1.5, 2.5, 0)};
    const auto segments = segmentsOf(events, &inputs);
    // A rest has no entry here; its line comes from numberDurationMarks, which is given no
    // segments for it below.
    EXPECT_FALSE(segments.contains(1));
    EXPECT_EQ(segments.at(0).size(), 1u);
    EXPECT_DOUBLE_EQ(segments.at(0).front().end, centre(inputs, 0) + 6);
    const QRectF box = inputs.layout->eventBoxes[1];
    const NumberDurationMarks rest =
        ScorePainter::numberDurationMarks(events[1], box, nullptr, 100);
    ASSERT_EQ(rest.underlines.size(), 1u);
    // With a top of 100 the first line lies at 150, 12 wide and centred on the symbol.
    EXPECT_EQ(rest.underlines[0], QLineF(centre(inputs, 1) - 6, 150, centre(inputs, 1) + 6, 150));
}

TEST(NumberUnderlines, DottedEighthAndSixteenth) {
    ScorePainterInputs inputs;
    const std::vector<ScoreEvent> events{note(0, 0.75, 0), note(0.75, 0.25, 0), note(1, 3, 0)};
    const auto segments = segmentsOf(events, &inputs);
    const double middle = (centre(inputs, 0) + centre(inputs, 1)) / 2;
    EXPECT_EQ(segments.at(0),
              (std::vector<NumberUnderlineSegment>{{0, centre(inputs, 0) - 6, middle}}));
    // Level 0 is shared with the dotted eighth, while level 1 belongs to the sixteenth alone and
    // spans just its symbol.
    EXPECT_EQ(segments.at(1), (std::vector<NumberUnderlineSegment>{
                                  {0, middle, centre(inputs, 1) + 6},
                                  {1, centre(inputs, 1) - 6, centre(inputs, 1) + 6}}));
    const NumberDurationMarks dotted = ScorePainter::numberDurationMarks(
        events[0], inputs.layout->eventBoxes[0], &segments.at(0), 100);
    ASSERT_TRUE(dotted.dot);
    EXPECT_EQ(*dotted.dot, QPointF(centre(inputs, 0) + 11, 131));
    const NumberDurationMarks sixteenth = ScorePainter::numberDurationMarks(
        events[1], inputs.layout->eventBoxes[1], &segments.at(1), 100);
    // The second line lies 3 below the first: 153 against 150.
    EXPECT_EQ(sixteenth.underlines[1].y1(), 153);
    EXPECT_FALSE(sixteenth.dot);
}

TEST(NumberDuration, DashesAndDotsOfLongNotes) {
    const QRectF box(100, 0, 200, 76);
    struct Case {
        double duration;
        std::size_t dashes;
        bool dot;
    };
    // Whole quarters after the first become dashes, and dotted values add a dot: 3 quarters give
    // two dashes and a dot, 1.5 give a dot alone.
    for (const Case c : {Case{2, 1, false}, Case{3, 2, true}, Case{4, 3, false}, Case{1, 0, false},
                         Case{1.5, 0, true}}) {
        const NumberDurationMarks marks =
            ScorePainter::numberDurationMarks(note(0, c.duration, 0), box, nullptr, 0);
        EXPECT_EQ(marks.dashes.size(), c.dashes) << c.duration;
        EXPECT_EQ(marks.dot.has_value(), c.dot) << c.duration;
        EXPECT_TRUE(marks.underlines.empty()) << c.duration;
    }
    const NumberDurationMarks whole =
        ScorePainter::numberDurationMarks(note(0, 4, 0), box, nullptr, 0);
    const double span = 200 - 28;
    // The span is 172 and starts at 130. The first of three dashes is centred a sixth of the way
    // in, at about 158.67, and reaches 5 to each side.
    EXPECT_EQ(whole.dashes[0], QLineF(130 + span / 6 - 5, 34, 130 + span / 6 + 5, 34));
}

// The bracketed quarter length is dropped in both modes, and the flag decides whether the quoted
// chord stays. A tuplet mark such as "(3" is no length and survives.
TEST(AbcDisplayText, ChordsAndQuarterLengths) {
    EXPECT_EQ(abcDisplayText("\"Am\"A2(1.5q)", true), QStringLiteral("\"Am\"A2"));
    EXPECT_EQ(abcDisplayText("\"Am\"A2(1.5q)", false), QStringLiteral("A2"));
    EXPECT_EQ(abcDisplayText("A(.5q)", true), QStringLiteral("A"));
    EXPECT_EQ(abcDisplayText("(3ABc", false), QStringLiteral("(3ABc"));
    EXPECT_EQ(abcDisplayText("[CEG](2q)", false), QStringLiteral("[CEG]"));
}

TEST(SectionDetails, ItemsInOrder) {
    const l10n::AppLocalizations zh = l10n::AppLocalizations::fallback();
    ScoreSection section;
    section.sourceTuneId = QStringLiteral("123");
    section.repeatIndex = 1;
    section.repeatCount = 2;
    section.rhythm = QStringLiteral("Reel");
    section.meter = QStringLiteral("4/4");
    section.key = QStringLiteral("D");
    section.numberedBasis = QStringLiteral("D");
    // Joins the runs into plain text, so order and separators can be checked apart from colours.
    const auto text = [&](const ScoreSection& s, std::optional<QString> extra = std::nullopt) {
        return theme::plainText(sectionDetailsRuns(zh, s, theme::Brightness::light, extra));
    };
    EXPECT_EQ(text(section), QStringLiteral("ID:123 · 第 1/2 遍 · Reel · 4/4 · Dmaj · 1=D"));
    EXPECT_EQ(text(section, QStringLiteral("112 BPM")),
              QStringLiteral("ID:123 · 第 1/2 遍 · Reel · 4/4 · Dmaj · 1=D · 112 BPM"));

    ScoreSection imported = section;
    imported.sourceTuneId = std::nullopt;
    // An empty rhythm must vanish together with its separator.
    imported.rhythm.clear();
    EXPECT_EQ(text(imported), QStringLiteral("导入曲目 · 第 1/2 遍 · 4/4 · Dmaj · 1=D"));
    // A null string inside the optional counts as no id, just like nullopt.
    imported.sourceTuneId = QString();
    EXPECT_TRUE(text(imported).startsWith(QStringLiteral("导入曲目 · ")));
    ScoreSection catalogue = imported;
    // A catalogue section without an id shows no import label either.
    catalogue.fromCatalogue = true;
    EXPECT_EQ(text(catalogue), QStringLiteral("第 1/2 遍 · 4/4 · Dmaj · 1=D"));

    ScoreSection marked = section;
    marked.meterRepaired = true;
    marked.transposed = true;
    const theme::StyledText runs =
        sectionDetailsRuns(zh, marked, theme::Brightness::dark, std::nullopt);
    // Finds the first run whose whole text matches, so tonic and mode must be separate runs for
    // the checks below to tell them apart.
    const auto colored = [&runs](const char* text) {
        for (const theme::StyledRun& run : runs) {
            if (run.text == QString::fromUtf8(text)) return run.color;
        }
        return std::optional<QRgb>();
    };
    EXPECT_EQ(colored("4/4"), darkScoreInk.repaired);
    EXPECT_EQ(colored("D"), theme::TransposedTuneStyle::darkKeyColor);
    EXPECT_EQ(colored("maj"), std::nullopt);
}

}  // namespace
}  // namespace reelvane::score::text_system_drawing_tests
