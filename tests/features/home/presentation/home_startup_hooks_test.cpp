// The home shell's start-up hooks: the library tune request, the library update notice and its
// guard, share files, the release notes and update offer, and the practice tips.
#include "features/home/presentation/home_startup_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/dialogs/work_progress_dialog.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/home_shell.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/library/presentation/library_page/library_page.h"
#include "features/library/presentation/versions/tune_versions_sheet.h"
#include "features/sharing/data/share_decoder.h"
#include "features/sharing/data/share_encoder.h"
#include "reelvane_test_paths.h"
#include "support/shell_specimens.h"
#include "support/slow_inputs.h"
#include "support/state/library_tunes.h"
#include "support/state/practice_harness.h"

namespace reelvane::home {
namespace {

using namespace std::chrono_literals;
using playback::MainMode;
using playback::PlaybackStatus;

// A library tab that records locate requests instead of acting on them. Each call adds one title
// to `located` and one callback to `returns`, so the two stay parallel by index.
class LocatingLibraryPage : public LibraryTabPage {
public:
    using LibraryTabPage::LibraryTabPage;
    void setResetToken(int) override {}
    // The callback is moved into `returns` without being called, so the visit to the library ends
    // only when a test invokes it.
    void locateTune(const library::Tune& tune, std::function<void()> onReturn) override {
        located.append(tune.title());
        returns.push_back(std::move(onReturn));
    }
    QStringList located;
    std::vector<std::function<void()>> returns;
};

/// A release-notes or offer item that records what happened to it.
class ScriptedItem : public StartupUpdateItem {
public:
    // The log is held by reference and may be shared by several items, which is how a test sees
    // the order between them. It must outlive them all.
    ScriptedItem(QString name, QStringList& log) : name_(std::move(name)), log_(log) {}
    // Hands back a future that is started but not finished, as with a dialog still open. It stays
    // pending until close() finishes the promise, and the parent widget is ignored because nothing
    // is drawn.
    QFuture<void> show(QWidget*) override {
        log_.append(name_ + QStringLiteral(" shown"));
        shown_ = std::make_shared<QPromise<void>>();
        shown_->start();
        return shown_->future();
    }
    // The returned future is already finished, so whatever follows the acknowledgement need not
    // wait for the test.
    QFuture<void> acknowledge() override {
        log_.append(name_ + QStringLiteral(" acknowledged"));
        return QtFuture::makeReadyFuture();
    }
    // Plays the user closing the item. Before show() there is no promise, and the call does
    // nothing.
    void close() {
        if (shown_) shown_->finish();
    }

private:
    QString name_;
    QStringList& log_;
    std::shared_ptr<QPromise<void>> shown_;
};

// The test that uses this checks when the dialog opens and that it stays closed afterwards, not
// what it says, so the contents are arbitrary.
library::LibraryUpdateNotice notice() {
    return library::LibraryUpdateNotice(QStringLiteral("a"), QStringLiteral("b"), {});
}

// Runs a HomeShell in a shown window, over the practice harness's state and its hand-driven clock.
// SetUp leaves the shell uncreated, so a test can first set the state, language or seams that the
// shell must find at start-up, then call start(). After that it moves things on with changed(),
// settle() and `h.harness.time`.
class StartupHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerShellAssets();
        // Animations, like the installed language, are set for the whole process rather than for
        // this window, so TearDown puts both back for the tests that follow.
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        // The Chinese texts expected below depend on this locale. A test that expects English
        // installs its own before start().
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        theme::TextScale::set(1.4);
        // The notice host runs on the harness clock, so a notice expires when a test advances the
        // time, not after a real wait.
        stack = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &h.harness.time);
        // A layout built with a widget as its parent installs itself there and is owned by it.
        // start() adds the shell to this one.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        // The load counts as finished by default. The test of a file queued during the load sets
        // this back to true before start().
        h.harness.state->health().loading = false;
        // Share files carry each catalogue tune's hash, which must be a real one.
        for (library::Tune& tune : h.tunes) {
            // A tune is changed by copying its fields and building a new one over the old entry.
            // The loop variable is a reference, so `h.tunes` itself gets the real hashes before
            // the library receives the list, and both agree.
            library::Tune::Fields fields = tune.fields();
            fields.abcHash = library::normalizedAbcHash(fields.abc);
            tune = library::Tune(std::move(fields));
        }
        h.harness.state->library().setTunes(h.tunes);
    }
    // The shell goes first, while the stack, window and state it works with still exist. A test
    // that deleted the shell itself has set the pointer to null, which makes this delete harmless.
    void TearDown() override {
        delete shell;
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }

    // Builds and shows the shell, then lets its first round of work finish, so on return the
    // start-up hooks have already seen the state the test prepared. The recording library page is
    // used unless the test supplies a page of its own.
    HomeShell& start(HomeShellSeams seams = {}, HomeTabPages pages = {}) {
        if (!pages.library) {
            // The new page is also kept in `library` for the test to inspect. With a page from the
            // test this lambda is not installed, and `library` stays null.
            pages.library = [this](state::AppState&, LibraryTabHooks, QWidget* parent) {
                library = new LocatingLibraryPage(parent);
                return library;
            };
        }
        shell = new HomeShell(*h.harness.state, pages, std::move(seams), &window,
                              HomeShell::Options{&h.harness.time});
        window.layout()->addWidget(shell);
        window.resize(1280, 800);
        window.show();
        // An EXPECT rather than an ASSERT, because GoogleTest's fatal assertions return without a
        // value and so cannot be used in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        settle();
        return *shell;
    }
    void settle() { state::testing::PracticeHarness::settle(); }
    // Tests write fields such as `playbackStatus` directly, which tells no listener. This sends
    // the notification that makes the shell look again, then lets the resulting work finish.
    void changed() {
        h.harness.state->notifyListeners();
        settle();
    }
    widgets::Route* top() const { return stack->top(); }
    // Empty when no route is open, so a comparison with an expected name fails as an ordinary
    // mismatch instead of following a null pointer.
    QString topName() const { return top() == nullptr ? QString() : top()->objectName(); }
    // Makes the text of a share file with the real encoder. Each part is a set of one tune: three
    // sets give "Part 0", "Part 1" and "Part 2", built from indices 0, 1 and 2.
    QString shareList(int sets, const QString& name) {
        std::vector<set_builder::TradSet> parts;
        for (int i = 0; i < sets; ++i) parts.push_back(h.setOf({i}, QStringLiteral("Part %1").arg(i)));
        return QString::fromStdString(
            sharing::ReelVaneShareEncoder::encodeList(name, parts, 1, QStringLiteral("1.0")));
    }
    /// The share import's error message, if one shows.
    QString errorShown() const {
        auto* message = window.findChild<QLabel*>(QStringLiteral("share-import-error-message"));
        return message == nullptr ? QString() : message->text();
    }
    // Searches the whole window by name, so a closed sheet that still awaits its deferred deletion
    // counts as shown. A test expecting a second preview must flush such deletions first, or it
    // would find the old sheet.
    bool previewShown() const {
        return window.findChild<QWidget*>(QStringLiteral("import-preview-sheet")) != nullptr;
    }
    /// Runs the event loop until the queued share file shows its preview or its error: it is
    /// read on a worker.
    void settleShare() {
        // Either outcome ends the wait, and the returned time is dropped. Callers therefore still
        // have to assert which of the two appeared.
        testing::longestTurnUntil(
            [this] { return previewShown() || topName() == QStringLiteral("share-import-error"); },
            20000);
        settle();
    }
    // The ASSERT here leaves only this helper, not the calling test, so callers go on to check the
    // result of the import themselves.
    void pressImport() {
        auto* button = window.findChild<QPushButton*>(QStringLiteral("import-preview-import"));
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }

    // Members are destroyed in reverse order, so the window and the widgets in it go before the
    // harness whose state and clock they were given.
    state::testing::PracticeHarness h;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    HomeShell* shell = nullptr;
    LocatingLibraryPage* library = nullptr;
};

