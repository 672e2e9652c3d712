// Sharing an export file: what the share facility sees, and that the temporary folder is gone
// afterwards whatever the outcome.
#include "features/export/services/export_file_share.h"

#include "core/foundation/errors.h"
#include "core/platform/share_platform.h"
#include "support/recording_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace reelvane::exports {
namespace {

using platform::ShareRequest;
using platform::ShareResult;
using reelvane::testing::Await;

/// Keeps each request with the file as it was while the share ran.
class RecordingShare : public platform::SharePlatform {
public:
    // The content has to be copied during the share, since the file is deleted once the share has
    // ended; the request alone would leave only a dead path.
    struct Seen {
        ShareRequest request;
        QByteArray content;
    };
    // Points at the fixture's vector and has to be set before the first share, which writes
    // through it unchecked.
    std::vector<Seen>* seen = nullptr;
    // Tests replace this to choose the outcome. It runs after the request has been recorded, so
    // failed and dismissed shares are seen as well.
    std::function<QFuture<ShareResult>()> answer = [] {
        return QtFuture::makeReadyFuture(ShareResult{ShareResult::Status::success, "/home/me/x"});
    };

    QFuture<ShareResult> share(const ShareRequest& request) override {
        // With an empty file list, value(0) gives a default entry instead of failing; the open
        // then fails and the content stays empty.
        QFile file(request.files.value(0).path);
        QByteArray content;
        if (file.open(QIODevice::ReadOnly)) content = file.readAll();
        seen->push_back({request, content});
        return answer();
    }
};

// Puts a recording share facility and a private temporary directory in place for each test, then
// restores both. With TMPDIR pointing at temp, a leftover export folder can only come from the
// test itself.
class ExportFileShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        keptTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        auto recording = std::make_unique<RecordingShare>();
        recording->seen = &seen;
        // Ownership moves to SharePlatform below, so this raw pointer is taken first. It serves to
        // change the answer and is valid only while the recorder stays installed.
        share = recording.get();
        // The previous instance is taken out, not just replaced, so that TearDown can put the same
        // object back.
        kept_ = platform::SharePlatform::takeInstance();
        platform::SharePlatform::setInstance(std::move(recording));
    }
    void TearDown() override {
        platform::SharePlatform::setInstance(std::move(kept_));
        qputenv("TMPDIR", keptTmp_);
    }
    // Lists whatever still carries the export prefix, hidden entries included, so an empty list
    // means that the cleanup left nothing behind.
    QStringList exportFolders() const {
        return QDir(temp.path()).entryList({"reelvane-score-export-*"}, QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir temp;
    std::vector<RecordingShare::Seen> seen;
    RecordingShare* share = nullptr;

private:
    QByteArray keptTmp_;
    std::unique_ptr<platform::SharePlatform> kept_;
};

// Sharing twice under one name shows that each export gets its own folder. The colon in the name
// becomes an underscore, as the changed file name shows.
TEST_F(ExportFileShareTest, SharesTheWrittenFileFromAFreshFolderThenRemovesIt) {
    const QRect origin(10, 20, 300, 400);
    Await(shareExportFile("zip bytes", "Reels: Set.zip", "application/zip", origin));
    Await(shareExportFile("abc", "Reels: Set.zip", "application/zip", std::nullopt));
    ASSERT_EQ(seen.size(), 2u);
    const platform::ShareFile& file = seen[0].request.files.value(0);
    EXPECT_EQ(seen[0].request.files.size(), 1);
    EXPECT_EQ(file.mimeType, QStringLiteral("application/zip"));
    EXPECT_EQ(QFileInfo(file.path).fileName(), QStringLiteral("Reels_ Set.zip"));
    EXPECT_TRUE(QFileInfo(file.path).dir().dirName().startsWith("reelvane-score-export-"));
    // Dropping the last path section gives the parent of the export folder:
    // /t/reelvane-score-export-ab becomes /t, which has to be the redirected temporary directory.
    EXPECT_EQ(QFileInfo(file.path).dir().absolutePath().section(u'/', 0, -2),
              QDir(temp.path()).absolutePath());
    EXPECT_EQ(seen[0].content, QByteArray("zip bytes"));
    EXPECT_EQ(seen[0].request.origin, origin);
    EXPECT_NE(QFileInfo(seen[1].request.files.value(0).path).dir().dirName(),
              QFileInfo(file.path).dir().dirName())
        << "two exports use two folders";
    EXPECT_TRUE(exportFolders().isEmpty()) << exportFolders().join(", ").toStdString();
}

// Three outcomes are told apart: dismissal completes normally, an error from the facility arrives
// with its own message, and unavailable is turned into a StateError. The folder is checked after
// each one, so a leak is pinned to its outcome.
TEST_F(ExportFileShareTest, ADismissedDialogIsNoErrorAndAFailedShareIsPassedOnAfterCleaning) {
    share->answer = [] {
        return QtFuture::makeReadyFuture(ShareResult{ShareResult::Status::dismissed, {}});
    };
    EXPECT_NO_THROW(Await(shareExportFile("x", "a.pdf", "application/pdf", std::nullopt)));
    EXPECT_TRUE(exportFolders().isEmpty());

    share->answer = [] {
        return QtFuture::makeExceptionalFuture<ShareResult>(
            std::make_exception_ptr(StateError("save dialog broke")));
    };
    try {
        Await(shareExportFile("x", "a.pdf", "application/pdf", std::nullopt));
        FAIL() << "a failed share succeeded";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "save dialog broke");
    }
    EXPECT_TRUE(exportFolders().isEmpty());

    share->answer = [] {
        return QtFuture::makeReadyFuture(ShareResult{ShareResult::Status::unavailable, {}});
    };
    EXPECT_THROW(Await(shareExportFile("x", "a.pdf", "application/pdf", std::nullopt)), StateError)
        << "a platform without a way to save does not report success";
    EXPECT_TRUE(exportFolders().isEmpty());
}

