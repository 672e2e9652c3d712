/*
 * Checks how the notes of a measure are joined under beams and where those beams and their stems
 * are drawn. Short note lists become score events in sequence, and the grouping turns these, with
 * a measure and a meter, into lists of event indices. Stem direction, the runs of secondary beams
 * and the geometry are each tested on hand-written input, so a failure in one stage does not
 * spread to the tests of the next.
 */
#include "features/score/domain/beam_groups.h"

#include "features/score/domain/score_event.h"
#include "features/score/domain/score_layout.h"

#include <gtest/gtest.h>

#include <array>

#include <QString>

#include <optional>
#include <vector>

namespace reelvane::score::beam_groups_tests {
namespace {

// Lengths are in quarters, so 0.5 is an eighth. An unset beamGroup means that the notation gives
// no value, which differs from a negative value: that one is given and breaks the beam.
struct Note {
    double duration;
    bool rest = false;
    std::optional<int> beamGroup = std::nullopt;
    /// Start after the previous note's end.
    double gap = 0.0;
};

/// Events one after another from quarter 0, each on B4 unless a rest.
std::vector<ScoreEvent> eventsOf(const std::vector<Note>& notes) {
    std::vector<ScoreEvent> events;
    double start = 0.0;
    for (const Note& note : notes) {
        ScoreEvent event;
        // The gap is added to the running start, so it also moves the notes that follow.
        start += note.gap;
        event.startQuarter = start;
        event.durationQuarter = note.duration;
        event.isRest = note.rest;
        event.beamGroup = note.beamGroup;
        // 71 is the MIDI number of B4. Rests keep an empty pitch list.
        if (!note.rest) event.pitches.push_back({71, QStringLiteral("B"), 4, 0, {}});
        events.push_back(event);
        start += note.duration;
    }
    return events;
}

MeasureLayout measureOf(const std::vector<ScoreEvent>& events) {
    MeasureLayout measure;
    measure.first = 0;
    // One past the last event, so an empty list gives an empty range. The measure's start keeps
    // its default unless a test sets it.
    measure.last = static_cast<int>(events.size());
    return measure;
}

// The expected groups hold event indices in order. A note left without a partner appears in none
// of them.
struct GroupCase {
    const char* name;
    std::vector<Note> notes;
    const char* meter;
    std::vector<BeamGroup> groups;
};

// Where each event has a notation value, equal neighbours join even across a beat. If one value is
// unset, as in OneEventWithoutValueUsesTheBeat, the whole measure falls back to beats and gives
// {0, 1}, {2, 3} instead of {0, 1, 2}.
class BeamGroupsTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(BeamGroupsTest, GroupsOfAMeasure) {
    const std::vector<ScoreEvent> events = eventsOf(GetParam().notes);
    EXPECT_EQ(beamGroups(events, measureOf(events), QString::fromLatin1(GetParam().meter)),
              GetParam().groups);
}

const Note eighth{0.5};

// Beats are a quarter long in 4/4 and also in 2/2, and 1.5 quarters in 6/8. In
// QuarterBreaksAndLoneEighthStays the last three eighths start at 2.0, 2.5 and 3.0: the first two
// share the beat from 1.5 to 3.0, and the third opens a new beat alone. A gap of 0.02 quarters
// breaks a beam, while 0.019 still joins. Equal notation values do not join across a quarter or a
// negative value.
INSTANTIATE_TEST_SUITE_P(
    Beams, BeamGroupsTest,
    ::testing::Values(
        GroupCase{"FourEighthsIn44", {eighth, eighth, eighth, eighth}, "4/4", {{0, 1}, {2, 3}}},
        GroupCase{"SixEighthsIn68",
                  {eighth, eighth, eighth, eighth, eighth, eighth},
                  "6/8",
                  {{0, 1, 2}, {3, 4, 5}}},
        GroupCase{
            "TwoTwoBeatsByTheQuarter", {eighth, eighth, eighth, eighth}, "2/2", {{0, 1}, {2, 3}}},
        GroupCase{"RestBreaks",
                  {eighth, eighth, {0.5, true}, eighth, eighth, eighth},
                  "6/8",
                  {{0, 1}, {3, 4, 5}}},
        GroupCase{"QuarterBreaksAndLoneEighthStays",
                  {eighth, eighth, {1.0}, eighth, eighth, eighth},
                  "6/8",
                  {{0, 1}, {3, 4}}},
        GroupCase{"GapBreaks", {eighth, {0.5, false, std::nullopt, 0.02}}, "6/8", {}},
        GroupCase{"SmallGapJoins", {eighth, {0.5, false, std::nullopt, 0.019}}, "6/8", {{0, 1}}},
        GroupCase{"TripletEighths", {{1.0 / 3}, {1.0 / 3}, {1.0 / 3}}, "4/4", {{0, 1, 2}}},
        GroupCase{"NotationValues",
                  {{0.5, false, 0}, {0.5, false, 0}, {0.5, false, 1}, {0.5, false, 1}},
                  "4/4",
                  {{0, 1}, {2, 3}}},
        GroupCase{"NotationAcrossTheBeat",
                  {{0.5, false, 0}, {0.5, false, 0}, {0.5, false, 0}},
                  "4/4",
                  {{0, 1, 2}}},
        GroupCase{"NegativeNotationValueBreaks",
                  {{0.5, false, 0}, {0.5, false, -1}, {0.5, false, 0}},
                  "4/4",
                  {}},
        GroupCase{"NotationAfterAQuarterStartsAgain",
                  {{0.5, false, 0}, {1.0, false, 0}, {0.5, false, 0}, {0.5, false, 0}},
                  "4/4",
                  {{2, 3}}},
        GroupCase{"OneEventWithoutValueUsesTheBeat",
                  {{0.5, false, 0}, {0.5, false, 0}, {0.5, false, 0}, {0.5}},
                  "4/4",
                  {{0, 1}, {2, 3}}},
        GroupCase{"EmptyMeasure", {}, "4/4", {}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

TEST(BeamGroups, BeatCountsFromTheMeasureStart) {
    std::vector<ScoreEvent> events = eventsOf({eighth, eighth, eighth});
    // The events now start at 10.5, 11.0 and 11.5. Counted from the measure's start at 10.0 that
    // is 0.5, 1.0 and 1.5, so the first is alone in its beat and the other two share the next.
    for (ScoreEvent& event : events) event.startQuarter += 10.5;
    MeasureLayout measure = measureOf(events);
    measure.start = 10.0;
    EXPECT_EQ(beamGroups(events, measure, u"4/4"), (std::vector<BeamGroup>{{1, 2}}));
}

TEST(BeamGroups, StemDirectionByMeanDiatonicNumber) {
    std::vector<ScoreEvent> events = eventsOf({eighth, eighth});
    // A4 (33) and C5 (35): mean 34, on the middle line.
    events[0].pitches = {{69, QStringLiteral("A"), 4, 0, {}}};
    events[1].pitches = {{72, QStringLiteral("C"), 5, 0, {}}};
    // A mean exactly on the middle line counts as up.
    EXPECT_TRUE(beamGroupStemsUp(events, {0, 1}));
    // D5 is 36, so the mean rises to 34.5, above the middle line, and the stems turn down.
    events[1].pitches = {{74, QStringLiteral("D"), 5, 0, {}}};
    EXPECT_FALSE(beamGroupStemsUp(events, {0, 1}));
    events[0].pitches.clear();
    events[1].pitches.clear();
    // Without pitches there is no mean to take, and the answer is up.
    EXPECT_TRUE(beamGroupStemsUp(events, {0, 1}));
}

// The list gives the number of beams on each note, and the second argument is the beam level asked
// for. The result holds the first and last index, both inclusive, of each run of notes with at
// least that many beams. A run of one note, such as {1, 1}, has equal ends.
TEST(BeamGroups, SecondaryBeamRuns) {
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(secondaryBeamSegments({2, 2, 1}, 2), (Runs{{0, 1}}));
    EXPECT_EQ(secondaryBeamSegments({1, 2}, 2), (Runs{{1, 1}}));
    EXPECT_EQ(secondaryBeamSegments({2, 1, 3, 3}, 2), (Runs{{0, 0}, {2, 3}}));
    EXPECT_EQ(secondaryBeamSegments({2, 1, 3, 3}, 3), (Runs{{2, 3}}));
    EXPECT_EQ(secondaryBeamSegments({1, 1}, 2), Runs{});
}

TEST(BeamGeometry, DottedEighthAndSixteenthGetAStubTowardTheEighth) {
    // Each stem is given as x, the y of its start at the head, the y of its tip, whether it points
    // up, and its number of beams. As y grows downward, an upward tip has the smaller y.
    const std::optional<BeamGeometry> beam =
        beamGeometry({{50, 130, 95, true, 1}, {60, 126, 91, true, 2}});
    ASSERT_TRUE(beam);
    // The rise of 4 over 10 is held to a quarter of the length; the second stem keeps its tip.
    EXPECT_EQ(beam->primary, QLineF(50, 93.5, 60, 91));
    ASSERT_EQ(beam->stems.size(), 2u);
    EXPECT_EQ(beam->stems[1], QLineF(60, 126, 60, 91));
    ASSERT_EQ(beam->secondary.size(), 1u);
    // Half the distance to the eighth (5, under the cap of 8), 5 below the beam line.
    EXPECT_DOUBLE_EQ(beam->secondary[0].x1(), 60);
    EXPECT_DOUBLE_EQ(beam->secondary[0].x2(), 55);
    EXPECT_DOUBLE_EQ(beam->secondary[0].y1(), 96);
    // The stub keeps the slope of the beam: a quarter of its length of 5 is 1.25, added to 96.
    EXPECT_DOUBLE_EQ(beam->secondary[0].y2(), 97.25);

    // Half of the distance of 30 would be 15, so the cap of 8 applies and the stub ends at 72. For
    // stems down the second beam lies 5 above the first, at 90.
    const std::optional<BeamGeometry> wide =
        beamGeometry({{50, 130, 95, false, 1}, {80, 130, 95, false, 2}});
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->secondary.size(), 1u);
    EXPECT_EQ(wide->secondary[0], QLineF(80, 90, 72, 90));
}

TEST(BeamGeometry, ALeapSlantsTheBeamAStaffSpaceAtMostAndShortensNoStem) {
    // A low E leaping to a high D under one beam, stems up: alone their tips lie 36 apart.
    const std::optional<BeamGeometry> up =
        beamGeometry({{50, 150, 125, true, 1}, {70, 140, 115, true, 1}, {90, 114, 89, true, 1}});
    ASSERT_TRUE(up);
    // A quarter of the length of 40 would allow 10, so here the limit of 8 decides.
    EXPECT_DOUBLE_EQ(up->primary.y1() - up->primary.y2(), 8.0);
    for (std::size_t k = 0; k < up->stems.size(); ++k) {
        const double own = std::array{125.0, 115.0, 89.0}[k];
        // For stems up a smaller y means a longer stem, so no tip may end below its own. The beam
        // falls in y from 97 to 89 and is at 93 over the middle stem, well past that stem's 115.
        EXPECT_LE(up->stems[k].y2(), own + 1e-9) << "stem " << k;
    }
    EXPECT_DOUBLE_EQ(up->stems[2].y2(), 89.0);

    // Stems down, falling: the beam lies under every tip.
    const std::optional<BeamGeometry> down =
        beamGeometry({{50, 60, 85, false, 1}, {70, 90, 115, false, 1}});
    ASSERT_TRUE(down);
    // The tips lie 30 apart, but a quarter of the length of 20 allows only 5. The beam therefore
    // runs from 110 to 115, and the first stem grows from 85 to 110.
    EXPECT_DOUBLE_EQ(down->primary.y2() - down->primary.y1(), 5.0);
    EXPECT_DOUBLE_EQ(down->stems[1].y2(), 115.0);
    EXPECT_GE(down->stems[0].y2(), 85.0);
}

TEST(BeamGeometry, SecondaryBeamSpansTheSixteenthsOnly) {
    const std::optional<BeamGeometry> beam =
        beamGeometry({{50, 130, 95, true, 2}, {60, 130, 95, true, 2}, {70, 130, 95, true, 1}});
    ASSERT_TRUE(beam);
    ASSERT_EQ(beam->secondary.size(), 1u);
    // The third stem has a single beam, so the second beam ends at x 60, lying 5 below the first
    // at 95.
    EXPECT_EQ(beam->secondary[0], QLineF(50, 100, 60, 100));
}

// Stems 0.005 apart leave practically no width to span, and a single stem has nothing to join.
// Both give an empty result, so a caller has to test it before use.
TEST(BeamGeometry, StemsAtOneXDrawNothing) {
    EXPECT_FALSE(beamGeometry({{50, 130, 95, true, 1}, {50.005, 126, 91, true, 1}}));
    EXPECT_FALSE(beamGeometry({{50, 130, 95, true, 1}}));
}

}  // namespace
}  // namespace reelvane::score::beam_groups_tests
