/*
 * Pins down the text and JSON forms of the harmony value types, along with their copying and
 * equality. Requests are checked through their cache keys, and events, regions and plans through
 * toJson. Comparing dumped text or key lists makes the order of the JSON fields part of the
 * contract. The plan tests reuse the output of regions and events, because a plan embeds both.
 */
#include "core/harmony/harmony_models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony {
namespace {

struct CacheKeyCase {
    // Serves as the test name suffix, so two cases must not share it.
    std::string name;
    HarmonyRequest request;
    std::string key;
};

void PrintTo(const CacheKeyCase& c, std::ostream* out) { *out << c.name; }

class HarmonyRequestCacheKeyTest : public ::testing::TestWithParam<CacheKeyCase> {};

TEST_P(HarmonyRequestCacheKeyTest, NamesEverythingThatChangesThePlan) {
    // Both sides are compared as std::string, which GoogleTest prints readably when they differ.
    EXPECT_EQ(GetParam().request.cacheKey().toStdString(), GetParam().key);
}

// A legacy151 key is the engine name plus the profile, and the third constructor argument leaves
// no trace in it: conservative with rich still ends in conservative. The other policies put their
// own label first, then the profile, then the legacy profile, or the word null when none was
// given. Changing any of these texts changes the keys that requests produce.
INSTANTIATE_TEST_SUITE_P(
    Requests, HarmonyRequestCacheKeyTest,
    ::testing::Values(
        CacheKeyCase{"legacy_rich", HarmonyRequest(HarmonyProfile::rich, HarmonyPolicy::legacy151),
                     "reelvane-harmony-v1.2-reel-note-gate97:rich"},
        CacheKeyCase{"legacy_ignores_legacy_profile",
                     HarmonyRequest(HarmonyProfile::conservative, HarmonyPolicy::legacy151,
                                    HarmonyProfile::rich),
                     "reelvane-harmony-v1.2-reel-note-gate97:conservative"},
        CacheKeyCase{"phrase_route_with_legacy_profile",
                     HarmonyRequest(HarmonyProfile::rich, HarmonyPolicy::phraseRouteV1,
                                    HarmonyProfile::normal),
                     "phrase-route-v1:no3-low-companions-v2:rich:normal"},
        CacheKeyCase{"phrase_route_without_legacy_profile",
                     HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1),
                     "phrase-route-v1:no3-low-companions-v2:normal:null"},
        CacheKeyCase{"phrase_aware_reel",
                     HarmonyRequest(HarmonyProfile::legacy, HarmonyPolicy::phraseAwareReel,
                                    HarmonyProfile::legacy),
                     "phrase-aware-reel-v1:no3-low-companions-v2:legacy:legacy"},
        CacheKeyCase{"melody_timed",
                     HarmonyRequest(HarmonyProfile::conservative, HarmonyPolicy::melodyTimed,
                                    HarmonyProfile::normal),
                     "melody-timed-jig-reel-v1:no3-low-companions-v2:conservative:normal"}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyProfileTest, StoredNamesRoundTripAndUnknownNamesGiveNormal) {
    for (const auto profile : {HarmonyProfile::legacy, HarmonyProfile::conservative,
                               HarmonyProfile::normal, HarmonyProfile::rich}) {
        EXPECT_EQ(harmonyProfileFromName(harmonyProfileName(profile)), profile);
    }
    // The lookup is case-sensitive: the stored name is rich, so Rich counts as unknown and falls
    // back to normal.
    EXPECT_EQ(harmonyProfileFromName(u"Rich"), HarmonyProfile::normal);
    EXPECT_EQ(harmonyProfileFromName(u""), HarmonyProfile::normal);
    // The text form carries the type name in front, unlike the stored name, so the two cannot
    // stand in for each other.
    EXPECT_EQ(harmonyProfileText(HarmonyProfile::rich), QStringLiteral("HarmonyProfile.rich"));
    EXPECT_EQ(harmonyPolicyText(HarmonyPolicy::melodyTimed), QStringLiteral("HarmonyPolicy.melodyTimed"));
}

// The cache key cases above split along the same line: legacy151 uses the engine name, the other
// three a policy label.
TEST(HarmonyRequestTest, OnlyTheLegacyRouteIsNotWholeTune) {
    EXPECT_FALSE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::legacy151).isWholeTune());
    EXPECT_TRUE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1).isWholeTune());
    EXPECT_TRUE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::phraseAwareReel).isWholeTune());
    EXPECT_TRUE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::melodyTimed).isWholeTune());
}

