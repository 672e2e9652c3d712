#include "audio_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::host::detail {
namespace {

using channels::EncodableList;
using channels::EncodableValue;

EncodableValue Row(std::initializer_list<EncodableValue> elements) {
    return EncodableValue(EncodableList(elements));
}

/// What the block loop did: each applied row's time with the frame it came before, and
/// each block as (first frame, length).
struct BlockTrace {
    std::vector<std::pair<double, std::int64_t>> applied;
    std::vector<std::pair<std::int64_t, int>> blocks;
    bool finished = false;
};

BlockTrace Trace(const EncodableList& rows, std::int64_t totalFrames, bool cancelled = false) {
    const std::vector<ExportRow> parsed = ExportRowsFromList(rows);
    const std::atomic<bool> cancel{cancelled};
    BlockTrace trace;
    std::int64_t at = 0;
    trace.finished = RunExportBlocks(
        parsed, totalFrames, cancel,
        [&](const ExportRow& row) { trace.applied.emplace_back(row.milliseconds, at); },
        [&](std::int64_t rendered, int count) {
            EXPECT_EQ(rendered, at);
            trace.blocks.emplace_back(rendered, count);
            at += count;
        });
    return trace;
}

using Applied = std::vector<std::pair<double, std::int64_t>>;
using Blocks = std::vector<std::pair<std::int64_t, int>>;

TEST(ExportBlocks, RowsApplyAtTheirNearestFrameAndCutTheBlockThere) {
    const BlockTrace trace = Trace(
        {Row({-5.0, 1, 0, 60, 100}), Row({0, 1, 0, 62, 100}), Row({10.0, 0, 0, 60, 0})}, 2000);
    EXPECT_EQ(trace.applied, (Applied{{-5.0, 0}, {0.0, 0}, {10.0, 441}}));
    ASSERT_GE(trace.blocks.size(), 2u);
    EXPECT_EQ(trace.blocks[0], (std::pair<std::int64_t, int>{0, 441}));
    EXPECT_EQ(trace.blocks[1], (std::pair<std::int64_t, int>{441, 512}));
    EXPECT_TRUE(trace.finished);
}

TEST(ExportBlocks, AnEarlierRowAfterALaterOneWaitsForItsTurn) {
    const BlockTrace trace = Trace({Row({20.0, 1, 0, 60, 100}), Row({10.0, 0, 0, 60, 0})}, 2000);
    EXPECT_EQ(trace.applied, (Applied{{20.0, 882}, {10.0, 882}}));
    EXPECT_EQ(trace.blocks.front(), (std::pair<std::int64_t, int>{0, 512}));
}

TEST(ExportBlocks, RowsAfterTheEndOrAtNoFiniteTimeNeverApplyAndBoundTheBlockAtTheEnd) {
    for (const double time : {1000.0, std::numeric_limits<double>::infinity()}) {
        const BlockTrace trace = Trace({Row({time, 1, 0, 60, 100})}, 1000);
        EXPECT_TRUE(trace.applied.empty()) << time;
        EXPECT_EQ(trace.blocks, (Blocks{{0, 512}, {512, 488}})) << time;
    }
}

TEST(ExportBlocks, RowsOfAnotherShapeAreSkipped) {
    const BlockTrace trace = Trace({Row({0, 1, 0, 60}), Row({0, 1, 0, 60, 100, 0}),
                                    EncodableValue(5), Row({1.0, 1, 0, 64, 100})},
                                   100);
    EXPECT_EQ(trace.applied, (Applied{{1.0, 44}}));
}

TEST(ExportBlocks, ACancelStopsBeforeTheNextBlock) {
    const BlockTrace trace = Trace({Row({0, 1, 0, 60, 100})}, 1000, true);
    EXPECT_FALSE(trace.finished);
    EXPECT_TRUE(trace.blocks.empty());
}

TEST(ExportRows, ElementsReadAsNumbersOrZero) {
    const std::vector<ExportRow> rows = ExportRowsFromList(
        {Row({std::int64_t{250}, 1.9, std::int32_t{3}, "x", EncodableValue(true)})});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].milliseconds, 250.0);
    EXPECT_EQ(rows[0].type, 1);
    EXPECT_EQ(rows[0].channel, 3);
    EXPECT_EQ(rows[0].data1, 0);
    EXPECT_EQ(rows[0].data2, 0);
}

struct GroupCountCase {
    const char* name;
    channels::EncodableMap request;
    int groups;
};

class ExportGroups : public ::testing::TestWithParam<GroupCountCase> {};

TEST_P(ExportGroups, OneMoreThanTheHighestChannelThatCanSound) {
    EXPECT_EQ(ExportGroupCount(GetParam().request), GetParam().groups);
}

channels::EncodableMap Keyed(const char* argument, const char* channel) {
    return {{EncodableValue(argument),
             EncodableValue(channels::EncodableMap{{EncodableValue(channel), EncodableValue(0)}})}};
}