// ---- Library tune request ----

TEST_F(StartupHooksTest, ALibraryTuneRequestIsTakenAndLocatedAfterTheFrame) {
    start();
    int returned = 0;
    h.harness.state->library().list().requestLibraryTune(h.tunes[2], [&returned] { ++returned; });
    // Taken in the refresh that the request's notification caused; located after the frame.
    EXPECT_FALSE(h.harness.state->library().list().libraryTuneRequest().has_value());
    EXPECT_TRUE(library->located.isEmpty());
    // Counted after the request's own notification. An equal count after settle() shows that
    // locating the tune notifies nobody again.
    const int notifications = h.harness.notifications;
    settle();
    EXPECT_EQ(h.harness.notifications, notifications);
    ASSERT_EQ(library->located, QStringList{h.tunes[2].title()});
    ASSERT_TRUE(library->returns.front());
    // The page received a callback that leads back to the requester: calling it raises `returned`
    // from 0 to 1.
    library->returns.front()();
    EXPECT_EQ(returned, 1);
}

// Uses the real library page, since the recording one has no sheet to open. The two added tunes
// share site id 99 and differ in version, 991 and 992, so they form one group.
TEST_F(StartupHooksTest, ALibraryTuneRequestOpensTheLibraryPagesVersionsSheet) {
    std::vector<library::Tune> tunes = h.tunes;
    tunes.push_back(state::testing::siteVersion(QStringLiteral("Zed Reel"), QStringLiteral("99"),
                                                QStringLiteral("991")));
    tunes.push_back(state::testing::siteVersion(QStringLiteral("Zed Reel"), QStringLiteral("99"),
                                                QStringLiteral("992")));
    h.harness.state->library().setTunes(tunes);
    // SetUp already gave the library a shorter list, so anything cached from that one is dropped
    // before the page reads the catalogue.
    h.harness.state->library().invalidateTuneCatalogCaches();
    HomeTabPages pages;
    pages.library = [](state::AppState& shown, LibraryTabHooks hooks, QWidget* parent) {
        return new library::LibraryPage(shown, 0, std::move(hooks.onOpenPractice),
                                        std::move(hooks.onOpenCollections), {}, parent);
    };
    start({}, std::move(pages));
    // The second of the two added versions is asked for, so the sheet must both find the group and
    // select the requested version in it.
    const library::Tune wanted = tunes.back();
    int returned = 0;
    h.harness.state->library().list().requestLibraryTune(wanted, [&returned] { ++returned; });
    settle();
    auto* sheet = window.findChild<library::TuneVersionsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->group().identityKey(), std::optional<QString>(QStringLiteral("thesession:99")));
    EXPECT_EQ(sheet->selectedVersionId(), std::optional<QString>(wanted.id()));
    auto* back = window.findChild<QPushButton*>(QStringLiteral("version-source-back"));
    ASSERT_NE(back, nullptr);
    // Going back does two things at once: it closes the sheet, leaving no route open, and it runs
    // the requester's callback.
    back->click();
    settle();
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(top(), nullptr);
}

