/*
 * Checks how a share request is routed: one file goes to the save dialog over the plug-in channel,
 * several are refused, and a request without files goes to the share that was installed before. A
 * fake plug-in scripts the channel's answers and records its calls, while a recording fallback
 * shows what was passed on, so each test can also prove that the other path stayed unused. The
 * last tests run the desktop start, which sets process-wide state and is therefore undone with
 * `uninstallDesktopFileShare`.
 */
#include "app/desktop_file_share.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/desktop_entry.h"
#include "core/foundation/errors.h"
#include "core/platform/app_folders.h"
#include "core/platform/channel_errors.h"
#include "support/recording_plugin.h"

namespace reelvane::app::desktop_file_share_tests {
namespace {

using channels::MethodResponse;
using platform::ShareRequest;
using platform::ShareResult;
using testing::ArgumentMap;
using testing::Await;
using testing::kFakeFilesChannel;

/// A fallback that keeps the requests it was given.
class RecordingShare : public platform::SharePlatform {
public:
    // Keeps a reference to the test's own list, since the recorder itself is handed over to the
    // share under test and is out of reach afterwards.
    explicit RecordingShare(std::vector<ShareRequest>& requests) : requests_(requests) {}
    QFuture<ShareResult> share(const ShareRequest& request) override {
        requests_.push_back(request);
        // The raw value "sheet" marks an answer as the fallback's; the channel answers here use
        // other values.
        return QtFuture::makeReadyFuture(ShareResult{ShareResult::Status::success, "sheet"});
    }

private:
    std::vector<ShareRequest>& requests_;
};

// The name holds a space and a hyphen, to show that it reaches the dialog unaltered. The file is
// never created: the path is only passed along.
const QString kMp3 = QStringLiteral("/tmp/reelvane-export/Reel Set-123.mp3");

ShareRequest oneFile(const QString& path) { return ShareRequest{.files = {{.path = path}}}; }

// Member order matters: `share` refers to `fake` and, through its fallback, to `fallbackRequests`,
// so it is declared last and destroyed first.
class DesktopFileShareTest : public ::testing::Test {
protected:
    testing::FakePluginChannels fake;
    std::vector<ShareRequest> fallbackRequests;
    DesktopFileShare share{fake.messenger, std::make_unique<RecordingShare>(fallbackRequests)};
};

TEST_F(DesktopFileShareTest, OneFileIsSavedThroughTheSaveDialogUnderItsName) {
    fake.plugin.answer(kFakeFilesChannel, "saveSharedFile",
                       MethodResponse::success(std::string("/home/me/Reel Set-123.mp3")));
    // The raw value is the path the dialog returned, not the source path that was sent.
    EXPECT_EQ(Await(share.share(oneFile(kMp3))),
              (ShareResult{ShareResult::Status::success, "/home/me/Reel Set-123.mp3"}));
    const auto calls = fake.plugin.callsOf("saveSharedFile");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channel, kFakeFilesChannel);
    // The suggested name is the last part of the source path.
    EXPECT_EQ(calls[0].arguments,
              ArgumentMap({{"sourcePath", kMp3.toStdString()}, {"filename", "Reel Set-123.mp3"}}));
    EXPECT_TRUE(fallbackRequests.empty());
}

TEST_F(DesktopFileShareTest, ACancelledDialogIsDismissedWithAnEmptyRawValue) {
    // A success without a value stands for a cancelled dialog, which is an outcome and not an
    // error.
    fake.plugin.answer(kFakeFilesChannel, "saveSharedFile", MethodResponse::success());
    EXPECT_EQ(Await(share.share(oneFile(kMp3))),
              (ShareResult{ShareResult::Status::dismissed, QString()}));
}

TEST_F(DesktopFileShareTest, SeveralFilesAreRefusedWithoutACall) {
    ShareRequest request{.files = {{.path = kMp3}, {.path = "/tmp/score.pdf"}}};
    // The try block covers the call and the wait, so the refusal is caught whether it is thrown
    // directly or arrives through the future.
    try {
        Await(share.share(request));
        FAIL() << "two files were shared";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Desktop export expects one generated file");
    }
    // The refusal has to come before the channel is used, so no dialog opens for the first of the
    // two files.
    EXPECT_TRUE(fake.plugin.calls().empty());
}

TEST_F(DesktopFileShareTest, ChannelErrorsReachTheCaller) {
    // Two different failures: first the handler answers with an error, then no handler is left at
    // all. Each must keep its own exception type.
    fake.plugin.answerOnce(kFakeFilesChannel, "saveSharedFile",
                           MethodResponse::error("save_failed", "Unsupported export format"));
    EXPECT_THROW(Await(share.share(oneFile(kMp3))), platform::ChannelError);
    fake.plugin.removeHandler(kFakeFilesChannel);
    EXPECT_THROW(Await(share.share(oneFile(kMp3))), platform::MissingPluginError);
}

TEST_F(DesktopFileShareTest, ARequestWithoutFilesGoesToTheFallbackUnchanged) {
    ShareRequest request{.text = "a tune", .subject = "ReelVane"};
    EXPECT_EQ(Await(share.share(request)), (ShareResult{ShareResult::Status::success, "sheet"}));
    ASSERT_EQ(fallbackRequests.size(), 1u);
    EXPECT_EQ(fallbackRequests[0].text, "a tune");
    EXPECT_EQ(fallbackRequests[0].subject, "ReelVane");
    EXPECT_TRUE(fake.plugin.calls().empty());

    // With nothing installed before it, the fallback offers no share sheet.
    DesktopFileShare alone(fake.messenger, nullptr);
    EXPECT_EQ(Await(alone.share(request)).status, ShareResult::Status::unavailable);
}

TEST(DesktopEntry, InstallsTheFileShareAndTheDatabasesFolderBeforeAnyWidget) {
    testing::FakePluginChannels fake;
    QTemporaryDir scratch;
    const QString location = scratch.path() + QStringLiteral("/support/ReelVane");
    // The location does not exist yet, so the start has to create it together with its parent
    // folder.
    prepareDesktopStart(fake.messenger, location);
    EXPECT_TRUE(QFileInfo(location + "/Databases").isDir());
    EXPECT_EQ(platform::databasesFolder(), QDir::cleanPath(location + "/Databases"));
    // The cast tells which implementation is installed, something the shared interface does not
    // reveal.
    EXPECT_NE(dynamic_cast<DesktopFileShare*>(&platform::SharePlatform::instance()), nullptr);

    // After the removal the process is back to a share that offers nothing, which keeps later
    // tests independent of this one.
    uninstallDesktopFileShare();
    EXPECT_EQ(dynamic_cast<DesktopFileShare*>(&platform::SharePlatform::instance()), nullptr);
    EXPECT_EQ(Await(platform::SharePlatform::instance().share(oneFile(kMp3))).status,
              ShareResult::Status::unavailable);
}

TEST(DesktopEntry, AnUnwritableDataLocationEndsTheStart) {
    testing::FakePluginChannels fake;
    QTemporaryDir scratch;
    // A plain file stands where a parent folder is needed, so creating anything below it fails
    // whatever rights the user running the tests has.
    const QString file = scratch.path() + QStringLiteral("/plain-file");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_THROW(prepareDesktopStart(fake.messenger, file + "/ReelVane"), StateError);
    EXPECT_FALSE(QFileInfo::exists(file + "/ReelVane/Databases"));
    // The shared instance belongs to the whole process, so it is reset here too, however far the
    // failed start got.
    uninstallDesktopFileShare();
}

}  // namespace
}  // namespace reelvane::app::desktop_file_share_tests
