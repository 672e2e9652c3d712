/*
 * Checks the way from a playback map to a finished harmony plan. AutoHarmonyEngine::generate picks
 * a route from policy and dance, looks in a plan cache, and turns failures of the analysis into
 * fallback plans, while detail::generate lets the same kind of failure through as an exception.
 * Tests that look at the cache need it empty at the start, because they count its keys. The first
 * tests cover steps used on the way: recognising the dance, cutting the melody by key, and
 * filtering chords for the routes.
 */
#include "core/harmony/harmony_engine.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/harmony/harmony_engine_detail.h"
#include "core/harmony/playback_map_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace reelvane::harmony {
namespace {

struct DanceCase {
    std::string name;
    std::optional<std::string> rhythm;
    std::string meter;
    bool reel;
    bool melodyTiming;
};

void PrintTo(const DanceCase& c, std::ostream* out) { *out << c.name; }

class HarmonyDanceTest : public ::testing::TestWithParam<DanceCase> {};

TEST_P(HarmonyDanceTest, TellsWhereTheRefinedRoutesApply) {
    const auto& c = GetParam();
    nlohmann::ordered_json source{{"meter", c.meter},
                                  {"runtime", nlohmann::ordered_json::object()}};
    // Without a rhythm the key is left out entirely rather than set to null.
    if (c.rhythm) source["runtime"]["rhythm"] = *c.rhythm;
    // Rhythm and meter must both match: a reel in 6/8 is not treated as a reel, and a slip jig is
    // not treated as a jig even in 6/8. Upper and lower case in the rhythm make no difference.
    EXPECT_EQ(AutoHarmonyEngine::isReel(source), c.reel);
    EXPECT_EQ(AutoHarmonyEngine::supportsMelodyTiming(source), c.melodyTiming);
}

INSTANTIATE_TEST_SUITE_P(
    Dances, HarmonyDanceTest,
    ::testing::Values(DanceCase{"reel_common", "reel", "4/4", true, true},
                      DanceCase{"reel_upper_case_cut", "Reel", "C|", true, true},
                      DanceCase{"reel_two_two", "reel", "2/2", true, true},
                      DanceCase{"reel_in_six_eight", "reel", "6/8", false, false},
                      DanceCase{"jig", "Jig", "6/8", false, true},
                      DanceCase{"jig_in_common_time", "jig", "4/4", false, false},
                      DanceCase{"slip_jig", "slip jig", "6/8", false, false},
                      DanceCase{"hornpipe", "hornpipe", "4/4", false, false},
                      DanceCase{"no_rhythm", std::nullopt, "4/4", false, false}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyDanceMapTest, AMapWithoutRuntimeIsNeither) {
    const nlohmann::ordered_json source{{"meter", "4/4"}};
    // Only meter is present, so both checks have to cope with a missing runtime object instead of
    // throwing.
    EXPECT_FALSE(AutoHarmonyEngine::isReel(source));
    EXPECT_FALSE(AutoHarmonyEngine::supportsMelodyTiming(source));
}

using testing::PlaybackMapBuilder;

TEST(HarmonyKeyRunTest, CutsTheMelodyWhereTheKeyTextChanges) {
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    map.bars(4).run(0.0, 2.0, {62, 64, 67, 69, 71, 72, 62, 64});
    // Event i starts at quarter 2i, so G begins with event 2 at quarter 4 and D returns with event
    // 6 at quarter 12. Each run gives its first event, the event after its last, and its start and
    // end times.
    for (const int i : {2, 3, 4}) map.json()["events"][i]["key"] = "G";
    map.json()["events"][5]["key"] = "G";
    map.json()["events"][6]["key"] = "D";
    // One quarter longer than the melody, which ends at 16: the last run reaches the end of the
    // tune and not of its last note.
    map.json()["duration"] = 17.0;
    const auto tune = detail::analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_EQ(detail::keyRuns(tune), (std::vector<detail::KeyRun>{
                                         {0, 2, 0.0, 4.0}, {2, 6, 4.0, 12.0}, {6, 8, 12.0, 17.0}}));
}

TEST(HarmonyRouteFilterTest, AdmitsChordsWithTheirFifthAndSpreadColourTones) {
    const TonalRegion cMajor(0.0, 4.0, audio::HarmonyKey(0, audio::HarmonyMode::major),
                             audio::HarmonyKey(0, audio::HarmonyMode::major), 0.8);
    std::vector<std::string> refused;
    for (const auto& candidate : detail::candidates(cMajor, HarmonyProfile::rich)) {
        // The distance is taken between the plain numbers, without wrapping round the octave. G
        // add2 has B (11) and A (9), 2 apart, and is refused. A minorAdd2 has C (0) and B (11), a
        // semitone apart in sound but 11 as numbers, and passes.
        if (!detail::routeSupports(candidate)) {
            refused.push_back(std::to_string(candidate.root) + " " +
                              candidate.quality.toStdString());
        }
    }
    // No fifth (B diminished), or two colour tones at most a tone apart as numbers (E and D
    // over C, F and E over D, ...). C and B over A are 11 apart as numbers and pass.
    EXPECT_EQ(refused, (std::vector<std::string>{"0 add2", "2 minorAdd2", "5 add2", "7 add2",
                                                 "11 diminished"}));
}

TEST(HarmonyGenerateTest, AnalysisFailuresReachTheEntryAsStateOrFormatErrors) {
    PlaybackMapBuilder empty("D", "4/4", "reel", 4.0);
    empty.bars(2);
    // Bars without a single note leave nothing to route, which is a StateError. An unreadable key
    // text below is a FormatException.
    EXPECT_THROW(detail::generate(empty.build(), HarmonyProfile::normal, QString(64, u'0'),
                                  HarmonyPolicy::phraseRouteV1),
                 StateError);
    PlaybackMapBuilder badKey("H", "4/4", "reel", 4.0);
    badKey.bars(1).run(0.0, 1.0, {62, 64, 66, 67});
    EXPECT_THROW(detail::generate(badKey.build(), HarmonyProfile::normal, QString(64, u'0'),
                                  HarmonyPolicy::legacy151),
                 FormatException);
}

// A 16-bar reel in D with a written A part played twice: enough melody for every stage.
nlohmann::ordered_json reel() {
    // Eight notes to a bar, each half a quarter long, fill the 4 quarters of the meter.
    static constexpr int bars[8][8] = {
        {62, 66, 69, 66, 62, 66, 69, 74}, {71, 69, 66, 69, 64, 66, 67, 64},
        {62, 66, 69, 66, 62, 66, 69, 74}, {71, 69, 67, 64, 62, 64, 62, 62},
        {67, 71, 74, 71, 67, 71, 74, 71}, {69, 73, 76, 73, 69, 73, 76, 73},
        {74, 71, 69, 66, 67, 64, 66, 64}, {62, 66, 69, 66, 62, 62, 62, 62}};
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    map.bars(16);
    for (int pass = 0; pass < 2; ++pass) {
        for (int bar = 0; bar < 8; ++bar) {
            for (int i = 0; i < 8; ++i) {
                // The second pass reuses the written ids of the first, as a repeat does. Its third
                // bar's fourth note starts at 32 + 8 + 1.5 = 41.5 and has the id "3:3", like the
                // one at 9.5.
                map.note(32.0 * pass + 4.0 * bar + 0.5 * i, 0.5, bars[bar][i],
                         std::to_string(bar + 1) + ":" + std::to_string(i));
            }
        }
    }
    return map.build();
}

nlohmann::ordered_json withRhythm(nlohmann::ordered_json map, const std::string& rhythm,
                                  const std::string& meter) {
    // The map is taken by value, so the caller's copy keeps its own rhythm and meter.
    map["runtime"]["rhythm"] = rhythm;
    map["meter"] = meter;
    return map;
}

class HarmonyEntryTest : public ::testing::Test {
protected:
    // The cache outlives a single test, and plans left in it would spoil the key counts and could
    // be served in place of a new analysis.
    void SetUp() override { detail::threadPlanCache().clear(); }
    void TearDown() override { detail::threadPlanCache().clear(); }

    static std::vector<QString> cacheKeys() { return detail::threadPlanCache().keys(); }
};

TEST_F(HarmonyEntryTest, SafePlanIsTheTonicAndFifth) {
    nlohmann::ordered_json map{{"key", "Bb"}, {"duration", 16.0}};
    const HarmonyPlan plan = detail::fallback(map, HarmonyProfile::rich, QString(64, u'0'));
    ASSERT_EQ(plan.events().size(), 1u);
    const HarmonyEvent& event = plan.events()[0];
    EXPECT_EQ(event.rootPitchClass(), 10);
    EXPECT_EQ(event.quality(), QStringLiteral("power"));
    // The fifth wraps round the octave: (10 + 7) % 12 = 5.
    EXPECT_EQ(event.pitchClasses(), (std::vector<int>{10, 5}));
    // Scale degrees in a plan count from 1, unlike Candidate::degree, where the tonic is 0.
    EXPECT_EQ(event.scaleDegree(), 1);
    EXPECT_EQ(event.confidence(), 0.0);
    EXPECT_EQ(event.reason(), QStringLiteral("safe-tonic-fifth"));
    EXPECT_EQ(event.endQuarter(), 16.0);
    ASSERT_EQ(plan.regions().size(), 1u);
    EXPECT_EQ(plan.regions()[0].effectiveKey(), audio::HarmonyKey(10, audio::HarmonyMode::major));
    EXPECT_EQ(plan.regions()[0].modeConfidence(), 0.0);
    EXPECT_TRUE(plan.fallback());
    EXPECT_EQ(plan.policy(), HarmonyPolicy::legacy151);
    // The safe plan comes without a reason of its own; the fallback reason seen by callers is
    // added on the way through AutoHarmonyEngine::generate.
    EXPECT_EQ(plan.fallbackReason(), std::nullopt);
    EXPECT_EQ(plan.profile(), HarmonyProfile::rich);

    // Without a readable key there is no tonic to hold, so the plan is empty but still marked as a
    // fallback.
    map["key"] = "H";
    const HarmonyPlan empty = detail::fallback(map, HarmonyProfile::normal, QString(64, u'0'));
    EXPECT_TRUE(empty.events().empty());
    EXPECT_TRUE(empty.regions().empty());
    EXPECT_TRUE(empty.fallback());
}

TEST_F(HarmonyEntryTest, ReelRouteOnAJigRunsAsThePhraseRoute) {
    PlaybackMapBuilder jig("G", "6/8", "Jig", 3.0);
    jig.bars(4).run(0.0, 0.5, {67, 71, 74, 71, 67, 71, 72, 69, 66, 69, 72, 69,
                               67, 71, 74, 79, 74, 71, 67, 67, 67, 67, 67, 67});
    const HarmonyPlan plan = AutoHarmonyEngine::generate(jig.build(), HarmonyProfile::normal,
                                                         HarmonyPolicy::phraseAwareReel);
    EXPECT_FALSE(plan.fallback());
    EXPECT_EQ(plan.policy(), HarmonyPolicy::phraseRouteV1);
    EXPECT_FALSE(plan.decisions().empty());
    ASSERT_EQ(cacheKeys().size(), 1u);
    // The key starts with the source hash, has the rhythm in lower case ("Jig" becomes jig) and
    // names the policy that ran, not the reel policy that was asked for. A change to this text
    // changes which requests share a plan.
    EXPECT_EQ(cacheKeys()[0],
              plan.sourceHash() +
                  QStringLiteral(":jig:phrase-route-v1:no3-low-companions-v2:normal:null"));
}

TEST_F(HarmonyEntryTest, UnsupportedDanceFallsBackToTheLegacyPlan) {
    const auto hornpipe = withRhythm(reel(), "hornpipe", "4/4");
    // The last argument is the profile for the legacy plan used as a fallback. The events
    // therefore equal those of a rich legacy plan, while profile() still reports the requested
    // normal.
    const HarmonyPlan plan = AutoHarmonyEngine::generate(
        hornpipe, HarmonyProfile::normal, HarmonyPolicy::melodyTimed, HarmonyProfile::rich);
    EXPECT_TRUE(plan.fallback());
    EXPECT_EQ(plan.fallbackReason(), QStringLiteral("unsupported_dance"));
    EXPECT_EQ(plan.policy(), HarmonyPolicy::legacy151);
    EXPECT_EQ(plan.profile(), HarmonyProfile::normal);
    EXPECT_TRUE(plan.decisions().empty());
    const nlohmann::ordered_json json = plan.toJson();
    // The JSON of a legacy plan has no policy entry, but the reason for falling back is written
    // out.
    EXPECT_FALSE(json.contains("policy"));
    EXPECT_EQ(json["fallbackReason"], "unsupported_dance");

    const HarmonyPlan legacy = AutoHarmonyEngine::generate(hornpipe, HarmonyProfile::rich);
    EXPECT_FALSE(legacy.fallback());
    EXPECT_EQ(plan.events(), legacy.events());
    EXPECT_EQ(plan.regions(), legacy.regions());
    // The two hashes cover different text: the legacy policy hashes the ABC source alone, the
    // routes a wider set of fields.
    EXPECT_NE(plan.sourceHash(), legacy.sourceHash());
    // The nested legacy request was cached under its own key and served the second call.
    EXPECT_EQ(cacheKeys().size(), 2u);

    // With no separate fallback profile given, the legacy plan takes the profile of the request.
    const HarmonyPlan ownProfile = AutoHarmonyEngine::generate(
        hornpipe, HarmonyProfile::conservative, HarmonyPolicy::phraseRouteV1);
    EXPECT_EQ(ownProfile.events(),
              AutoHarmonyEngine::generate(hornpipe, HarmonyProfile::conservative).events());
}

struct FailureCase {
    std::string name;
    HarmonyPolicy policy;
    // Stays empty when the legacy policy itself was requested: the plan is marked as a fallback
    // but gives no reason.
    std::optional<std::string> reason;
    // True when the legacy analysis fails on the map as well, which leaves just the tonic and
    // fifth.
    bool safePlan;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HarmonyEntryFailureTest : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override { detail::threadPlanCache().clear(); }
};

nlohmann::ordered_json failingMap(const std::string& name) {
    nlohmann::ordered_json map = reel();
    // The case name selects the damage, so a renamed or new case has to keep this prefix to get
    // unreadable ids. Other names get a map without events.
    if (name.starts_with("unreadable_bar")) {
        // The part before the colon is the bar number, and "x" can't be read as one.
        for (auto& event : map["events"]) event["written_id"] = "x:0";
    } else {
        map["events"] = nlohmann::ordered_json::array();
    }
    return map;
}

TEST_P(HarmonyEntryFailureTest, AnalysisFailuresBecomeFallbackPlans) {
    const auto& c = GetParam();
    const HarmonyPlan plan =
        AutoHarmonyEngine::generate(failingMap(c.name), HarmonyProfile::normal, c.policy);
    EXPECT_TRUE(plan.fallback());
    EXPECT_EQ(plan.policy(), HarmonyPolicy::legacy151);
    EXPECT_EQ(plan.fallbackReason(),
              c.reason ? std::optional<QString>(QString::fromStdString(*c.reason)) : std::nullopt);
    // Has to stop the test on an empty plan, since the next line reads the first event.
    ASSERT_FALSE(plan.events().empty());
    EXPECT_EQ(plan.events()[0].reason() == QStringLiteral("safe-tonic-fifth"), c.safePlan);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HarmonyEntryFailureTest,
    ::testing::Values(
        FailureCase{"unreadable_bar_number", HarmonyPolicy::phraseRouteV1, "invalid_structure",
                    true},
        FailureCase{"unreadable_bar_number_legacy", HarmonyPolicy::legacy151, std::nullopt, true},
        FailureCase{"no_melody", HarmonyPolicy::melodyTimed, "no_feasible_route", true},
        FailureCase{"no_melody_legacy", HarmonyPolicy::legacy151, std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(HarmonyEntryTest, AMapOfTheWrongShapeIsATypeError) {
    nlohmann::ordered_json map = reel();
    map["events"] = "none";
    // A string where the event list belongs is an error of the caller, not a failed analysis, so
    // it escapes instead of becoming a fallback plan, and nothing is cached.
    EXPECT_THROW(
        AutoHarmonyEngine::generate(map, HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1),
        TypeError);
    EXPECT_TRUE(cacheKeys().empty());
}

TEST_F(HarmonyEntryTest, KeepsTheTwelveMostRecentlyUsedPlans) {
    const auto tune = [](int n) {
        nlohmann::ordered_json map = reel();
        // The legacy policy hashes just this text, so changing it is enough to give each request
        // its own cache entry.
        map["source_abc"] = "X:" + std::to_string(n);
        return map;
    };
    std::vector<HarmonyPlan> plans;
    for (int n = 1; n <= 12; ++n)
        plans.push_back(AutoHarmonyEngine::generate(tune(n), HarmonyProfile::normal));
    ASSERT_EQ(cacheKeys().size(), 12u);
    const auto cached = [](const HarmonyPlan& plan) {
        const auto keys = cacheKeys();
        // Cache keys begin with the source hash, so the prefix is enough to recognise a plan.
        return std::any_of(keys.begin(), keys.end(),
                           [&](const QString& key) { return key.startsWith(plan.sourceHash()); });
    };
    // A hit on the oldest plan makes it the most recent, so the 13th request evicts the second.
    EXPECT_EQ(AutoHarmonyEngine::generate(tune(1), HarmonyProfile::normal), plans[0]);
    AutoHarmonyEngine::generate(tune(13), HarmonyProfile::normal);
    EXPECT_EQ(cacheKeys().size(), 12u);
    EXPECT_TRUE(cached(plans[0]));
    // After the hit the order from oldest to newest is 2 to 12, then 1. Request 13 pushes out tune
    // 2, which is plans[1], and tune 3 becomes the oldest that is left.
    EXPECT_FALSE(cached(plans[1]));
    EXPECT_TRUE(cached(plans[2]));
}

TEST_F(HarmonyEntryTest, SourceHashesTheCompactJsonOfTheTunesIdentity) {
    nlohmann::ordered_json map = reel();
    // The order of the four fields is part of the hash: source, key, meter, events. Reordering
    // them would change the hash of each tune planned by a route.
    const auto identity =
        nlohmann::ordered_json::array({map["source_abc"], map["key"], map["meter"], map["events"]});
    const HarmonyPlan whole =
        AutoHarmonyEngine::generate(map, HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1);
    EXPECT_EQ(whole.sourceHash(),
              hashes::sha256HexOfText(QString::fromStdString(json::dumpCompact(identity))));
    const HarmonyPlan legacy = AutoHarmonyEngine::generate(map, HarmonyProfile::normal);
    EXPECT_EQ(legacy.sourceHash(), hashes::sha256HexOfText(u"X:1"));

    map.erase("source_abc");
    // Without ABC text the legacy policy falls back to the events, so such a tune still gets a
    // hash that depends on its notes.
    EXPECT_EQ(detail::sourceHashText(map, HarmonyPolicy::legacy151),
              json::dumpCompact(map["events"]));
    // The missing source becomes null and keeps its place in the array. It is written out here
    // because reading map["source_abc"] would insert the key again and undo the erase.
    const auto withoutAbc =
        nlohmann::ordered_json::array({nullptr, map["key"], map["meter"], map["events"]});
    EXPECT_EQ(detail::sourceHashText(map, HarmonyPolicy::melodyTimed),
              json::dumpCompact(withoutAbc));
}

TEST_F(HarmonyEntryTest, SameTuneAndRequestGiveTheSamePlanEverywhere) {
    const auto map = reel();
    const auto planText = [&map] {
        // Forces a new analysis on each call. Otherwise the second text would come from the cache
        // and prove nothing.
        detail::threadPlanCache().clear();
        return json::dumpCompact(AutoHarmonyEngine::generate(map, HarmonyProfile::rich,
                                                             HarmonyPolicy::melodyTimed,
                                                             HarmonyProfile::normal)
                                     .toJson());
    };
    const std::string first = planText();
    EXPECT_EQ(planText(), first);
    std::string fromA;
    std::string fromB;
    // Both threads only read the shared map, and each writes to its own string, which is read
    // after join().
    std::thread a([&] { fromA = planText(); });
    std::thread b([&] { fromB = planText(); });
    a.join();
    b.join();
    EXPECT_EQ(fromA, first);
    EXPECT_EQ(fromB, first);
    // Fallback plans leave the policy out of their JSON, so its presence shows that the compared
    // texts come from the melody-timed route.
    EXPECT_NE(first.find("\"policy\":\"melodyTimed\""), std::string::npos);
}

}  // namespace
}  // namespace reelvane::harmony