INSTANTIATE_TEST_SUITE_P(
    Export, ExportGroups,
    ::testing::Values(
        GroupCountCase{"NothingNamedIsOneGroup", {}, 1},
        GroupCountCase{"RowChannels",
                       {{EncodableValue("events"),
                         EncodableValue(EncodableList{Row({0.0, 1, 3, 60, 90}),
                                                      Row({0.0, 1, 9, 36, 90})})}},
                       10},
        GroupCountCase{"AnInstrumentKey", Keyed("instruments", "12"), 13},
        GroupCountCase{"AGainKey", Keyed("channelGains", " 5"), 6},
        GroupCountCase{"AnEqualizerKeyOfTheLastGroup", Keyed("channelEqualizers", "16"), 17},
        GroupCountCase{"ChannelsOutsideTheGroupsCannotSound",
                       {{EncodableValue("events"),
                         EncodableValue(EncodableList{Row({0.0, 1, 17, 60, 90}),
                                                      Row({0.0, 1, -1, 60, 90}),
                                                      Row({0.0, 1, 40})})},
                        {EncodableValue("instruments"),
                         EncodableValue(channels::EncodableMap{
                             {EncodableValue("20"), EncodableValue(0)},
                             {EncodableValue("x"), EncodableValue(0)}})}},
                       1}),
    [](const auto& info) { return info.param.name; });

struct SilentGroupsCase {
    const char* name;
    std::vector<ExportRow> rows;
    int groups;
    std::int32_t silent;
};

void PrintTo(const SilentGroupsCase& c, std::ostream* os) { *os << c.name; }

class ExportSilentGroups : public ::testing::TestWithParam<SilentGroupsCase> {};

TEST_P(ExportSilentGroups, GroupsWithoutANoteOnAreSilent) {
    EXPECT_EQ(SilentExportGroups(GetParam().rows, GetParam().groups), GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(
    Export, ExportSilentGroups,
    ::testing::Values(
        SilentGroupsCase{"NoRowsLeaveEveryGroupSilent", {}, 3, 0b111},
        SilentGroupsCase{"ANoteOnKeepsItsGroup",
                         {{0.0, 1, 0, 60, 90}, {10.0, 1, 9, 36, 90}},
                         10,
                         0b0111111110},
        // Only a note-on starts a voice: controllers, bends, sway and note-offs alone do not.
        SilentGroupsCase{"OtherRowsDoNotSound",
                         {{0.0, 0, 0, 60, 0}, {0.0, 2, 1, 7, 90}, {0.0, 3, 2, 0, 8192},
                          {0.0, 4, 3, 100, 0}, {0.0, 1, 4, 60, 0}},
                         5,
                         0b01111},
        SilentGroupsCase{"ChannelsOutsideTheGroupsChangeNothing",
                         {{0.0, 1, 17, 60, 90}, {0.0, 1, -1, 60, 90}},
                         2,
                         0b11},
        SilentGroupsCase{"AllSeventeenGroups", {{0.0, 1, 16, 60, 90}}, 17, 0xFFFF}),
    [](const auto& info) { return info.param.name; });

TEST(ExportFrames, TheTailPlusTheDurationWithinTheHeaderLimit) {
    EXPECT_EQ(TotalExportFrames(EncodableValue()), 88'200.0);
    EXPECT_EQ(TotalExportFrames(EncodableValue("1000")), 88'200.0);
    EXPECT_EQ(TotalExportFrames(EncodableValue(1000)), 132'300.0);
    EXPECT_EQ(TotalExportFrames(EncodableValue(std::int64_t{1000})), 132'300.0);
    EXPECT_EQ(TotalExportFrames(EncodableValue(0.99)), 88'243.0);
    EXPECT_TRUE(ExportFramesFit(TotalExportFrames(EncodableValue(-1999.99))));
    for (const double duration : {-2000.0, std::nan(""), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(ExportFramesFit(TotalExportFrames(EncodableValue(duration)))) << duration;
    }
    EXPECT_TRUE(ExportFramesFit(536'870'911.0));
    EXPECT_FALSE(ExportFramesFit(536'870'912.0));
}

TEST(ExportChannelKeys, ReadAsDecimalTextWithinThirtyTwoBits) {
    const struct {
        EncodableValue key;
        std::int32_t channel;
        const char* failure;
    } cases[] = {
        {EncodableValue("3"), 3, nullptr},
        {EncodableValue(" +7 and more"), 7, nullptr},
        {EncodableValue("-1"), -1, nullptr},
        {EncodableValue("0x11"), 0, nullptr},
        {EncodableValue("x"), 0, export_error::kChannelKey},
        {EncodableValue(""), 0, export_error::kChannelKey},
        {EncodableValue("-"), 0, export_error::kChannelKey},
        {EncodableValue(3), 0, export_error::kChannelKey},
        {EncodableValue("2147483648"), 0, export_error::kChannelRange},
        {EncodableValue("-99999999999999999999"), 0, export_error::kChannelRange},
    };
    for (const auto& c : cases) {
        const ChannelKey key = ChannelFromKey(c.key);
        EXPECT_EQ(key.failure == nullptr ? std::string() : key.failure,
                  c.failure == nullptr ? std::string() : c.failure);
        if (c.failure == nullptr) {
            EXPECT_EQ(key.channel, c.channel);
        }
    }
}

TEST(ExportSamples, SaturateInsteadOfWrapping) {
    EXPECT_EQ(SampleToInt16(0.5f), 16383);
    EXPECT_EQ(SampleToInt16(-0.5f), -16383);
    EXPECT_EQ(SampleToInt16(1.0f), 32767);
    EXPECT_EQ(SampleToInt16(1.5f), 32767);
    EXPECT_EQ(SampleToInt16(-1.5f), -32768);
    EXPECT_EQ(SampleToInt16(std::numeric_limits<float>::infinity()), 32767);
    EXPECT_EQ(SampleToInt16(std::nanf("")), 0);
}

}  // namespace
}  // namespace reelvane::host::detail