TEST(HarmonyEventTest, WritesTheRootAsBassAndAutoAsSource) {
    // The arguments run start, end, root, scale degree, quality, pitch classes, confidence,
    // reason. The root 7 comes before the degree 5, and as both are plain numbers here, swapping
    // them would still compile.
    const HarmonyEvent event(0.0, 3.0, 7, 5, QStringLiteral("major"), {7, 11, 2}, 0.5,
                             QStringLiteral("major; melody/metric fit; dance boundary"));
    const auto json = event.toJson();
    // No bass is passed in, so bassPitchClass 7 is taken from the root. Comparing the dumped text
    // also fixes the field order and the 0.0 form of whole quarters.
    EXPECT_EQ(json.dump(),
              R"({"startQuarter":0.0,"endQuarter":3.0,"rootPitchClass":7,"quality":"major",)"
              R"("pitchClasses":[7,11,2],"bassPitchClass":7,"scaleDegree":5,"confidence":0.5,)"
              R"("source":"auto","reason":"major; melody/metric fit; dance boundary"})");
}

TEST(HarmonyEventTest, CopyWithReplacesOnlyTheGivenFields) {
    const HarmonyEvent event(0.0, 3.0, 2, 1, QStringLiteral("major"), {2, 6, 9}, 0.9,
                             QStringLiteral("a"));
    // Fields left out of the designated initializer keep the event's values. Those that are named
    // have to follow the declaration order, as C++ requires.
    const HarmonyEvent merged = event.copyWith({.endQuarter = 6.0, .confidence = 0.4});
    EXPECT_EQ(merged, HarmonyEvent(0.0, 6.0, 2, 1, QStringLiteral("major"), {2, 6, 9}, 0.4,
                                   QStringLiteral("a")));
}

using audio::HarmonyKey;
using audio::HarmonyMode;

// An ordered_json keeps its keys in insertion order, so comparing this list checks the order in
// which they were written as well as their presence.
std::vector<std::string> keysOf(const nlohmann::ordered_json& map) {
    std::vector<std::string> keys;
    for (const auto& item : map.items()) keys.push_back(item.key());
    return keys;
}

const QString hash = QString(64, u'a');

TEST(TonalRegionTest, WritesTheEffectiveModeAsObservedAndEffective) {
    // The first key is the declared one and the second the effective one. They share tonic 9 but
    // differ in mode, so the expected text shows which of them feeds each field: the second
    // supplies both observedMode and effectiveMode.
    const TonalRegion region(0.0, 32.0, HarmonyKey(9, HarmonyMode::aeolian), HarmonyKey(9, HarmonyMode::dorian),
                             0.8);
    EXPECT_EQ(region.toJson().dump(),
              R"({"startQuarter":0.0,"endQuarter":32.0,"tonic":9,"declaredMode":"aeolian",)"
              R"("observedMode":"dorian","effectiveMode":"dorian","modeConfidence":0.8})");
}

TEST(HarmonyPlanTest, APlanWithoutRegionsWritesNullKeyAndZeroConfidence) {
    // The two empty lists are events and regions, and the last one is the decisions. With
    // legacy151 and no reason, the keys policy, decisions and fallbackReason are left out
    // altogether rather than written as null.
    const HarmonyPlan plan(HarmonyProfile::normal, hash, {}, {}, true, HarmonyPolicy::legacy151, std::nullopt, {});
    const auto json = plan.toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"engine", "profile", "sourceHash", "tonic", "mode",
                                                      "modeConfidence", "regions", "events", "fallback"}));
    EXPECT_TRUE(json["tonic"].is_null());
    EXPECT_TRUE(json["mode"].is_null());
    // Compared as text because the JSON library treats the integer 0 and 0.0 as equal numbers; the
    // dump tells them apart.
    EXPECT_EQ(json["modeConfidence"].dump(), "0.0");
    EXPECT_EQ(json["engine"], "reelvane-harmony-v1.2-reel-note-gate97");
    EXPECT_EQ(json["fallback"], true);
}

