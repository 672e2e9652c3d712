/*
 * Checks how a score is broken into systems, measures and event boxes for a given view size and
 * notation mode. Documents are built by hand, laid out with ScoreLayout::build, and the resulting
 * boxes are compared with exact positions or with the smallest readable spacing. The early tests
 * deal with rows: bars per row, part starts and pickups. The later ones deal with room inside a
 * bar for short notes, chord text, accidentals, grace notes and key changes, where the layout has
 * to agree with the staff geometry functions that place the heads.
 */
#include "features/score/domain/score_layout.h"

#include "core/foundation/errors.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/staff_geometry.h"

#include <gtest/gtest.h>

namespace reelvane::score::score_layout_tests {
namespace {

/// One section in 4/4 of notes `step` quarters long: measure m lasts `lengths[m]`.
ScoreDocument documentOf(const std::vector<double>& lengths,
                         std::vector<library::AbcPartSpan> parts, double step = 1.0) {
    std::vector<ScoreEvent> events;
    double start = 0.0;
    for (double length : lengths) {
        // The small margin keeps rounding in the summed steps from adding an extra note on the
        // next barline.
        for (double q = 0.0; q < length - 0.001; q += step) {
            ScoreEvent event;
            event.startQuarter = start + q;
            event.durationQuarter = step;
            event.measureStartQuarter = start;
            event.measureDurationQuarter = length;
            events.push_back(event);
        }
        start += length;
    }
    ScoreSection section;
    section.meter = QStringLiteral("4/4");
    section.partSpans = std::move(parts);
    section.durationQuarter = start;
    // Has to come before the return, where the events are moved out of the vector.
    section.endEventIndex = static_cast<int>(events.size());
    return ScoreDocument(std::move(events), {section}, {}, start, {});
}

TEST(ScoreLayout, MeasuresPerSystemByWidth) {
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(1000), 8);
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(1600), 10);
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(1800), 10);
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(2400), 14);
    const ScoreDocument document = documentOf(std::vector<double>(9, 4.0), {});
    // A requested count replaces the automatic one, which would be 8 at this width.
    EXPECT_EQ(ScoreLayout::build(document, ScoreNotationMode::numbered, 5, false, 1000, 600)
                  .systems.front()
                  .measures.size(),
              5u);
    // Zero is rejected with an exception and is not taken as a request for the automatic count;
    // that is what nullopt stands for.
    EXPECT_THROW(ScoreLayout::build(document, ScoreNotationMode::numbered, 0, false, 1000, 600),
                 ArgumentError);
}

TEST(ScoreLayout, RowsNeverCrossAPartStart) {
    // Part A covers 36 quarters, or nine bars, and part B the other eight. At eight bars a row, A
    // fills one row and leaves bar 9 alone in the next, and B opens a third row with bar 10
    // instead of filling up the second.
    const ScoreDocument document = documentOf(
        std::vector<double>(17, 4.0), {library::AbcPartSpan(0, 36, 0, QStringLiteral("A")),
                                       library::AbcPartSpan(36, 68, 1, QStringLiteral("B"))});
    const ScoreLayout layout =
        ScoreLayout::build(document, ScoreNotationMode::numbered, std::nullopt, false, 1000, 600);
    ASSERT_EQ(layout.systems.size(), 3u);
    EXPECT_EQ(layout.systems[0].measures.size(), 8u);
    EXPECT_EQ(layout.systems[1].measures.size(), 1u);
    EXPECT_EQ(layout.systems[2].measures.size(), 8u);
    EXPECT_EQ(layout.systems[2].measures.front().number, 10);
    // The lone bar keeps the width of one bar in a full row of eight and is not stretched. 18 is
    // the margin on the left and 6 the one on the right, which leaves 976 / 8 = 122.
    EXPECT_DOUBLE_EQ(layout.systems[1].measures[0].box.width(), (1000 - 18 - 6) / 8.0);
    ASSERT_EQ(layout.partLabels.size(), 2u);
    EXPECT_EQ(layout.partLabels[1].label, QStringLiteral("B"));
}

