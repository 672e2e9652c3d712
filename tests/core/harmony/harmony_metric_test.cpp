/*
 * Checks the weight that metric gives to a position in a bar, for a table of meters and offsets.
 * Offsets count quarter notes from the bar start, so the second beat of 6/8 lies at 1.5. Each row
 * is one test, which passes its meter and offset straight to metric.
 */
#include "core/harmony/harmony_engine_detail.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace reelvane::harmony::detail {
namespace {

struct MetricCase {
    std::string name;
    const char16_t* meter;
    // May lie slightly below zero, for a note that falls just before the barline.
    double offset;
    double weight;
};

void PrintTo(const MetricCase& c, std::ostream* out) { *out << c.name; }

class HarmonyMetricTest : public ::testing::TestWithParam<MetricCase> {};

TEST_P(HarmonyMetricTest, WeighsThePositionInTheBar) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(metric(c.meter, c.offset), c.weight);
}

INSTANTIATE_TEST_SUITE_P(
    Meters, HarmonyMetricTest,
    ::testing::Values(MetricCase{"jig_second_beat", u"6/8", 1.5, 0.75},
                      MetricCase{"jig_between_beats", u"6/8", 1.0, 0.3},
                      MetricCase{"jig_just_before_beat_is_off_it", u"6/8", 1.4995, 0.3},
                      MetricCase{"jig_just_after_beat_is_on_it", u"6/8", 1.5005, 0.75},
                      MetricCase{"slip_jig_second_beat", u"9/8", 1.5, 0.65},
                      MetricCase{"slip_jig_third_beat", u"9/8", 3.0, 0.75},
                      MetricCase{"slide_fourth_beat", u"12/8", 4.5, 0.6},
                      MetricCase{"slide_half_bar", u"12/8", 3.0, 0.75},
                      MetricCase{"three_eight_second_eighth", u"3/8", 0.5, 0.3},
                      MetricCase{"common_half_bar", u"4/4", 2.0, 0.75},
                      MetricCase{"common_second_beat", u"4/4", 1.0, 0.55},
                      MetricCase{"common_last_beat", u"4/4", 3.0, 0.55},
                      MetricCase{"common_off_beat", u"4/4", 2.5, 0.3},
                      MetricCase{"waltz_second_beat", u"3/4", 1.0, 0.5},
                      MetricCase{"waltz_third_beat", u"3/4", 2.0, 0.55},
                      MetricCase{"polka_second_beat", u"2/4", 1.0, 0.65},
                      MetricCase{"cut_time_beat", u"2/2", 1.0, 0.65},
                      MetricCase{"symbol_c_counts_as_four_four", u"C", 2.0, 0.75},
                      MetricCase{"symbol_cut_counts_as_four_four", u"C|", 2.0, 0.75},
                      MetricCase{"meter_without_digits", u"free", 2.0, 0.75},
                      MetricCase{"downbeat_just_after", u"6/8", 0.0009, 1.0},
                      MetricCase{"downbeat_just_before", u"3/4", -0.0009, 1.0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::harmony::detail
