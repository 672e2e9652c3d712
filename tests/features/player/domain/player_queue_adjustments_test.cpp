/*
 * Checks the tempo arithmetic and position arithmetic of PlayerQueueAdjustments, whose functions
 * take a set and return values or a changed set. Planning clamps the wished tempo to the lead
 * entry's range, scales the other entries in proportion, clamps those to their own ranges and
 * reports each such clamp. Exporting one entry must keep the rate it had inside the set. Resuming
 * turns a repeat, an entry and an offset into a quarter position on the timeline of the whole set,
 * using one playback map per entry.
 */
#include "features/player/domain/player_queue_adjustments.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::player {
namespace {

using library::Tune;
using nlohmann::ordered_json;
using set_builder::SetEntry;
using set_builder::TradSet;
using Adjust = PlayerQueueAdjustments;

// The policy version decides how a set's tempo is worked out: sets with this one carry a session
// pulse, while those with the jig reference policy below carry a tempo scale and a dance profile.
const QString kPrimaryPulse = QStringLiteral("primary_pulse_v4_80_160");
const QString kJigReference = QStringLiteral("jig_reference_bpm_v5_80_140");
const QString kCurrentProfile = QStringLiteral("reelvane_dance_bpm_v78_independent_20261023");

// The path is built from the title, so two tunes with the same title also share a path. The
// stable-id test relies on such duplicates.
Tune tune(const char* title, const char* rhythm, const char* meter) {
    Tune::Fields fields;
    fields.assetPath = QStringLiteral("user-abc/") + title + ".abc";
    fields.title = QString::fromLatin1(title);
    fields.rhythm = QString::fromLatin1(rhythm);
    fields.meter = QString::fromLatin1(meter);
    return Tune(fields);
}
Tune reel(const char* title = "Reel") { return tune(title, "Reel", "4/4"); }
Tune jig(const char* title = "Jig") { return tune(title, "Jig", "6/8"); }

// Without an override the entry follows the tempo of its set.
SetEntry entry(Tune t, std::optional<double> pulseOverride = std::nullopt,
               double multiplier = 1.0) {
    return SetEntry(SetEntry::Fields{
        .tune = std::move(t), .pulseBpmOverride = pulseOverride, .tempoMultiplier = multiplier});
}

// A set under the primary-pulse policy: every tune plays at the session pulse unless its
// entry overrides it.
TradSet pulseSet(double sessionPulse, std::vector<SetEntry> entries) {
    return TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                   .storedSessionPulseBpm = sessionPulse,
                                   .tempoPolicyVersion = kPrimaryPulse,
                                   .entries = std::move(entries)});
}

// A jig at 110 and a reel at 100.
TradSet jigAndReel() { return pulseSet(110, {entry(jig()), entry(reel(), 100.0)}); }

std::vector<double> bpmsOf(const TradSet& set) {
    std::vector<double> bpms;
    for (int k = 0; k < static_cast<int>(set.entries().size()); ++k) {
        bpms.push_back(set.pulseBpmForEntry(k));
    }
    return bpms;
}

// The size check keeps the loop from reading past the end. A fatal failure leaves only this
// helper, and the calling test goes on.
void expectBpms(const TradSet& set, const std::vector<double>& expected) {
    const std::vector<double> actual = bpmsOf(set);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // Scaled tempos come from floating-point division and multiplication, so they are compared
        // with a tiny tolerance.
        EXPECT_NEAR(actual[k], expected[k], 1e-9) << "entry " << k;
    }
}

// ---- bpm, range, isMixed ----

TEST(PlayerQueueAdjustmentsTest, RangeFollowsTheEntrysFamily) {
    const TradSet set = pulseSet(100, {entry(reel()), entry(jig())});
    // With no index the first entry speaks for the set, here the reel.
    EXPECT_EQ(Adjust::range(set), std::make_pair(50, 110));
    EXPECT_EQ(Adjust::range(set, 0), std::make_pair(50, 110));
    EXPECT_EQ(Adjust::range(set, 1), std::make_pair(70, 130));
    // An empty set has no family to follow and gets a general range.
    EXPECT_EQ(Adjust::range(pulseSet(100, {})), std::make_pair(60, 120));
}

