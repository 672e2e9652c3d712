/*
 * Pins which programs take part in a set's closing chord, in which order, and the small tables for
 * its loudness and attack. The plan is built from the tune type, the last texture event, a set
 * naming the drum when it may join, start positions by program, the sounding programs and the
 * TradSet. A sounding lead comes first, then the other parts by rank up to a limit set by the
 * density, and the drum last.
 */
#include "core/arrangement/set_ending_plan.h"

#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::arrangement {
namespace {

using set_builder::TradSet;

TradSet ensemble(int lead, std::vector<int> accompaniment, const char* density = "session") {
    return TradSet(TradSet::Fields{.leadInstrumentProgram = lead,
                                   .accompanimentPrograms = std::move(accompaniment),
                                   .ensembleDensity = QString::fromLatin1(density)});
}

TEST(EndingPlanTest, SparseKeepsTheLeadAndTheBestRankedOther) {
    const TradSet set = ensemble(78, {24, 0, 110}, "sparse");
    const EndingPlan plan =
        EndingPlan::build(u"reel", std::nullopt, {},
                          {{24, 30.0}, {0, 31.0}, {110, 29.5}, {78, 31.0}}, {78, 24, 0, 110}, set);
    EXPECT_EQ(plan.programs(), (std::vector<int>{78, 0}));
}

TEST(EndingPlanTest, ALeadThatDoesNotSoundIsNotChosen) {
    const TradSet set = ensemble(78, {24, 0, 110});
    // The lead 78 is missing from the sounding programs. The rest rank by later start, and program
    // 0, which has no start at all, comes last.
    const EndingPlan plan =
        EndingPlan::build(u"reel", std::nullopt, {}, {{24, 30.0}, {110, 31.0}}, {24, 0, 110}, set);
    EXPECT_EQ(plan.programs(), (std::vector<int>{110, 24, 0}));
}

TEST(EndingPlanTest, PrimaryRoleRanksBeforeLateStartsAndTiesGoToTheLowerProgram) {
    const TradSet set = ensemble(-2, {24, 0, 110, 21});
    // Programs 21 and 110 are both primary and tie at 10.0, so the lower number goes first. They
    // still precede program 0, which starts later at 12.0 but has the support role.
    const TextureEvent last({.roles = {{110, InstrumentRole::primary},
                                       {21, InstrumentRole::primary},
                                       {0, InstrumentRole::support}}});
    const EndingPlan plan = EndingPlan::build(
        u"reel", last, {}, {{110, 10.0}, {21, 10.0}, {0, 12.0}, {24, 11.0}}, {0, 21, 24, 110}, set);
    EXPECT_EQ(plan.programs(), (std::vector<int>{21, 110, 0}));
}

TEST(EndingPlanTest, TheBodhranJoinsOnTopExceptInAnAir) {
    const TradSet set = ensemble(78, {24, 0, 110, -1});
    const std::set<int> sounding{78, 24, 0, 110, -1};
    const EndingPlan reel = EndingPlan::build(u"reel", std::nullopt, {-1}, {}, sounding, set);
    // Three pitched parts fill the session density, so 110 drops out; the drum comes in addition
    // to those three.
    EXPECT_EQ(reel.programs(), (std::vector<int>{78, 0, 24, -1}));
    const EndingPlan air = EndingPlan::build(u"air", std::nullopt, {-1}, {}, sounding, set);
    EXPECT_EQ(air.programs(), (std::vector<int>{78, 0, 24}));
    const EndingPlan notReady = EndingPlan::build(u"reel", std::nullopt, {}, {}, sounding, set);
    EXPECT_EQ(notReady.programs(), (std::vector<int>{78, 0, 24}));
}

TEST(EndingPlanTest, ProgramsThatTheSetDoesNotEnableAreLeftOut) {
    const TradSet set = ensemble(78, {24});
    // Programs 0 and 110 sound but are not enabled in the set, so sounding alone is not enough.
    const EndingPlan plan = EndingPlan::build(u"reel", std::nullopt, {}, {}, {24, 0, 78, 110}, set);
    EXPECT_EQ(plan.programs(), (std::vector<int>{78, 24}));
}

TEST(EndingPlanTest, Tables) {
    // The gain is in decibels of amplitude: 90 * 10^(-5.5 / 20) is about 47.8, which rounds to 48.
    // A boost is capped at 127, as the 120 at +6 shows.
    EXPECT_EQ(EndingPlan::applyGain(90, -5.5), 48);
    EXPECT_EQ(EndingPlan::applyGain(1, -5.5), 1);
    EXPECT_EQ(EndingPlan::applyGain(127, 0), 127);
    EXPECT_EQ(EndingPlan::applyGain(120, 6), 127);
    EXPECT_EQ(EndingPlan::groupGainDbFor(0), 0.0);
    EXPECT_EQ(EndingPlan::groupGainDbFor(2), 0.0);
    EXPECT_EQ(EndingPlan::groupGainDbFor(4), -2.5);
    EXPECT_EQ(EndingPlan::groupGainDbFor(12), -5.5);
    EXPECT_EQ(EndingPlan::velocityDeltaForRole(u"lead"), -3);
    EXPECT_EQ(EndingPlan::velocityDeltaForRole(u"percussion"), -10);
    EXPECT_EQ(EndingPlan::velocityDeltaForRole(u"melody_accompaniment"), -7);
    EXPECT_EQ(EndingPlan::endingAttackMilliseconds(24), 14);
    // A negative attack places the drum ahead of the chord's start.
    EXPECT_EQ(EndingPlan::endingAttackMilliseconds(-1), -3);
    EXPECT_EQ(EndingPlan::endingAttackMilliseconds(78), 0);
}

}  // namespace
}  // namespace reelvane::arrangement
