// Every export saved where the user picks, through the application's own writers and the real
// host plug-in's files channel: the MP3 sheet (render, encoding, save), the score PDFs and the
// ABC files and zips (the export sheet's temporary file, then the save), the share file and the
// backup. A name of the file system's whole limit (255 bytes, in characters of one to four
// bytes) is saved under that name with nothing left beside it; a disk that refuses the bytes
// part-way says why, in the program's language.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/desktop_file_share.h"
#include "atomic_file.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/write_failure.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/platform/share_platform.h"
#include "core/playback/audio_export_cancellation.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/export/domain/export_file_names.h"
#include "features/export/presentation/mp3_export_sheet.h"
#include "features/export/presentation/music_export_sheet.h"
#include "features/export/services/export_file_share.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "features/imports/services/share_file_bridge.h"
#include "integration/controller_sound_stage.h"
#include "integration_ui/controller_app_state.h"
#include "reelvane_test_paths.h"
#include "support/controller_access.h"
#include "support/recording_plugin.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::exports::save_names_tests {
namespace {

using Access = playback::detail::ControllerAccess;
using channels::SaveDialogResult;

/// One character of `width` UTF-8 bytes.
QString characterOf(int width) {
    // The row index is the byte count less one, so width must be 1 to 4. The last character lies
    // outside the basic plane and takes two UTF-16 units in a QString, which is why lengths here
    // are counted in UTF-8 bytes and not with QString::size().
    static const char* const kCharacters[] = {"x", "\u00e9", "\u8c03", "\U0001D11E"};
    return QString::fromUtf8(kCharacters[width - 1]);
}

/// A set name whose file name with `extension` (dot included) is cut to exactly 255 bytes: an
/// ASCII head that makes the bytes come out even, then far more `width`-byte characters than
/// fit.
QString setNameFor(int width, const QString& extension) {
    // The bytes left for the name once the extension is taken off: 251 for ".mp3". With three-byte
    // characters the head is 251 % 3 = 2 letters, leaving 249 bytes, which 83 characters fill
    // exactly. The 300 repeats overrun the limit even at one byte each, so the name must be cut.
    const int body = exports::kMaxFileNameBytes - static_cast<int>(extension.toUtf8().size());
    return QString(body % width, u'a') + characterOf(width).repeated(300);
}

/// The name that set name is offered under: the head and as many characters as fit.
QString offeredName(int width, const QString& extension) {
    // Has to use the same head as setNameFor, or the two names drift apart. For ".mp3" and
    // four-byte characters: 251 % 4 = 3 letters, 251 / 4 = 62 characters, so 3 + 248 + 4 = 255
    // bytes.
    const int body = exports::kMaxFileNameBytes - static_cast<int>(extension.toUtf8().size());
    return QString(body % width, u'a') + characterOf(width).repeated(body / width) + extension;
}

// Runs the exports over a real controller, with the host's save dialog answered in advance and the
// shell's texts taken from the checkout. The sound stage is a base class, so it outlives the
// members, among them the state that takes over its controller. Two separate write limits can be
// armed, one in the host plug-in and one in the application's own file writer, and both are
// process-wide settings that must be cleared after use.
class ExportSaveTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        // Skipping here leaves the state null, which TearDown uses to tell how much there is to
        // undo.
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        // Kept so that TearDown can put back whatever tables were installed before this test.
        previousTables_ = l10n::TextTables::current();
        platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
        l10n::TextTables::install(l10n::TextTables::load(checkout));
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());

        state = testing::controllerAppState(*this);
        // The application hands its files to the real host's files channel.
        app::installDesktopFileShare(registrar.messenger());
        // A folder of the test's own under the stage's scratch directory, so that whatever an MP3
        // export leaves behind can be seen by listing it.
        exportFolder = scratch.path() + QStringLiteral("/export");
        QDir().mkpath(exportFolder);
        Access::setExportFolder(controller, exportFolder);

        window.resize(1280, 800);
        page = new QWidget(&window);
        stack = widgets::RouteStack::install(&window);
        // The notices run on the stage's fake time, not the wall clock.
        notices = widgets::NoticeHost::install(&window, &time);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        // A limit of zero with error zero lifts the refusal. It is done first and outside the
        // check on the state, so a test that stopped half-way does not pass its refusing disk on
        // to the next one.
        host::testing::FailWritesAfter(0, 0);
        files::testing::failWritesAfter(0, 0);
        if (state) {
            // The order matters: the file share goes first, then the open routes are closed and
            // their pending events delivered while the controller still works, and only then is
            // the controller disposed of. The second drain delivers what the disposal itself
            // posted.
            app::uninstallDesktopFileShare();
            stack->closeAll();
            testing::DrainEvents();
            controller.dispose();
            testing::DrainEvents();
            // A test may have stopped in any of the languages it installs, so the fallback is put
            // back.
            l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
            l10n::TextTables::install(previousTables_);
        }
        widgets::Route::setAnimationsEnabled(true);
    }

    /// A set of one short reel under `name`.
    static set_builder::TradSet reelSet(const QString& name) {
        set_builder::TradSet::Fields fields;
        fields.storedName = name;
        fields.leadInstrumentProgram = 0;
        fields.accompanimentPrograms = {-1, -1};
        fields.soundfontName = QStringLiteral("reelvane.sf2");
        fields.entries.emplace_back(set_builder::SetEntry::Fields{
            .tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
            .repeats = 1});
        return set_builder::TradSet(fields);
    }

    /// Exports `set` as MP3 through its sheet; the host's save dialog picks `chosen`.
    void exportMp3(const set_builder::TradSet& set, const QString& chosen) {
        // The answer is stored before the export starts, because the dialog is asked for in the
        // middle of it.
        registrar.fakeServices().setSaveDialogResult(
            {SaveDialogResult::Status::Chosen, chosen.toStdString(), {}});
        QFuture<void> done = showMp3Export(page, *state, set);
        // WaitFor keeps things running until the future is done; waitForFinished then rethrows an
        // exception stored in it, so a failure reaches the caller.
        testing::WaitFor(done);
        done.waitForFinished();
    }

    /// Shares generated bytes as the export sheet does; the dialog picks `chosen`.
    void shareGenerated(const QString& fileName, const QString& mimeType, const QString& chosen) {
        registrar.fakeServices().setSaveDialogResult(
            {SaveDialogResult::Status::Chosen, chosen.toStdString(), {}});
        // The text handed over is 15 bytes long; the refusal cases set their limits below that. A
        // failed share leaves this method as an exception.
        QFuture<void> shared = shareExportFile("generated bytes", fileName, mimeType, std::nullopt);
        testing::WaitFor(shared);
        shared.waitForFinished();
    }

    QString lastProposal() {
        // Only the newest request counts, and an export that asks for no dialog leaves the
        // previous one in place. With no request at all the answer is an empty string.
        const auto requests = registrar.fakeServices().saveDialogRequests();
        return requests.empty() ? QString() : QString::fromStdString(requests.back().suggestedName);
    }

    static QStringList namesIn(const QString& folder) {
        // Hidden and system entries are listed too, since a temporary file may carry a leading dot
        // and would otherwise go unnoticed.
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }

    // Declared before the window so that it is destroyed after it: widgets that refer to the state
    // are gone by then.
    std::unique_ptr<state::AppState> state;
    QString exportFolder;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    std::shared_ptr<const l10n::TextTables> previousTables_;
};

