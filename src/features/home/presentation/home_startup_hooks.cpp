/*
 * Runs the work that waits for the home shell to be ready: showing a tune in the library,
 * reopening a set editor, importing share files, and the library update, release notes, update
 * offer and practice introduction prompts. `run` goes through the steps after a refresh; each
 * tests its own guard, usually defers to the next frame and tests again there, because a sheet,
 * playback or tab change can come between. Busy and scheduled flags keep repeated refreshes from
 * opening the same thing twice. Results that arrive later are stored, then `rebuild` queues a
 * refresh that leads back to `run`. Callbacks hold a `QPointer` to the hooks and test it before
 * touching members.
 */
#include "features/home/presentation/home_startup_hooks.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>

#include <chrono>
#include <exception>

#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/concurrency/work_progress.h"
#include "core/foundation/detailed_format_exception.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/imports/shared_import.h"
#include "core/state/state_context.h"
#include "core/theme/app_theme.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/dialogs/work_progress_dialog.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/home_shell.h"
#include "features/home/presentation/practice_introduction_sheet.h"
#include "features/imports/presentation/import_preview_sheet.h"
#include "features/library/presentation/library_update_dialog.h"
#include "features/sharing/data/share_decoder.h"

namespace reelvane::home {
namespace {

using namespace std::chrono_literals;
using playback::MainMode;
using playback::PlaybackStatus;

// Time between a request for the practice introduction and its sheet; the tab, mode and route are
// tested only once it has passed.
constexpr auto kIntroductionWait = 250ms;

// `what` is the middle of the sentence: "usage consent" logs as "ReelVane usage consent failed:
// ...".
void logHookFailure(const char* what, const std::exception& error) {
    qWarning("ReelVane %s failed: %s", what, error.what());
}

// Gives a promise its one answer. A null or already finished promise is left alone, so the
// destructor, a newer request and the sheet's own end can each call this without agreeing who
// comes first.
void answer(const std::shared_ptr<QPromise<bool>>& promise, bool value) {
    if (!promise || promise->future().isFinished()) return;
    promise->addResult(value);
    promise->finish();
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const FormatExceptionWithDetail& failure) {
        return QString::fromUtf8(failure.what()) + QStringLiteral(" (") +
               QString::fromUtf8(failure.detail()) + u')';
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QString();
    }
}

}  // namespace

// Text for the dialog. Only the program's own errors carry a message that can be looked up in the
// current language; anything else gets the general sentence, and its raw text goes to the log
// through `errorText`.
QString shareImportMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const ReelVaneError& failure) {
        return l10n::AppLocalizations::current().runtimeMessage(QString::fromUtf8(failure.what()));
    } catch (...) {
        return l10n::tr(u"这个分享文件无法读取。");
    }
}

QString shareReadFailureMessage(imports::ShareFileReadFailure failure) {
    switch (failure) {
        case imports::ShareFileReadFailure::missing:
            return l10n::tr(u"找不到这个分享文件。它可能已被移动或删除，或者它所在的磁盘已经断开。");
        case imports::ShareFileReadFailure::notAFile:
            return l10n::tr(u"这不是一个普通文件，无法作为分享文件读取。");
        // Leaves the switch for the general sentence below, which also serves a value outside the
        // listed ones.
        case imports::ShareFileReadFailure::unreadable:
            break;
    }
    return l10n::tr(u"这个分享文件无法读取。");
}

// The returned future finishes when the dialog's route closes; the route's own result is dropped.
// An empty `file` leaves out the bold name line.
QFuture<void> showShareImportError(QWidget* context, const QString& message,
                                   const QString& file) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // Thrown directly rather than through the future, so callers need a try block around the call
    // itself.
    if (stack == nullptr) throw StateError("No route stack encloses the share import error");
    const QFont font = theme::AppTheme::of(context).text().bodyMedium.font();
    auto* body = new QWidget;
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    if (!file.isEmpty()) {
        // The file's name is the user's own text, shown as it is.
        auto* name = new QLabel(file);
        name->setObjectName(QStringLiteral("share-import-error-file"));
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        QFont bold = font;
        bold.setBold(true);
        name->setFont(bold);
        lines->addWidget(name);
    }
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("share-import-error-message"));
    // The error's own text, shown as it is.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(font);
    lines->addWidget(text);
    auto* route = new widgets::DialogRoute(l10n::tr(u"无法导入分享文件"), body);
    route->setObjectName(QStringLiteral("share-import-error"));
    route
        ->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled,
                    [route] { route->finish(); })
        ->setObjectName(QStringLiteral("share-import-error-ok"));
    return stack->push(route).then([](const QVariant&) {});
}

