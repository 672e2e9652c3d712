#include "core/harmony/harmony_models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

namespace reelvane::harmony {
namespace {

struct CacheKeyCase {
    std::string name;
    HarmonyRequest request;
    std::string key;
};

void PrintTo(const CacheKeyCase& c, std::ostream* out) { *out << c.name; }

class HarmonyRequestCacheKeyTest : public ::testing::TestWithParam<CacheKeyCase> {};

TEST_P(HarmonyRequestCacheKeyTest, NamesEverythingThatChangesThePlan) {
    EXPECT_EQ(GetParam().request.cacheKey().toStdString(), GetParam().key);
}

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
    EXPECT_EQ(harmonyProfileFromName(u"Rich"), HarmonyProfile::normal);
    EXPECT_EQ(harmonyProfileFromName(u""), HarmonyProfile::normal);
    EXPECT_EQ(harmonyProfileText(HarmonyProfile::rich), QStringLiteral("HarmonyProfile.rich"));
    EXPECT_EQ(harmonyPolicyText(HarmonyPolicy::melodyTimed), QStringLiteral("HarmonyPolicy.melodyTimed"));
}

TEST(HarmonyRequestTest, OnlyTheLegacyRouteIsNotWholeTune) {
    EXPECT_FALSE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::legacy151).isWholeTune());
    EXPECT_TRUE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1).isWholeTune());
    EXPECT_TRUE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::phraseAwareReel).isWholeTune());
    EXPECT_TRUE(HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::melodyTimed).isWholeTune());
}

TEST(HarmonyEventTest, WritesTheRootAsBassAndAutoAsSource) {
    const HarmonyEvent event(0.0, 3.0, 7, 5, QStringLiteral("major"), {7, 11, 2}, 0.5,
                             QStringLiteral("major; melody/metric fit; dance boundary"));
    const auto json = event.toJson();
    EXPECT_EQ(json.dump(),
              R"({"startQuarter":0.0,"endQuarter":3.0,"rootPitchClass":7,"quality":"major",)"
              R"("pitchClasses":[7,11,2],"bassPitchClass":7,"scaleDegree":5,"confidence":0.5,)"
              R"("source":"auto","reason":"major; melody/metric fit; dance boundary"})");
}

TEST(HarmonyEventTest, CopyWithReplacesOnlyTheGivenFields) {
    const HarmonyEvent event(0.0, 3.0, 2, 1, QStringLiteral("major"), {2, 6, 9}, 0.9,
                             QStringLiteral("a"));
    const HarmonyEvent merged = event.copyWith({.endQuarter = 6.0, .confidence = 0.4});
    EXPECT_EQ(merged, HarmonyEvent(0.0, 6.0, 2, 1, QStringLiteral("major"), {2, 6, 9}, 0.4,
                                   QStringLiteral("a")));
}

}  // namespace
}  // namespace reelvane::harmony
