#include "core/harmony/harmony_engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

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

}  // namespace
}  // namespace reelvane::harmony
