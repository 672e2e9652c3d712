// The music export sheet over the fake playback port, real score sources and the desktop file
// share on a recording plug-in: rows, dismissal, MP3 hand-over, ABC and PDF exports with their
// pause, save, clean-up and failures, a page that goes meanwhile and the file name limit.
#include "features/export/presentation/music_export_sheet.h"

#include "app/desktop_file_share.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/share_platform.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/export/presentation/mp3_export_sheet.h"
#include "support/memory_bundle.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "support/recording_plugin.h"
#include "support/shell_specimens.h"
#include "support/state/practice_harness.h"

#include <QAbstractButton>
#include <QDir>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace reelvane::exports::testing {
namespace {

using channels::MethodResponse;
using reelvane::testing::kFakeFilesChannel;

// Reads one text argument of a recorded plug-in call. Arguments that are not a map, a missing key
// and a value that is not text all give an empty string, so a wrong call fails the comparison
// instead of crashing the test.
std::string argument(const channels::EncodableValue& arguments, const char* key) {
    const auto* map = arguments.getIf<channels::EncodableMap>();
    if (map == nullptr) return {};
    const auto found = map->find(channels::EncodableValue(key));
    if (found == map->end()) return {};
    const auto* text = found->second.getIf<std::string>();
    return text != nullptr ? *text : std::string();
}

// The number keeps asset paths apart: 3 gives library-db/e3/1.abc. The title goes into both the
// ABC header and the field, so the two agree.
library::Tune tuneTitled(const QString& title, int number) {
    library::Tune::Fields fields;
    fields.assetPath = QStringLiteral("library-db/e%1/1.abc").arg(number);
    fields.abc = QStringLiteral("X:1\nT:%1\nM:4/4\nL:1/8\nK:D\nABcd efge|\n").arg(title);
    fields.title = title;
    fields.rhythm = QStringLiteral("reel");
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    return library::Tune(std::move(fields));
}

// Runs the whole path from the options sheet to the desktop save, with only playback and the file
// plug-in faked. A test calls open(), then choose(), waits for `done`, and then reads the saves,
// the notice and the folders left behind.
class MusicExportSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        reelvane::testing::registerShellAssets();
        kept_ = l10n::AppLocalizations::current();
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        keptTmp_ = qgetenv("TMPDIR");
        // On Unix, Qt takes its temporary directory from TMPDIR. Pointing it at the test's own
        // folder lets exportFolders() see this test's folders and no others.
        qputenv("TMPDIR", temp.path().toUtf8());
        widgets::Route::setAnimationsEnabled(false);
        window.resize(1280, 800);
        routes = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &h.harness.time);
        page = new QWidget(&window);
        page->setGeometry(100, 100, 300, 200);
        window.show();
        // The shared pointer refers to a member of this fixture, so TearDown clears it before the
        // member is destroyed.
        score::PcScoreAssets::setShared(&assets);
        // The desktop share wraps the instance that was installed before it. The argument is
        // evaluated first, so the old instance is taken out before the new one goes in.
        platform::SharePlatform::setInstance(std::make_unique<app::DesktopFileShare>(
            files.messenger, platform::SharePlatform::takeInstance()));
        // By default the save succeeds and names the saved path. Tests that need a cancelled or
        // failed save replace this answer.
        files.plugin.answer(kFakeFilesChannel, "saveSharedFile",
                            MethodResponse::success(std::string("/home/me/saved")));
    }
    void TearDown() override {
        routes->closeAll();
        settle();
        auto* desktop = dynamic_cast<app::DesktopFileShare*>(&platform::SharePlatform::instance());
        if (desktop != nullptr) {
            // The wrapped share is taken out first, because installing another instance gives up
            // the desktop share that holds it.
            std::unique_ptr<platform::SharePlatform> fallback = desktop->releaseFallback();
            platform::SharePlatform::setInstance(std::move(fallback));
        }
        score::PcScoreAssets::setShared(nullptr);
        // The builder outlives a test, and one test's builder refers to that test's local
        // variables, so it must not stay installed.
        setEnsembleScorePdfBuilder(nullptr);
        qputenv("TMPDIR", keptTmp_);
        l10n::AppLocalizations::install(kept_);
    }

    // Work run in one pass can queue more for the next, so a single pass may stop halfway through
    // an export.
    static void settle() {
        for (int i = 0; i < 5; ++i) state::testing::PracticeHarness::settle();
    }
    state::testing::FakePlayback& port() { return h.playback; }
    std::optional<QString> notice() const { return notices->currentText(); }
    QStringList exportFolders() const {
        // Hidden entries are included so that no kind of leftover is missed.
        return QDir(temp.path()).entryList({"reelvane-score-export-*"}, QDir::AllEntries | QDir::Hidden);
    }
    std::vector<reelvane::testing::RecordedCall> saves() const {
        return files.plugin.callsOf("saveSharedFile");
    }

    /// Opens the sheet for `set`; the options show once this returns.
    void open(const set_builder::TradSet& set, bool isSet = true) {
        // `done` covers the whole operation, including the save, and not just the options sheet.
        // As in any helper, a failed ASSERT leaves only open().
        done = showMusicExport(page, *h.harness.state, set, isSet);
        settle();
        ASSERT_NE(row(MusicExportFormat::mp3), nullptr) << "the options sheet did not open";
    }
    /// The row of the sheet on top (a closed sheet's widgets may linger until deleted).
    QAbstractButton* row(MusicExportFormat format) const {
        QWidget* top = routes->top();
        return top != nullptr ? top->findChild<QAbstractButton*>(musicExportRowKey(format))
                              : nullptr;
    }
    // The export may still be running on return; tests wait for `done` before they check its
    // results.
    void choose(MusicExportFormat format) {
        ASSERT_NE(row(format), nullptr);
        row(format)->click();
        settle();
    }

    // Declared before the window, so the clock given to the notice host outlives the window's
    // widgets.
    state::testing::PracticeHarness h;
    QTemporaryDir temp;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* routes = nullptr;
    widgets::NoticeHost* notices = nullptr;
    reelvane::testing::FakePluginChannels files;
    QTemporaryDir sourceFolder;
    // The order of these five members matters: the worker, the notation and the assets are built
    // from references to those above them, and they are destroyed in reverse.
    reelvane::testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{bundle, executor, sourceFolder.path()};
    score::PcScoreAssets assets{bundle, executor, worker, notation};
    QFuture<void> done;