TEST(ScoreLayout, PickupIsAShortUnnumberedMeasureBeforeBarOne) {
    const ScoreLayout layout = ScoreLayout::build(
        documentOf({1.0, 4.0}, {}), ScoreNotationMode::numbered, std::nullopt, false, 1000, 600);
    const auto& measures = layout.systems.front().measures;
    // Number 0 marks a measure that is not counted, so the first full bar is still bar 1.
    ASSERT_EQ(measures.size(), 2u);
    // No empty bar: the pickup is the first slot, only as wide as its one note needs.
    EXPECT_EQ(measures[0].number, 0);
    // A measure's last index is exclusive, so the difference is its number of events.
    EXPECT_EQ(measures[0].last - measures[0].first, 1);
    EXPECT_DOUBLE_EQ(measures[0].box.left(), 18);
    EXPECT_DOUBLE_EQ(measures[0].box.width(), 46);
    EXPECT_EQ(measures[1].number, 1);
    EXPECT_DOUBLE_EQ(measures[1].box.left(), 64);
    // Its note fills its slot instead of hugging the right edge of a full-width bar.
    EXPECT_DOUBLE_EQ(layout.eventBoxes[0].left(), 27);
    // The note keeps 9 pixels free on both sides of its slot, which runs from 18 to 64, so its box
    // runs from 27 to 55.
    EXPECT_DOUBLE_EQ(layout.eventBoxes[0].right(), 55);

    // A short measure with nothing after it is no pickup and is numbered 1 like an ordinary bar.
    const ScoreLayout single = ScoreLayout::build(
        documentOf({1.0}, {}), ScoreNotationMode::numbered, std::nullopt, false, 1000, 600);
    EXPECT_EQ(single.systems.front().measures.size(), 1u);
    EXPECT_EQ(single.systems.front().measures.front().number, 1);
}

TEST(ScoreLayout, PickupStandsBeforeTheFirstRowsFullBars) {
    std::vector<double> lengths{1.0};
    lengths.insert(lengths.end(), 16, 4.0);
    // The pickup does not use up one of the four bars asked for. Counting it would shift the later
    // rows to start at bars 4, 8 and 12 and leave the last bar on a fifth row.
    const ScoreLayout layout = ScoreLayout::build(
        documentOf(lengths, {}), ScoreNotationMode::staff, 4, false, 1000, 600);
    ASSERT_EQ(layout.systems.size(), 4u);
    // Phrases start the rows: the pickup and bars 1-4, then bars 5-8, 9-12 and 13-16.
    ASSERT_EQ(layout.systems[0].measures.size(), 5u);
    EXPECT_EQ(layout.systems[0].measures[1].number, 1);
    EXPECT_EQ(layout.systems[1].measures.front().number, 5);
    EXPECT_EQ(layout.systems[3].measures.back().number, 16);
    // The first row still ends inside the view.
    EXPECT_LE(layout.systems[0].measures.back().box.right(), 1000 - 6 + 1e-9);
}

TEST(ScoreLayout, NarrowRowsHoldOnlyTheBarsThatFitReadably) {
    // A reel's bars of eight eighths.
    const ScoreDocument reel = documentOf(std::vector<double>(16, 4.0), {}, 0.5);
    // Returns the number of bars in the first row, which shows the limit the width sets on both
    // automatic and requested counts.
    const auto rowLength = [&reel](ScoreNotationMode mode, std::optional<int> wanted,
                                   double width) {
        return ScoreLayout::build(reel, mode, wanted, false, width, 860)
            .systems.front()
            .measures.size();
    };
    EXPECT_EQ(rowLength(ScoreNotationMode::staff, std::nullopt, 1000), 8u);
    EXPECT_EQ(rowLength(ScoreNotationMode::staff, std::nullopt, 420), 2u);
    EXPECT_EQ(rowLength(ScoreNotationMode::numbered, std::nullopt, 420), 2u);
    // The four bars asked for are only an upper limit: at 420 pixels two fit, while at 1000 the
    // request is met.
    EXPECT_EQ(rowLength(ScoreNotationMode::abc, 4, 420), 2u);
    EXPECT_EQ(rowLength(ScoreNotationMode::staff, 4, 1000), 4u);
    for (const ScoreNotationMode mode :
         {ScoreNotationMode::staff, ScoreNotationMode::numbered, ScoreNotationMode::abc}) {
        const ScoreLayout layout = ScoreLayout::build(reel, mode, std::nullopt, false, 420, 860);
        // The first eight events are the eighths of the first bar. Staying inside that bar keeps
        // the comparison within one row, since a step to the next row would make the difference
        // negative.
        for (std::size_t i = 1; i < 8; ++i) {
            EXPECT_GE(layout.eventBoxes[i].left() - layout.eventBoxes[i - 1].left(), 11.5);
        }
    }
}