TEST(PlayerQueueAdjustmentsTest, BpmReadsTheEntryOrTheSessionPulse) {
    const TradSet set = jigAndReel();
    // The jig has no override and so plays at the session pulse of 110; the reel's override of 100
    // wins over it.
    EXPECT_DOUBLE_EQ(Adjust::bpm(set), 110.0);
    EXPECT_DOUBLE_EQ(Adjust::bpm(set, 1), 100.0);
    // With no entry to read, the session pulse itself is the answer.
    EXPECT_DOUBLE_EQ(Adjust::bpm(pulseSet(95, {})), 95.0);
}

TEST(PlayerQueueAdjustmentsTest, IndexOutsideTheSetIsARangeError) {
    const TradSet set = jigAndReel();
    EXPECT_THROW(Adjust::bpm(set, 2), RangeError);
    EXPECT_THROW(Adjust::range(set, -1), RangeError);
    EXPECT_THROW(Adjust::planBpm(set, 2, 100), RangeError);
    EXPECT_THROW(Adjust::singleForExport(set, 5), RangeError);
    // An empty set has no valid index, not even 0. Planning it without an index is allowed.
    EXPECT_THROW(Adjust::planBpm(pulseSet(100, {}), 0, 100), RangeError);
    // A reference shorter than the set.
    EXPECT_THROW(Adjust::planBpm(set, std::nullopt, 100, pulseSet(100, {entry(jig())})),
                 RangeError);
}

TEST(PlayerQueueAdjustmentsTest, IsMixedKeysByFamilyOrTrimmedRhythm) {
    const auto twoOf = [](Tune a, Tune b) { return pulseSet(100, {entry(a), entry(b)}); };
    // "Air" and "air " count as one rhythm: case and outer spaces are ignored for rhythms compared
    // by name.
    EXPECT_FALSE(Adjust::isMixed(twoOf(tune("A", "Air", "4/4"), tune("B", "air ", "4/4"))));
    EXPECT_TRUE(Adjust::isMixed(twoOf(tune("A", "Air", "4/4"), tune("B", "Song", "4/4"))));
    EXPECT_TRUE(Adjust::isMixed(twoOf(reel(), jig())));
    // Both are reels, so they are one family despite the different meters. The set's own
    // isMixedTempo takes a stricter view, and the two must not be swapped for each other.
    const TradSet reels = twoOf(tune("A", "Reel", "4/4"), tune("B", "Reel", "2/2"));
    EXPECT_FALSE(Adjust::isMixed(reels));
    EXPECT_TRUE(reels.isMixedTempo());
    EXPECT_FALSE(Adjust::isMixed(pulseSet(100, {})));
}

// ---- planBpm ----

TEST(PlayerQueueAdjustmentsTest, PlanClampsTheWishBeforeSpreadingIt) {
    const TradSet reels = pulseSet(100, {entry(reel("A")), entry(reel("B")), entry(reel("C"))});
    // 200 is cut to the reel maximum of 110 first, and the ratio 110 / 100 is then applied to the
    // three reels. They land exactly on their limit, so nothing is reported as clamped.
    const PlayerTempoChange change = Adjust::planBpm(reels, std::nullopt, 200);
    expectBpms(change.set(), {110, 110, 110});
    EXPECT_TRUE(change.limits().empty());
    expectBpms(Adjust::withBpm(reels, 200), {110, 110, 110});
}