// ---- Library update notice ----

TEST_F(StartupHooksTest, TheLibraryUpdateWaitsForTheTakeToStopAndShowsOncePerShell) {
    // Set before start(), so the shell's first look already finds both a waiting notice and a
    // running take.
    h.playback.playbackStatus = PlaybackStatus::playing;
    h.harness.state->favorites().libraryUpdateNotice = notice();
    start();
    EXPECT_EQ(top(), nullptr);
    h.playback.playbackStatus = PlaybackStatus::idle;
    // Playback is idle here but the count-in still runs, and that alone must hold the dialog back.
    // It opens once both conditions are clear.
    h.playback.countingIn = true;
    changed();
    EXPECT_EQ(top(), nullptr);
    h.playback.countingIn = false;
    changed();
    ASSERT_EQ(topName(), QStringLiteral("library-update-dialog"));
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(top(), nullptr);
    // A further refresh must not reopen the dialog. The test never clears the notice itself; the
    // shell reports through libraryUpdateShown() that it has had its turn.
    changed();
    EXPECT_EQ(top(), nullptr);
    EXPECT_TRUE(shell->startupHooks()->libraryUpdateShown());
}

// ---- Share files ----

TEST_F(StartupHooksTest, AListOfThreeSetsImportsOpensTheCollectionsAndSaysSo) {
    start();
    h.playback.playbackStatus = PlaybackStatus::playing;
    changed();
    shell->startupHooks()->queueShareImport({shareList(3, QStringLiteral("Night")).toUtf8()});
    settleShare();
    // Opened at once, playback or not.
    ASSERT_EQ(window.findChild<QWidget*>(QStringLiteral("import-preview-sheet")) != nullptr, true);
    // The hooks stay busy for as long as the preview is open, not just while the file is being
    // read. Pressing import ends it.
    EXPECT_TRUE(shell->startupHooks()->shareImportBusy());
    pressImport();
    EXPECT_FALSE(shell->startupHooks()->shareImportBusy());
    EXPECT_EQ(h.harness.state->settings().page, 1);
    EXPECT_EQ(notices->currentText(),
              std::optional<QString>(QStringLiteral("已导入“Night”，3 个组曲")));
    // Advances the harness clock, not real time, past the point where the notice goes away.
    h.harness.time.advanceBy(3100ms);
    EXPECT_FALSE(notices->currentText().has_value());
}

