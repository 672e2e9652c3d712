/*
 * Runs FilesChannel and PowerChannel against fake plugin channels. A test scripts the answer for a
 * method, waits for the call, then checks the value or the exception, and in places the arguments
 * the fake recorded. The point throughout is which failures become a plain value and which reach
 * the caller, since a null, an error answer, an absent handler and a value of the wrong type are
 * treated differently from method to method.
 */
#include "core/platform/files_channel.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/foundation/errors.h"
#include "core/platform/channel_errors.h"
#include "core/platform/power_channel.h"
#include "support/recording_plugin.h"

namespace reelvane::platform {
namespace {

using channels::MethodResponse;
using testing::ArgumentMap;
using testing::Await;
using testing::kFakeFilesChannel;

/// How the fake answers one call: a response, or no handler at all.
struct Answer {
    std::optional<MethodResponse> response;  // none: the channel has no handler
};

// Not the same as a null answer: with a null the handler is there and replies, while here script()
// takes the handler away.
const Answer kMissing{std::nullopt};
Answer answered(MethodResponse response) { return Answer{std::move(response)}; }

class FilesChannelTest : public ::testing::Test {
protected:
    // Without a response the method name is ignored, because removeHandler works on the whole
    // channel. A test that needs other answers as well should therefore use kMissing last.
    void script(const std::string& method, const Answer& answer) {
        if (answer.response) {
            fake.plugin.answer(kFakeFilesChannel, method, *answer.response);
        } else {
            fake.plugin.removeHandler(kFakeFilesChannel);
        }
    }