TEST(ScoreLayout, ShortNotesBesideALongOneKeepAReadableAdvance) {
    // A half note and eight sixteenths in a bar of 163 pixels: by their lengths the
    // sixteenths would get 10 pixels each, less than a digit.
    std::vector<ScoreEvent> events;
    // The measure start is left at its default, as the document has only one bar and it begins at
    // quarter 0.
    const auto add = [&events](double start, double length) {
        ScoreEvent event;
        event.startQuarter = start;
        event.durationQuarter = length;
        event.measureDurationQuarter = 4.0;
        events.push_back(event);
    };
    add(0.0, 2.0);
    // The sixteenths start at 2, 2.25 and so on up to 3.75, which fills the second half of the
    // bar.
    for (int i = 0; i < 8; ++i) add(2.0 + 0.25 * i, 0.25);
    ScoreSection section;
    section.meter = QStringLiteral("4/4");
    section.durationQuarter = 4.0;
    section.endEventIndex = static_cast<int>(events.size());
    const ScoreDocument document(std::move(events), {section}, {}, 4.0, {});
    for (const ScoreNotationMode mode : {ScoreNotationMode::numbered, ScoreNotationMode::abc}) {
        const ScoreLayout layout =
            ScoreLayout::build(document, mode, 6, false, 1000, 600);
        // Box 0 is the half note and is compared separately below. The tiny allowance absorbs
        // rounding in widths that are shared out by division.
        for (std::size_t i = 1; i + 1 < layout.eventBoxes.size(); ++i)
            EXPECT_GE(layout.eventBoxes[i].width(), 12.0 - 1e-9) << i;
        EXPECT_GT(layout.eventBoxes[0].width(), layout.eventBoxes[1].width())
            << "the half note still takes the most room";
    }
}

TEST(ScoreLayout, AnAbcChordKeepsRoomForItsTextWithOrWithoutAGraceGroup) {
    // A bar of eighths, the third a double stop; again with a grace group led into the chord.
    const auto document = [](bool graced) {
        std::vector<ScoreEvent> events;
        for (int i = 0; i < 8; ++i) {
            ScoreEvent event;
            event.startQuarter = 0.5 * i;
            event.durationQuarter = 0.5;
            event.measureDurationQuarter = 4.0;
            event.pitches = {ScorePitch{69, "A", 4, 0, ""}};
            event.abcText = QStringLiteral("A");
            if (i == 2) {
                event.pitches.push_back(ScorePitch{73, "C", 5, 1, ""});
                // Only the bracketed part counts as the five letters measured below; the quoted
                // chord symbol is not among them.
                event.abcText = QStringLiteral("\"A7\"[^GA]");
                if (graced) {
                    event.graceNotes = {ScoreGraceNote{ScorePitch{79, "G", 5, 0, ""}, 0.5}};
                    event.graceAbcText = QStringLiteral("{g}");
                }
            }
            events.push_back(event);
        }
        ScoreSection section;
        section.meter = QStringLiteral("4/4");
        section.durationQuarter = 4.0;
        section.endEventIndex = static_cast<int>(events.size());
        return ScoreDocument(std::move(events), {section}, {}, 4.0, {});
    };
    const ScoreDocument plain = document(false);
    const ScoreDocument graced = document(true);
    const ScoreLayout a = ScoreLayout::build(plain, ScoreNotationMode::abc, 4, false, 1000, 600);
    // At 1000 pixels and four bars a row a bar is 244 wide, so an even share for an eighth would
    // be about 30. The chord's text needs 46.5 / 0.72, about 64.6, so the other seven notes have
    // to give up room.
    const ScoreLayout b = ScoreLayout::build(graced, ScoreNotationMode::abc, 4, false, 1000, 600);
    // Five letters at their full size: 46.5 pixels, fitted to 0.72 of the box.
    EXPECT_GE(a.eventBoxes[2].width(), 46.5 / 0.72 - 1e-9);
    // The layout and this check use the same function for the room of the group, so taking it off
    // the graced box has to leave the width of the plain one.
    const double graceRoom = scoreGraceRoom(ScoreNotationMode::abc, graced.events()[2]);
    ASSERT_GT(graceRoom, 0.0);
    EXPECT_NEAR(b.eventBoxes[2].width() - graceRoom, a.eventBoxes[2].width(), 1e-9)
        << "the group takes room of its own";
    // The chord may take room from its neighbours only down to the smallest readable width.
    EXPECT_GE(a.eventBoxes[3].width(), 12.0 - 1e-9) << "the other eighths stay readable";
}

