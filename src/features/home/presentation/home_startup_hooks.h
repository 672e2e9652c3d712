// What the home shell opens by itself: a tune another page asked the library to show, the set
// editor of a session still open, a share file, the one-time notice of changed catalogue tunes,
// the release notes and the offer of a newer release, and the practice tips. Each runs after
// the shell's frame and tests its guard again then.
#pragma once

#include <exception>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "core/concurrency/ui_task.h"
#include "features/home/presentation/startup_updates.h"
#include "features/imports/services/share_file_bridge.h"

class QWidget;

namespace reelvane::concurrency {
class Timer;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::home {

class HomeShell;

/// What the program hands the hooks; every part may be left unset and is then skipped.
struct StartupHookSeams {
    /// The program's share file bridge: its pending file and announcements are imported.
    QPointer<imports::ShareFileBridge> shareFiles;
    /// The release notes and update offer.
    StartupUpdates updates;
    /// Asks for consent to usage statistics where a usage-statistics service exists.
    std::function<QFuture<void>(QWidget* context)> usageConsent;
};

/// What the user reads of a failed share import: the program's own message in the user's
/// language. Only the program's failures carry such a message; another (a library's) is told
/// in general terms, its text left to the log.
QString shareImportMessage(std::exception_ptr error);

/// What the user reads of a share file the host could not read: why, in the user's language.
QString shareReadFailureMessage(imports::ShareFileReadFailure failure);

/// The dialog of a share file that could not be imported: titled "无法导入分享文件", the file
/// (`file`, when not empty) and the error's own text, each as plain text, and "确定". Completes
/// when it closes. Throws StateError when no route stack encloses `context`.
QFuture<void> showShareImportError(QWidget* context, const QString& message,
                                   const QString& file = {});

/// Owned by the shell; `run` is called at the end of every refresh of the shell. UI thread.
class HomeStartupHooks : public QObject {
    Q_OBJECT

public:
    /// Registers the practice-introduction presenter, connects the share bridge and starts the
    /// usage-consent hook.
    HomeStartupHooks(HomeShell& shell, state::AppState& state, StartupHookSeams seams);
    /// Clears the presenter; a presenter still waiting answers false.
    ~HomeStartupHooks() override;

    /// The hooks in their order: library tune request, restored editor, share file, library
    /// update notice, release notes and offer.
    void run();

    /// A share file to import, after those already waiting: each is opened in turn, the next
    /// once the one before has been imported, cancelled or refused.
    void queueShareImport(const imports::IncomingReelVaneFile& file);
    /// Shows the practice tips if the practice tab in practice mode is still shown and current
    /// 250 ms later; true when they were shown and closed.
    QFuture<bool> presentPracticeIntroduction();
    /// No sheet or dialog over the shell, nothing pending or busy, no playback, no unshown
    /// library update notice.
    bool canShowAppUpdate() const;

    bool shareImportBusy() const { return shareImportBusy_; }
    bool hasPendingShareFile() const { return !pendingShareFiles_.empty(); }
    bool libraryUpdateShown() const { return libraryUpdateShown_; }
    bool startupUpdateBusy() const { return startupUpdateBusy_; }
    /// Whether the user had completed the tutorial when the program started.
    bool existingUser() const { return existingUser_; }

private:
    bool stillShown() const;
    bool routeIsCurrent() const;
    void takeLibraryTuneRequest();
    void resumeRestoredEditorIfNeeded();
    /// Collections shown, an editing session open, its editor not already open, no route above.
    bool resumeEditorGuard() const;
    void openShareImportIfNeeded();
    /// Opens the first waiting share file after the next frame, even under an open sheet,
    /// unless the shell is gone or the library still loads.
    void openShareImportSoon();
    QFuture<void> openPendingShareImport();
    concurrency::UiTask<void> importShareFile(imports::IncomingReelVaneFile file);
    /// A share file's import has ended: the next waiting one opens after the next frame.
    void shareImportEnded();
    bool libraryUpdateGuard() const;
    void showLibraryUpdateIfNeeded();
    void showStartupUpdatesIfNeeded();
    void loadStartupUpdates();
    concurrency::UiTask<void> showStartupUpdate();
    void afterIntroductionWait(const std::shared_ptr<QPromise<bool>>& answer);
    void rebuild();

    QPointer<HomeShell> shell_;
    state::AppState& state_;
    /// Tells the destructor whether the state is still there to let go of.
    QPointer<state::AppState> stateAlive_;
    StartupHookSeams seams_;
    bool existingUser_ = false;

    /// The share files waiting to be opened, oldest first.
    std::deque<imports::IncomingReelVaneFile> pendingShareFiles_;
    bool shareImportBusy_ = false;
    bool libraryUpdateShown_ = false;
    bool libraryUpdateScheduled_ = false;
    bool startupUpdatesStarted_ = false;
    bool startupUpdateBusy_ = false;
    bool editorScheduled_ = false;
    std::shared_ptr<StartupUpdateItem> pendingReleaseNotes_;
    std::shared_ptr<StartupUpdateItem> pendingDownloadOffer_;
    std::unique_ptr<concurrency::Timer> introTimer_;
    /// The presenter's answer while it waits for the 250 ms.
    std::shared_ptr<QPromise<bool>> introCompleter_;
    /// The presenter's answer while the sheet shows.
    std::shared_ptr<QPromise<bool>> introShowing_;
};

}  // namespace reelvane::home
