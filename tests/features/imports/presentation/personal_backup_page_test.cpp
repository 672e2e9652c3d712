/*
 * Drives the page that exports the user's data to a backup file and merges such a file back in. A
 * scripted chooser answers the file dialogs, a fake clock fixes the date, and a repository in the
 * harness holds what a merge has staged. An export goes from summary dialog to file chooser to
 * written file; a merge goes from chooser to reading and planning, then a preview dialog, and
 * stages its result on confirmation. The page stays busy for the whole flow. The last tests use
 * long backups to check cancelling and how long the UI thread is held.
 */
#include "features/imports/presentation/personal_backup_page.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/concurrency/fake_time.h"
#include "core/data/in_memory_reelvane_repository.h"
#include "core/data/personal_backup.h"
#include "core/foundation/errors.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "support/scripted_file_chooser.h"
#include "support/shell_specimens.h"
#include "support/slow_inputs.h"
#include "support/state/library_tunes.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

namespace reelvane::imports {
namespace {

using data::PersonalBackup;
using state::testing::RecordingPreferenceStore;
using state::testing::StateHarness;
using state::testing::waitFor;

// The general notice for a file that cannot be used: too large, not a backup, or not valid text.
const QString kFailure = QStringLiteral("无法处理备份文件，请检查文件后重试。");
// Kept apart from the general notice, because the file is fine and the user should upgrade instead
// of looking for a fault in it.
const QString kNewer = QStringLiteral("备份来自更新的格式，请升级 ReelVane 后再恢复。");

// Holds the page in a shown window over a state with an open repository. Its helpers start a flow,
// wait for the next dialog or the end, and read the dialog, the notice or the staged backup.
class PersonalBackupPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        ASSERT_TRUE(waitFor(harness.repository->open()));
        // The state is told separately that its database can be used; opening the repository does
        // not by itself go through this context.
        state.context().setDatabaseAvailable(true);
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        stack = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &noticeTime);
        // The page takes its date from this clock, so the suggested file name does not depend on
        // the day the test runs.
        page = new PersonalBackupPage(state, chooser, {.clock = &clock}, &window);
        layout->addWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override { widgets::Route::setAnimationsEnabled(true); }