TEST(ScoreLayout, ACrowdedBarTakesRoomFromTheOthersAndNoHeadsCollide) {
    // Eight bars of quarters in 4/4, the third one of sixteen sixteenths, its fifth with a
    // sharp and its ninth dotted; on a staff 1000 wide a bar's even share is far too narrow.
    std::vector<ScoreEvent> events;
    for (int bar = 0; bar < 8; ++bar) {
        const double step = bar == 2 ? 0.25 : 1.0;
        // Stopping just short of 4 leaves out a note on the next barline and yields 4 or 16 events
        // in a bar.
        for (double q = 0.0; q < 3.999; q += step) {
            ScoreEvent event;
            event.startQuarter = bar * 4.0 + q;
            event.durationQuarter = step;
            event.measureStartQuarter = bar * 4.0;
            event.measureDurationQuarter = 4.0;
            event.pitches = {ScorePitch{72, QStringLiteral("C"), 5, 0, {}}};
            events.push_back(event);
        }
    }
    // The two bars before hold four quarters apiece, so the crowded bar starts at index 8 and its
    // fifth note is at 8 + 4.
    events[8 + 4].pitches.front().accidental = QStringLiteral("#");
    // Lengthens the note to a dotted sixteenth but leaves the next start where it is. The layout
    // has to find room for the dot without the bar getting longer.
    events[8 + 8].durationQuarter = 0.375;
    // Two grace notes, one sharp, before the thirteenth: they take room of their own.
    events[8 + 12].graceNotes = {{ScorePitch{79, QStringLiteral("G"), 5, 0, {}}, 0.5},
                                 {ScorePitch{78, QStringLiteral("F"), 5, 1, QStringLiteral("#")}, 0.5}};
    ScoreSection section;
    section.meter = QStringLiteral("4/4");
    section.key = QStringLiteral("C");
    section.durationQuarter = 32.0;
    section.endEventIndex = static_cast<int>(events.size());
    const ScoreDocument document(std::move(events), {section}, {}, 32.0, {});
    const ScoreLayout layout =
        ScoreLayout::build(document, ScoreNotationMode::staff, std::nullopt, false, 1000, 600);
    // Eight bars have to stay on one row, so the crowded bar can gain width only from the others
    // and not by moving to a new row.
    ASSERT_EQ(layout.systems.size(), 1u);
    const std::vector<MeasureLayout>& bars = layout.systems[0].measures;
    ASSERT_EQ(bars.size(), 8u);
    EXPECT_GT(bars[2].box.width(), bars[0].box.width() * 1.5);
    // The first and last bars have the same content, so they must come out equally wide after
    // giving up room.
    EXPECT_DOUBLE_EQ(bars[0].box.width(), bars[7].box.width());
    // Heads stand where the staff puts them in their boxes: never closer than a head and its
    // air, and the sharp's head far enough from its neighbour for the sign.
    double previous = -1e9;
    // The starting value of previous lies far to the left, so the first head passes and the real
    // comparisons begin with the second.
    for (int i = bars[2].first; i < bars[2].last; ++i) {
        const ScoreEvent& event = document.events()[static_cast<std::size_t>(i)];
        const QRectF& box = layout.eventBoxes[static_cast<std::size_t>(i)];
        const bool sharp = i == bars[2].first + 4;
        const double graces = staffGraceRoom(event.graceNotes);
        // Box edges alone do not show a collision, because a head is shifted inside its box by a
        // sign and by grace notes. The position is therefore worked out with the staff's own
        // offset function.
        const double head = box.left() + staffHeadOffset(box.width(), sharp, graces);
        // Plain heads need 11.5 pixels between them, and a sharp raises that to 17.5. The room of
        // a grace group comes on top, so the thirteenth note needs 11.5 plus that room.
        EXPECT_GE(head - previous, (sharp ? 17.5 : 11.5) + graces) << "event " << i;
        if (graces > 0) {
            // The graces' heads clear the previous head and leave the note's own head room.
            const std::vector<double> at = staffGraceOffsets(event.graceNotes);
            // Half the width of a grace head: a full head reaches 5 pixels to either side of its
            // centre, and graces are drawn at a smaller scale.
            const double half = 5.0 * staffGraceHeadScale;
            // The offsets count from the left edge of the box. The first grace has to stay 2
            // pixels clear of the previous head's right edge, and the last one 3 pixels clear of
            // the left edge of its own note.
            EXPECT_GE(box.left() + at.front() - half, previous + 5.0 + 2.0);
            EXPECT_LE(box.left() + at.back() + half, head - 5.0 - 3.0);
            // The second grace carries a sharp, so the centres have to be one grace head plus the
            // room for a small accidental apart.
            EXPECT_GE(at[1] - at[0], 2 * half + staffGraceAccidentalRoom);
        }
        previous = head;
    }
}