private:
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
    QByteArray keptTmp_;
};

TEST_F(MusicExportSheetTest, OffersFourRowsLabelledForASetOrATuneAndDismissesQuietly) {
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    const QStringList setLabels{"MP3", "总谱五线谱 PDF", "ABC.zip（原谱）", "ABC.zip（ReelVane）"};
    int index = 0;
    // The loop follows the order of `setLabels`, so index 0 is MP3 and index 3 the processed ABC.
    for (MusicExportFormat format : {MusicExportFormat::mp3, MusicExportFormat::pdf,
                                     MusicExportFormat::originalAbc, MusicExportFormat::reelvaneAbc}) {
        ASSERT_NE(row(format), nullptr);
        EXPECT_EQ(row(format)->text(), setLabels[index++]);
    }
    // Three dividers for four rows: they stand between rows, with none before the first or after
    // the last.
    EXPECT_EQ(routes->top()->findChildren<QWidget*>("music-export-divider").size(), 3);
    EXPECT_EQ(toString(MusicExportFormat::reelvaneAbc), QStringLiteral("MusicExportFormat.reelvaneAbc"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(done.isFinished());
    EXPECT_TRUE(routes->isEmpty());
    EXPECT_FALSE(notice().has_value());
    // Playback is left alone until a format is chosen, so dismissing has nothing to resume.
    EXPECT_TRUE(port().pausedRuns.empty());

    // The same sheet for a single tune: the PDF label drops the full score wording, and the ABC
    // labels drop .zip because one tune is saved as a plain file.
    open(h.setOf({0}, QStringLiteral("Reels")), false);
    EXPECT_EQ(row(MusicExportFormat::mp3)->text(), QStringLiteral("MP3"));
    EXPECT_EQ(row(MusicExportFormat::pdf)->text(), QStringLiteral("五线谱 PDF"));
    EXPECT_EQ(row(MusicExportFormat::originalAbc)->text(), QStringLiteral("ABC（原谱）"));
    EXPECT_EQ(row(MusicExportFormat::reelvaneAbc)->text(), QStringLiteral("ABC（ReelVane）"));
}

TEST_F(MusicExportSheetTest, KeysMoveBetweenRowsAndReturnChooses) {
    const set_builder::TradSet set = h.setOf({0, 1}, QStringLiteral("Reels"));
    open(set);
    // Landscape, with the sheet's close button before the rows: the first row has the focus.
    EXPECT_EQ(QApplication::focusWidget(), row(MusicExportFormat::mp3));
    row(MusicExportFormat::mp3)->setFocus(Qt::OtherFocusReason);
    // Down twice goes from MP3 through PDF to the original ABC. Up and Down then return to the
    // same row, so Return must export the original ABC, which the saved name confirms.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), row(MusicExportFormat::originalAbc));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    reelvane::testing::WaitFor(done);
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(argument(saves()[0].arguments, "filename"), "Reels-original.zip");
}

// The options sheet hands over to the MP3 sheet, which applies the global playback settings
// itself. Passing on a set already changed here, or adding a notice, would do the work of both
// sheets.
TEST_F(MusicExportSheetTest, Mp3OpensTheMp3SheetWithTheUnchangedSetAndNoNoticeOfItsOwn) {
    const set_builder::TradSet set = h.setOf({0, 1}, QStringLiteral("Harbour Reels"));
    open(set);
    choose(MusicExportFormat::mp3);
    ASSERT_NE(window.findChild<Mp3ExportSheet*>(), nullptr);
    ASSERT_EQ(port().exports.size(), 1u);
    EXPECT_EQ(port().exports.back().set.toJson(),
              h.harness.state->settings().withGlobalPlaybackSettings(set).toJson());
    EXPECT_FALSE(notice().has_value());
    EXPECT_TRUE(port().pausedRuns.empty()) << "the MP3 path does not pause here";
    // `done` also covers the MP3 sheet, so the export has to end before the wait below can.
    port().cancelExport();
    settle();
    reelvane::testing::WaitFor(done);
}

TEST_F(MusicExportSheetTest, AnAbcSetExportPausesSavesAZipAndLeavesNoFolder) {
    // Playback is running, so the export has something to pause and later resume.
    port().playing = true;
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::originalAbc);
    reelvane::testing::WaitFor(done);
    // One entry: the export pauses once, however many tunes the set has.
    EXPECT_EQ(port().pausedRuns, std::vector<bool>{true});
    EXPECT_TRUE(port().calls.contains("pauseForExport()"));
    EXPECT_TRUE(port().calls.contains("resumeAfterExport()"));
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(argument(saves()[0].arguments, "filename"), "Reels-original.zip");
    // The file handed to the save comes from an export folder. With the empty check at the end,
    // this shows that the folder was made, used and then removed.
    EXPECT_TRUE(QString::fromStdString(argument(saves()[0].arguments, "sourcePath"))
                    .contains("/reelvane-score-export-"));
    EXPECT_FALSE(notice().has_value()) << "the generating notice is hidden before saving";
    EXPECT_TRUE(exportFolders().isEmpty());
}

TEST_F(MusicExportSheetTest, AProcessedTuneExportSavesAnAbcFileAndTwoExportsUseTwoFolders) {
    // Answers every library path with the same small source, so the processed ABC can be written
    // without a real library.
    assets.configureLibrarySourceResolver(
        [](const QString&) -> std::optional<QFuture<score::ScoreSource>> {
            // A single event: one A in octave 4, a quarter long, at the start of a bar of four
            // quarters.
            nlohmann::ordered_json map{
                {"events",
                 {{{"start_quarter", 0}, {"duration_quarter", 1}, {"measure_start_quarter", 0},
                   {"measure_duration_quarter", 4}, {"pitch_steps", {"A"}}, {"pitch_octaves", {4}},
                   {"pitch_alters", {0}}}}}};
            return QtFuture::makeReadyFuture<score::ScoreSource>(
                std::make_shared<const nlohmann::ordered_json>(std::move(map)));
        },
        nullptr);
    // Two identical exports in a row, to show that they share no folder even though the set and
    // its name are the same.
    for (int run = 0; run < 2; ++run) {
        open(h.setOf({0}, QStringLiteral("A/B")), false);
        choose(MusicExportFormat::reelvaneAbc);
        reelvane::testing::WaitFor(done);
    }
    ASSERT_EQ(saves().size(), 2u);
    // The two ABC forms offer names of their own: the second never replaces the first.
    EXPECT_EQ(argument(saves()[0].arguments, "filename"), "A_B-ReelVane.abc");
    // The source paths differ, so the second export cannot have written over the file of the
    // first.
    EXPECT_NE(argument(saves()[0].arguments, "sourcePath"), argument(saves()[1].arguments, "sourcePath"));
    EXPECT_TRUE(exportFolders().isEmpty());
    EXPECT_FALSE(notice().has_value());
}

TEST_F(MusicExportSheetTest, ACancelledSaveShowsNothingAndLeavesNoFolder) {
    // A success without a path is how the plug-in reports that the user closed the save dialog. It
    // is not an error, so no notice may appear, but the folder must still go.
    files.plugin.answer(kFakeFilesChannel, "saveSharedFile", MethodResponse::success());
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::originalAbc);
    reelvane::testing::WaitFor(done);
    EXPECT_EQ(saves().size(), 1u);
    EXPECT_FALSE(notice().has_value());
    EXPECT_TRUE(exportFolders().isEmpty());
}