TEST_F(StartupHooksTest, TheImportNoticePlacesNameAndCountAsTheLanguageWritesThem) {
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // The text tables are also shared by the process, and TearDown restores only the locale. The
    // earlier tables are therefore kept here and put back at the end of the test.
    const auto previous = l10n::TextTables::current();
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    start();
    shell->startupHooks()->queueShareImport({shareList(2, QStringLiteral("Day")).toUtf8()});
    settleShare();
    pressImport();
    ASSERT_TRUE(notices->currentText().has_value());
    // Only the start is compared, which fixes the order of name and count and leaves the wording
    // after the number open.
    EXPECT_TRUE(notices->currentText()->startsWith(QStringLiteral("Imported “Day”, 2 ")))
        << notices->currentText()->toStdString();
    l10n::TextTables::install(previous);
}

TEST_F(StartupHooksTest, ACorruptFileShowsTheDecoderMessageAndTheNextFileImports) {
    start();
    shell->startupHooks()->queueShareImport({QStringLiteral("{not json").toUtf8()});
    settleShare();
    ASSERT_EQ(topName(), QStringLiteral("share-import-error"));
    auto* dialog = qobject_cast<widgets::DialogRoute*>(top());
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("无法导入分享文件"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("share-import-error-message"));
    ASSERT_NE(message, nullptr);
    // The decoder's own words, without the parser's account of the fault.
    EXPECT_EQ(message->text(), QString::fromUtf8(sharing::ReelVaneShareDecoder::notJsonError));
    // Plain text keeps the label from interpreting any markup in the message.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shell->startupHooks()->shareImportBusy());
    dialog->findChild<QPushButton*>(QStringLiteral("share-import-error-ok"))->click();
    settle();
    EXPECT_FALSE(shell->startupHooks()->shareImportBusy());

    // Closing the error must free the queue, so that a good file queued afterwards goes through
    // the whole import.
    shell->startupHooks()->queueShareImport({shareList(1, QStringLiteral("Morning")).toUtf8()});
    settleShare();
    pressImport();
    ASSERT_TRUE(notices->currentText().has_value());
    EXPECT_TRUE(notices->currentText()->startsWith(QStringLiteral("已导入“")));
}

