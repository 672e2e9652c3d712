// The MP3 export sheet over a scripted export and a recording share platform: what the sheet
// shows as the export goes, cancelling, and each outcome's share, notice and file.
#include "features/export/presentation/mp3_export_sheet.h"

#include "core/l10n/app_localizations.h"
#include "core/platform/share_platform.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"
#include "support/state/practice_harness.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace reelvane::exports::testing {
namespace {

using platform::ShareRequest;
using platform::ShareResult;

/// Keeps each request with what was true when it came: whether the sheet had gone and whether
/// the file existed. Answers with `answer`, or holds the answer while `hold` is set.
class RecordingShare : public platform::SharePlatform {
public:
    // A snapshot taken inside the call. The sheet and the file both change afterwards, so a test
    // that looked only at the end could not tell the order of closing, sharing and removal.
    struct Seen {
        ShareRequest request;
        bool sheetGone = false;
        bool fileThere = false;
    };
    std::vector<Seen> seen;
    // Not owned. The fixture sets it before anything can share, because share() reads it without a
    // check.
    widgets::RouteStack* routes = nullptr;
    ShareResult answer{ShareResult::Status::success, QStringLiteral("/home/me/set.mp3")};
    // Null until a request arrives while `hold` is set. The test then ends the share itself with a
    // result or an exception, followed by finish().
    std::shared_ptr<QPromise<ShareResult>> held;
    bool hold = false;

    // Records first and answers second, so a held or dismissed share is still counted in `seen`.
    QFuture<ShareResult> share(const ShareRequest& request) override {
        const QString path = request.files.isEmpty() ? QString() : request.files.front().path;
        seen.push_back({request, routes->isEmpty(), QFile::exists(path)});
        if (hold) {
            held = std::make_shared<QPromise<ShareResult>>();
            // Started but not finished, so the future stays pending. Keeping the promise in `held`
            // matters too: a QPromise destroyed before finish() cancels its future.
            held->start();
            return held->future();
        }
        return QtFuture::makeReadyFuture(answer);
    }
};

// Runs the sheet on a real window with the harness's fake playback and clock. Tests play the
// exporter's part through port() and read the results from `share`, `notices`, `routes` and the
// file on disk.
class Mp3ExportSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        reelvane::testing::registerShellAssets();
        kept_ = l10n::AppLocalizations::current();
        // The expected texts below are Chinese literals, so the language must not depend on the
        // machine.
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        widgets::Route::setAnimationsEnabled(false);
        window.resize(1280, 800);
        routes = widgets::RouteStack::install(&window);
        // The notice host runs on the harness's clock, which lets a test pass a minute without
        // waiting.
        notices = widgets::NoticeHost::install(&window, &h.harness.time);
        page = new QWidget(&window);
        // Offset from the window's corner and smaller than it, so a share origin taken from the
        // window would not match the page's rectangle.
        page->setGeometry(100, 100, 300, 200);
        window.show();
        auto recording = std::make_unique<RecordingShare>();
        // The raw pointer is taken before ownership moves to the platform. It is good until
        // TearDown puts the earlier instance back.
        share = recording.get();
        share->routes = routes;
        keptShare_ = platform::SharePlatform::takeInstance();
        platform::SharePlatform::setInstance(std::move(recording));
        file = dir.filePath(QStringLiteral("Reels-1.mp3"));
        // Each test begins with this file on disk, so its absence later shows that it was removed.
        // The handle closes when SetUp returns.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write("ID3");
    }
    void TearDown() override {
        // Routes close and pending work runs while the recording share is still installed; only
        // then do the earlier share and language return.
        routes->closeAll();
        settle();
        platform::SharePlatform::setInstance(std::move(keptShare_));
        l10n::AppLocalizations::install(kept_);
    }

    static void settle() { state::testing::PracticeHarness::settle(); }
    state::testing::FakePlayback& port() { return h.playback; }

    /// Opens the sheet for a set of two tunes; the export has started once this returns.
    void start() {
        set = h.setOf({0, 1}, QStringLiteral("Harbour Reels"));
        done = showMp3Export(page, *h.harness.state, set);
        settle();
        // A failed ASSERT leaves only start(), not the test that called it.
        ASSERT_EQ(port().exports.size(), 1u);
    }
    // Null once the sheet has been deleted, which is how the tests see that it closed.
    Mp3ExportSheet* sheet() { return window.findChild<Mp3ExportSheet*>(); }
    void report(double progress) {
        port().exports.back().onProgress(progress);
        settle();
    }

    // Declared before the window, so it is destroyed after it: the notice host was given this
    // harness's clock.
    state::testing::PracticeHarness h;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* routes = nullptr;
    widgets::NoticeHost* notices = nullptr;
    RecordingShare* share = nullptr;
    QTemporaryDir dir;
    QString file;
    set_builder::TradSet set;
    QFuture<void> done;