// Three failures at different stages: before anything is written, while saving, and while building
// the PDF. Each shows the same prefix, with the reason after it.
TEST_F(MusicExportSheetTest, FailuresShowOneNoticeAndWriteNothing) {
    // While playback is loading the export is refused, so neither a save nor a folder may follow.
    port().playbackStatus = playback::PlaybackStatus::loading;
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::originalAbc);
    reelvane::testing::WaitFor(done);
    EXPECT_EQ(notice(), QStringLiteral("导出失败: Audio is preparing; retry the export shortly."));
    EXPECT_TRUE(saves().empty());
    EXPECT_TRUE(exportFolders().isEmpty());

    // A failed save: the folder goes all the same.
    port().playbackStatus = playback::PlaybackStatus::idle;
    // The old notice is hidden first; otherwise the check below could pass on the text of the
    // previous failure.
    notices->hideCurrent();
    files.plugin.answer(kFakeFilesChannel, "saveSharedFile",
                        MethodResponse::error("io", "disk full"));
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::originalAbc);
    reelvane::testing::WaitFor(done);
    ASSERT_TRUE(notice().has_value());
    EXPECT_TRUE(notice()->startsWith(QStringLiteral("导出失败: "))) << notice()->toStdString();
    EXPECT_TRUE(exportFolders().isEmpty());

    // The PDF of a build without the score PDF fails loudly.
    notices->hideCurrent();
    // No builder is installed in this test, so choosing the PDF has to end in a notice.
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::pdf);
    reelvane::testing::WaitFor(done);
    EXPECT_EQ(notice(), QStringLiteral("导出失败: The staff PDF export is not available in this build."));
}

