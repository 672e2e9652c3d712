// The export through the synth channel: answers, files left behind, progress and the host's
// lifetime.
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "host.h"
#include "host_plugin/host_fixture.h"

namespace reelvane::host {
namespace {

using namespace std::chrono_literals;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::Args;
using testing::HostTest;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
/// Long enough that a cancel or a destruction always comes mid-export, even on a busy machine.
constexpr std::int32_t kLongTake = 300'000;

// An event is a plain list read by position: time in ms, type, channel, data1, data2. In the
// requests below, type 1 starts a note and type 0 ends it.
EncodableValue Row(double ms, int type, int channel, int data1, int data2) {
    return EncodableList{EncodableValue(ms), EncodableValue(type), EncodableValue(channel),
                         EncodableValue(data1), EncodableValue(data2)};
}

/// A request with these arguments added to the output path and an empty events list
/// (a null value removes a key).
using Entries = std::vector<std::pair<const char*, EncodableValue>>;

EncodableValue Request(const std::string& outputPath, const Entries& more = {}) {
    EncodableMap map{{EncodableValue("outputPath"), EncodableValue(outputPath)},
                     {EncodableValue("events"), EncodableValue(EncodableList{})}};
    for (const auto& [key, value] : more) {
        if (value.isNull()) {
            map.erase(EncodableValue(key));
        } else {
            map[EncodableValue(key)] = value;
        }
    }
    return map;
}

// Writes the low byte first, as WAV headers need: Le(44'100, 4) gives the bytes 44 AC 00 00.
std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

/// The left samples of a 16-bit stereo WAV file's data.
std::vector<std::int16_t> LeftSamples(const std::string& wav) {
    std::vector<std::int16_t> left;
    // Samples start after the 44-byte header and a stereo frame takes 4 bytes, so each step skips
    // the right sample; a trailing partial frame is left out.
    for (std::size_t at = 44; at + 4 <= wav.size(); at += 4) {
        std::int16_t sample = 0;
        std::memcpy(&sample, wav.data() + at, 2);
        left.push_back(sample);
    }
    return left;
}

class ExportTest : public HostTest {
protected:
    /// Starts an export without waiting for its answer.
    std::future<MethodResponse> StartExport(const EncodableValue& request) {
        return synthChannel.invokeMethod("renderAudioFile", request);
    }
    double Progress() {
        const MethodResponse answer = Call("getAudioExportProgress");
        const auto* progress = answer.value().getIf<double>();
        return progress != nullptr ? *progress : -1.0;
    }
    /// Waits until the running export has rendered something.
    void AwaitSomeProgress(const std::future<MethodResponse>& pending) {
        // The loop also ends when the export has already answered or after 5 seconds, so a stalled
        // export makes a later check fail instead of spinning here forever.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (Progress() <= 0.0 && pending.wait_for(0s) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }

    // Must stay declared before output, which is initialised from it.
    ScratchFolder folder;
    const std::string output = folder / "take.wav";
};

TEST_F(ExportTest, WithoutADurationTheFileHoldsTheTwoSecondTailAndItsHeader) {
    ASSERT_GE(StartWithTinyFont(), 0);
    EXPECT_EQ(Call("renderAudioFile", Request(output)), MethodResponse::success(output));
    const std::string wav = ReadBytes(output);
    // 2 s * 44,100 frames * 4 bytes = 352,800 bytes of samples, plus the 44-byte header.
    ASSERT_EQ(wav.size(), 352'844u);
    // The RIFF size leaves out its own first 8 bytes: 352,844 - 8 = 352,836. 176,400 is the byte
    // rate, 44,100 frames of 4 bytes, and the 4 and 16 before the data tag are bytes per frame and
    // bits per sample.
    const std::string header = "RIFF" + Le(352'836, 4) + "WAVE" + "fmt " + Le(16, 4) + Le(1, 2) +
                               Le(2, 2) + Le(44'100, 4) + Le(176'400, 4) + Le(4, 2) + Le(16, 2) +
                               "data" + Le(352'800, 4);
    EXPECT_EQ(wav.substr(0, 44), header);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"}) << "no temporary file left";
    EXPECT_EQ(Progress(), 1.0);
}

TEST_F(ExportTest, ADurationOfOneSecondAddsItsFrames) {
    ASSERT_GE(StartWithTinyFont(), 0);
    ASSERT_TRUE(
        Call("renderAudioFile", Request(output, {{"durationMilliseconds", 1000}})).isSuccess());
    EXPECT_EQ(ReadBytes(output).size(), 44u + 132'300u * 4u);
}

TEST_F(ExportTest, IgnoredShapesStillExport) {
    ASSERT_GE(StartWithTinyFont(), 0);
    // Equaliser key 17, a number where a list belongs, an instrument with three entries and one
    // that is no list at all do not stop the export. The tolerance has limits: key 17 under
    // channelGains is an error.
    const EncodableValue request =
        Request(output, {{"channelEqualizers", Args({{"17", Args({{"frequencies", 100.0}})}})},
                         {"instruments", Args({{"0", testing::IntList({0, 0, 0})}, {"1", 5}})},
                         {"exportId", "e1"}});
    EXPECT_EQ(Call("renderAudioFile", request), MethodResponse::success(output));
}

// Every failure leaves the folder as it was: an existing output file unchanged, no
// temporary file.
struct FailureCase {
    std::string name;
    Entries arguments;
    std::string message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExportFailure : public ExportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExportFailure, AnswersRenderFailedAndLeavesTheFolderAsItWas) {
    ASSERT_GE(StartWithTinyFont(), 0);
    // An older file at the target shows that a failed export neither truncates nor removes it,
    // which holds only while the new data stays out of the final path until it is complete.
    WriteBytes(output, "an older take");
    EXPECT_EQ(Call("renderAudioFile", Request(output, GetParam().arguments)),
              MethodResponse::error("render_failed", GetParam().message));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(ReadBytes(output), "an older take");
}

// -2000 ms would cancel the two-second tail exactly and leave no frames. It gets the same answer
// as NaN and 1e12 ms, so the size message also covers durations that are not too long.
INSTANTIATE_TEST_SUITE_P(
    Export, ExportFailure,
    ::testing::Values(
        FailureCase{
            "NegativeDuration", {{"durationMilliseconds", -2000}}, "Export exceeds WAV size limit"},
        FailureCase{"NaNDuration",
                    {{"durationMilliseconds", std::nan("")}},
                    "Export exceeds WAV size limit"},
        FailureCase{
            "HugeDuration", {{"durationMilliseconds", 1e12}}, "Export exceeds WAV size limit"},
        FailureCase{"NoEvents", {{"events", nullptr}}, "Missing export events"},
        FailureCase{"EventsNotAList", {{"events", Args({})}}, "Missing export events"},
        FailureCase{"GainOfChannelSeventeen",
                    {{"channelGains", Args({{"17", 0.0}})}},
                    "Channel key out of range"},
        FailureCase{"InstrumentKeyNotANumber",
                    {{"instruments", Args({{"x", testing::IntList({0, 0})}})}},
                    "Channel key is not a number"},
        FailureCase{"EqualizerKeyNotANumber",
                    {{"channelEqualizers", Args({{"x", Args({})}})}},
                    "Channel key is not a number"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ExportTest, AnOutputThatCannotBeCreatedFailsLikeTheSoundFont) {
    ASSERT_GE(StartWithTinyFont(), 0);
    // Creating the file and loading the font share one message, so the answer does not tell which
    // of them failed. A missing parent folder is not created.
    for (const std::string& path : {folder / "missing/take.wav", std::string()}) {
        EXPECT_EQ(Call("renderAudioFile", Request(path)),
                  MethodResponse::error("render_failed", "Cannot create export or load SF2"));
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(ExportTest, AnOutputPathThatIsAFolderFailsAtTheRenameAndStays) {
    ASSERT_GE(StartWithTinyFont(), 0);
    // The temporary file can still be written beside this folder; only the final rename fails,
    // because a file cannot replace a directory. The temporary file must then be removed too.
    std::filesystem::create_directory(output);
    EXPECT_EQ(Call("renderAudioFile", Request(output)),
              MethodResponse::error("render_failed", "Export write failed"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
    EXPECT_TRUE(std::filesystem::is_directory(output));
}

// A disk that fills up (or meets a quota, a size limit, a read-only turn) part-way through the
// render: the answer names the cause in words the application knows, and no file stays.
TEST_F(ExportTest, AWriteRefusedPartWayAnswersItsCauseAndLeavesNothing) {
    ASSERT_GE(StartWithTinyFont(), 0);
    const std::pair<int, const char*> causes[] = {{ENOSPC, "No space left on the disk"},
                                                  {EDQUOT, "Disk quota exceeded"},
                                                  {EFBIG, "File too large for the file system"},
                                                  {EACCES, "Location not writable"}};
    for (const auto& [number, text] : causes) {
        SCOPED_TRACE(text);
        // The limit lies below the 352,844 bytes of this export, so the refusal comes after the
        // file was created and written in part.
        testing::FailWritesAfter(100'000, number);
        const MethodResponse answer = Call("renderAudioFile", Request(output));
        // Switched off before the checks and the next round, as the setting outlives the call.
        testing::FailWritesAfter(0, 0);
        EXPECT_EQ(answer, MethodResponse::error("render_failed", text));
        EXPECT_TRUE(folder.Names().empty());
    }
}

TEST_F(ExportTest, WithoutASoundFontPathNothingStarts) {
    // Nothing has loaded a font yet, so the request is refused before an export begins: the code
    // is soundfont, not render_failed, and progress stays at 0. Cancelling with nothing running
    // still succeeds.
    EXPECT_EQ(Call("renderAudioFile", Request(output)),
              MethodResponse::error("soundfont", "No loaded SF2"));
    EXPECT_EQ(Call("cancelAudioExport"), MethodResponse::success());
    EXPECT_EQ(Progress(), 0.0);
}

TEST_F(ExportTest, ASoundFontThatFailedToLoadIsTriedAgainAndFails) {
    ASSERT_TRUE(Call("init").isSuccess());
    // The failed load still leaves its path behind, so the export gets past the check for a font
    // and fails in its own attempt to load it.
    ASSERT_FALSE(Call("loadSoundfont", Args({{"path", folder / "none.sf2"}})).isSuccess());
    EXPECT_EQ(Call("renderAudioFile", Request(output)),
              MethodResponse::error("render_failed", "Cannot create export or load SF2"));
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(ExportTest, ASecondRequestWhileOneRunsIsBusyAndTheFirstCompletes) {
    ASSERT_GE(StartWithTinyFont(), 0);
    // Ten seconds of audio keep the first export busy while the second call is made. The refusal
    // must not disturb it or create other.wav.
    auto first = StartExport(Request(output, {{"durationMilliseconds", 10'000}}));
    EXPECT_EQ(Call("renderAudioFile", Request(folder / "other.wav")),
              MethodResponse::error("busy", "An export is already running"));
    EXPECT_EQ(testing::Await(std::move(first)), MethodResponse::success(output));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
}

TEST_F(ExportTest, ACancelledExportLeavesNoFileAndKeepsItsProgress) {
    ASSERT_GE(StartWithTinyFont(), 0);
    auto pending = StartExport(Request(output, {{"durationMilliseconds", kLongTake}}));
    // Cancelling before the first block would leave progress at 0, so the test waits until
    // rendering is under way.
    AwaitSomeProgress(pending);
    EXPECT_EQ(Call("cancelAudioExport"), MethodResponse::success());
    EXPECT_EQ(testing::Await(std::move(pending)),
              MethodResponse::error("render_failed", "Export cancelled"));
    EXPECT_TRUE(folder.Names().empty());
    const double progress = Progress();
    EXPECT_GT(progress, 0.0);
    EXPECT_LT(progress, 1.0);
}

TEST_F(ExportTest, ProgressStartsAgainAtZeroAndAnIdleCancelIsForgotten) {
    ASSERT_GE(StartWithTinyFont(), 0);
    ASSERT_TRUE(Call("renderAudioFile", Request(output)).isSuccess());
    EXPECT_EQ(Progress(), 1.0);
    // Fails before its first block: the progress shows the fresh start.
    ASSERT_FALSE(Call("renderAudioFile", Request(output, {{"events", nullptr}})).isSuccess());
    EXPECT_EQ(Progress(), 0.0);
    // With nothing running, the cancel must not be remembered, or the export that follows would
    // stop at once.
    EXPECT_EQ(Call("cancelAudioExport"), MethodResponse::success());
    EXPECT_EQ(Call("renderAudioFile", Request(output)), MethodResponse::success(output));
}

TEST_F(ExportTest, TheExportNeverWaitsForTheLiveMutex) {
    ASSERT_GE(StartWithTinyFont(), 0);
    // Held for the whole call: if the export, or the handler that starts it, waited for this
    // mutex, no answer could arrive.
    const std::lock_guard lock(host->mutex());
    EXPECT_EQ(Call("renderAudioFile", Request(output, {{"durationMilliseconds", 500}})),
              MethodResponse::success(output));
}

TEST_F(ExportTest, DestroyingTheHostMidExportLeavesNoAnswerAndNoFile) {
    ASSERT_GE(StartWithTinyFont(), 0);
    auto pending = StartExport(Request(output, {{"durationMilliseconds", kLongTake}}));
    AwaitSomeProgress(pending);
    // Destroys the host while its worker is still rendering. The pending call then ends with
    // neither success nor error, which is what isUnanswered reports.
    registrar.destroyPlugins();
    const MethodResponse answer = testing::Await(std::move(pending));
    EXPECT_TRUE(answer.isUnanswered()) << answer.errorCode();
    // The completion the worker posted runs after the host is gone and does nothing.
    std::promise<void> drained;
    // The runner takes tasks in order, so once this one has run, the completion posted earlier has
    // run as well.
    registrar.runner().postTask([&drained] { drained.set_value(); });
    EXPECT_EQ(drained.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(folder.Names().empty());
}

// A program-73 note at 100 ms on a real General MIDI SoundFont.
class ExportSoundTest : public ExportTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kTimGm6mb)) GTEST_SKIP() << kTimGm6mb << " is not installed";
        ASSERT_TRUE(Call("init").isSuccess());
        ASSERT_TRUE(Call("loadSoundfont", Args({{"path", kTimGm6mb}})).isSuccess());
    }
    // Everything but the path is fixed, so two of these requests differ only in where they write.
    // The note starts at 100 ms and ends at 500 ms, inside the 600 ms duration.
    EncodableValue FluteRequest(const std::string& path) {
        return Request(path,
                       {{"durationMilliseconds", 600},
                        {"instruments", Args({{"0", testing::IntList({0, 73})}})},
                        {"channelGains", Args({{"0", 3.0}})},
                        {"events", EncodableList{Row(100, 1, 0, 72, 110), Row(500, 0, 0, 72, 0)}}});
    }
};

TEST_F(ExportSoundTest, TheNoteSoundsFromItsFrameOn) {
    ASSERT_EQ(Call("renderAudioFile", FluteRequest(output)), MethodResponse::success(output));
    const std::vector<std::int16_t> left = LeftSamples(ReadBytes(output));
    // 88,200 frames of tail plus 0.6 * 44,100 = 26,460. The size must hold before peak indexes
    // into the vector.
    ASSERT_EQ(left.size(), 88'200u + 26'460u);
    const auto peak = [&](std::size_t from, std::size_t to) {
        int found = 0;
        for (std::size_t i = from; i < to; ++i) found = std::max(found, std::abs(int{left[i]}));
        return found;
    };
    // 100 ms is frame 4410. Demanding exact zero before it catches a note that begins early as
    // well as stray noise; the 2205 frames after it are 50 ms.
    EXPECT_EQ(peak(0, 4410), 0) << "silent before the note";
    EXPECT_GT(peak(4410, 4410 + 2205), 300) << "sounding within 50 ms";
}

TEST_F(ExportSoundTest, OneRequestGivesTheSameBytesTwice) {
    const std::string second = folder / "again.wav";
    ASSERT_TRUE(Call("renderAudioFile", FluteRequest(output)).isSuccess());
    ASSERT_TRUE(Call("renderAudioFile", FluteRequest(second)).isSuccess());
    const std::string bytes = ReadBytes(output);
    EXPECT_EQ(bytes.size(), 44u + (88'200u + 26'460u) * 4u);
    // Compared as a bool so that a mismatch does not print hundreds of kilobytes of binary data.
    EXPECT_TRUE(bytes == ReadBytes(second));
}

TEST_F(ExportSoundTest, GroupsNoChannelCanSoundOnChangeNothing) {
    // A neutral gain on channel 16 makes the export render all 17 groups instead of one.
    const EncodableValue allGroups = Request(
        folder / "all_groups.wav",
        {{"durationMilliseconds", 600},
         {"instruments", Args({{"0", testing::IntList({0, 73})}})},
         {"channelGains", Args({{"0", 3.0}, {"16", 0.0}})},
         {"events", EncodableList{Row(100, 1, 0, 72, 110), Row(500, 0, 0, 72, 0)}}});
    // The two requests must stay the same apart from the gain on channel 16, since the comparison
    // covers the whole file. Rendering the 16 extra groups may not change a single bit of the mix.
    ASSERT_TRUE(Call("renderAudioFile", FluteRequest(output)).isSuccess());
    ASSERT_TRUE(Call("renderAudioFile", allGroups).isSuccess());
    EXPECT_TRUE(ReadBytes(output) == ReadBytes(folder / "all_groups.wav"));
}

}  // namespace
}  // namespace reelvane::host