    // Must stay declared before files, whose initializer uses fake.messenger; members are built in
    // this order and destroyed in reverse.
    testing::FakePluginChannels fake;
    FilesChannel files{fake.messenger};
};

struct LayoutCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique within the suite.
    const char* name;
    Answer answer;
    bool expected;
};

class StartUpLayoutQueryTest : public FilesChannelTest,
                               public ::testing::WithParamInterface<LayoutCase> {};

// An error answer and a missing handler must come back as false too, not as an exception.
TEST_P(StartUpLayoutQueryTest, CountsEverythingButTrueAsFalse) {
    script("isIOSAppOnMac", GetParam().answer);
    EXPECT_EQ(Await(files.isIOSAppOnMac()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartUpLayoutQueryTest,
    ::testing::Values(LayoutCase{"true", answered(MethodResponse::success(true)), true},
                      LayoutCase{"null", answered(MethodResponse::success()), false},
                      LayoutCase{"missing", kMissing, false},
                      LayoutCase{"error", answered(MethodResponse::error("x", "y")), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PendingCase {
    const char* name;
    Answer answer;
    std::optional<PendingShareFile> expected;
};

class PendingImportTest : public FilesChannelTest,
                          public ::testing::WithParamInterface<PendingCase> {};

// A name of the wrong type yields no file here instead of a TypeError, unlike the soundfont calls
// below.
TEST_P(PendingImportTest, TakesOnlyATextNameAndContent) {
    script("takePendingReelVaneImport", GetParam().answer);
    EXPECT_EQ(Await(files.takePendingReelVaneImport()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PendingImportTest,
    ::testing::Values(
        PendingCase{"share_file",
                    answered(MethodResponse::success(ArgumentMap({{"name", "a.reelvane"},
                                                                  {"content", "x"}}))),
                    PendingShareFile{"a.reelvane", "x"}},
        PendingCase{"numeric_name",
                    answered(MethodResponse::success(ArgumentMap({{"name", 3}, {"content", "x"}}))),
                    std::nullopt},
        PendingCase{"null", answered(MethodResponse::success()), std::nullopt},
        PendingCase{"missing", kMissing, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An error answer is kept apart from null and a missing handler, which both mean that no file is
// pending.
TEST_F(FilesChannelTest, PendingImportErrorReachesTheCaller) {
    script("takePendingReelVaneImport", answered(MethodResponse::error("io", "broken")));
    EXPECT_THROW(Await(files.takePendingReelVaneImport()), ChannelError);
}

// An error answer carrying the channel layer's own code for a call left unanswered. It surfaces as
// ChannelFrameworkError even where an ordinary error code such as "x" is turned into a fallback
// value.
const Answer kDropped{MethodResponse::error(std::string(channels::kUnansweredErrorCode), "dropped")};

TEST_F(FilesChannelTest, SoundfontPathIsNoneOnlyForNullAMissingChannelOrAnErrorAnswer) {
    script("soundfontPath", answered(MethodResponse::success("/fonts/a.sf2")));
    EXPECT_EQ(Await(files.soundfontPath("a.sf2")), QStringLiteral("/fonts/a.sf2"));
    // back() is the latest recorded call, so this has to follow the call it checks before another
    // one is made.
    EXPECT_EQ(fake.plugin.calls().back().arguments, ArgumentMap({{"name", "a.sf2"}}));
    script("soundfontPath", kDropped);
    EXPECT_THROW(Await(files.soundfontPath("a.sf2")), ChannelFrameworkError);
    script("soundfontPath", answered(MethodResponse::success(3)));
    EXPECT_THROW(Await(files.soundfontPath("a.sf2")), TypeError);
    // The missing channel last: it takes the handler away.
    for (const Answer& none : {answered(MethodResponse::success()),
                               answered(MethodResponse::error("x", "y")), kMissing}) {
        script("soundfontPath", none);
        EXPECT_EQ(Await(files.soundfontPath("a.sf2")), std::nullopt);
    }
}

TEST_F(FilesChannelTest, SoundfontListAddsTheBuiltInAndSortsWithoutCase) {
    // The answer already holds reelvane.sf2, and the expected list has it once. Comparing by
    // character code would put Zeta.sf2 first, as "Z" sorts before "a".
    script("listSoundfonts", answered(MethodResponse::success(channels::EncodableList{
                                 "Zeta.sf2", "alpha.sf2", "reelvane.sf2"})));
    EXPECT_EQ(Await(files.listSoundfonts()),
              (QStringList{"alpha.sf2", "reelvane.sf2", "Zeta.sf2"}));
    // With no usable list the built-in font is still offered, so these three answers give one
    // entry and no exception.
    for (const Answer& builtInOnly : {answered(MethodResponse::error("io", "no folder")),
                                      answered(MethodResponse::success()), kMissing}) {
        script("listSoundfonts", builtInOnly);
        EXPECT_EQ(Await(files.listSoundfonts()), QStringList{"reelvane.sf2"});
    }
}

TEST_F(FilesChannelTest, OtherSoundfontListFailuresReachTheCaller) {
    script("listSoundfonts", kDropped);
    EXPECT_THROW(Await(files.listSoundfonts()), ChannelFrameworkError);
    script("listSoundfonts", answered(MethodResponse::success("a.sf2")));
    EXPECT_THROW(Await(files.listSoundfonts()), TypeError);
    // One entry that is not text fails the whole call; the valid a.sf2 beside it is not returned
    // on its own.
    script("listSoundfonts",
           answered(MethodResponse::success(channels::EncodableList{"a.sf2", std::int32_t{3}})));
    EXPECT_THROW(Await(files.listSoundfonts()), TypeError);
}

TEST_F(FilesChannelTest, SavedFileIsThePathAndNullIsDismissed) {
    script("saveSharedFile", answered(MethodResponse::success("/home/u/set.mp3")));
    EXPECT_EQ(Await(files.saveSharedFile("/tmp/x.mp3", "set.mp3")),
              (SharedFileSaveResult{SharedFileSaveResult::Status::success, "/home/u/set.mp3"}));
    EXPECT_EQ(fake.plugin.calls().back().arguments,
              ArgumentMap({{"sourcePath", "/tmp/x.mp3"}, {"filename", "set.mp3"}}));
    // A null answer equals a default-constructed result, which is how a dismissed dialog is told
    // from a failed save.
    script("saveSharedFile", answered(MethodResponse::success()));
    EXPECT_EQ(Await(files.saveSharedFile("/tmp/x.mp3", "set.mp3")), SharedFileSaveResult{});
    script("saveSharedFile",
           answered(MethodResponse::error("save_failed", "Unsupported export format")));
    EXPECT_THROW(Await(files.saveSharedFile("/tmp/x.wav", "set.wav")), ChannelError);
    // Unlike the soundfont calls, saving has no fallback, so a missing handler is an exception.
    script("saveSharedFile", kMissing);
    EXPECT_THROW(Await(files.saveSharedFile("/tmp/x.mp3", "set.mp3")), MissingPluginError);
}

TEST_F(FilesChannelTest, ShareFileFailuresReachTheCaller) {
    // Nothing is scripted for this first call, so it relies on the fake's default answer and
    // checks only the arguments sent.
    Await(files.shareReelVane("set.reelvane", "{}"));
    EXPECT_EQ(fake.plugin.calls().back().arguments,
              ArgumentMap({{"filename", "set.reelvane"}, {"content", "{}"}}));
    script("shareReelVane", kMissing);
    EXPECT_THROW(Await(files.shareReelVane("set.reelvane", "{}")), MissingPluginError);
}

// The argument is the bool itself, not a map as in the files channel. Neither an error answer nor
// a missing handler may throw, so callers can switch the timer without handling failures.
TEST(PowerChannelTest, SendsABareBoolAndCompletesWhateverTheAnswer) {
    testing::FakePluginChannels fake;
    PowerChannel power(fake.messenger);
    Await(power.setIdleTimerDisabled(true));
    EXPECT_EQ(fake.plugin.calls().back().arguments, channels::EncodableValue(true));
    fake.plugin.answer(testing::kFakePowerChannel, "setIdleTimerDisabled",
                       MethodResponse::error("x", "y"));
    EXPECT_NO_THROW(Await(power.setIdleTimerDisabled(false)));
    fake.plugin.removeHandler(testing::kFakePowerChannel);
    EXPECT_NO_THROW(Await(power.setIdleTimerDisabled(false)));
}

}  // namespace
}  // namespace reelvane::platform