TEST_F(MusicExportSheetTest, ThePdfBuilderGetsTheExportSetAndTheTakeToReuse) {
    // The set is copied because the builder only gets a reference to it.
    struct Asked {
        set_builder::TradSet set;
        bool autoRepair = false;
        bool singleTune = false;
        bool withTake = false;
    };
    std::vector<Asked> asked;
    setEnsembleScorePdfBuilder([&asked](const set_builder::TradSet& set, bool autoRepair,
                                        bool singleTune,
                                        std::optional<arrangement::PcArrangement> take) {
        asked.push_back({set, autoRepair, singleTune, take.has_value()});
        return QtFuture::makeReadyFuture(QByteArray("%PDF-1.7"));
    });
    // The port's repair setting has to reach the builder as `autoRepair`, which is checked below.
    port().repair = false;
    const set_builder::TradSet set = h.setOf({0, 1}, QStringLiteral("A/B"));
    open(set);
    choose(MusicExportFormat::pdf);
    reelvane::testing::WaitFor(done);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].set.toJson(), h.harness.state->settings().withGlobalPlaybackSettings(set).toJson());
    EXPECT_FALSE(asked[0].autoRepair);
    EXPECT_FALSE(asked[0].singleTune);
    EXPECT_FALSE(asked[0].withTake);
    // The port is asked once for a take to reuse, and with the very set that the builder gets. It
    // offers none here, so `withTake` is false.
    ASSERT_EQ(port().exportTakeQuestions.size(), 1u);
    EXPECT_EQ(port().exportTakeQuestions[0].toJson(), asked[0].set.toJson());
    ASSERT_EQ(saves().size(), 1u);
    // The slash cannot stand in a file name and becomes an underscore. Unlike the ABC forms, the
    // PDF name has no suffix.
    EXPECT_EQ(argument(saves()[0].arguments, "filename"), "A_B.pdf");

    // A name made only of spaces must still lead to a save. This run also covers the single tune
    // flag.
    open(h.setOf({0}, QStringLiteral("   ")), false);
    choose(MusicExportFormat::pdf);
    reelvane::testing::WaitFor(done);
    ASSERT_EQ(saves().size(), 2u);
    EXPECT_TRUE(asked.back().singleTune);
}