TEST(HarmonyPlanTest, AWholeTuneFallbackKeepsItsReasonButNamesNoPolicy) {
    const TonalRegion region(0.0, 16.0, HarmonyKey(2, HarmonyMode::major), HarmonyKey(2, HarmonyMode::major), 0.0);
    const HarmonyEvent event(0.0, 16.0, 2, 1, QStringLiteral("power"), {2, 9}, 0.0,
                             QStringLiteral("safe-tonic-fifth"));
    // The reason is written because it was given, whatever the policy. The policy stays legacy151,
    // so neither policy nor decisions appears among the keys.
    const HarmonyPlan plan(HarmonyProfile::rich, hash, {event}, {region}, true, HarmonyPolicy::legacy151,
                           QStringLiteral("unsupported_dance"), {});
    const auto json = plan.toJson();
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"engine", "profile", "sourceHash", "fallbackReason", "tonic", "mode",
                                        "modeConfidence", "regions", "events", "fallback"}));
    EXPECT_EQ(json["profile"], "rich");
    EXPECT_EQ(json["fallbackReason"], "unsupported_dance");
    EXPECT_EQ(json["tonic"], 2);
    EXPECT_EQ(json["mode"], "major");
    // A plan nests the region's and the event's own JSON unchanged, so a change to their toJson
    // changes the plan as well.
    EXPECT_EQ(json["regions"][0], region.toJson());
    EXPECT_EQ(json["events"][0], event.toJson());
}

TEST(HarmonyPlanTest, AWholeTunePlanNamesItsPolicyAndKeepsItsDecisions) {
    // The declared and effective modes differ on purpose, so that the plan's mode below shows
    // which of the two it is taken from.
    const TonalRegion region(0.0, 16.0, HarmonyKey(7, HarmonyMode::major), HarmonyKey(7, HarmonyMode::mixolydian),
                             0.8);
    const nlohmann::ordered_json decision{{"sourceHash", hash.toStdString()}, {"playbackBar", 1}};
    const HarmonyPlan plan(HarmonyProfile::normal, hash, {}, {region}, false, HarmonyPolicy::melodyTimed,
                           std::nullopt, {decision});
    const auto json = plan.toJson();
    // Both policy and decisions come right after the source hash, and events is written even
    // though the list is empty.
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"engine", "profile", "sourceHash", "policy", "decisions", "tonic", "mode",
                                        "modeConfidence", "regions", "events", "fallback"}));
    EXPECT_EQ(json["engine"], "reelvane-harmony-v1.2-reel-note-gate97");
    EXPECT_EQ(json["policy"], "melodyTimed");
    EXPECT_EQ(json["decisions"], nlohmann::ordered_json::array({decision}));
    // The effective mode of the region wins over the declared major.
    EXPECT_EQ(json["mode"], "mixolydian");
    EXPECT_EQ(json["modeConfidence"], 0.8);
    EXPECT_EQ(json["fallback"], false);
}

TEST(HarmonyPlanTest, CopiesCompareEqual) {
    const HarmonyPlan plan(HarmonyProfile::normal, hash, {}, {}, false, HarmonyPolicy::phraseRouteV1,
                           std::nullopt, {nlohmann::ordered_json{{"root", 2}}});
    const HarmonyPlan copy = plan;
    EXPECT_EQ(copy, plan);
    // This plan differs from the first in a single value inside a decision, 4 instead of 2, so
    // equality has to compare the contents of the decisions.
    EXPECT_NE(copy, HarmonyPlan(HarmonyProfile::normal, hash, {}, {}, false, HarmonyPolicy::phraseRouteV1,
                                std::nullopt, {nlohmann::ordered_json{{"root", 4}}}));
}

}  // namespace
}  // namespace reelvane::harmony
