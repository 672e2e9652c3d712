// The refusals the user reads, each with its own reason: a backup export to a disk that takes no
// more bytes (by its cause: a size limit, a quota) or of a backup too large to hold, a backup
// export while a change is not saved, an MP3 or PDF export whose file the disk refused part-way
// (no space, a quota, a size limit, a place that takes no files), audio that cannot be prepared
// for want of disk space, imported ABC that cannot be played as written (a length dividing by
// zero, an unreadable unit length, an open chord, a tuplet of zero, an endless note, a key field
// that cannot be read, a first voice of rests only), and a
// share file that is not UTF-8 text. Each message reads in every language of the program, in that language, without a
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

#include <cerrno>
#include <cstdint>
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
#include "core/foundation/atomic_file.h"
#include "core/platform/channel_errors.h"
#include "core/playback/mp3_export.h"
#include "features/library/data/abc/abc_input_check.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/sharing/data/share_decoder.h"
#include "reelvane_test_paths.h"
#include "support/controller_harness.h"
#include "support/file_size_limit.h"
#include "support/scripted_file_chooser.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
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

/// A backup whose text passes the 16 MB a backup may hold: seventy imported scores of a quarter
/// of a million characters each.
QString backupTooLarge(const QString& folder) {
    BackupPageStage stage;
    std::vector<library::Tune> tunes;
    const QString body = QStringLiteral("GABc dedB|").repeated(25'000);
    for (int i = 0; i < 70; ++i) {
        library::Tune::Fields fields =
            state::testing::importedTune(QStringLiteral("Long %1").arg(i),
                                         QStringLiteral("long-%1").arg(i))
                .fields();
        fields.abc = QStringLiteral("X:1\nT:Long %1\nM:4/4\nL:1/8\nK:G\n").arg(i) + body + u'\n';
        tunes.emplace_back(std::move(fields));
    }
    stage.state.library().setTunes(tunes);
    stage.state.library().invalidateTuneCatalogCaches();
    const QString shown = stage.exportTo(folder + QStringLiteral("/backup.json"));
    if (QFile::exists(folder + QStringLiteral("/backup.json"))) return QStringLiteral("written");
    return shown;
}

/// The backup export to a disk that refuses its bytes part-way with `errorNumber`.
QString backupRefused(const QString& folder, int errorNumber) {
    BackupPageStage stage;
    files::testing::failWritesAfter(64, errorNumber);
    const QString shown = stage.exportTo(folder + QStringLiteral("/backup.json"));
    files::testing::failWritesAfter(0, 0);
    return shown;
}

/// A tenth of a second of silence as a 16-bit stereo WAV file.
void writeSilentWav(const QString& path) {
    const auto le = [](std::uint32_t value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const QByteArray samples(4410 * 4, '\0');
    const QByteArray chunks = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44'100, 4) +
                              le(44'100 * 4, 4) + le(4, 2) + le(16, 2) + "data" +
                              le(static_cast<std::uint32_t>(samples.size()), 4) + samples;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks);
}

/// The MP3 encoding of an export, its file refused part-way with `errorNumber`.
QString mp3EncodeRefused(const QString& folder, int errorNumber) {
    const QString wav = folder + QStringLiteral("/reelvane_export_1.wav");
    writeSilentWav(wav);
    files::testing::failWritesAfter(100, errorNumber);
    QFuture<void> encoding =
        playback::Mp3Export::encodeWav(wav, folder + QStringLiteral("/Set-1.mp3"), {});
    const bool ended = QTest::qWaitFor([&] { return encoding.isFinished(); }, 20'000);
    files::testing::failWritesAfter(0, 0);
    if (!ended) return QStringLiteral("the encoding did not end");
    return shownFailure([&] { encoding.waitForFinished(); });
}

/// The host's answer to a render or a save it could not write, as the application reads it.
QString hostRefused(const char* code, const char* hostText) {
    return shownFailure([&] { throw platform::ChannelError(code, hostText); });
}

/// The import editor's check of `abc`.
QString checked(const char* abc) {
    return shownFailure([&] {
        library::UserAbcImport::inspect(QString::fromUtf8(abc));
        library::AbcInputCheck::checkNotation(QString::fromUtf8(abc));
    });
}

const QString kNoSpace = QStringLiteral(
    "There is not enough free disk space, so the file was not saved. Free up some space and try "
    "again.");
const QString kQuota = QStringLiteral(
    "Your disk quota is used up, so the file was not saved. Free up some space and try again.");
const QString kTooLarge = QStringLiteral(
    "The file is larger than this location allows, so it was not saved. Choose another location "
    "and try again.");
const QString kNotWritable = QStringLiteral(
    "This location cannot be written to, so the file was not saved. Choose another location and "
    "try again.");

const Refusal kRefusals[] = {
    {"FullDestination", fullDestination, kTooLarge},
    {"BackupOverQuota", [](const QString& folder) { return backupRefused(folder, EDQUOT); },
     kQuota},
    {"BackupTooLarge", backupTooLarge,
     "Backup too large. A backup cannot be larger than 16 MB, so it was not exported.\n"
     "The imported scores that take the most space: Long 10 (0.2 MB), Long 11 (0.2 MB), "
     "Long 12 (0.2 MB), Long 13 (0.2 MB), Long 14 (0.2 MB)"},
    {"Mp3RenderOutOfSpace",
     [](const QString&) { return hostRefused("render_failed", "No space left on the disk"); },
     kNoSpace},
    {"Mp3RenderOverQuota",
     [](const QString&) { return hostRefused("render_failed", "Disk quota exceeded"); }, kQuota},
    {"Mp3RenderLongerThanAWavHolds",
     [](const QString&) { return hostRefused("render_failed", "Export exceeds WAV size limit"); },
     "The music is too long for one audio file. Play fewer repeats, or export the set in "
     "parts."},
    {"Mp3EncodeOutOfSpace",
     [](const QString& folder) { return mp3EncodeRefused(folder, ENOSPC); }, kNoSpace},
    {"Mp3EncodeTooLarge", [](const QString& folder) { return mp3EncodeRefused(folder, EFBIG); },
     kTooLarge},
    {"Mp3SaveNotWritable",
     [](const QString&) { return hostRefused("save_failed", "Location not writable"); },
     kNotWritable},
    {"PdfSaveOutOfSpace",
     [](const QString&) { return hostRefused("save_failed", "No space left on the disk"); },
     kNoSpace},
    {"PdfSaveTooLarge",
     [](const QString&) {
         return hostRefused("save_failed", "File too large for the file system");
     },
     kTooLarge},
    {"UnitLengthOfZero",
     [](const QString&) { return checked("X:1\nT:Unit\nM:4/4\nL:1/0\nK:D\nDEFG ABcd|\n"); },
     "Line 4, column 1: the unit note length “L:1/0” cannot be read; write it as a fraction such "
     "as L:1/8."},
    {"OpenChord",
     [](const QString&) { return checked("X:1\nT:Chord\nM:4/4\nL:1/8\nK:D\n[DFA B c|\n"); },
     "Line 6, column 1: the chord “[DFA B c|” has no closing “]”."},
    {"TupletOfZero",
     [](const QString&) { return checked("X:1\nT:Tuplet\nM:4/4\nL:1/8\nK:D\nA(0DEF G|\n"); },
     "Line 6, column 2: the tuplet “(0” counts zero, so it cannot be played."},
    {"EndlessNote",
     [](const QString&) { return checked("X:1\nT:Long\nM:4/4\nL:1/8\nK:D\nDE A999999999|\n"); },
     "Line 6, column 4: the length of “A999999999” is longer than can be played."},
    {"UnreadableInlineKey",
     [](const QString&) { return checked("X:1\nT:Key\nM:4/4\nL:1/8\nK:D\nDE [K:xyz] FG|\n"); },
     "Line 6, column 4: the key “[K:xyz]” cannot be read; start it with a note A–G, or write "
     "only a clef (such as clef=bass)."},
    {"UnreadableKeyLine",
     [](const QString&) { return checked("X:1\nT:Key\nM:4/4\nL:1/8\nK:D\nDEFG|\nK:H\nDEFG|\n"); },
     "Line 7, column 1: the key “K:H” cannot be read; start it with a note A–G, or write only a "
     "clef (such as clef=bass)."},
    {"FirstVoiceOfRestsOnly",
     [](const QString&) {
         return checked("X:1\nT:Duet\nM:4/4\nL:1/8\nK:D\nV:1\nz8|\nV:2\nDEFG ABcd|\n");
     },
     "Line 6, column 1: the voice “V:1” is the first voice, the only one the import plays, but "
     "it holds only rests and no note to play."},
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
