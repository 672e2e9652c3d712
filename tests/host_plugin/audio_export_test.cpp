/*
 * Checks the audio export from its parts up to a whole render. The first half feeds small
 * hand-made rows and requests to the helpers that parse events, cut the timeline into blocks,
 * count and silence channel groups, size the output, read channel keys and convert samples. The
 * second half builds one busy job, renders it once on one thread and once on two, and compares the
 * files byte for byte. Times are in milliseconds at 44,100 frames a second, and a block holds at
 * most 512 frames.
 */
#include "audio_export.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::host::detail {
namespace {

using channels::EncodableList;
using channels::EncodableValue;

// Builds one event, in the order milliseconds, type, channel, data1, data2. The element count is
// not checked, so tests can also make rows of the wrong length.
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

// Runs the block loop with recording callbacks instead of a synthesizer. Both callbacks share the
// frame counter: rendering advances it and applying a row reads it, so each row is stored with the
// number of frames rendered before it. The cancel flag is fixed before the loop starts, so a
// cancelled trace covers only a stop ahead of the first block.
BlockTrace Trace(const EncodableList& rows, std::int64_t totalFrames, bool cancelled = false) {
    const std::vector<ExportRow> parsed = ExportRowsFromList(rows);
    const std::atomic<bool> cancel{cancelled};
    BlockTrace trace;
    std::int64_t at = 0;
    trace.finished = RunExportBlocks(
        parsed, totalFrames, cancel,
        [&](const ExportRow& row) { trace.applied.emplace_back(row.milliseconds, at); },
        [&](std::int64_t rendered, int count) {
            // Blocks must join without gap or overlap: each starts where the lengths so far end.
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
    // A time before zero applies at frame 0. 10 ms is 441 frames, so the first block is cut from
    // 512 to 441, and the next one runs its full length from there.
    EXPECT_EQ(trace.applied, (Applied{{-5.0, 0}, {0.0, 0}, {10.0, 441}}));
    ASSERT_GE(trace.blocks.size(), 2u);
    EXPECT_EQ(trace.blocks[0], (std::pair<std::int64_t, int>{0, 441}));
    EXPECT_EQ(trace.blocks[1], (std::pair<std::int64_t, int>{441, 512}));
    EXPECT_TRUE(trace.finished);
}

TEST(ExportBlocks, AnEarlierRowAfterALaterOneWaitsForItsTurn) {
    const BlockTrace trace = Trace({Row({20.0, 1, 0, 60, 100}), Row({10.0, 0, 0, 60, 0})}, 2000);
    // Rows apply in list order. The 10 ms row belongs at frame 441 but stands behind the 20 ms
    // row, so both apply at 882, and the first block is not cut at 441.
    EXPECT_EQ(trace.applied, (Applied{{20.0, 882}, {10.0, 882}}));
    EXPECT_EQ(trace.blocks.front(), (std::pair<std::int64_t, int>{0, 512}));
}

TEST(ExportBlocks, RowsAfterTheEndOrAtNoFiniteTimeNeverApplyAndBoundTheBlockAtTheEnd) {
    for (const double time : {1000.0, std::numeric_limits<double>::infinity()}) {
        const BlockTrace trace = Trace({Row({time, 1, 0, 60, 100})}, 1000);
        EXPECT_TRUE(trace.applied.empty()) << time;
        // 1000 ms is frame 44,100, far past the 1000 frames rendered, and infinity has no frame at
        // all. Neither row may cut a block, so only the end does: 512 + 488 = 1000.
        EXPECT_EQ(trace.blocks, (Blocks{{0, 512}, {512, 488}})) << time;
    }
}

TEST(ExportBlocks, RowsOfAnotherShapeAreSkipped) {
    const BlockTrace trace = Trace({Row({0, 1, 0, 60}), Row({0, 1, 0, 60, 100, 0}),
                                    EncodableValue(5), Row({1.0, 1, 0, 64, 100})},
                                   100);
    // Four elements, six elements and a bare number are dropped without stopping the rows after
    // them. The valid row at 1 ms is 44.1 frames, which rounds to 44.
    EXPECT_EQ(trace.applied, (Applied{{1.0, 44}}));
}

TEST(ExportBlocks, ACancelStopsBeforeTheNextBlock) {
    const BlockTrace trace = Trace({Row({0, 1, 0, 60, 100})}, 1000, true);
    EXPECT_FALSE(trace.finished);
    EXPECT_TRUE(trace.blocks.empty());
}

TEST(ExportRows, ElementsReadAsNumbersOrZero) {
    // Mixed number types are accepted in one row. The fraction of 1.9 is cut off rather than
    // rounded, and text or a boolean reads as 0 without rejecting the row.
    const std::vector<ExportRow> rows = ExportRowsFromList(
        {Row({std::int64_t{250}, 1.9, std::int32_t{3}, "x", EncodableValue(true)})});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].milliseconds, 250.0);
    EXPECT_EQ(rows[0].type, 1);
    EXPECT_EQ(rows[0].channel, 3);
    EXPECT_EQ(rows[0].data1, 0);
    EXPECT_EQ(rows[0].data2, 0);
}

TEST(ExportRows, OneBlockOfNumbersReadsAsItsRowsOfFive) {
    // Fourteen numbers make two rows of five, with four left over that do not form a third.
    const std::vector<std::int32_t> block{0, 2, 3, 7, 100, 250, 1, 3, 60, 90, 400, 0, 3, 60};
    const std::optional<std::vector<ExportRow>> rows = ExportRows(EncodableValue(block));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u) << "the row cut short at the end is left out";
    EXPECT_DOUBLE_EQ((*rows)[1].milliseconds, 250.0);
    EXPECT_EQ((*rows)[1].type, 1);
    EXPECT_EQ((*rows)[1].channel, 3);
    EXPECT_EQ((*rows)[1].data1, 60);
    EXPECT_EQ((*rows)[1].data2, 90);
    // The same rows as a list of rows, each in a form of its own, read the same.
    const std::optional<std::vector<ExportRow>> listed = ExportRows(EncodableValue(EncodableList{
        EncodableValue(std::vector<double>{0, 2, 3, 7, 100}), Row({250, 1, 3, 60, 90})}));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].data2, 100);
    EXPECT_EQ((*listed)[1].data1, 60);
    // Something that is no list gives no value at all, which callers can tell apart from a list
    // that holds no rows.
    EXPECT_FALSE(ExportRows(EncodableValue("rows")));
    EXPECT_FALSE(ExportRows(EncodableValue()));
    // The group count reads the flat form too: the highest channel in the block is 3, so groups 0
    // to 3 are needed.
    EXPECT_EQ(ExportGroupCount({{EncodableValue("events"), EncodableValue(block)}}), 4);
}

