// The refusals the user reads, each with its own reason: a backup export to a disk that takes no
// more bytes, a backup export while a change is not saved, audio that cannot be prepared for want
// of disk space, an imported ABC note whose length divides by zero, and a share file that is not
// UTF-8 text. Each message reads in every language of the program, in that language, without a
// path or a word meant for the log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/fake_time.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/sharing/data/share_decoder.h"
#include "reelvane_test_paths.h"
#include "support/controller_harness.h"
#include "support/file_size_limit.h"
#include "support/scripted_file_chooser.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::app::refusal_messages_tests {
namespace {

using state::testing::RecordingPreferenceStore;
using state::testing::StateHarness;

/// The backup page in a window with its route stack and notices, over a state whose stores
/// are in memory.
class BackupPageStage {
public:
    BackupPageStage() {
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        state::testing::waitFor(harness.repository->open());
        state.context().setDatabaseAvailable(true);
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        stack = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &noticeTime);
        page = new imports::PersonalBackupPage(state, chooser, {.clock = &clock}, &window);
        layout->addWidget(page);
        window.show();
    }
    ~BackupPageStage() { widgets::Route::setAnimationsEnabled(true); }

    /// Runs the export to `path` (confirming its dialog) and answers the notice it ends with.
    QString exportTo(const QString& path) {
        chooser.answer(path);
        page->startExport();
        settle([&] { return !page->busy() || stack->top() != nullptr; });
        if (auto* dialog = qobject_cast<widgets::DialogRoute*>(stack->top())) {
            if (auto* confirm = dialog->findChild<QPushButton*>(
                    QStringLiteral("backup-export-confirm")))
                QTest::mouseClick(confirm, Qt::LeftButton);
        }
        settle([&] { return !page->busy(); });
        return notices->currentText().value_or(QString());
    }

    template <class Predicate>
    static void settle(Predicate done) {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    StateHarness harness;
    state::AppState& state = *harness.state;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    concurrency::FakeTime clock{QDateTime(QDate(2025, 3, 9), QTime(12, 0), Qt::UTC)};
    concurrency::FakeTime noticeTime;
    testing::ScriptedFileChooser chooser;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    imports::PersonalBackupPage* page = nullptr;
};

/// The text the screens show for the failure `run` raises.
QString shownFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return l10n::AppLocalizations::current().runtimeMessage(error);
    }
    return QStringLiteral("no refusal");
}

struct Refusal {
    const char* name;
    /// Brings the refusal about in `folder` and answers the text shown for it.
    std::function<QString(const QString& folder)> shown;
    /// What an English reader sees.
    QString english;
};
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

QString fullDestination(const QString& folder) {
    BackupPageStage stage;
    // A disk that takes the first 64 bytes of the file and no more.
    test_files::FileSizeLimit fullDisk(64);
    return stage.exportTo(folder + QStringLiteral("/backup.json"));
}

QString unsavedData(const QString& folder) {
    BackupPageStage stage;
    stage.state.health().saveError = QStringLiteral("No space left on device");
    return stage.exportTo(folder + QStringLiteral("/backup.json"));
}

QString fullCacheFolder(const QString&) {
    testing::ControllerHarness harness;
    playback::AudioPlaybackController& controller = harness.create();
    if (!harness.prepareStarts()) return QStringLiteral("no SoundFont");
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = 78;
    fields.accompanimentPrograms = {24};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    const auto set = std::make_shared<const set_builder::TradSet>(set_builder::TradSet(fields));
    QFuture<void> started;
    {
        // The cache's SoundFont copy is refused after 8 bytes, as on a full disk.
        test_files::FileSizeLimit fullDisk(8);
        started = controller.ensureSynth(arrangement::ChannelProgramMap({{1, 24}}), set);
        harness.settle(started);
    }
    return shownFailure([&] { started.waitForFinished(); });
}

QString zeroLengthNote(const QString&) {
    return shownFailure([] {
        library::UserAbcImport::inspect(
            QStringLiteral("X:1\nT:Zero\nM:6/8\nL:1/8\nK:G\nGAB cBA|\nGAB z/0 BA|\n"));
    });
}

QString notUtf8ShareFile(const QString&) {
    // A share file saved in Latin-1: "é" is one byte that UTF-8 never has alone.
    const std::string latin1 =
        "{\"format\":\"reelvane-share\",\"version\":1,\"kind\":\"set\",\"name\":\"Caf\xE9\"}";
    return shownFailure([&] { sharing::ReelVaneShareDecoder::decode(std::string_view(latin1)); });
}

const Refusal kRefusals[] = {
    {"FullDestination", fullDestination,
     "The backup could not be saved: the chosen location is full or cannot be written to. Free "
     "some space or choose another location, then try again."},
    {"UnsavedData", unsavedData,
     "Some changes have not been saved yet, so the backup cannot be exported. Retry saving "
     "first, then export the backup."},
    {"FullCacheFolder", fullCacheFolder,
     "There is not enough free disk space to prepare the audio."},
    {"ZeroLengthNote", zeroLengthNote,
     "Line 7, column 5: the length of “z/0” divides by zero, so it cannot be played."},
    {"NotUtf8ShareFile", notUtf8ShareFile,
     "The share file is not UTF-8 text (it may have been saved in another encoding)."},
};

class RefusalMessages : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override {
        previousTables_ = l10n::TextTables::current();
        previousLanguage_ = l10n::AppLocalizations::current();
        platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
        l10n::TextTables::install(l10n::TextTables::load(checkout));
        theme::AppTheme::install(theme::AppTheme::light());
    }
    void TearDown() override {
        l10n::AppLocalizations::install(*previousLanguage_);
        l10n::TextTables::install(previousTables_);
    }

    std::shared_ptr<const l10n::TextTables> previousTables_;
    std::optional<l10n::AppLocalizations> previousLanguage_;
    QTemporaryDir folder_;
};

TEST_P(RefusalMessages, SayWhyInTheProgramsLanguageWithoutAPath) {
    const Refusal& refusal = GetParam();
    std::vector<QString> seen;
    for (const char* locale : {"zh_CN", "en", "ja", "ko", "zh_TW"}) {
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QString::fromLatin1(locale))));
        const QString shown = refusal.shown(folder_.path());
        SCOPED_TRACE(std::string(locale) + ": " + shown.toStdString());
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_FALSE(shown.contains(folder_.path()) ||
                     shown.contains(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)))
            << "names an internal path";
        for (const char* word : {"/tmp/", ".rvdat", "synth_bridge", "SoundFont", "JSON", "Personal data",
                                 "could not be processed", "处理备份文件", "过长"})
            EXPECT_FALSE(shown.contains(QString::fromUtf8(word))) << "reads " << word;
        if (std::string(locale) == "en") {
            EXPECT_EQ(shown, refusal.english);
        }
        // Each language reads its own words.
        for (const QString& other : seen) EXPECT_NE(shown, other);
        seen.push_back(shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusalMessages, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::app::refusal_messages_tests