// Leaves the share unfinished to look at the state in between: the file has to exist for as long
// as the facility may still read it.
TEST_F(ExportFileShareTest, AHeldShareKeepsTheFileUntilItEnds) {
    // Shared between the test and the answer callback, because the callback starts the promise and
    // the test finishes it later.
    auto held = std::make_shared<QPromise<ShareResult>>();
    share->answer = [held] {
        held->start();
        return held->future();
    };
    const QFuture<void> done = shareExportFile("x", "Set.abc", "text/vnd.abc", std::nullopt);
    reelvane::testing::DrainEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(QFile::exists(seen[0].request.files.value(0).path));
    EXPECT_FALSE(done.isFinished());
    held->addResult(ShareResult{ShareResult::Status::success, "/home/me/Set.abc"});
    // Adding a result does not finish the future; only this call does, and the removal waits for
    // it.
    held->finish();
    Await(done);
    EXPECT_FALSE(QFile::exists(seen[0].request.files.value(0).path));
    EXPECT_TRUE(exportFolders().isEmpty());
}

// Nine titles of 40 three-byte characters make 1080 bytes, and eight separators and the extension
// bring the name to 1100, far over 255. The extension has to survive the cut, and the recorded
// content proves that the file could be written under the shortened name.
TEST_F(ExportFileShareTest, ANameOverTheLimitIsCutToFitWithItsExtension) {
    QStringList titles;
    for (int i = 0; i < 9; ++i) titles << QString(40, QChar(0x4E00 + i));
    Await(shareExportFile("x", titles.join(", ") + ".zip", "application/zip", std::nullopt));
    ASSERT_EQ(seen.size(), 1u);
    const QString name = QFileInfo(seen[0].request.files.value(0).path).fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(".zip"));
    EXPECT_EQ(seen[0].content, QByteArray("x"));
}

}  // namespace
}  // namespace reelvane::exports