private:
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
    std::unique_ptr<platform::SharePlatform> keptShare_;
};

TEST_F(Mp3ExportSheetTest, ShowsTheProgressThatNeverFallsAndCancelsOnce) {
    start();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->title()->text(), QStringLiteral("正在导出 MP3…"));
    EXPECT_EQ(sheet()->name()->text(), QStringLiteral("Harbour Reels"));
    // The port receives the set with the global playback settings applied, not the set as it was
    // passed in.
    EXPECT_EQ(port().exports.back().set.toJson(),
              h.harness.state->settings().withGlobalPlaybackSettings(set).toJson());

    // Exactly a tenth still counts as preparing; 0.11 is the first value here that shows a
    // percentage. A QProgressBar whose minimum and maximum are both 0 draws as busy.
    report(0.1);
    EXPECT_EQ(sheet()->progressText()->text(), QStringLiteral("正在准备音频…"));
    EXPECT_EQ(sheet()->bar()->maximum(), 0) << "a busy bar";
    report(0.11);
    EXPECT_EQ(sheet()->progressText()->text(), QStringLiteral("11%"));
    EXPECT_GT(sheet()->bar()->maximum(), 0);
    // Taken as it comes, 0.05 would fall back to the preparing text; the label must keep the
    // highest value reported.
    report(0.05);
    EXPECT_EQ(sheet()->progressText()->text(), QStringLiteral("11%"));

    // Escape and a press outside leave the sheet open.
    QTest::keyClick(routes->top(), Qt::Key_Escape);
    QTest::mouseClick(routes->top(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    ASSERT_NE(sheet(), nullptr);

    int cancels = 0;
    port().exports.back().cancellation->addListener(this, [&cancels] { ++cancels; });
    QAbstractButton* cancel = sheet()->cancelButton();
    EXPECT_EQ(cancel->objectName(), QStringLiteral("mp3-export-cancel"));
    cancel->click();
    // The second click comes before the event loop runs, so the sheet has to refuse it by itself.
    cancel->click();
    settle();
    EXPECT_EQ(sheet()->title()->text(), QStringLiteral("正在取消…"));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(port().exports.back().cancellation->isCancelled());

    // Pressing cancel only asks. The sheet stays, with its cancelling title, until the port ends
    // the export.
    port().cancelExport();
    settle();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(routes->isEmpty());
    EXPECT_TRUE(done.isFinished());
    EXPECT_FALSE(notices->currentText().has_value());
    EXPECT_TRUE(share->seen.empty());
}

// One way an export can end and what must follow. The defaults stand for an ending with no share
// and no notice, so each case names only what differs.
struct OutcomeCase {
    const char* name;
    // `cancelledAfterPath` is the race where the user cancels but the port still delivers a
    // finished file.
    enum class End { path, failure, cancelled, cancelledAfterPath } end;
    ShareResult::Status shareAnswer = ShareResult::Status::success;
    bool shared = false;
    std::optional<QString> notice = std::nullopt;
};

class Mp3ExportOutcomeTest : public Mp3ExportSheetTest,
                             public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Mp3ExportOutcomeTest, SharesOrTellsAndRemovesTheFile) {
    const OutcomeCase& c = GetParam();
    // Set before the export starts, since the share answers at once with whatever `answer` holds
    // then.
    share->answer.status = c.shareAnswer;
    start();
    switch (c.end) {
    case OutcomeCase::End::path:
        port().finishExport(file);
        break;
    case OutcomeCase::End::failure:
        port().failExport(StateError("已有音频正在导出。"));
        break;
    case OutcomeCase::End::cancelled:
        sheet()->cancelButton()->click();
        port().cancelExport();
        break;
    // The file arrives after the cancel: it must not be shared, yet it must still be removed.
    case OutcomeCase::End::cancelledAfterPath:
        sheet()->cancelButton()->click();
        port().finishExport(file);
        break;
    }
    settle();

    EXPECT_TRUE(routes->isEmpty());
    EXPECT_TRUE(done.isFinished());
    // ASSERT, because front() below needs an entry.
    ASSERT_EQ(share->seen.size(), c.shared ? 1u : 0u);
    if (c.shared) {
        const RecordingShare::Seen& seen = share->seen.front();
        EXPECT_TRUE(seen.sheetGone);
        EXPECT_TRUE(seen.fileThere);
        ASSERT_EQ(seen.request.files.size(), 1);
        EXPECT_EQ(seen.request.files.front().path, file);
        EXPECT_EQ(seen.request.files.front().mimeType, QStringLiteral("audio/mpeg"));
        // The save dialog proposes the set's name, not the temporary file's stamped one.
        EXPECT_EQ(seen.request.files.front().fileName(), QStringLiteral("Harbour Reels.mp3"));
        EXPECT_EQ(seen.request.origin, QRect(page->mapToGlobal(QPoint(0, 0)), page->size()));
    }
    EXPECT_EQ(notices->currentText(), c.notice);
    // The file handed over is removed; one never handed over is not the sheet's.
    const bool handed = c.end == OutcomeCase::End::path ||
                        c.end == OutcomeCase::End::cancelledAfterPath;
    // In the failure and plain cancel cases finishExport() never ran, so the file from SetUp must
    // still be there.
    EXPECT_EQ(QFile::exists(file), !handed);
    if (c.notice) {
        // The export was not done: that stays in sight until the user dismisses it or exports
        // again.
        h.harness.time.advanceBy(std::chrono::seconds(60));
        settle();
        EXPECT_EQ(notices->currentText(), c.notice);
        EXPECT_EQ(notices->heldTexts(), QStringList{*c.notice});
        notices->dismiss(QStringLiteral("mp3-export"));
        EXPECT_FALSE(notices->currentText().has_value());
    }
}