TEST(PlayerQueueAdjustmentsTest, MixedPlanKeepsTheTunesRelationAndReportsClamps) {
    const TradSet set = jigAndReel();
    // 121 / 110 is 1.1, which lifts the reel from 100 to 110. That is the top of its range but not
    // beyond it, so no limit is reported.
    const PlayerTempoChange inside = Adjust::planBpm(set, std::nullopt, 121, set);
    expectBpms(inside.set(), {121, 110});
    EXPECT_TRUE(inside.limits().empty());

    // 130 / 110 would take the reel to about 118.2, so it stops at 110. The limit keeps both
    // numbers, the tempo wanted and the tempo applied.
    const PlayerTempoChange clamped = Adjust::planBpm(set, std::nullopt, 130, set);
    expectBpms(clamped.set(), {130, 110});
    ASSERT_EQ(clamped.limits().size(), 1u);
    EXPECT_EQ(clamped.limits()[0].entryIndex(), 1);
    EXPECT_NEAR(clamped.limits()[0].wantedBpm(), 130.0 / 110.0 * 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(clamped.limits()[0].appliedBpm(), 110.0);

    // Planning again from the opening proportions, not from the clamped set's.
    expectBpms(Adjust::planBpm(clamped.set(), std::nullopt, 121, set).set(), {121, 110});
    // With no reference the current tempos of 130 and 110 set the proportion, so the reel drops to
    // about 102.4. Passing the opening set brings it back to 110, and repeated changes then do not
    // drift.
    expectBpms(Adjust::planBpm(clamped.set(), std::nullopt, 121).set(),
               {121, 121.0 / 130.0 * 110.0});
}

TEST(PlayerQueueAdjustmentsTest, PlanOfOneEntryChangesOnlyItsMultiplier) {
    const TradSet set = jigAndReel();
    // 105 over the override of 100 gives a multiplier of 1.05. The override and the session pulse
    // stay as they were, so the jig keeps 110.
    const PlayerTempoChange change = Adjust::planBpm(set, 1, 105);
    EXPECT_TRUE(change.limits().empty());
    expectBpms(change.set(), {110, 105});
    EXPECT_DOUBLE_EQ(change.set().entries()[0].tempoMultiplier(), 1.0);
    EXPECT_DOUBLE_EQ(change.set().entries()[1].tempoMultiplier(), 1.05);
    EXPECT_EQ(change.set().entries()[1].pulseBpmOverride(), 100.0);
    EXPECT_DOUBLE_EQ(change.set().sessionPulseBpm(), set.sessionPulseBpm());
    // The entry's own range clamps the wish: a reel reaches 110 at most.
    expectBpms(Adjust::planBpm(set, 1, 300).set(), {110, 110});
}

TEST(PlayerQueueAdjustmentsTest, PlanKeepsStableEntryIds) {
    // The one entry with an id of its own; its neighbours have ids derived for them.
    const SetEntry named(SetEntry::Fields{.tune = jig("Named"), .entryId = QStringLiteral("x")});
    // The same tune appears several times in each set, so derived ids must tell the copies apart.
    // Both tempo policies are covered because planning writes different fields for them.
    const std::vector<TradSet> sets{
        pulseSet(100, {entry(reel("A")), entry(reel("A")), named, entry(reel("A"))}),
        TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                .storedTempoScale = 1.0,
                                .tempoPolicyVersion = kJigReference,
                                .danceProfileVersion = kCurrentProfile,
                                .entries = {entry(jig("J")), entry(reel("R")), entry(jig("J"))}})};
    for (const TradSet& set : sets) {
        // Taken before planning. Ids that moved with a tempo change would break whatever refers to
        // an entry by its id.
        const std::vector<QString> ids = set.stableEntryIds();
        EXPECT_EQ(Adjust::planBpm(set, std::nullopt, 95).set().stableEntryIds(), ids);
        EXPECT_EQ(Adjust::planBpm(set, 1, 95).set().stableEntryIds(), ids);
    }
}

TEST(PlayerQueueAdjustmentsTest, PlanUnderTheJigReferencePolicy) {
    const TradSet set(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                      .storedTempoScale = 1.0,
                                      .tempoPolicyVersion = kJigReference,
                                      .danceProfileVersion = kCurrentProfile,
                                      .entries = {entry(jig("J")), entry(reel("R"))}});
    // The starting tempos are measured, not written out, because under this policy they follow
    // from the scale and the dance profile.
    const std::vector<double> before = bpmsOf(set);
    const PlayerTempoChange change = Adjust::planBpm(set, std::nullopt, 120);
    EXPECT_NEAR(change.set().pulseBpmForEntry(0), 120, 1e-9);
    // The reel keeps its ratio to the jig: 120 / before[0] is the factor applied to it.
    EXPECT_NEAR(change.set().pulseBpmForEntry(1), 120 / before[0] * before[1], 1e-9);
}