    /// Runs the event loop until `done` holds (at most 20 s).
    template <class Predicate>
    bool settle(Predicate done) {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    /// Waits for the flow to end or a dialog to open.
    void settleFlow() {
        // Either outcome ends the wait, so a test must check next which dialog opened. The page is
        // still busy while a dialog is open, which is why busy() alone would wait in vain.
        ASSERT_TRUE(settle([this] { return !page->busy() || dialog() != nullptr; }));
    }

    widgets::DialogRoute* dialog() const {
        return qobject_cast<widgets::DialogRoute*>(stack->top());
    }
    QString dialogName() const { return dialog() != nullptr ? dialog()->objectName() : QString(); }
    // Tells a missing line, answered as nullopt, from one that is there but empty. Some tests rely
    // on this to check that a line is left out.
    std::optional<QString> line(const char* name) const {
        const auto* label = dialog() == nullptr ? nullptr
                                                : dialog()->findChild<QLabel*>(QString::fromLatin1(name));
        if (label == nullptr) return std::nullopt;
        return label->text();
    }
    // Needs an open dialog, because the button is looked up inside it.
    void press(const char* name) {
        auto* button = dialog()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::optional<QString> notice() const { return notices->currentText(); }
    // Asks the repository for the backup waiting to be restored; nullopt means that none was
    // staged. Reading it there, and not from the page, shows what a restart would find.
    std::optional<QString> staged() {
        auto pending = harness.repository->pendingPersonalBackup();
        EXPECT_TRUE(waitFor(QFuture<void>(pending)));
        return pending.result();
    }

    /// Three saved sets, one list and, with `scores`, two imported scores in the library.
    void fillCollections(bool scores = true) {
        const library::Tune reel = state::testing::catalogueVersion("Reel", "t1", "s1");
        std::vector<library::Tune> tunes{reel};
        for (const char* title : {"Mine", "Other"}) {
            // Without scores the library holds just the catalogue tune, which the sets still need.
            if (!scores) break;
            library::Tune::Fields fields =
                state::testing::importedTune(title, QString::fromLatin1(title).toLower()).fields();
            // The title goes into the T: line too, so the two scores differ in their text and
            // cannot pass for the same content.
            fields.abc = QStringLiteral("X:1\nT:%1\nM:6/8\nL:1/8\nK:G\nGAB cBA|\n").arg(title);
            fields.meter = QStringLiteral("6/8");
            tunes.emplace_back(std::move(fields));
        }
        state.library().setTunes(tunes);
        // The tunes were replaced directly, so whatever was derived from the former list has to be
        // dropped before an export looks at it.
        state.library().invalidateTuneCatalogCaches();
        for (const char* id : {"set-1", "set-2", "set-3"}) {
            set_builder::TradSet set = state::testing::playerSetOf({reel});
            state.collections().savedSets.emplace_back(id, set.copyWith({.name = QString::fromLatin1(id)}));
        }
        // The list refers to the first set by id, so a backup carries a reference between its
        // parts as well as the parts themselves.
        state.collections().savedLists = {set_builder::SavedTradList("list-1", "List", {"set-1"})};
    }

public:
    /// The current data's backup, as an export writes it.
    std::string currentBackup() {
        // Public because the lambdas of the merge cases below call it from outside the class. It
        // takes the data as it is now, so tests fill the library before calling it.
        auto backup = state.backup().exportPersonalBackup();
        EXPECT_TRUE(waitFor(QFuture<void>(backup)));
        return backup.result().encode();
    }
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope, so its bytes are written out before the
        // path reaches the page.
        file.write(bytes);
        return path;
    }
    /// Chooses `path` for a merge and runs it to its first dialog or its end.
    void merge(const QString& path) {
        // The answer has to be ready before the click, because the flow asks the chooser on its
        // own.
        chooser.answer(path);
        QTest::mouseClick(page->mergeRow(), Qt::LeftButton);
        settleFlow();
    }

    // Declared first, because the state reference and the store below are both taken from it.
    StateHarness harness;
    state::AppState& state = *harness.state;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    // One-digit month and day make the leading zeros in the file name visible. Noon UTC is still
    // the ninth in zones from UTC-12 up to just below UTC+12, so the local date rarely matters.
    concurrency::FakeTime clock{QDateTime(QDate(2025, 3, 9), QTime(12, 0), Qt::UTC)};
    concurrency::FakeTime noticeTime;
    testing::ScriptedFileChooser chooser;
    QTemporaryDir folder;
    // Declared after the state, the clocks, the chooser and the folder, so it and the page in it
    // are destroyed before the things the page refers to.
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    PersonalBackupPage* page = nullptr;
};

TEST_F(PersonalBackupPageTest, ExportSummarisesSavesUnderTheDatedNameAndStaysBusyThroughout) {
    fillCollections();
    QTest::mouseClick(page->exportRow(), Qt::LeftButton);
    settleFlow();
    ASSERT_EQ(dialogName(), QStringLiteral("backup-export-dialog"));
    // The counts come from fillCollections(): three sets, one list and two imported scores. The
    // catalogue tune in the sets is not counted as a score.
    EXPECT_EQ(line("backup-export-sets"), QStringLiteral("组曲: 3"));
    EXPECT_EQ(line("backup-export-lists"), QStringLiteral("播单: 1"));
    EXPECT_EQ(line("backup-export-scores"), QStringLiteral("自建曲谱: 2"));
    EXPECT_EQ(line("backup-export-settings"), QStringLiteral("个人设置也会随备份导出。"));
    // Busy while the dialog is open: both rows disabled, a second click does nothing.
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->exportRow()->isEnabled());
    EXPECT_FALSE(page->mergeRow()->isEnabled());
    EXPECT_TRUE(page->progressBar()->isVisible());
    // Calls both starts directly, past the disabled rows, so the page itself has to refuse them.
    page->startMerge();
    page->startExport();
    // Also shows that the chooser waits for the confirmation: the user sees the summary before
    // picking a place.
    EXPECT_TRUE(chooser.requests().empty());

