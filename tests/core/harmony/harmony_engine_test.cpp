#include "core/harmony/harmony_engine.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/harmony/harmony_engine_detail.h"
#include "core/harmony/playback_map_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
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
    nlohmann::ordered_json source{{"meter", c.meter}, {"runtime", nlohmann::ordered_json::object()}};
    if (c.rhythm) source["runtime"]["rhythm"] = *c.rhythm;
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
    EXPECT_FALSE(AutoHarmonyEngine::isReel(source));
    EXPECT_FALSE(AutoHarmonyEngine::supportsMelodyTiming(source));
}

using testing::PlaybackMapBuilder;

TEST(HarmonyKeyRunTest, CutsTheMelodyWhereTheKeyTextChanges) {
    PlaybackMapBuilder map("D", "4/4", "reel", 4.0);
    map.bars(4).run(0.0, 2.0, {62, 64, 67, 69, 71, 72, 62, 64});
    for (const int i : {2, 3, 4}) map.json()["events"][i]["key"] = "G";
    map.json()["events"][5]["key"] = "G";
    map.json()["events"][6]["key"] = "D";
    map.json()["duration"] = 17.0;
    const auto tune = detail::analyzeTune(map.build(), HarmonyPolicy::legacy151);
    EXPECT_EQ(detail::keyRuns(tune), (std::vector<detail::KeyRun>{{0, 2, 0.0, 4.0}, {2, 6, 4.0, 12.0}, {6, 8, 12.0, 17.0}}));
}

TEST(HarmonyRouteFilterTest, AdmitsChordsWithTheirFifthAndSpreadColourTones) {
    const TonalRegion cMajor(0.0, 4.0, audio::HarmonyKey(0, audio::HarmonyMode::major),
                             audio::HarmonyKey(0, audio::HarmonyMode::major), 0.8);
    std::vector<std::string> refused;
    for (const auto& candidate : detail::candidates(cMajor, HarmonyProfile::rich)) {
        if (!detail::routeSupports(candidate)) {
            refused.push_back(std::to_string(candidate.root) + " " + candidate.quality.toStdString());
        }
    }
    // No fifth (B diminished), or two colour tones at most a tone apart as numbers (E and D
    // over C, F and E over D, ...). C and B over A are 11 apart as numbers and pass.
    EXPECT_EQ(refused,
              (std::vector<std::string>{"0 add2", "2 minorAdd2", "5 add2", "7 add2", "11 diminished"}));
}

TEST(HarmonyGenerateTest, AnalysisFailuresReachTheEntryAsStateOrFormatErrors) {
    PlaybackMapBuilder empty("D", "4/4", "reel", 4.0);
    empty.bars(2);
    EXPECT_THROW(detail::generate(empty.build(), HarmonyProfile::normal, QString(64, u'0'), HarmonyPolicy::phraseRouteV1),
                 StateError);
    PlaybackMapBuilder badKey("H", "4/4", "reel", 4.0);
    badKey.bars(1).run(0.0, 1.0, {62, 64, 66, 67});
    EXPECT_THROW(detail::generate(badKey.build(), HarmonyProfile::normal, QString(64, u'0'), HarmonyPolicy::legacy151),
                 FormatException);
}

}  // namespace
}  // namespace reelvane::harmony