TEST(ScoreLayout, AStaffRowWarnsOfTheNextRowsKeyAndAKeyChangeInsideABarTakesRoom) {
    // Sixteen 4/4 bars of quarters in G: D from bar 9 (the second row's start), then F from
    // bar 13's third beat.
    ScoreDocument plain = documentOf(std::vector<double>(16, 4.0), {});
    // The finished document offers its events and sections for reading only, so they are copied,
    // given pitches and keys, and put into a new document.
    std::vector<ScoreEvent> events = plain.events();
    for (ScoreEvent& event : events) {
        event.pitches = {ScorePitch{67, QStringLiteral("G"), 4, 0, {}}};
        // One note a quarter makes the index equal to the start. D begins at 32, the first note of
        // bar 9, and F at 50, which is 12 full bars and two beats.
        event.key = event.startQuarter < 32.0 ? "G" : event.startQuarter < 50.0 ? "D" : "F";
        event.keyChanged = event.startQuarter == 32.0 || event.startQuarter == 50.0;
    }
    ScoreSection section = plain.sections().front();
    section.key = QStringLiteral("G");
    // The events are copied in here and not moved, because the checks below still read the local
    // vector.
    const ScoreDocument document(events, {section}, {}, 64.0, {});
    // The change is reported as the old and the new key at the first event under the new key. The
    // event before it, 31, gives nothing.
    ASSERT_EQ(staffKeyChangeAt(events, 32), (std::pair<QString, QString>{"G", "D"}));
    EXPECT_FALSE(staffKeyChangeAt(events, 31));

    const ScoreLayout staff =
        ScoreLayout::build(document, ScoreNotationMode::staff, 8, false, 1000, 600);
    const ScoreLayout numbered =
        ScoreLayout::build(document, ScoreNotationMode::numbered, 8, false, 1000, 600);
    ASSERT_EQ(staff.systems.size(), 2u);
    const double courtesy = staffKeyChangeWidth(u"G", u"D");
    EXPECT_GT(courtesy, 0.0);
    // Both rows hold eight bars and would end at the same right edge. The first one gives up
    // exactly the width of the change from G to D, which is drawn after its last bar.
    EXPECT_NEAR(staff.systems[0].measures.back().box.right(),
                staff.systems[1].measures.back().box.right() - courtesy, 1e-6)
        << "the first row ends early by the warning's room";
    // The exclusive end of the first row is also the index of the event that opens the second, 32,
    // and that is where the change sits.
    EXPECT_EQ(staffCourtesyWidth(events, staff.systems[0].measures.back().last, 0), courtesy);
    // After the final row there is no next event, so an index at the end of the list asks for no
    // room.
    EXPECT_EQ(staffCourtesyWidth(events, static_cast<int>(events.size()), 0), 0.0);

    // Bar 13: the note on the third beat keeps room for the change in front of its head.
    const QRectF& before = staff.eventBoxes[49];
    const QRectF& changed = staff.eventBoxes[50];
    // The change falls inside a row here, so the room goes to the box of note 50 itself. Its
    // neighbour, a quarter in the same bar, serves as the measure for a plain note.
    EXPECT_GE(changed.width(), before.width() + staffKeyChangeWidth(u"D", u"F") - 1e-6);
    EXPECT_NEAR(numbered.eventBoxes[50].width(), numbered.eventBoxes[49].width(), 1e-6)
        << "the numbered view keeps its spacing";
}

TEST(ScoreLayout, EmptyDocumentAndHeaders) {
    const ScoreDocument empty({}, {}, {}, 0.0, {});
    // With no events there are no rows, but the layout still has a height of 260.
    const ScoreLayout none =
        ScoreLayout::build(empty, ScoreNotationMode::abc, std::nullopt, true, 1000, 600);
    EXPECT_DOUBLE_EQ(none.height, 260);
    EXPECT_TRUE(none.systems.empty());
    const ScoreLayout headed = ScoreLayout::build(documentOf({4.0}, {}), ScoreNotationMode::abc,
                                                  std::nullopt, true, 1000, 600);
    // The header position is looked up by section, and at(0) would throw if the header had not
    // been laid out.
    EXPECT_DOUBLE_EQ(headed.sectionHeaderY.at(0), 30);
}

}  // namespace
}  // namespace reelvane::score::score_layout_tests
