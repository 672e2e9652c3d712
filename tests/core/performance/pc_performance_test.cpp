#include "core/performance/pc_performance.h"

#include <gtest/gtest.h>

#include <string>

namespace reelvane::performance {
namespace {

struct SendCase {
    std::string name;
    int program;
    const char16_t* style;
    int expected;
};

class EffectSendTest : public testing::TestWithParam<SendCase> {};

TEST_P(EffectSendTest, GivesTheSendLevel) {
    EXPECT_EQ(PcPerformance::effects(GetParam().program, GetParam().style), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, EffectSendTest,
                         testing::Values(SendCase{"piano_session", 0, u"session", 6},
                                         SendCase{"piano_natural", 0, u"natural", 2},
                                         SendCase{"piano_plain", 0, u"plain", 0},
                                         SendCase{"guitar_natural_not_below_zero", 24, u"natural",
                                                  1},
                                         SendCase{"guitar_plain_clamped", 24, u"plain", 0},
                                         SendCase{"pipes_session", 109, u"session", 7},
                                         SendCase{"fiddle_session", 110, u"session", 0},
                                         SendCase{"fiddle_natural", 110, u"natural", 0},
                                         SendCase{"fiddle_plain", 110, u"plain", 0},
                                         SendCase{"bodhran_session", -1, u"session", 0},
                                         SendCase{"unlisted_session", 40, u"session", 9},
                                         SendCase{"unknown_style_has_no_base", 40, u"loud", 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::performance