// Installs the practice presenter, connects the share file bridge and asks for usage consent. Seam
// calls sit in a try block as well as having `onFailed`, because they can throw before there is a
// future to fail; either way the failure is logged and construction goes on.
HomeStartupHooks::HomeStartupHooks(HomeShell& shell, state::AppState& state,
                                   StartupHookSeams seams)
    : QObject(&shell), shell_(&shell), state_(state), stateAlive_(&state), seams_(std::move(seams)) {
    // Read once: completing the tutorial in this run leaves the user a new one.
    existingUser_ = state_.settings().onboarding.firstRunTutorialCompleted;

    QPointer<HomeStartupHooks> self(this);
    // The state may keep this function longer than the hooks live, so it answers false instead of
    // calling into a destroyed object.
    state_.practice().practiceIntroductionPresenter = [self]() -> QFuture<bool> {
        if (!self) return concurrency::readyFuture(false);
        return self->presentPracticeIntroduction();
    };

    if (imports::ShareFileBridge* bridge = seams_.shareFiles) {
        bridge->initialize();
        // Connected before the start-up file is asked for, so a file handed over while that answer
        // is pending is queued rather than missed.
        connect(bridge, &imports::ShareFileBridge::incoming, this,
                &HomeStartupHooks::queueShareImport);
        try {
            bridge->takePendingImport()
                .then(this,
                      [self](const std::optional<imports::IncomingReelVaneFile>& file) {
                          // The file the program was started with came before any handed
                          // over meanwhile (kept by the bridge while the start-up page showed).
                          if (!self || !file) return;
                          // With B already queued, the start-up file A makes the queue A, B.
                          self->pendingShareFiles_.push_front(*file);
                          self->openShareImportSoon();
                      })
                .onFailed(this, [](const std::exception& error) {
                    logHookFailure("reading the start-up share file", error);
                });
        } catch (const std::exception& error) {
            logHookFailure("reading the start-up share file", error);
        }
    }

    // This platform has no usage-statistics service: unset, the hook ends at once.
    if (seams_.usageConsent) {
        try {
            seams_.usageConsent(&shell).onFailed(this, [](const std::exception& error) {
                logHookFailure("usage consent", error);
            });
        } catch (const std::exception& error) {
            logHookFailure("usage consent", error);
        }
    }
}

// Both open introduction promises are answered false here, so nobody waits on a question whose
// owner is gone. The timer goes first so that it cannot fire during the teardown. The presenter is
// cleared only while the state still exists and is not disposed.
HomeStartupHooks::~HomeStartupHooks() {
    introTimer_.reset();
    answer(introCompleter_, false);
    answer(introShowing_, false);
    if (stateAlive_ && !state_.isDisposed())
        state_.practice().practiceIntroductionPresenter = nullptr;
}

// Says only that the shell object still exists, not that it is visible or uncovered;
// `routeIsCurrent` covers open sheets and dialogs.
bool HomeStartupHooks::stillShown() const { return shell_ != nullptr; }

bool HomeStartupHooks::routeIsCurrent() const { return shell_ && routeCurrent(shell_); }

// Queued rather than direct: a refresh runs these hooks, so calling it from inside one would
// re-enter `run`. The shell is tested again when the queued call arrives.
void HomeStartupHooks::rebuild() {
    if (!shell_ || state_.isDisposed()) return;
    QPointer<HomeShell> shell = shell_;
    QMetaObject::invokeMethod(
        shell_, [shell] { if (shell) shell->rebuild(); }, Qt::QueuedConnection);
}

// Called again on each refresh, so every step must be cheap and harmless when it has nothing to
// do. The order matters: a share import is looked at before the library notice, and the release
// notes and offer come last because their guard gives way to both.
void HomeStartupHooks::run() {
    if (state_.isDisposed() || !shell_) return;
    takeLibraryTuneRequest();
    resumeRestoredEditorIfNeeded();
    openShareImportIfNeeded();
    showLibraryUpdateIfNeeded();
    showStartupUpdatesIfNeeded();
}