// Eight kinds of export times four character widths make 32 saves, each into a fresh folder. The
// long set name goes in, and the shortened name is expected both in the dialog's proposal and on
// the disk.
TEST_F(ExportSaveTest, EveryExportIsSavedUnderANameOfTheWholeLimitWithNothingLeftBeside) {
    struct Export {
        const char* name;
        QString extension;
        /// Saves a set named `setName` into `folder`, the dialog picking `chosen` there.
        std::function<void(const QString& setName, const QString& chosen)> save;
    };
    // Builds the save step for a format whose bytes are generated. The format and the set flag are
    // captured by value, because the returned function runs long after this call has ended.
    const auto generated = [this](MusicExportFormat format, bool isSet) {
        return [this, format, isSet](const QString& setName, const QString& chosen) {
            // The export sheet's own name for the file.
            shareGenerated(safeName(setName) + u'.' + musicExportExtension(format, isSet),
                           musicExportMimeType(format, isSet), chosen);
        };
    };
    const Export formats[] = {
        {"MP3", QStringLiteral(".mp3"),
         [this](const QString& setName, const QString& chosen) {
             exportMp3(reelSet(setName), chosen);
         }},
        {"full-score PDF", QStringLiteral(".pdf"), generated(MusicExportFormat::pdf, true)},
        {"single-tune PDF", QStringLiteral(".pdf"), generated(MusicExportFormat::pdf, false)},
        {"ABC zip as written", QStringLiteral(".zip"),
         generated(MusicExportFormat::originalAbc, true)},
        {"ABC zip as played", QStringLiteral(".zip"),
         generated(MusicExportFormat::reelvaneAbc, true)},
        {"single-tune ABC", QStringLiteral(".abc"),
         generated(MusicExportFormat::originalAbc, false)},
        {"share file", QStringLiteral(".reelvane"),
         [this](const QString& setName, const QString& chosen) {
             // The bridge gets the set name alone and works out the file name by itself, so the
             // proposal checked below is its own result.
             registrar.fakeServices().setSaveDialogResult(
                 {SaveDialogResult::Status::Chosen, chosen.toStdString(), {}});
             imports::ShareFileBridge bridge(registrar.messenger());
             QFuture<void> shared = bridge.share(QStringLiteral("{\"v\": 1}"), setName);
             testing::WaitFor(shared);
             shared.waitForFinished();
         }},
        {"backup", QStringLiteral(".json"),
         [](const QString&, const QString& chosen) {
             // The user types the whole name into the backup's save dialog.
             imports::detail::writeBackupFile(chosen, "{\"backup\": true}");
         }},
    };
    for (const Export& format : formats) {
        for (const int width : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(format.name) + " named in characters of " +
                         std::to_string(width) + " bytes");
            const QString name = offeredName(width, format.extension);
            // Checks the helper's arithmetic first; a shorter name would let the test pass without
            // reaching the limit.
            ASSERT_EQ(name.toUtf8().size(), 255);
            QTemporaryDir saved;
            const QString chosen = saved.filePath(name);
            try {
                format.save(setNameFor(width, format.extension), chosen);
            } catch (const std::exception& error) {
                // An exception is recorded as a failure and the loop goes on, so one refused name
                // does not hide the results of the other combinations.
                ADD_FAILURE() << "refused: " << error.what();
            }
            // The backup is written straight to the chosen path without asking for a dialog, so
            // the last proposal would still be that of the export before it. The backup is the
            // only row with this extension.
            if (QStringLiteral(".json") != format.extension) {
                EXPECT_EQ(lastProposal(), name);
            }
            EXPECT_TRUE(QFile::exists(chosen));
            // Comparing the whole listing checks both that the file has the full name and that
            // nothing else lies next to it.
            EXPECT_EQ(namesIn(saved.path()), QStringList{name}) << "a temporary file was left";
            // The MP3 sheet reports a failure as a notice and not as an exception, so the catch
            // above would miss it.
            EXPECT_EQ(notices->currentText(), std::nullopt);
        }
    }
    // Looked at once after all the loops, so it covers the MP3 exports of all four widths.
    EXPECT_TRUE(namesIn(exportFolder).isEmpty()) << "the MP3 export left its files";
}