// A dismissed save dialog is as quiet as a success. The failure notice is the prefix followed by
// the error's own message. The names become test name suffixes, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Mp3ExportOutcomeTest,
    ::testing::Values(
        OutcomeCase{.name = "success", .end = OutcomeCase::End::path, .shared = true},
        OutcomeCase{.name = "share_dismissed", .end = OutcomeCase::End::path,
                    .shareAnswer = ShareResult::Status::dismissed, .shared = true},
        OutcomeCase{.name = "failure", .end = OutcomeCase::End::failure,
                    .notice = QStringLiteral("导出 MP3 失败: 已有音频正在导出。")},
        OutcomeCase{.name = "cancelled", .end = OutcomeCase::End::cancelled},
        OutcomeCase{.name = "cancelled_after_the_file", .end = OutcomeCase::End::cancelledAfterPath}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mp3ExportSheetTest, TheFileStaysUntilTheShareAnswersAndLateProgressIsIgnored) {
    share->hold = true;
    start();
    // A QPointer turns null when the sheet is deleted, so it shows the sheet gone while the share
    // is still open.
    QPointer<Mp3ExportSheet> shown = sheet();
    port().finishExport(file);
    settle();
    ASSERT_EQ(share->seen.size(), 1u);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(done.isFinished());
    EXPECT_EQ(shown, nullptr);
    port().exports.back().onProgress(0.9);  // after the end: ignored, nothing to update

    share->held->addResult(ShareResult{ShareResult::Status::success, QStringLiteral("/x.mp3")});
    share->held->finish();
    settle();
    EXPECT_TRUE(done.isFinished());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(Mp3ExportSheetTest, AFailedShareTellsAfterTheSheetHasGone) {
    share->hold = true;
    start();
    port().finishExport(file);
    settle();
    // The error comes through the future after the sheet has closed, so the notice cannot depend
    // on the sheet. The file is removed on this path as well.
    share->held->setException(std::make_exception_ptr(StateError("磁盘已满")));
    share->held->finish();
    settle();
    ASSERT_TRUE(notices->currentText().has_value());
    EXPECT_TRUE(notices->currentText()->startsWith(QStringLiteral("导出 MP3 失败: ")));
    EXPECT_FALSE(QFile::exists(file));
}

TEST(Mp3ExportProgressTest, TheLabelReadsTheWholePercentAboveATenth) {
    EXPECT_EQ(Mp3ExportSheet::progressLabel(0.0), l10n::tr(u"正在准备音频…"));
    EXPECT_EQ(Mp3ExportSheet::progressLabel(0.1), l10n::tr(u"正在准备音频…"));
    EXPECT_EQ(Mp3ExportSheet::progressLabel(0.11), QStringLiteral("11%"));
    // In doubles 0.29 * 100 is slightly below 29, so plain truncation would read 28%.
    EXPECT_EQ(Mp3ExportSheet::progressLabel(0.29), QStringLiteral("29%"));
    EXPECT_EQ(Mp3ExportSheet::progressLabel(1.0), QStringLiteral("100%"));
}

}  // namespace
}  // namespace reelvane::exports::testing