// Files handed over together open one after another, in the order they came: one the host
// could not read is told by its path and why, and takes none of the others with it; a declined
// preview still lets the next one open.
TEST_F(StartupHooksTest, FilesHandedOverTogetherOpenInTurnAndAnUnreadOneIsToldByItsPath) {
    start();
    const std::size_t sets = h.harness.state->collections().savedSets.size();
    auto* hooks = shell->startupHooks();
    // A file the host could not read arrives without content. Its path and failure reason take the
    // place of the bytes.
    hooks->queueShareImport({.name = QStringLiteral("x.reelvane"),
                             .path = QStringLiteral("/media/stick/x.reelvane"),
                             .readFailure = imports::ShareFileReadFailure::missing});
    hooks->queueShareImport({.content = shareList(1, QStringLiteral("Night")).toUtf8(),
                             .name = QStringLiteral("Night.reelvane")});
    hooks->queueShareImport({.content = shareList(1, QStringLiteral("Day")).toUtf8(),
                             .name = QStringLiteral("Day.reelvane")});
    settleShare();
    ASSERT_EQ(topName(), QStringLiteral("share-import-error"));
    auto* file = top()->findChild<QLabel*>(QStringLiteral("share-import-error-file"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(), QStringLiteral("/media/stick/x.reelvane"));
    EXPECT_EQ(file->textFormat(), Qt::PlainText);
    EXPECT_EQ(errorShown(), shareReadFailureMessage(imports::ShareFileReadFailure::missing));
    // Nothing behind the first file has been touched: the other two wait until the error is
    // closed.
    EXPECT_TRUE(hooks->hasPendingShareFile());
    top()->findChild<QPushButton*>(QStringLiteral("share-import-error-ok"))->click();
    settle();

    // The next one follows by itself.
    settleShare();
    ASSERT_TRUE(previewShown());
    window.findChild<QPushButton*>(QStringLiteral("import-preview-cancel"))->click();
    settle();
    // The declined sheet goes before the next one is looked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settleShare();
    ASSERT_TRUE(previewShown());
    // The last file has left the queue once its own preview is open, even though its import is not
    // yet decided.
    EXPECT_FALSE(hooks->hasPendingShareFile());
    pressImport();
    EXPECT_FALSE(hooks->shareImportBusy());
    // One more set than before: the first file was unreadable, "Night" was declined, and only
    // "Day" was imported.
    EXPECT_EQ(h.harness.state->collections().savedSets.size(), sets + 1);
    EXPECT_EQ(notices->currentText(), std::optional<QString>(QStringLiteral("已导入“Day”，1 个组曲")));
}

TEST_F(StartupHooksTest, AFileTheHostLeftUnreadAsTooLargeShowsTheDecodersMessage) {
    start();
    // The flag alone must lead to the size message. The content is empty, so no size could be
    // measured from it.
    shell->startupHooks()->queueShareImport({.content = {}, .tooLarge = true});
    settleShare();
    ASSERT_EQ(topName(), QStringLiteral("share-import-error"));
    EXPECT_EQ(errorShown(), QString::fromUtf8(sharing::ReelVaneShareDecoder::tooLargeError));
}

TEST_F(StartupHooksTest, AFileThatIsNotUtf8IsRefusedWithTheDecoderMessage) {
    start();
    // Binary bytes, and JSON whose text is Latin-1: neither is mended into text that decodes.
    for (const QByteArray& bytes :
         {QByteArray("\x00\xff\xfe\x01", 4), QByteArray("{\"name\": \"caf\xe9\"}")}) {
        // The first sample is built with an explicit length because it starts with a zero byte, at
        // which a plain C string would end. In the second, the byte E9 opens a three-byte sequence
        // in UTF-8, but a quotation mark follows it, so the text is invalid.
        shell->startupHooks()->queueShareImport({bytes});
        settleShare();
        ASSERT_EQ(topName(), QStringLiteral("share-import-error"));
        auto* message = top()->findChild<QLabel*>(QStringLiteral("share-import-error-message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), QString::fromUtf8(sharing::ReelVaneShareDecoder::notUtf8Error));
        // Each round closes its dialog, so the next file meets an empty stack and the error found
        // there is its own.
        top()->findChild<QPushButton*>(QStringLiteral("share-import-error-ok"))->click();
        settle();
        EXPECT_FALSE(shell->startupHooks()->shareImportBusy());
    }
}

TEST_F(StartupHooksTest, AFileRefusedByTheDecoderIsToldInTheUsersLanguage) {
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    const auto previous = l10n::TextTables::current();
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    start();
    // The array is still open when the brace closes, so the parser fails after some valid text.
    // The expected message is written out in English, not taken from the decoder's constant, which
    // shows that it was translated.
    shell->startupHooks()->queueShareImport({QStringLiteral("{\"format\": [1,}").toUtf8()});
    settleShare();
    ASSERT_EQ(topName(), QStringLiteral("share-import-error"));
    auto* message = top()->findChild<QLabel*>(QStringLiteral("share-import-error-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("The share file is not valid JSON text."));
    l10n::TextTables::install(previous);
}

TEST_F(StartupHooksTest, ACancelledPreviewImportsAndShowsNothing) {
    start();
    // Counted before the import, so that the check after the cancel compares with what was really
    // there.
    const std::size_t sets = h.harness.state->collections().savedSets.size();
    shell->startupHooks()->queueShareImport({shareList(1, QStringLiteral("Night")).toUtf8()});
    settleShare();
    window.findChild<QPushButton*>(QStringLiteral("import-preview-cancel"))->click();
    settle();
    EXPECT_EQ(top(), nullptr);
    EXPECT_FALSE(notices->currentText().has_value());
    EXPECT_EQ(h.harness.state->collections().savedSets.size(), sets);
    EXPECT_FALSE(shell->startupHooks()->shareImportBusy());
}

TEST_F(StartupHooksTest, ALongFileIsReadBehindItsProgressAndACancelLeavesAllAsItWas) {
    start();
    const std::size_t sets = h.harness.state->collections().savedSets.size();
    const std::size_t tunes = h.harness.state->library().tunes->size();
    shell->startupHooks()->queueShareImport({testing::slowShareList().toUtf8()});
    // 180 long tunes compile on a worker for a second or more; the window goes on meanwhile.
    settle();
    EXPECT_TRUE(shell->startupHooks()->shareImportBusy());
    EXPECT_EQ(top(), nullptr) << "quick work shows no dialog";
    // The dialog's delay runs on the harness clock. However long the worker has really been busy,
    // nothing appears until this step passes the delay and one refresh.
    h.harness.time.advanceBy(widgets::kWorkDialogDelay + widgets::kWorkDialogRefresh);
    settle();
    ASSERT_EQ(topName(), QStringLiteral("work-progress-dialog")) << errorShown().toStdString();
    EXPECT_EQ(qobject_cast<widgets::DialogRoute*>(top())->titleLabel()->text(),
              QStringLiteral("正在读取分享文件…"));
    auto* bar = top()->findChild<QProgressBar*>(QStringLiteral("work-progress-bar"));
    ASSERT_NE(bar, nullptr);
    // Busy while the file is decoded; then one step per tune, refreshed on the dialog's timer.
    testing::longestTurnUntil(
        [&] {
            // The dialog picks up progress on its timer, which only this call moves, so time is
            // advanced each time the condition is checked. A maximum of 0 is Qt's busy indicator;
            // a positive one means the count of tunes is known.
            h.harness.time.advanceBy(widgets::kWorkDialogRefresh);
            return bar->maximum() > 0;
        },
        10000);
    EXPECT_EQ(bar->maximum(), 180);
    // Still below the maximum, so the cancel that follows lands in the middle of the work.
    EXPECT_LT(bar->value(), 180);

    top()->findChild<QPushButton*>(QStringLiteral("work-progress-cancel"))->click();
    settle();
    EXPECT_EQ(top(), nullptr);
    EXPECT_FALSE(shell->startupHooks()->shareImportBusy());
    // The worker stops at its next tune; nothing shows or changes afterwards.
    testing::longestTurnUntil([] { return false; }, 300);
    // The wait above has a condition that is never true, so the event loop keeps running for the
    // whole limit. A late result from the worker would have had time to appear.
    EXPECT_FALSE(previewShown());
    EXPECT_EQ(top(), nullptr);
    EXPECT_FALSE(notices->currentText().has_value());
    EXPECT_EQ(h.harness.state->collections().savedSets.size(), sets);
    EXPECT_EQ(h.harness.state->library().tunes->size(), tunes);

    // The next file imports as usual.
    shell->startupHooks()->queueShareImport({shareList(1, QStringLiteral("Morning")).toUtf8()});
    settleShare();
    EXPECT_TRUE(previewShown());
}

TEST_F(StartupHooksTest, ReadingALongFileHoldsTheWindowForNoLongerThanAFrameOrTwo) {
    start();
    // 18 long tunes: a second or more of compiling, which held the UI thread as long before.
    shell->startupHooks()->queueShareImport({testing::slowShareList(2, 9).toUtf8()});
    // Read as the program does, without the dialog: the wait alone is measured.
    const qint64 longest = testing::longestTurnUntil(
        [this] { return previewShown() || topName() == QStringLiteral("share-import-error"); });
    ASSERT_TRUE(previewShown()) << errorShown().toStdString();
    auto* sheet = window.findChild<QWidget*>(QStringLiteral("import-preview-sheet"));
    EXPECT_TRUE(sheet->isVisible());
    // Compiling these tunes on the UI thread held it for seconds; the preview's own build is
    // all that is left. The bound leaves room for a loaded machine.
    EXPECT_LT(longest, 250) << "the UI thread was held " << longest << " ms";
    std::printf("share file of 18 long tunes: longest UI turn %lld ms\n",
                static_cast<long long>(longest));
}

TEST_F(StartupHooksTest, AFileQueuedDuringTheLoadOpensOnlyWhenTheRouteIsCurrent) {
    // Set before start(), so the shell comes up during the load and the queued file has to wait
    // for it.
    h.harness.state->health().loading = true;
    start();
    shell->startupHooks()->queueShareImport({shareList(1, QStringLiteral("Night")).toUtf8()});
    settle();
    EXPECT_EQ(top(), nullptr);
    h.harness.state->health().loading = false;
    // A sheet over the shell keeps the queued file waiting.
    shell->showSettings();
    settle();
    ASSERT_NE(top(), nullptr);
    changed();
    EXPECT_TRUE(shell->startupHooks()->hasPendingShareFile());
    stack->closeAll();
    settle();
    // Closing the sheet is followed by a notification, and the refresh it causes finds the load
    // finished and the shell uncovered.
    changed();
    settleShare();
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("import-preview-sheet")), nullptr);
}

// ---- Release notes and update offer ----

TEST_F(StartupHooksTest, NotesComeFirstThenTheOfferAndNothingWhilePlaybackOrASheetWaits) {
    // Both items write to this one log, so its order is the order in which the shell handled them.
    QStringList log;
    auto notes = std::make_shared<ScriptedItem>(QStringLiteral("notes"), log);
    auto offer = std::make_shared<ScriptedItem>(QStringLiteral("offer"), log);
    std::optional<bool> existing;
    HomeShellSeams seams;
    seams.startup.updates.pendingNotes = [&existing, notes](bool existingUser) {
        existing = existingUser;
        return concurrency::readyFuture<std::shared_ptr<StartupUpdateItem>>(notes);
    };
    seams.startup.updates.pendingOffer = [offer] {
        return concurrency::readyFuture<std::shared_ptr<StartupUpdateItem>>(offer);
    };
    // Paused, not playing: a take that is only halted must hold the items back too.
    h.playback.playbackStatus = PlaybackStatus::paused;
    start(std::move(seams));
    // The notes were already asked for during start(), though playback was paused and nothing was
    // shown. Only the showing waits, not the lookup.
    EXPECT_EQ(existing, std::optional<bool>(false));
    EXPECT_TRUE(log.isEmpty());

    h.playback.playbackStatus = PlaybackStatus::idle;
    shell->showSettings();
    settle();
    changed();
    EXPECT_TRUE(log.isEmpty());
    stack->closeAll();
    settle();
    changed();
    ASSERT_EQ(log, QStringList{QStringLiteral("notes shown")});
    // Finishing the notes sets off the rest of the chain within one settle(): the notes are
    // acknowledged, then the offer is shown. The log grows from one entry to three.
    notes->close();
    settle();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1], QStringLiteral("notes acknowledged"));
    EXPECT_EQ(log[2], QStringLiteral("offer shown"));
    offer->close();
    settle();
    EXPECT_EQ(log.last(), QStringLiteral("offer acknowledged"));
    EXPECT_FALSE(shell->startupHooks()->startupUpdateBusy());
}

TEST_F(StartupHooksTest, ACompletedTutorialMakesAnExistingUserAndAFailingStepShowsNothing) {
    // Set before start(), because the shell passes this on as `existingUser` when it first asks
    // for the notes.
    h.harness.state->settings().onboarding.firstRunTutorialCompleted = true;
    std::optional<bool> existing;
    HomeShellSeams seams;
    seams.startup.updates.pendingNotes = [&existing](bool existingUser) {
        existing = existingUser;
        return concurrency::failedFuture<std::shared_ptr<StartupUpdateItem>>(
            std::make_exception_ptr(StateError("no manifest")));
    };
    start(std::move(seams));
    EXPECT_EQ(existing, std::optional<bool>(true));
    // The failed lookup must leave neither a dialog nor a busy flag behind, even after another
    // refresh.
    changed();
    EXPECT_EQ(top(), nullptr);
    EXPECT_FALSE(shell->startupHooks()->startupUpdateBusy());
}

// ---- Practice tips ----

TEST_F(StartupHooksTest, PracticeTipsShowOnlyOnTheCurrentPracticeTabAfterTheWait) {
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    h.harness.state->settings().page = 2;
    start();
    // The shell installs this presenter in the practice object when it starts. It is the link
    // through which a request for the tips reaches the shell.
    ASSERT_TRUE(h.practice.practiceIntroductionPresenter);

    QFuture<void> introduced = h.practice.introducePracticeOnEntry();
    // Tests the edge of the wait: at 249 ms nothing shows, and one more millisecond, 250 in all,
    // opens the tips.
    h.harness.time.advanceBy(249ms);
    settle();
    EXPECT_EQ(top(), nullptr);
    h.harness.time.advanceBy(1ms);
    settle();
    ASSERT_NE(top(), nullptr);
    ASSERT_NE(top()->findChild<QWidget*>(QStringLiteral("practice-introduction")), nullptr);
    auto* title = top()->findChild<QWidget*>(QStringLiteral("option-sheet-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), QStringLiteral("Practice tips"));
    top()->findChild<QPushButton*>(QStringLiteral("practice-introduction-close"))->click();
    settle();
    EXPECT_TRUE(introduced.isFinished());
    EXPECT_TRUE(h.harness.state->settings().onboarding.practiceIntroductionSeen);
    // Closing the tips records them twice: in the running state and in the preference store,
    // together with revision 1.
    EXPECT_EQ(h.store->getBool(QString::fromLatin1(config::keys::practiceIntroductionSeen)),
              std::optional<bool>(true));
    EXPECT_EQ(h.store->getInt(QString::fromLatin1(config::keys::practiceIntroductionRevision)),
              std::optional<std::int64_t>(1));
}

// One way of starting the first practice session. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct FirstVisitStart {
    const char* name;
    bool savedSet;  ///< a saved set, else a single tune
};

class PracticeTipsFirstStartTest : public StartupHooksTest,
                                   public ::testing::WithParamInterface<FirstVisitStart> {};

TEST_P(PracticeTipsFirstStartTest, TheCountInAndMusicWaitUntilTheTipsAreClosed) {
    h.harness.state->settings().page = 2;
    // A count-in of one bar, checked later on the recorded play, shows that the setting survives
    // the wait for the tips.
    h.harness.state->settings().practiceCountInBars = 1;
    start();
    if (GetParam().savedSet) {
        const QString id = h.harness.state->collections().saveSetValue(h.setOf({0, 1}), std::nullopt);
        h.practice.practiceSavedSet(id);
    } else {
        h.practice.practiceTune(h.tunes[0]);
    }
    settle();
    // The practice page asks for the tips after its first frame and follows its request.
    bool pageSawTheEnd = false;
    // A second party now waits for the same tips: the session start above is one, this request is
    // the other. Closing them once must release both. The window is the continuation's context, so
    // it runs on the window's thread.
    h.practice.introducePracticeOnEntry().then(&window,
                                               [&pageSawTheEnd] { pageSawTheEnd = true; });
    h.harness.time.advanceBy(250ms);
    settle();
    ASSERT_NE(top(), nullptr);
    ASSERT_NE(top()->findChild<QWidget*>(QStringLiteral("practice-introduction")), nullptr);
    EXPECT_TRUE(h.playback.practicePlays.empty()) << "music started under the tips";

    top()->findChild<QPushButton*>(QStringLiteral("practice-introduction-close"))->click();
    settle();
    EXPECT_TRUE(pageSawTheEnd);
    ASSERT_EQ(h.playback.practicePlays.size(), 1u) << "the start's wait for the tips never ended";
    EXPECT_EQ(h.playback.practicePlays.front().countInBars, 1);

    // Seen once, a later session starts at once.
    h.practice.practiceTune(h.tunes[2]);
    settle();
    EXPECT_EQ(h.playback.practicePlays.size(), 2u);
    EXPECT_EQ(top(), nullptr);
}

// Gives each case a readable ending, "/Tune" and "/SavedSet", in place of an index.
INSTANTIATE_TEST_SUITE_P(Starts, PracticeTipsFirstStartTest,
                         ::testing::Values(FirstVisitStart{"Tune", false},
                                           FirstVisitStart{"SavedSet", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupHooksTest, PracticeTipsAnswerFalseOffTheTabOrWhenTheShellGoes) {
    h.harness.state->settings().page = 0;
    start();
    // Calls the presenter directly, so the answer shows the shell's own decision about whether the
    // tips may appear.
    QFuture<bool> answer = h.practice.practiceIntroductionPresenter();
    h.harness.time.advanceBy(250ms);
    settle();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result());
    EXPECT_EQ(top(), nullptr);

    // In player mode the tab is the player's.
    h.harness.state->settings().page = 2;
    // The page number is that of the practice tab, but the mode gives that tab to the player, so
    // the answer must still be false.
    h.practice.mainMode = MainMode::player;
    changed();
    answer = h.practice.practiceIntroductionPresenter();
    h.harness.time.advanceBy(250ms);
    settle();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result());

    h.practice.mainMode = MainMode::practice;
    changed();
    answer = h.practice.practiceIntroductionPresenter();
    // Deleted during the wait, with the clock left where it is. The answer has to come from the
    // shell's own end, since no timer will fire, and whoever awaits it is not left hanging.
    delete shell;
    shell = nullptr;
    settle();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result());
    // The shell also takes its presenter away, so a later request cannot call into a shell that is
    // gone.
    EXPECT_FALSE(h.practice.practiceIntroductionPresenter);
}

}  // namespace
}  // namespace reelvane::home
