/*
 * Checks which texture span covers a given quarter, how a probability gates that span, and which
 * melody support instruments a schedule picks. The plan's tests look spans up by time and compare
 * select with the variation draw it rests on. The schedule's tests care about state, since a
 * choice between the two instruments adds to the history that limits the next one. The dance
 * profile at the end supplies the densities that weigh this choice.
 */
#include "core/arrangement/texture_plan.h"

#include "core/arrangement/support_schedule_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace reelvane::arrangement {
namespace {

// Entry 1 and repeat 2 are fixed because they feed the draw; SelectGatesByProbability repeats them
// in its own variation call, so both must change together.
TextureEvent span(double start, double end, int barIndex = 0) {
    return TextureEvent(
        {.start = start, .end = end, .entryIndex = 1, .repeat = 2, .barIndex = barIndex});
}

TEST(TexturePlanTest, AtFindsTheSpanCoveringAQuarter) {
    EXPECT_EQ(TexturePlan({}, 0, "session").at(0.0), nullptr);

    const TexturePlan plan({span(0, 4), span(4, 8), span(10, 14)}, 0, "session");
    const auto& events = plan.events();
    EXPECT_EQ(plan.at(-1.0), nullptr);
    EXPECT_EQ(plan.at(-0.000005), &events[0]);  // within the tolerance before the first start
    EXPECT_EQ(plan.at(3.5), &events[0]);
    // The tolerance moves a span's end as well as its start: 1e-6 before 4 already belongs to the
    // next span, and 1e-6 before 14 lies past the last one.
    EXPECT_EQ(plan.at(4.0 - 1e-6), &events[1]);
    EXPECT_EQ(plan.at(9.0), nullptr);  // in the gap
    EXPECT_EQ(plan.at(14.0 - 1e-6), nullptr);
    EXPECT_EQ(plan.at(12.0) - events.data(), 2);

    const TexturePlan copy = plan;
    EXPECT_EQ(copy.at(5.0), plan.at(5.0));  // copies share one list of events
}

TEST(TexturePlanTest, SelectGatesByProbability) {
    const TextureEvent event = span(0, 4, 1);
    const TexturePlan session({event}, 12345, "session");
    EXPECT_TRUE(session.select(event, 3, 0.9995));
    EXPECT_FALSE(session.select(event, 3, 0.0));
    EXPECT_FALSE(session.select(event, 3, -1.0));
    EXPECT_FALSE(session.select(event, 3, std::nan("")));
    const double draw = TexturePlan::variation({12345, 1, 2, 1, 0, 3});
    // The draw must be strictly below the probability, so one representable step above it passes
    // and the draw itself fails. This pins the comparison without writing out the value.
    EXPECT_TRUE(session.select(event, 3, std::nextafter(draw, 1.0)));
    EXPECT_FALSE(session.select(event, 3, draw));

    // Plain style: span index 1 and salt 700 give n = 3503, so r = 0.3.
    const TexturePlan plain({event}, 12345, "plain");
    EXPECT_FALSE(plain.select(event, 700, 0.3));
    EXPECT_TRUE(plain.select(event, 700, 0.31));
    // The remainder of a negative n is never negative: salt -1 gives n = -2 and r = 0.8.
    EXPECT_FALSE(plain.select(event, -1, 0.8));
    // In C++ the remainder of -2 by 10 is -2, so it has to be raised by 10 to give 0.8. Left at
    // -0.2, it would let the 0.8 case above through.
    EXPECT_TRUE(plain.select(event, -1, 0.81));
}

// A program that a table doesn't name gets a neutral answer: rest, density 0, inactive or an empty
// optional. Program 110 has a role but no support entry, so one table says nothing about another.
TEST(TextureEventTest, LooksUpRolesDensitiesAndSupport) {
    const TextureEvent event(
        {.start = 0,
         .end = 4,
         .roles = {{24, InstrumentRole::primary}, {110, InstrumentRole::melodyGuide}},
         .densities = {{24, 0.8}},
         .melodySupportPrograms = {21},
         .melodyEnsembleRoles = {{21, MelodyEnsembleRole::supportForeground}}});
    EXPECT_EQ(event.roleFor(24), InstrumentRole::primary);
    EXPECT_EQ(event.roleFor(0), InstrumentRole::rest);
    EXPECT_EQ(event.densityFor(24), 0.8);
    EXPECT_EQ(event.densityFor(0), 0.0);
    EXPECT_TRUE(event.melodySupportActive(21));
    EXPECT_FALSE(event.melodySupportActive(110));
    EXPECT_EQ(event.melodyEnsembleRoleFor(21), MelodyEnsembleRole::supportForeground);
    EXPECT_FALSE(event.melodyEnsembleRoleFor(110).has_value());
    EXPECT_EQ(instrumentRoleText(InstrumentRole::melodyGuide), "InstrumentRole.melodyGuide");
    EXPECT_EQ(melodyEnsembleRoleText(MelodyEnsembleRole::subordinateSupport),
              "MelodyEnsembleRole.subordinateSupport");
    EXPECT_EQ(melodySupportStateText(MelodySupportState::both), "MelodySupportState.both");
}

// With origin 10 the accents fall two quarters apart, at 10 and 12. A small deviation such as
// 12.005 still counts, while 14 would be next in line but is the span's end, which is excluded.
TEST(TextureEventTest, ScoreAccentsFollowTheGridFromTheOrigin) {
    const TextureEvent withGrid(
        {.start = 10, .end = 14, .origin = 10, .accentGrid = AccentGrid{4, 2}});
    EXPECT_TRUE(withGrid.isScoreAccentAt(10.0));
    EXPECT_TRUE(withGrid.isScoreAccentAt(12.005));
    EXPECT_FALSE(withGrid.isScoreAccentAt(11.0));
    EXPECT_FALSE(withGrid.isScoreAccentAt(14.0));
    const TextureEvent withoutGrid({.start = 10, .end = 14, .origin = 10});
    EXPECT_FALSE(withoutGrid.isScoreAccentAt(10.0));
}

const SupportDanceProfile kReel(0.65, 0.7);

// The order is part of the check: 110 comes before 21 even though the tests offer the candidates
// as {21, 110}.
std::vector<int> programsOf(MelodySupportState state) {
    switch (state) {
        case MelodySupportState::fiddle:
            return {110};
        case MelodySupportState::concertina:
            return {21};
        case MelodySupportState::both:
            break;
    }
    return {110, 21};
}

// Only a call offered both 110 and 21 counts as a decision. Other calls drop repeats in order of
// first appearance, so {73, 110, 73} gives {73, 110}, and leave the count and history at 1.
TEST(SupportScheduleTest, CandidatesWithoutBothInstrumentsComeBackUnchanged) {
    SupportScheduleState schedule;
    schedule.select(u"medium", 0, kReel, 1, 7, {21, 110}, 0);  // both present: a choice
    EXPECT_EQ(schedule.decisions(), 1);
    EXPECT_EQ(schedule.select(u"medium", 1, kReel, 1, 7, {73, 110, 73}, 0),
              (std::vector<int>{73, 110}));
    EXPECT_EQ(schedule.select(u"medium", 1, kReel, 1, 7, {}, 0), std::vector<int>{});
    EXPECT_EQ(schedule.decisions(), 1);
    EXPECT_EQ(schedule.recent().size(), 1U);
}

TEST(SupportScheduleTest, ALeaningHistoryForcesTheOtherInstrument) {
    using S = MelodySupportState;
    // The history holds three fiddle choices, two of both and no concertina, so concertina alone
    // must follow. Fifty seeds check that no draw gets round this.
    for (std::int64_t seed = 0; seed < 50; ++seed) {
        SupportScheduleState schedule(S::fiddle, 5,
                                      {S::fiddle, S::both, S::fiddle, S::both, S::fiddle});
        EXPECT_EQ(schedule.select(u"full", 2, kReel, 1, seed, {21, 110}, 0), std::vector<int>{21});
        EXPECT_EQ(schedule.current(), S::concertina);
        EXPECT_EQ(schedule.decisions(), 6);
    }
}

TEST(SupportScheduleTest, NeverRepeatsASingleInstrumentAndKeepsFiveChoices) {
    SupportScheduleState schedule;
    std::optional<MelodySupportState> previous;
    for (int phrase = 0; phrase < 200; ++phrase) {
        const auto chosen =
            schedule.select(u"sparse", phrase, kReel, 1 + phrase % 3, 99, {21, 110}, 0);
        const MelodySupportState current = *schedule.current();
        const std::vector<int> expected = programsOf(current);
        EXPECT_EQ(chosen, expected);
        if (current != MelodySupportState::both) {
            // Both together may follow itself, a single instrument may not. On the first phrase
            // previous is empty, which differs from any value, so no special case is needed.
            EXPECT_NE(previous, current);
        }
        EXPECT_LE(schedule.recent().size(), SupportScheduleState::historyLength);
        previous = current;
    }
    EXPECT_EQ(schedule.decisions(), 200);
}

TEST(SupportScheduleTest, TheFirstChoiceFollowsTheSeededDraw) {
    // With r = variation(seed, 0, entry, repeat, phrase, 1706), the first medium choice has
    // both = 0.49 and h = 2.2 * 0.65 / (0.7 + 2.2 * 0.65).
    const double h = 2.2 * 0.65 / (0.7 + 2.2 * 0.65);
    // h is 1.43 / 2.13, about 0.671, so draws below about 0.342 give fiddle, those from there up
    // to 0.51 concertina, and the remaining 0.49 both.
    const double fiddle = 0.51 * h;
    const double concertina = 0.51 * (1 - h);
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        SupportScheduleState schedule;
        const double r = TexturePlan::variation({seed, 0, 2, 1, 3, 1706});
        const auto chosen = schedule.select(u"medium", 3, kReel, 1, seed, {21, 110}, 2);
        const MelodySupportState draw = r < fiddle                ? MelodySupportState::fiddle
                                        : r < fiddle + concertina ? MelodySupportState::concertina
                                                                  : MelodySupportState::both;
        const std::vector<int> expected = programsOf(draw);
        EXPECT_EQ(chosen, expected) << "seed " << seed;
    }
}