struct GroupCountCase {
    const char* name;
    channels::EncodableMap request;
    int groups;
};

class ExportGroups : public ::testing::TestWithParam<GroupCountCase> {};

// Channels count from 0, so the result is the highest usable channel plus one, and at least one
// group even for an empty request.
TEST_P(ExportGroups, OneMoreThanTheHighestChannelThatCanSound) {
    EXPECT_EQ(ExportGroupCount(GetParam().request), GetParam().groups);
}

// Makes a request with a single argument holding one channel key. The value 0 is not a real
// setting, so the expected counts rest on the key alone.
channels::EncodableMap Keyed(const char* argument, const char* channel) {
    return {{EncodableValue(argument),
             EncodableValue(channels::EncodableMap{{EncodableValue(channel), EncodableValue(0)}})}};
}

// Channels 0 to 16 are usable, giving 17 groups at most. The last case mixes channels 17 and -1, a
// row too short to count, and the keys "20" and "x": none raises the count above 1. The lambda
// turns each case's name into its test name, so names must be unique and hold only letters, digits
// or underscores.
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

// Here `silent` is a bit mask: bit n is set when group n has no note-on and stays clear when it
// has one.
struct SilentGroupsCase {
    const char* name;
    std::vector<ExportRow> rows;
    int groups;
    std::int32_t silent;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name on a failure instead
// of the struct's raw bytes.
void PrintTo(const SilentGroupsCase& c, std::ostream* os) { *os << c.name; }

class ExportSilentGroups : public ::testing::TestWithParam<SilentGroupsCase> {};

TEST_P(ExportSilentGroups, GroupsWithoutANoteOnAreSilent) {
    EXPECT_EQ(SilentExportGroups(GetParam().rows, GetParam().groups), GetParam().silent);
}

// With notes on channels 0 and 9 of ten groups, bits 1 to 8 stay set. In the case of other rows,
// channel 4 has a type 1 row with data2 of 0, and that still clears bit 4. With seventeen groups
// and a note on channel 16 only, bits 0 to 15 remain, which is 0xFFFF.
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

// The tail is 2000 ms, or 88,200 frames, and stands alone when the duration is not a number.
// Fractions of a frame are dropped: 0.99 ms is 43.659 frames and adds 43. A negative duration eats
// into the tail, so -1999.99 still fits while -2000 leaves nothing to render.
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
    // At 4 bytes a frame this is 2,147,483,644 bytes of samples. One more frame reaches 2^31 and
    // is refused.
    EXPECT_TRUE(ExportFramesFit(536'870'911.0));
    EXPECT_FALSE(ExportFramesFit(536'870'912.0));
}