TEST(PlayerQueueAdjustmentsTest, PlanRefusesWishesThatAreNotPositiveNumbers) {
    const TradSet set = jigAndReel();
    for (const double wish : {std::numeric_limits<double>::quiet_NaN(), 0.0, -5.0,
                              std::numeric_limits<double>::infinity()}) {
        // Index 7 lies outside the set. A bad wish must be reported even then, which fixes the
        // order of the two checks.
        for (const std::optional<int> index : {std::optional<int>(), std::optional<int>(7)}) {
            try {
                Adjust::planBpm(set, index, wish);
                ADD_FAILURE() << "expected ArgumentError for " << wish;
            } catch (const RangeError&) {
                ADD_FAILURE() << "the wish is checked before the index";
            } catch (const ArgumentError& error) {
                // The message must quote the value for -5. For the other wishes the search text is
                // empty, which is found in any message.
                EXPECT_NE(std::string(error.what()).find(wish == -5.0 ? "-5" : ""),
                          std::string::npos);
            }
        }
    }
    // The wish is checked even when there is no entry to apply it to.
    EXPECT_THROW(Adjust::withBpm(pulseSet(100, {}), -1), ArgumentError);
}

TEST(PlayerQueueAdjustmentsTest, PlanOfAnEmptySetChangesNothing) {
    const TradSet empty = pulseSet(95, {});
    // 150 is above the range of an empty set, yet neither a clamped tempo nor a limit may come
    // out. Comparing the JSON covers the stored fields as well.
    const PlayerTempoChange change = Adjust::planBpm(empty, std::nullopt, 150);
    EXPECT_EQ(json::dump(change.set().toJson()), json::dump(empty.toJson()));
    EXPECT_TRUE(change.limits().empty());
}

// ---- singleForExport ----

TEST(PlayerQueueAdjustmentsTest, SingleForExportKeepsTheEntrysRate) {
    // In both sets the exported entry is third, behind a reel and a jig, so a rate wrongly taken
    // from the first entry would show. In the first set it plays at 105 * 1.2 = 126.
    const std::vector<TradSet> sets{
        pulseSet(100,
                 {entry(reel("A")), entry(jig("B"), 90.0), entry(jig("The Kesh"), 105.0, 1.2)}),
        TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                .storedTempoScale = 1.05,
                                .tempoPolicyVersion = kJigReference,
                                .danceProfileVersion = kCurrentProfile,
                                .entries = {entry(reel("A")), entry(jig("B")),
                                            entry(tune("The Kesh", "Hornpipe", "4/4"), {}, 0.9)}})};
    for (const TradSet& set : sets) {
        const double before = set.pulseBpmForEntry(2);
        const TradSet single = Adjust::singleForExport(set, 2);
        ASSERT_EQ(single.entries().size(), 1u);
        EXPECT_EQ(single.entries()[0].tune().title(), "The Kesh");
        // The one-entry set is named after its tune.
        EXPECT_EQ(single.name(), "The Kesh");
        // The entry was at index 2 and is now at index 0, with the same tempo.
        EXPECT_NEAR(single.pulseBpmForEntry(0), before, 1e-9);
    }
}

// ---- resumeQuarter ----

// A playback map under "strum": an optional pickup, full bars and a full last bar.
std::shared_ptr<const ordered_json> playbackMap(const char* rhythm, int numerator, int denominator,
                                                double pickup, int bars) {
    // Lengths are in quarter notes: a 4/4 bar is 4 long and a 6/8 bar is 4 * 6 / 8 = 3.
    const double barLength = 4.0 * numerator / denominator;
    const std::string meter = std::to_string(numerator) + "/" + std::to_string(denominator);
    ordered_json grid = ordered_json::array();
    double at = 0.0;
    // The pickup is the tail of a bar that began before zero. For the reel it runs from 0 to 1
    // with its origin at 1 - 4 = -3.
    if (pickup > 0) {
        grid.push_back(
            {{"start", 0.0}, {"end", pickup}, {"origin", pickup - barLength}, {"meter", meter}});
        at = pickup;
    }
    // The position moves on by one bar per step and ends as the total duration: 1 + 8 * 4 = 33 for
    // the reel, 0.5 + 8 * 3 = 24.5 for the jig.
    for (int bar = 0; bar < bars; ++bar, at += barLength) {
        grid.push_back({{"start", at}, {"end", at + barLength}, {"origin", at}, {"meter", meter}});
    }
    const ordered_json block = {{"bar_length", barLength},
                                {"meter_numerator", numerator},
                                {"meter_denominator", denominator},
                                {"bar_grid", grid}};
    return std::make_shared<const ordered_json>(ordered_json{
        {"duration", at}, {"runtime", {{"rhythm", rhythm}, {"guitars", {{"strum", block}}}}}});
}