// Matching ignores case, blanks and hyphens. A text that names none of the dances, such as
// strathspey or an empty one, gets the reel's densities.
TEST(SupportDanceProfileTest, TheFirstDanceNamedInTheRhythmDecides) {
    const struct {
        const char16_t* rhythm;
        SupportDanceProfile expected;
    } rows[] = {
        {u"Slip Jig", {0.58, 0.62}},  // "slipjig" is tested before "jig"
        {u"slip-jig", {0.58, 0.62}},   {u"Single Jig", {0.68, 0.72}}, {u"REEL", {0.65, 0.70}},
        {u"slide", {0.62, 0.68}},      {u"Hornpipe", {0.68, 0.70}},   {u"polka", {0.55, 0.65}},
        {u"Waltz", {0.72, 0.72}},      {u"mazurka", {0.62, 0.66}},    {u"March", {0.58, 0.62}},
        {u"Slow Air", {0.45, 0.45}},   {u"jig-reel", {0.68, 0.72}},  // the table's order, not the
                                                                     // text's
        {u"strathspey", {0.65, 0.70}}, {u"", {0.65, 0.70}},
    };
    for (const auto& row : rows) {
        const SupportDanceProfile profile = SupportDanceProfile::forRhythm(row.rhythm);
        EXPECT_EQ(profile.fiddleDensity(), row.expected.fiddleDensity())
            << QString::fromUtf16(row.rhythm).toStdString();
        EXPECT_EQ(profile.concertinaDensity(), row.expected.concertinaDensity())
            << QString::fromUtf16(row.rhythm).toStdString();
    }
}

}  // namespace
}  // namespace reelvane::arrangement