// Parsing takes leading spaces and a sign, then stops at the first character that is no digit:
// "0x11" reads as 0, not 17. A key without digits or of another type is a key failure, while
// digits beyond 32 bits are a range failure; 2147483648 is one above the maximum.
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
        // Failures compare as strings, so the text counts and not the pointer. Null is replaced
        // first because a std::string must not be built from a null pointer.
        EXPECT_EQ(key.failure == nullptr ? std::string() : key.failure,
                  c.failure == nullptr ? std::string() : c.failure);
        if (c.failure == nullptr) {
            EXPECT_EQ(key.channel, c.channel);
        }
    }
}

// Scaling is by 32767 and cuts toward zero, so 0.5 gives 16383.5 and then 16383, the same size on
// both sides. Values past the range stop at its ends, and NaN becomes 0, since converting either
// directly to an integer is undefined in C++.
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

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

EncodableValue Ints(std::initializer_list<int> values) {
    EncodableList list;
    for (int value : values) list.emplace_back(value);
    return list;
}

EncodableValue Doubles(std::initializer_list<double> values) {
    EncodableList list;
    for (double value : values) list.emplace_back(value);
    return list;
}

// Builds one equaliser setting whose three lists have equal length, with every bandwidth 1.0.
// Callers must pass as many gains as frequencies.
EncodableValue Bands(std::initializer_list<double> frequencies,
                     std::initializer_list<double> gains) {
    std::vector<double> widths(frequencies.size(), 1.0);
    EncodableList bandwidths(widths.begin(), widths.end());
    return EncodableMap{{EncodableValue("frequencies"), Doubles(frequencies)},
                        {EncodableValue("gains"), Doubles(gains)},
                        {EncodableValue("bandwidths"), EncodableValue(bandwidths)}};
}