// A disk that refuses the bytes part-way, at the host's render, at the encoding, at the
// export's temporary file or at the host's save: the user reads the cause in the program's
// language, and no path.
TEST_F(ExportSaveTest, AWriteRefusedPartWaySaysWhyInTheProgramsLanguage) {
    // The texts are written out here and not looked up, so a missing translation cannot agree with
    // itself.
    struct Language {
        const char* locale;
        QString mp3Failed;
        QString noSpace;
    };
    const Language languages[] = {
        {"zh_CN", QStringLiteral("导出 MP3 失败: "),
         QStringLiteral("磁盘空间不足，文件没有保存。请腾出空间后重试。")},
        {"en", QStringLiteral("MP3 export failed: "),
         QStringLiteral("There is not enough free disk space, so the file was not saved. Free up "
                        "some space and try again.")},
        {"ja", QStringLiteral("MP3 の書き出しに失敗しました: "),
         QStringLiteral("ディスクの空き容量が足りないため、ファイルを保存できませんでした。"
                        "空き容量を確保してからもう一度お試しください。")},
        {"ko", QStringLiteral("MP3 내보내기 실패: "),
         QStringLiteral("디스크 여유 공간이 부족하여 파일을 저장하지 못했습니다. 공간을 확보한 후 "
                        "다시 시도하세요.")},
        {"zh_TW", QStringLiteral("匯出 MP3 失敗: "),
         QStringLiteral("磁碟空間不足，檔案沒有儲存。請釋出空間後再試一次。")},
    };
    // Each run arms one limit, exports, and returns the text shown or the translated exception.
    // The limits are lifted by the loop below, not by the run.
    struct Refusal {
        const char* where;
        int errorNumber;
        /// Runs the export with the disk refusing; answers what the user reads.
        std::function<QString(const QString& chosen)> run;
    };
    const Refusal refusals[] = {
        {"MP3 render, no space", ENOSPC,
         [this](const QString& chosen) {
             // The host writes the rendered audio, so its limit stops the export before encoding
             // begins. The limit has to stay below the size of the rendered file, or nothing is
             // refused.
             host::testing::FailWritesAfter(100'000, ENOSPC);
             exportMp3(reelSet(QStringLiteral("Reels")), chosen);
             return notices->currentText().value_or(QString());
         }},
        {"MP3 encoding, quota", EDQUOT,
         [this](const QString& chosen) {
             // This is the application's writer, not the host's: the render goes through whole and
             // the encoder's output is what gets refused.
             files::testing::failWritesAfter(2'000, EDQUOT);
             exportMp3(reelSet(QStringLiteral("Reels")), chosen);
             return notices->currentText().value_or(QString());
         }},
        {"MP3 save, file size", EFBIG,
         [this](const QString& chosen) {
             // The render's WAV is whole; the copy to the chosen place is refused.
             registrar.fakeServices().setSaveDialogResult(
                 {SaveDialogResult::Status::Chosen, chosen.toStdString(), {}});
             // Goes round the sheet and calls the steps one by one, because the limit must be
             // armed between the render and the save. Armed any earlier, it would hit the host's
             // render instead.
             QFuture<QString> rendered = state->playback().exportSetToMp3(
                 state->settings().withGlobalPlaybackSettings(reelSet(QStringLiteral("Reels"))),
                 std::make_shared<playback::AudioExportCancellation>(), [](double) {});
             testing::WaitFor(rendered);
             const QString mp3 = rendered.result();
             host::testing::FailWritesAfter(1'000, EFBIG);
             QFuture<platform::ShareResult> saving = platform::SharePlatform::instance().share(
                 {.files = {platform::ShareFile{mp3, QStringLiteral("audio/mpeg"),
                                                QStringLiteral("Reels.mp3")}}});
             testing::WaitFor(saving);
             // Without the sheet nobody else is relied on to remove the MP3, and the test ends by
             // checking that the export folder is empty. The share has finished by now, so the
             // file is no longer needed.
             QFile::remove(mp3);
             try {
                 saving.waitForFinished();
             } catch (const std::exception& error) {
                 return l10n::AppLocalizations::current().runtimeMessage(error);
             }
             // A word that matches none of the expected messages, so a save that goes through by
             // mistake fails the comparison.
             return QStringLiteral("saved");
         }},
        {"PDF temporary file, no space", ENOSPC,
         [this](const QString& chosen) {
             // Five of the 15 bytes are taken before the application's writer refuses, so the
             // failure comes while the temporary file is being written, before the host has
             // anything to copy.
             files::testing::failWritesAfter(5, ENOSPC);
             try {
                 shareGenerated(QStringLiteral("Reels.pdf"), QStringLiteral("application/pdf"),
                                chosen);
             } catch (const std::exception& error) {
                 return l10n::AppLocalizations::current().runtimeMessage(error);
             }
             return QStringLiteral("saved");
         }},
        {"PDF save, not writable", EACCES,
         [this](const QString& chosen) {
             // The same five bytes, but in the host: the temporary file is complete and the copy
             // to the chosen place breaks off.
             host::testing::FailWritesAfter(5, EACCES);
             try {
                 shareGenerated(QStringLiteral("Reels.pdf"), QStringLiteral("application/pdf"),
                                chosen);
             } catch (const std::exception& error) {
                 return l10n::AppLocalizations::current().runtimeMessage(error);
             }
             return QStringLiteral("saved");
         }},
    };
    for (const Language& language : languages) {
        // Installed before the exports run, since the messages are put into words while they run.
        l10n::AppLocalizations::install(
            l10n::AppLocalizations(QLocale(QString::fromLatin1(language.locale))));
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(language.locale) + ", " + refusal.where);
            QTemporaryDir saved;
            // The PDF cases use this name as well; only the emptiness of the folder is checked, so
            // the extension does not matter.
            const QString chosen = saved.filePath(QStringLiteral("Reels.mp3"));
            // Clears the notice of the previous case, which could otherwise be read as the answer
            // of this one.
            notices->hideCurrent();
            const QString shown = refusal.run(chosen);
            // Both limits are lifted before the checks, because a failed assertion leaves the loop
            // at once.
            host::testing::FailWritesAfter(0, 0);
            files::testing::failWritesAfter(0, 0);
            const QString cause = l10n::AppLocalizations::current().runtimeMessage(
                files::writeFailureMessage(refusal.errorNumber));
            // With an empty cause the comparisons below would accept a message that gives no
            // reason.
            ASSERT_FALSE(cause.isEmpty());
            // Only the render and encoding cases go through the sheet, which puts its own heading
            // before the cause. "MP3 save" starts with "MP3 s" and so belongs to the bare
            // messages. The choice hangs on the wording of the case names, so renaming one can
            // change what is expected.
            if (QString(refusal.where).startsWith(u"MP3 r") ||
                QString(refusal.where).startsWith(u"MP3 e")) {
                EXPECT_EQ(shown, language.mp3Failed + cause);
            } else {
                EXPECT_EQ(shown, cause);
            }
            if (refusal.errorNumber == ENOSPC) {
                // The cause above comes from the same lookup as the text shown, so an untranslated
                // message would match itself. For a full disk the literal text settles it.
                EXPECT_TRUE(shown.endsWith(language.noSpace));
            }
            EXPECT_FALSE(shown.contains(u'/')) << "names a path";
            EXPECT_TRUE(namesIn(saved.path()).isEmpty()) << "left a file where the user chose";
            testing::DrainEvents();
        }
    }
    EXPECT_TRUE(namesIn(exportFolder).isEmpty()) << "the MP3 export left its files";
}

}  // namespace
}  // namespace reelvane::exports::save_names_tests