// ---- Library tune request ---------------------------------------------------------------------

void HomeStartupHooks::takeLibraryTuneRequest() {
    if (!state_.library().list().libraryTuneRequest()) return;
    state::LibraryVisibleList::TuneRequest request =
        state_.library().list().takeLibraryTuneRequest();
    // A request without a tune is consumed here and has no further effect.
    if (!request.tune) return;
    QPointer<HomeStartupHooks> self(this);
    // The request is moved into the callback because it has already been taken from the state and
    // could not be read there again.
    widgets::afterNextFrame(this, [self, request = std::move(request)] {
        if (!self || !self->shell_ || self->shell_->libraryPage() == nullptr) return;
        self->shell_->libraryPage()->locateTune(*request.tune, request.onReturn);
    });
}

// ---- Restored set editor ----------------------------------------------------------------------

bool HomeStartupHooks::resumeEditorGuard() const {
    // The editor reopens only on the collections tab (index 1), with an active session, a set
    // editor to open, no reopening under way and nothing open over the page.
    return shell_ && shell_->canResumeEditor() && shell_->selectedIndex() == 1 &&
           state_.setEditing().activeSetEditingSession && !shell_->resumingEditor() &&
           routeIsCurrent();
}

void HomeStartupHooks::resumeRestoredEditorIfNeeded() {
    // Several refreshes can come before the next frame; the flag lets only the first schedule a
    // reopening.
    if (editorScheduled_ || !resumeEditorGuard()) return;
    editorScheduled_ = true;
    QPointer<HomeStartupHooks> self(this);
    widgets::afterNextFrame(this, [self] {
        if (!self) return;
        // Cleared before the second test, so if the guard now refuses, a later refresh can
        // schedule again.
        self->editorScheduled_ = false;
        // Checked again: an editor that closed to add tunes has switched to the library since.
        if (self->resumeEditorGuard()) self->shell_->resumeActiveSetEditor();
    });
}

// ---- Share files ------------------------------------------------------------------------------

void HomeStartupHooks::queueShareImport(const imports::IncomingReelVaneFile& file) {
    pendingShareFiles_.push_back(file);
    openShareImportSoon();
}

void HomeStartupHooks::openShareImportSoon() {
    // While the library loads the file just stays queued; the refresh after loading picks it up
    // through `openShareImportIfNeeded`.
    if (!stillShown() || state_.isDisposed() || state_.health().loading) return;
    // Opened at once, even under an open sheet: the user just asked for it.
    QPointer<HomeStartupHooks> self(this);
    widgets::afterNextFrame(this, [self] {
        if (self) self->openPendingShareImport();
    });
}

// The path taken from a refresh. Unlike `openShareImportSoon` it waits until no sheet covers the
// page, since here the user has not just handed over a file.
void HomeStartupHooks::openShareImportIfNeeded() {
    if (state_.health().loading || pendingShareFiles_.empty() || shareImportBusy_ ||
        !routeIsCurrent())
        return;
    QPointer<HomeStartupHooks> self(this);
    widgets::afterNextFrame(this, [self] {
        if (self) self->openPendingShareImport();
    });
}

// Starts at most one import. Scheduling twice is harmless because the queue and the busy flag are
// tested here again. With A and B queued, A is taken and marks the hooks busy; a second call
// returns at once, and B starts from `shareImportEnded` after A.
QFuture<void> HomeStartupHooks::openPendingShareImport() {
    if (!stillShown() || state_.isDisposed() || state_.health().loading || shareImportBusy_ ||
        pendingShareFiles_.empty()) {
        return QtFuture::makeReadyFuture();
    }
    imports::IncomingReelVaneFile file = std::move(pendingShareFiles_.front());
    pendingShareFiles_.pop_front();
    // Set before the task starts, so nothing that runs while it is suspended can begin a second
    // import or open an update prompt.
    shareImportBusy_ = true;
    return importShareFile(std::move(file));
}

// Every way out of `importShareFile` must come through here while the hooks exist; a path that
// skipped it would leave the busy flag set and block later files and both update prompts.
void HomeStartupHooks::shareImportEnded() {
    shareImportBusy_ = false;
    if (!pendingShareFiles_.empty()) openShareImportSoon();
}