/// Holds the PDF build until the test hands out its bytes.
std::shared_ptr<QPromise<QByteArray>> holdPdfBuild() {
    // Shared by the builder and the test, since either may let go first. It serves one build only:
    // a promise can be started and finished once.
    auto held = std::make_shared<QPromise<QByteArray>>();
    setEnsembleScorePdfBuilder([held](const set_builder::TradSet&, bool, bool,
                                      std::optional<arrangement::PcArrangement>) {
        // Starts when the sheet asks for the PDF, so a test must choose the PDF row before it adds
        // the result.
        held->start();
        return held->future();
    });
    return held;
}

// A hidden page still exists, so the export carries on. The next test deletes the page instead,
// and there the save must not happen.
TEST_F(MusicExportSheetTest, APageHiddenByATabChangeDuringTheBuildStillSaves) {
    const auto held = holdPdfBuild();
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::pdf);
    page->hide();
    held->addResult(QByteArray("%PDF"));
    held->finish();
    settle();
    reelvane::testing::WaitFor(done);
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(argument(saves()[0].arguments, "filename"), "Reels.pdf");
    EXPECT_TRUE(exportFolders().isEmpty());
}

TEST_F(MusicExportSheetTest, APageClosedDuringTheBuildSharesNothingAndShowsNoFailure) {
    const auto held = holdPdfBuild();
    port().playing = true;
    open(h.setOf({0, 1}, QStringLiteral("Reels")));
    choose(MusicExportFormat::pdf);
    // The notice shows that the build is under way, so the page goes in the middle of the export
    // and not before it.
    EXPECT_EQ(notice(), QStringLiteral("正在生成导出文件…"));
    // Deleting the page also takes it out of the window's children, so the window does not delete
    // it again.
    delete page;
    page = nullptr;
    held->addResult(QByteArray("%PDF"));
    held->finish();
    settle();
    reelvane::testing::WaitFor(done);
    EXPECT_TRUE(saves().empty());
    // Another notice may still be showing, so only the failure prefix is ruled out. It is four
    // characters long, hence left(4).
    EXPECT_NE(notice().value_or(QString()).left(4), QStringLiteral("导出失败"));
    // Playback was paused for this export and must resume although the page that asked is gone.
    EXPECT_TRUE(port().calls.contains("resumeAfterExport()"));
    EXPECT_TRUE(exportFolders().isEmpty());
}

TEST_F(MusicExportSheetTest, NineLongChineseTitlesStillExportUnderTheFileNameLimit) {
    set_builder::TradSet::Fields fields;
    // Each title repeats one character 40 times. These take 3 bytes each in UTF-8, so a title is
    // 120 bytes and nine make 1080 before any separators, far over 255.
    for (int i = 0; i < 9; ++i) fields.entries.emplace_back(tuneTitled(QString(40, QChar(0x4E00 + i)), i));
    // No stored name is given, so the set has to make its name from the titles.
    const set_builder::TradSet set(std::move(fields));
    ASSERT_GT(set.name().toUtf8().size(), 255) << "the automatic name joins the titles";
    open(set);
    choose(MusicExportFormat::originalAbc);
    reelvane::testing::WaitFor(done);
    ASSERT_EQ(saves().size(), 1u) << notice().value_or(QString()).toStdString();
    const std::string name = argument(saves()[0].arguments, "filename");
    // The size of a std::string counts bytes, not characters, and bytes are what common Unix file
    // systems limit to 255. The ending is checked next because shortening must cut the title and
    // leave .zip whole.
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(QString::fromStdString(name).endsWith(".zip"));
    EXPECT_TRUE(exportFolders().isEmpty());
}

}  // namespace
}  // namespace reelvane::exports::testing