    const QString path = folder.filePath(QStringLiteral("chosen.json"));
    chooser.answer(path);
    press("backup-export-confirm");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    ASSERT_EQ(chooser.requests().size(), 1u);
    EXPECT_TRUE(chooser.requests()[0].save);
    EXPECT_EQ(chooser.requests()[0].suggestedName, QStringLiteral("ReelVane-backup-2025-03-09.json"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Decodes the file as a merge would, so this checks readable content and not merely that a
    // file exists.
    const PersonalBackup backup = PersonalBackup::decode(saved.readAll().toStdString());
    EXPECT_EQ(backup.list("sets").size(), 3u);
    EXPECT_EQ(notice(), QStringLiteral("备份已保存"));
    EXPECT_TRUE(page->exportRow()->isEnabled());
    // Rows and progress bar return to their resting state once the export is over.
    EXPECT_FALSE(page->progressBar()->isVisible());
}

TEST_F(PersonalBackupPageTest, CancellingTheDialogOrTheSaveWritesAndShowsNothing) {
    page->startExport();
    settleFlow();
    press("backup-export-cancel");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    // Cancelling the summary ends the flow before the file dialog comes up.
    EXPECT_TRUE(chooser.requests().empty());

    // Stands for a user who closes the file dialog without a choice.
    chooser.answer(std::nullopt);
    page->startExport();
    settleFlow();
    press("backup-export-confirm");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    // The first round made no request, so this one belongs to the confirmed export.
    EXPECT_EQ(chooser.requests().size(), 1u);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    // A cancel is the user's own choice, so it is neither confirmed nor reported as a failure.
    EXPECT_EQ(notice(), std::nullopt);
}

TEST_F(PersonalBackupPageTest, AFailedWriteShowsTheFailure) {
    page->startExport();
    settleFlow();
    // The folder "missing" does not exist, so the file cannot be created there.
    chooser.answer(folder.filePath(QStringLiteral("missing/backup.json")));
    press("backup-export-confirm");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    // The destination's fault, not the file's: the restore's words would send the user to
    // check a file that was never made.
    EXPECT_EQ(notice(),
              QStringLiteral("无法保存备份：所选位置已满或不可写入。请腾出空间或换一个位置后重试。"));
    // The failed export has not created the missing folder or left a partial file behind.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST(PersonalBackupFile, IsReplacedOnlyByACompleteWrite) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("backup.json"));
    // The first text has 19 characters and the second 2. Writing over the old file without
    // shortening it would leave a tail, which the comparison below would show.
    detail::writeBackupFile(path, "the previous backup");
    detail::writeBackupFile(path, "{}");
    QFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), QByteArray("{}"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";

    // A file the write cannot replace stays as it was.
    QFile kernel(QStringLiteral("/proc/version"));
    ASSERT_TRUE(kernel.open(QIODevice::ReadOnly));
    const QByteArray before = kernel.readAll();
    EXPECT_THROW(detail::writeBackupFile(kernel.fileName(), "{}"), StateError);
    // Closes and opens the file again, so the second read starts at the beginning and sees the
    // present content.
    kernel.close();
    ASSERT_TRUE(kernel.open(QIODevice::ReadOnly));
    EXPECT_EQ(kernel.readAll(), before);
}

// What a chosen file leads to before anything is staged.
struct MergeFileCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // A function and not ready bytes, because some cases need the running fixture to export a
    // backup first. The cases themselves are built before any fixture exists.
    std::function<QByteArray(PersonalBackupPageTest&)> content;
    /// The dialog that opens, or empty for none.
    QString dialog;
    // Stays nullopt where the merge dialog opens, as a readable file gives no notice.
    std::optional<QString> notice;
};

// Adds the case parameter to the page's fixture, so each file goes through the same window and
// flow as the other tests.
class MergeFileTest : public PersonalBackupPageTest,
                      public ::testing::WithParamInterface<MergeFileCase> {
public:
    QByteArray backupOfSize(qint64 size) {
        QByteArray bytes = QByteArray::fromStdString(currentBackup());
        // Pads with spaces, since JSON allows white space after the document and the backup keeps
        // its meaning. A backup of 300 bytes asked for at 1,000 gets 700 spaces. The size must not
        // be below the backup's own length.
        bytes.append(QByteArray(size - bytes.size(), ' '));
        return bytes;
    }
};

TEST_P(MergeFileTest, OpensTheMergeDialogOrShowsItsNotice) {
    const MergeFileCase& c = GetParam();
    merge(write(QStringLiteral("backup.json"), c.content(*this)));
    EXPECT_EQ(dialogName(), c.dialog);
    EXPECT_EQ(notice(), c.notice);
    // Holds for accepted files too: an open preview has staged nothing until it is confirmed.
    EXPECT_EQ(staged(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MergeFileTest,
    ::testing::Values(
        MergeFileCase{"ExactlyTheLimitIsRead",
                      [](PersonalBackupPageTest& t) {
                          // The cases receive the base type, but the suite runs them on
                          // MergeFileTest objects, so the cast back is valid.
                          return static_cast<MergeFileTest&>(t).backupOfSize(
                              PersonalBackupPage::maxFileBytes);
                      },
                      QStringLiteral("backup-merge-dialog"), std::nullopt},
        MergeFileCase{"OneByteMoreIsRefused",
                      [](PersonalBackupPageTest& t) {
                          // The content is the same well-formed backup as in the case before, one
                          // space longer, so only the size can be the reason for the refusal.
                          return static_cast<MergeFileTest&>(t).backupOfSize(
                              PersonalBackupPage::maxFileBytes + 1);
                      },
                      QString(), kFailure},
        MergeFileCase{"NewerSchema",
                      [](PersonalBackupPageTest&) {
                          // The format name matches and only the version is higher, which leads to
                          // the upgrade notice instead of the general one.
                          return QByteArray(R"({"format":"reelvane-personal-backup","schema_version":2,"data":{}})");
                      },
                      QString(), kNewer},
        MergeFileCase{"AnotherJsonDocument",
                      [](PersonalBackupPageTest&) { return QByteArray(R"({"sets":[]})"); },
                      QString(), kFailure},
        MergeFileCase{"MalformedUtf8",
                      [](PersonalBackupPageTest& t) {
                          QByteArray bytes = QByteArray::fromStdString(t.currentBackup());
                          // The byte C3 opens a two-byte UTF-8 sequence, and 28 cannot continue
                          // it. It sits in an added member before "data", so apart from those
                          // bytes the document is still a full backup and nothing else can explain
                          // the refusal.
                          bytes.insert(bytes.indexOf("\"data\""), "\"x\":\"\xC3\x28\",");
                          return bytes;
                      },
                      QString(), kFailure}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersonalBackupPageTest, MergingABackupOfTheCurrentDataSkipsEverything) {
    fillCollections(false);
    // The file is taken from the very data it is merged into, so the three sets and the list all
    // match existing items.
    const QString path = write(QStringLiteral("same.json"), QByteArray::fromStdString(currentBackup()));
    merge(path);
    // Prints the notice on failure, because a refused file shows its reason there and opens no
    // dialog.
    ASSERT_EQ(dialogName(), QStringLiteral("backup-merge-dialog")) << notice().value_or(QString()).toStdString();
    EXPECT_EQ(line("backup-merge-intro"),
              QStringLiteral("备份将与现有资料合并。内容完全相同的项目会跳过。"));
    EXPECT_EQ(line("backup-merge-sets"), QStringLiteral("组曲 · 新增 0 · 跳过 3"));
    EXPECT_EQ(line("backup-merge-lists"), QStringLiteral("播单 · 新增 0 · 跳过 1"));
    // The scores line stays even with nothing to count, while the lines checked next are left out
    // altogether.
    EXPECT_EQ(line("backup-merge-scores"), QStringLiteral("自建曲谱 · 新增 0 · 跳过 0"));
    for (const char* absent : {"backup-merge-favorites", "backup-merge-profiles", "backup-merge-missing"})
        EXPECT_EQ(line(absent), std::nullopt) << absent;
    EXPECT_TRUE(page->busy());

    // Confirmed without the settings: nothing new, nothing staged.
    press("backup-merge-confirm");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    EXPECT_EQ(notice(), QStringLiteral("没有新的资料可导入。"));
    EXPECT_EQ(staged(), std::nullopt);

    // With the settings: staged, and the user is told to restart.
    merge(path);
    auto* option = dialog()->findChild<QCheckBox*>(QStringLiteral("backup-merge-settings"));
    ASSERT_NE(option, nullptr);
    // Settings replace the user's present ones, so they are taken over only when asked for.
    EXPECT_FALSE(option->isChecked());
    option->click();
    press("backup-merge-confirm");
    ASSERT_TRUE(settle([this] { return dialogName() == QStringLiteral("backup-ready-dialog"); }));
    EXPECT_EQ(line("backup-ready-message"), QStringLiteral("请关闭并重新打开 ReelVane 完成恢复。"));
    // The flow lasts until the user has read the restart message; another merge cannot start over
    // it.
    EXPECT_TRUE(page->busy());
    // The backup is staged by the time the message shows, so closing the application at that point
    // loses nothing.
    EXPECT_NE(staged(), std::nullopt);
    press("backup-ready-ok");
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
}

TEST_F(PersonalBackupPageTest, TheSettingsOptionNeedsSettingsAndDismissalIsCancel) {
    // Edits a real backup, so the rest of the document stays valid. The ordered type keeps the
    // members in their written order.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(currentBackup());
    document["data"]["settings"] = nlohmann::ordered_json::object();
    // Empty settings are not enough for this case; the player modes go as well, so the backup has
    // nothing left for the option to restore.
    document["data"].erase("player_modes");
    merge(write(QStringLiteral("bare.json"), QByteArray::fromStdString(document.dump())));
    ASSERT_EQ(dialogName(), QStringLiteral("backup-merge-dialog"));
    EXPECT_EQ(dialog()->findChild<QCheckBox*>(QStringLiteral("backup-merge-settings")), nullptr);
    // The key goes to the widget with the focus, as a real key press would, and has to close the
    // dialog like its cancel button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(settle([this] { return !page->busy(); }));
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_EQ(staged(), std::nullopt);
}

TEST(PersonalBackupFileName, IsTheLocalDateWithLeadingZeros) {
    // The function takes a plain date, so the format is checked without page, clock or time zone.
    EXPECT_EQ(PersonalBackupPage::suggestedFileName(QDate(2025, 3, 9)),
              QStringLiteral("ReelVane-backup-2025-03-09.json"));
}

}  // namespace
}  // namespace reelvane::imports

namespace reelvane::imports {
namespace {

/// A backup of `count` long imported scores, none of them in the library now.
class LongBackupTest : public PersonalBackupPageTest {
protected:
    /// With `bytes`, each score about that long instead.
    QString longBackup(int count, std::optional<int> bytes = std::nullopt) {
        std::vector<library::Tune> scores;
        for (int i = 0; i < count; ++i) {
            // The index makes the scores differ from one another, so none is skipped as a repeat
            // of another.
            library::Tune::Fields fields = testing::slowTune(i).fields();
            if (bytes) fields.abc = testing::slowTuneAbc(i, *bytes);
            scores.emplace_back(std::move(fields));
        }
        // The scores enter the library just long enough to be exported.
        state.library().setTunes(scores);
        state.library().invalidateTuneCatalogCaches();
        const std::string text = currentBackup();
        // Emptying the library makes the scores in the file new again, so the merge has to work
        // through them instead of skipping them.
        state.library().setTunes({});
        state.library().invalidateTuneCatalogCaches();
        return write(QStringLiteral("long.json"), QByteArray::fromStdString(text));
    }
};

TEST_F(LongBackupTest, ThePlanningCountsItsScoresAndACancelEndsTheMergeWithNothingStaged) {
    const QString path = longBackup(60);
    chooser.answer(path);
    QTest::mouseClick(page->mergeRow(), Qt::LeftButton);
    // Sixty long scores compile on a worker for a second or more.
    ASSERT_TRUE(settle([this] { return page->cancelButton()->isVisible() || !page->busy(); }));
    ASSERT_TRUE(page->busy()) << notice().value_or(QString()).toStdString();
    ASSERT_TRUE(settle([this] { return page->progressBar()->maximum() == 60; }))
        << "one step per score";
    EXPECT_TRUE(page->busy());
    // The maximum has been set and the last step is still to come, so the cancel below falls in
    // the middle of the planning.
    EXPECT_LT(page->progressBar()->value(), 60);

    QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
    // No event loop runs between the click and these checks, so the page has to be free at once
    // and may not wait for the worker to stop.
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(page->cancelButton()->isVisible());
    EXPECT_FALSE(page->progressBar()->isVisible());
    EXPECT_TRUE(page->mergeRow()->isEnabled());
    // The worker stops at its next score; nothing shows, nothing is staged.
    testing::longestTurnUntil([] { return false; }, 300);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_EQ(staged(), std::nullopt);
}

TEST_F(LongBackupTest, PlanningALongBackupHoldsTheWindowForNoLongerThanAFrameOrTwo) {
    const QString path = longBackup(15);
    chooser.answer(path);
    QTest::mouseClick(page->mergeRow(), Qt::LeftButton);
    // Measures the longest single turn of the event loop until the preview opens or the flow ends.
    // Heavy work on the UI thread would show up as one long turn, whatever the total time.
    const qint64 longest =
        testing::longestTurnUntil([this] { return dialog() != nullptr || !page->busy(); });
    ASSERT_EQ(dialogName(), QStringLiteral("backup-merge-dialog"))
        << notice().value_or(QString()).toStdString();
    // All fifteen were planned as new, so the short turns are not the result of skipped work.
    EXPECT_EQ(line("backup-merge-scores"), QStringLiteral("自建曲谱 · 新增 15 · 跳过 0"));
    EXPECT_LT(longest, 250) << "the UI thread was held " << longest << " ms";
    // Prints the figure even when the test passes, so a slow rise towards the limit can be
    // noticed.
    std::printf("backup of 15 long scores: longest UI turn %lld ms\n",
                static_cast<long long>(longest));
}

TEST_F(LongBackupTest, ABackupOfFifteenHundredScoresNeitherShowsNorEndsWithALongTurn) {
    // Many short scores of about 400 bytes, where the test before has a few long ones: here the
    // number of items is what could hold up the thread.
    const QString path = longBackup(1500, 400);
    chooser.answer(path);
    QTest::mouseClick(page->mergeRow(), Qt::LeftButton);
    const qint64 planning =
        testing::longestTurnUntil([this] { return dialog() != nullptr || !page->busy(); });
    ASSERT_EQ(dialogName(), QStringLiteral("backup-merge-dialog"))
        << notice().value_or(QString()).toStdString();
    EXPECT_EQ(line("backup-merge-scores"), QStringLiteral("自建曲谱 · 新增 1500 · 跳过 0"));
    // Closing the preview lets the plan go: the whole backup, read, and every score in it.
    press("backup-merge-cancel");
    // Measured apart from the planning, so that a long turn can be traced to opening or to
    // closing.
    const qint64 closing = testing::longestTurnUntil([this] { return !page->busy(); });
    // The plan may be released after the page has stopped being busy, so the turns of the next 300
    // ms are measured too.
    const qint64 after = testing::longestTurnUntil([] { return false; }, 300);
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(staged(), std::nullopt);
    EXPECT_LT(planning, 250) << "planning held the UI thread " << planning << " ms";
    // One limit covers both stretches, since a pause is equally noticeable just before or just
    // after the flow ends.
    EXPECT_LT(std::max(closing, after), 250)
        << "closing held the UI thread " << std::max(closing, after) << " ms";
    std::printf("backup of 1,500 scores: longest UI turn %lld ms to the preview, %lld ms after it\n",
                static_cast<long long>(planning), static_cast<long long>(std::max(closing, after)));
}

}  // namespace
}  // namespace reelvane::imports