// Takes the file by value so that it lives in the coroutine across its suspensions. After each
// wait `self` is tested before members are used, as the shell and its hooks may have been
// destroyed meanwhile.
concurrency::UiTask<void> HomeStartupHooks::importShareFile(imports::IncomingReelVaneFile file) {
    QPointer<HomeStartupHooks> self(this);
    // A file the host could not read (gone with its drive, a FIFO, no permission) is told by
    // its whole path; the files after it go on.
    if (file.readFailure) {
        // The bare name stands in when the path is empty.
        const QString shown = file.path.isEmpty() ? file.name : file.path;
        qWarning("ReelVane share file could not be read: %s", qPrintable(shown));
        try {
            co_await showShareImportError(shell_, shareReadFailureMessage(*file.readFailure),
                                          shown);
        } catch (const std::exception& error) {
            logHookFailure("the share import error dialog", error);
        }
        if (self) shareImportEnded();
        co_return;
    }
    // C++ does not allow `co_await` inside a catch handler, so the exception is kept here and the
    // dialog is shown after the try block.
    std::exception_ptr failure;
    try {
        // The host left a file longer than the decoder reads unread: refused in its words.
        if (file.tooLarge) throw FormatException(sharing::ReelVaneShareDecoder::tooLargeError);
        // The file is read and its tunes compiled on a worker, behind a dialog with their
        // count and a Cancel once that takes a while; a cancel leaves everything as it was.
        auto progress = std::make_shared<concurrency::WorkProgress>();
        // Two futures for one piece of work: `planned` is the wait behind the progress dialog and
        // carries no value, while `planning` holds the plan, read only after that wait ends
        // without a cancel.
        const QFuture<sharing::ReelVaneImportPlan> planning =
            state_.sharedImport().planSharedImport(file.content, progress);
        const QFuture<void> planned =
            widgets::waitWithProgress(shell_, l10n::tr(u"正在读取分享文件…"), progress,
                                      QFuture<void>(planning), state_.context().timers());
        co_await planned;
        if (!self || !self->shell_ || progress->isCancelled()) {
            if (self) shareImportEnded();
            co_return;
        }
        const sharing::ReelVaneImportPlan plan = planning.result();
        const sharing::ReelVaneSharePackage& package = plan.package();
        // Nothing has been committed up to this point, so declining the preview simply ends the
        // import.
        const bool accepted = co_await imports::showReelVaneImportPreview(shell_, plan);
        if (!self || !self->shell_ || !accepted) {
            if (self) shareImportEnded();
            co_return;
        }
        const QString name = co_await state_.sharedImport().commitSharedImport(plan);
        if (!self || !self->shell_) {
            if (self) shareImportEnded();
            co_return;
        }
        // Page 1 is the collections tab, so the shell moves there after an import.
        state_.settings().setScorePreferences({.page = 1});
        const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
        // One template per form, so that each language places the name, its quotation marks and
        // the set count the way it writes them.
        const bool isList = package.kind() == sharing::ReelVaneShareKind::list;
        QString notice = isList ? l10n::tr(u"已导入“{name}”，{sets}") : l10n::tr(u"已导入“{name}”");
        // The count goes in before the name. The other way round, a list whose own name contained
        // "{sets}" would have that part replaced by the count.
        if (isList) notice.replace(QStringLiteral("{sets}"), texts.setCount(plan.setCount()));
        notice.replace(QStringLiteral("{name}"), name);
        if (widgets::NoticeHost* notices = widgets::NoticeHost::of(shell_)) {
            widgets::AppSnackBar imported;
            imported.text = notice;
            notices->show(imported);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The log gets the raw error with its detail, the dialog below the translated sentence.
    if (failure) qWarning("ReelVane share import failed: %s", qPrintable(errorText(failure)));
    if (failure && self && self->shell_) {
        try {
            co_await showShareImportError(shell_, shareImportMessage(failure), file.name);
        } catch (const std::exception& error) {
            logHookFailure("the share import error dialog", error);
        }
    }
    if (self) shareImportEnded();
}

// ---- Library update notice --------------------------------------------------------------------

bool HomeStartupHooks::libraryUpdateGuard() const {
    // `stillShown` must stay first in this chain, because `shell_` is dereferenced further along.
    const state::PlaybackPort& playback = state_.playback();
    return stillShown() && !state_.isDisposed() && !libraryUpdateShown_ &&
           !state_.health().loading && state_.favorites().libraryUpdateNotice.has_value() &&
           !shell_->resumingEditor() && !shareImportBusy_ && !playback.isPlaying() &&
           !playback.isCountingIn() && routeIsCurrent();
}

// The guard is tested before scheduling and again in the frame, since playback or a sheet may have
// started in between.
void HomeStartupHooks::showLibraryUpdateIfNeeded() {
    if (libraryUpdateScheduled_ || !libraryUpdateGuard()) return;
    libraryUpdateScheduled_ = true;
    QPointer<HomeStartupHooks> self(this);
    widgets::afterNextFrame(this, [self] {
        if (!self) return;
        self->libraryUpdateScheduled_ = false;
        if (!self->libraryUpdateGuard()) return;
        // Set before the dialog opens and never cleared here, so refreshes behind the dialog
        // cannot open a second one; a dialog that fails to open is not tried again by these hooks.
        self->libraryUpdateShown_ = true;
        try {
            library::showLibraryUpdateDialog(self->shell_, self->state_)
                .onFailed(self.data(), [](const std::exception& error) {
                    logHookFailure("the library update dialog", error);
                });
        } catch (const std::exception& error) {
            logHookFailure("the library update dialog", error);
        }
    });
}

// ---- Release notes and update offer -----------------------------------------------------------

bool HomeStartupHooks::canShowAppUpdate() const {
    // Stricter than the library notice's guard: paused playback also holds these prompts back, and
    // so do queued share files.
    if (!stillShown() || state_.isDisposed()) return false;
    const PlaybackStatus status = state_.playback().status();
    // Gives the library notice precedence: while one exists that has not been shown, release notes
    // and offers wait. Once it has been shown it no longer blocks, even if the state still holds
    // it.
    const bool unshownNotice = state_.favorites().libraryUpdateNotice && !libraryUpdateShown_;
    return !state_.health().loading && !shareImportBusy_ && pendingShareFiles_.empty() &&
           !shell_->resumingEditor() && !libraryUpdateScheduled_ && !unshownNotice &&
           status != PlaybackStatus::playing && status != PlaybackStatus::paused &&
           routeIsCurrent();
}

void HomeStartupHooks::showStartupUpdatesIfNeeded() {
    // The lookup is started once; what it finds arrives later through `rebuild`, and a subsequent
    // pass reaches the lines below with an item pending.
    if (!startupUpdatesStarted_) {
        startupUpdatesStarted_ = true;
        QPointer<HomeStartupHooks> self(this);
        widgets::afterNextFrame(this, [self] {
            if (self && self->stillShown()) self->loadStartupUpdates();
        });
    }
    if (startupUpdateBusy_) return;
    if (!pendingReleaseNotes_ && !pendingDownloadOffer_) return;
    if (!canShowAppUpdate()) return;
    // Held from the scheduling until `showStartupUpdate` ends, so refreshes during that time do
    // not put a second prompt on top.
    startupUpdateBusy_ = true;
    QPointer<HomeStartupHooks> self(this);
    widgets::afterNextFrame(this, [self] {
        if (self) self->showStartupUpdate();
    });
}

void HomeStartupHooks::loadStartupUpdates() {
    QPointer<HomeStartupHooks> self(this);
    // Captures only `self`, so it can be copied into the notes continuation and run after this
    // method has returned.
    const auto offer = [self] {
        if (!self || !self->seams_.updates.pendingOffer) return;
        try {
            self->seams_.updates.pendingOffer()
                .then(self.data(),
                      [self](const std::shared_ptr<StartupUpdateItem>& item) {
                          if (!self || !self->stillShown() || !item) return;
                          self->pendingDownloadOffer_ = item;
                          self->rebuild();
                      })
                .onFailed(self.data(), [](const std::exception&) {});
        } catch (const std::exception&) {
            // A failing release check shows nothing.
        }
    };
    if (!seams_.updates.pendingNotes) {
        offer();
        return;
    }
    try {
        seams_.updates.pendingNotes(existingUser_)
            .then(this,
                  [self, offer](const std::shared_ptr<StartupUpdateItem>& item) {
                      if (!self || !self->stillShown()) return;
                      if (item) {
                          self->pendingReleaseNotes_ = item;
                          self->rebuild();
                      }
                      // The offer is looked up once the notes lookup has answered, with or without
                      // notes, so the notes are stored first and `showStartupUpdate` prefers them.
                      offer();
                  })
            .onFailed(this, [](const std::exception&) {});
    } catch (const std::exception&) {
        // Unreadable release information shows nothing.
    }
}

concurrency::UiTask<void> HomeStartupHooks::showStartupUpdate() {
    QPointer<HomeStartupHooks> self(this);
    // Tested again after the frame. On refusal only the busy flag is dropped; the pending item
    // stays and a later refresh tries it again.
    if (!canShowAppUpdate()) {
        startupUpdateBusy_ = false;
        co_return;
    }
    try {
        if (pendingReleaseNotes_) {
            // The local pointer keeps the item alive across both waits, while the member is
            // emptied so the next pass moves on to the offer. The item is acknowledged only after
            // showing it has ended without an error.
            std::shared_ptr<StartupUpdateItem> notes = std::move(pendingReleaseNotes_);
            pendingReleaseNotes_.reset();
            co_await notes->show(shell_);
            co_await notes->acknowledge();
        } else if (pendingDownloadOffer_) {
            std::shared_ptr<StartupUpdateItem> offer = std::move(pendingDownloadOffer_);
            pendingDownloadOffer_.reset();
            co_await offer->show(shell_);
            co_await offer->acknowledge();
        }
    } catch (const std::exception& error) {
        logHookFailure("the release notes or update offer", error);
    }
    // The wait may outlive the hooks, so this test must come before the flag is written.
    if (!self) co_return;
    startupUpdateBusy_ = false;
    // An offer waiting behind the notes follows at once.
    if (stillShown()) rebuild();
}

// ---- Practice introduction --------------------------------------------------------------------

QFuture<bool> HomeStartupHooks::presentPracticeIntroduction() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // Only the newest request stays open: an earlier one still in its wait is answered false
    // before its place is taken.
    answer(introCompleter_, false);
    introCompleter_ = promise;
    QPointer<HomeStartupHooks> self(this);
    introTimer_ = state_.context().timers().startSingleShot(kIntroductionWait, [self, promise] {
        // Leaves the timer's callback before the timer is let go of.
        QMetaObject::invokeMethod(
            self, [self, promise] { if (self) self->afterIntroductionWait(promise); },
            Qt::QueuedConnection);
    });
    return future;
}

void HomeStartupHooks::afterIntroductionWait(const std::shared_ptr<QPromise<bool>>& promise) {
    // A call queued by a superseded request can still arrive after a newer one has begun. Its
    // promise no longer matches and was already answered, so it must leave the newer request's
    // promise and timer alone.
    if (introCompleter_ != promise) return;
    introCompleter_.reset();
    introTimer_.reset();
    // During the wait the user may have left the practice tab (index 2), switched scene or opened
    // a sheet; the introduction is then dropped with false.
    if (!stillShown() || state_.isDisposed() || shell_->selectedIndex() != 2 ||
        state_.practice().mainMode != MainMode::practice || !routeIsCurrent()) {
        answer(promise, false);
        return;
    }
    QFuture<void> closed;
    try {
        closed = showPracticeIntroductionSheet(shell_);
    } catch (const std::exception& error) {
        logHookFailure("the practice introduction", error);
        answer(promise, false);
        return;
    }
    // Kept while the sheet is open so that the destructor can still answer the request.
    introShowing_ = promise;
    QPointer<HomeStartupHooks> self(this);
    closed
        .then(this,
              [self, promise] {
                  // Compared first, so that the end of this sheet does not clear the entry of a
                  // later one.
                  if (self && self->introShowing_ == promise) self->introShowing_.reset();
                  answer(promise, true);
              })
        .onFailed(this, [self, promise](const std::exception& error) {
            logHookFailure("the practice introduction", error);
            if (self && self->introShowing_ == promise) self->introShowing_.reset();
            answer(promise, false);
        });
}

}  // namespace reelvane::home