class ResumeQuarterTest : public testing::Test {
protected:
    // 33 quarters: a one-quarter pickup and eight full bars.
    const std::shared_ptr<const ordered_json> reelMap = playbackMap("reel", 4, 4, 1.0, 8);
    // 24.5 quarters: a half-quarter pickup and eight full bars of 6/8.
    const std::shared_ptr<const ordered_json> jigMap = playbackMap("jig", 6, 8, 0.5, 8);
    // Neither entry states its repeats, so the default applies; the expected positions below rest
    // on two passes each.
    const TradSet set = pulseSet(100, {entry(reel()), entry(jig())});
    // One map per entry in set order. It must be declared after the two maps it copies, since
    // members are initialised in declaration order.
    const Adjust::PlaybackMaps maps{reelMap, jigMap};
};

TEST_F(ResumeQuarterTest, WalksThePassesOfTheSet) {
    // The expected positions are worked out from these two lengths, so a wrong map stops the test
    // here.
    ASSERT_EQ((*reelMap)["duration"], 33.0);
    ASSERT_EQ((*jigMap)["duration"], 24.5);
    struct Case {
        int repeat;
        int entry;
        double offset;
        double expected;
    };
    // The reel's first pass covers 0 to 33. Its second omits the one-quarter pickup and covers 33
    // to 65, so offset 5 gives 38. The jig's first pass runs from 65 to 89.5 and its second starts
    // at 89.5. An offset past the end of a pass stops 0.001 before it, so the position still
    // belongs to that pass. An offset that is not a number counts as 0.
    const Case cases[] = {
        {1, 0, -2, 0},       // before the first pass
        {1, 0, 10, 10},      // inside it
        {2, 0, 5, 38},       // the second pass leaves the pickup out
        {2, 0, 40, 64.999},  // past its end
        {7, 0, 5, 38},       // a repeat beyond the entry's counts as its last
        {0, 0, 5, 5},        // and one below 1 as its first
        {1, 3, 5, 0},        // no such entry
        {1, -1, 5, 0},
        {1, 1, 1000, 89.499},  // the jig's pickup plays after the reel
        {2, 1, 0, 89.5},       // and not after itself
        {2, 1, std::numeric_limits<double>::quiet_NaN(), 89.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Adjust::resumeQuarter(set, maps, c.repeat, c.entry, c.offset), c.expected, 1e-9)
            << "repeat " << c.repeat << " entry " << c.entry << " offset " << c.offset;
    }
}

TEST_F(ResumeQuarterTest, AnEntryWithoutRepeatsPlaysNoPass) {
    const TradSet silentReel =
        pulseSet(100, {SetEntry(SetEntry::Fields{.tune = reel(), .repeats = 0}), entry(jig())});
    // The silent reel takes no time, so the jig starts at 0 and offset 3 stays 3.
    EXPECT_DOUBLE_EQ(Adjust::resumeQuarter(silentReel, maps, 1, 1, 3), 3.0);
    // An entry with no pass has no position of its own and gives 0.
    EXPECT_DOUBLE_EQ(Adjust::resumeQuarter(silentReel, maps, 1, 0, 3), 0.0);
}

TEST_F(ResumeQuarterTest, RefusesMapsThatDoNotFitTheSet) {
    // There must be exactly one map per entry; one too few and one too many are both refused.
    EXPECT_THROW(Adjust::resumeQuarter(set, {reelMap}, 1, 0, 0), RangeError);
    EXPECT_THROW(Adjust::resumeQuarter(set, {reelMap, jigMap, jigMap}, 1, 0, 0), RangeError);
    // Entry 0 is asked for, but the faulty map belongs to entry 1. Later maps are checked too,
    // even when the answer does not need them.
    EXPECT_THROW(Adjust::resumeQuarter(set, {reelMap, nullptr}, 1, 0, 0), ArgumentError);
    const auto noDuration = std::make_shared<const ordered_json>(ordered_json{{"duration", "x"}});
    EXPECT_THROW(Adjust::resumeQuarter(set, {reelMap, noDuration}, 1, 0, 0), TypeError);
}

}  // namespace
}  // namespace reelvane::player