// Returns an empty string when the file cannot be opened, so a missing output shows up in the size
// check.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A band's take as the mixer meets it: four instruments with equalisers of different lengths
// and gains, reverb, and under the notes the host gain, reverb send and stage sway rows that
// cut blocks short, over many hand-offs between the threads. The mixer on its own thread
// writes the very bytes the one-thread render writes.
TEST(ExportThreads, TheMixerOnItsOwnThreadWritesTheSameFile) {
    constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // The render needs real instruments, so a machine without this sound font skips the test
    // rather than failing it.
    if (!std::filesystem::exists(kSoundFont)) GTEST_SKIP() << kSoundFont << " is not installed";
    EncodableList events;
    const auto row = [&](double ms, int type, int channel, int data1, int data2) {
        events.push_back(EncodableList{EncodableValue(ms), EncodableValue(type),
                                       EncodableValue(channel), EncodableValue(data1),
                                       EncodableValue(data2)});
    };
    // Channels 2 and 4 are left without notes, so the six groups include silent ones between
    // sounding ones.
    const int channels[4] = {0, 1, 3, 5};
    for (int beat = 0; beat < 24; ++beat) {
        const double at = 120.0 * beat;
        for (int c = 0; c < 4; ++c) {
            const int channel = channels[c];
            // The note-off below repeats this pitch expression. The two must stay equal, or the
            // note is never released.
            row(at + 3 * c, 1, channel, 60 + 4 * c + beat % 5, 90 + c);
            // The offset differs by channel here, while the next row falls at the same moment on
            // all four, so the take has both scattered and coinciding changes.
            row(at + 17 + c, 2, channel, 102, 40 + (beat * 7 + c) % 60);
            row(at + 41, 2, channel, 103, 50 + (beat * 3 + c) % 40);
            // Each channel gets this row every third beat, with a sign that flips between even and
            // odd beats, so it swings both ways.
            if (beat % 3 == c % 3) row(at + 55, 4, channel, 200, (beat % 2 == 0 ? 1 : -1) * 40'000);
            if (beat % 4 == 0) row(at + 60, 2, channel, 91, 20 + 10 * c);
            row(at + 100, 0, channel, 60 + 4 * c + beat % 5, 0);
        }
    }
    ExportStatus status;
    ExportJob job;
    // The job keeps only a pointer, so the status must outlive both runs.
    job.status = &status;
    job.soundFontPath = kSoundFont;
    job.reverbSettings = EncodableMap{{EncodableValue("enabled"), EncodableValue(true)},
                                      {EncodableValue("level"), EncodableValue(0.6)}};
    job.request = EncodableMap{
        {EncodableValue("durationMilliseconds"), EncodableValue(3000)},
        {EncodableValue("instruments"),
         EncodableMap{{EncodableValue("0"), Ints({0, 73})},
                      {EncodableValue("1"), Ints({0, 24})},
                      {EncodableValue("3"), Ints({0, 21})},
                      {EncodableValue("5"), Ints({0, 0})}}},
        {EncodableValue("channelGains"),
         EncodableMap{{EncodableValue("0"), EncodableValue(2.0)},
                      {EncodableValue("3"), EncodableValue(-4.0)}}},
        {EncodableValue("channelEqualizers"),
         EncodableMap{{EncodableValue("0"), Bands({400, 2500, 6000}, {3, 0, -2})},
                      {EncodableValue("1"), Bands({150, 300, 900, 2000, 5000}, {2, -3, 1, 4, -1})},
                      {EncodableValue("3"), Bands({700}, {5})},
                      {EncodableValue("5"), Bands({100, 800, 1600, 3200, 6400, 9000},
                                                  {-2, 2, -2, 2, -2, 2})}}},
        {EncodableValue("events"), EncodableValue(events)}};
    // The process id keeps test processes running side by side out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("export_threads_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    job.outputPath = (folder / "one.wav").string();
    ASSERT_EQ(RunExportJob(job, ExportThreads::kOne), "");
    job.outputPath = (folder / "two.wav").string();
    // Only the path and the thread mode change between the runs, so any difference in the bytes
    // comes from the threading.
    ASSERT_EQ(RunExportJob(job, ExportThreads::kTwo), "");
    EXPECT_EQ(status.progress.load(), 1.0);
    // Both files are read into memory before the folder goes, so a failed check below leaves
    // nothing on disk.
    const std::string one = FileBytes(folder / "one.wav");
    const std::string two = FileBytes(folder / "two.wav");
    std::filesystem::remove_all(folder);
    // A 44-byte header, then 4 bytes for each frame of the 2000 ms tail and the 3000 ms take: 44 +
    // 4 * 220,500 = 882,044 bytes.
    ASSERT_EQ(one.size(), 44u + 4u * (88'200u + 132'300u));
    // The search starts behind the header, whose bytes are not all zero. Without this check two
    // silent files would pass as equal.
    EXPECT_NE(one.find_first_not_of('\0', 44), std::string::npos) << "the take sounds";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
    EXPECT_TRUE(one == two);
}

}  // namespace
}  // namespace reelvane::host
