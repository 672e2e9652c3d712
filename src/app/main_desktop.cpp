#include "app/main_desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextStream>

#include <exception>
#include <memory>

#include "app/app_home_shell.h"
#include "app/desktop_app_state.h"
#include "app/desktop_entry.h"
#include "app/desktop_file_share.h"
#include "app/desktop_resource_bundle.h"
#include "app/start_failure.h"
#include "channels/binary_messenger.h"
#include "core/config/json_preference_store.h"
#include "core/l10n/text_tables.h"
#include "core/platform/files_channel.h"
#include "core/platform/folder_opener.h"
#include "core/platform/power_channel.h"
#include "core/state/app_state.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/concurrency/background.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/score/services/pc_score_assets.h"
#include "features/home/presentation/app_locale.h"
#include "features/imports/services/share_file_bridge.h"
#include "features/home/presentation/quit_guard.h"
#include "features/home/presentation/reelvane_app.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"

namespace reelvane::app {
namespace {

/// Runs the event loop until `future` is done (the entry's awaited steps), at most `limit`
/// milliseconds.
void await(const QFuture<void>& future, int limit = 10000) {
    QDeadlineTimer deadline(limit);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

QWidget* mainDesktop(QWidget* parent, channels::BinaryMessenger& messenger) {
    // Nothing is caught: a failure here ends the start.
    prepareDesktopStart(messenger,
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The folder of a file kept aside opens in the desktop's file manager, unless an opener
    // is already in place.
    if (!platform::canOpenFolders()) {
        platform::setFolderOpener([](const QString& folder) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
    }
    // Listens from the start: a share file handed over while the start awaits its steps, or
    // while the start-up page or the tutorial shows, is kept until the home shell takes it.
    auto bridge = std::make_unique<imports::ShareFileBridge>(messenger);
    bridge->setObjectName(QStringLiteral("share-file-bridge"));
    bridge->initialize();
    // Kept with the root: an answer may still arrive after the wait below gave up.
    auto files = std::make_shared<platform::FilesChannel>(messenger);
    // A host that does not answer leaves the layout its desktop defaults.
    await(widgets::LargeScreenLayout::initializeHost(*files), 3000);
    std::shared_ptr<platform::AssetBundle> assets(std::shared_ptr<void>(), &rootBundle());
    // The preference file (megabytes with many imported tunes) is read on a worker while the
    // texts, fonts and icons load; the first screen waits for the values it shows.
    auto* appState = new DesktopAppState(messenger, assets,
                                         config::JsonPreferenceStore::defaultFilePath());
    const QFuture<void> preferences = appState->loadStartupPreferences();
    // The texts, fonts and icons every screen uses, from the archive beside the program.
    l10n::TextTables::install(l10n::TextTables::load(rootBundle()));
    if (!theme::AppFonts::registered()) theme::AppFonts::registerFrom(rootBundle());
    if (!theme::AppIcons::registered()) theme::AppIcons::registerFrom(rootBundle());
    await(preferences);

    auto power = std::make_shared<platform::PowerChannel>(messenger);
    // The root owns the program's share file bridge; the shell imports what it announces.
    home::ReelVaneApp::setHomeSlot(
        [shareFiles = QPointer<imports::ShareFileBridge>(bridge.get())](state::AppState& state,
                                                                         QWidget* parent) {
            return makeHomeShell(state, parent, shareFiles.data());
        });
    // Previews and the library offer tune information through the sheet's opener.
    library::registerTuneInfoSheet();
    home::ReelVaneApp::setTutorialSlot(&makeFirstRunTutorial);
    home::ReelVaneApp::Options options;
    options.assets = &rootBundle();
    options.keepAwake = [power](bool keepAwake) { return power->setIdleTimerDisabled(keepAwake); };
    options.platformTextScale = home::platformTextScale();
    auto* root = new home::ReelVaneApp(appState->state(), std::move(options), parent);
    // Destroyed with the root, before the messenger.
    bridge.release()->setParent(root);
    // The state goes after the root has let go of it: the root's release comes first.
    QObject::connect(root, &QObject::destroyed, [appState, files]() mutable {
        delete appState;
        files.reset();
    });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, root,
                         [root](Qt::ApplicationState now) { root->applicationStateChanged(now); });
        QObject::connect(gui, &QCoreApplication::aboutToQuit, root, [root] { root->aboutToQuit(); });
    }
    // Closing the window or ending the session while a change failed to save retries it first,
    // then asks before the change is lost.
    new home::QuitGuard(appState->state(), root);
    // Ctrl+Q, the quit keys of Linux desktops, closes the window as its close button does.
    // (Named outright: the platform's own binding is empty under some platform themes.)
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), root);
    quit->setObjectName(QStringLiteral("quit-shortcut"));
    QObject::connect(quit, &QShortcut::activated, root, [root] { root->window()->close(); });
    // The file share holds `messenger`, which is promised to outlive the root widget only.
    QObject::connect(root, &QObject::destroyed, [] { uninstallDesktopFileShare(); });
    // The export sheet's staff PDF, over the state's score sources; gone with the state.
    exports::setEnsembleScorePdfBuilder(
        exports::EnsembleScorePdf(score::PcScoreAssets::shared(), rootBundle(),
                                  concurrency::threadPoolExecutor())
            .builder());
    QObject::connect(root, &QObject::destroyed, [] { exports::setEnsembleScorePdfBuilder(nullptr); });
    return root;
}

QWidget* startDesktop(QWidget* parent, channels::BinaryMessenger& messenger, bool showWindow) {
    try {
        return mainDesktop(parent, messenger);
    } catch (const std::exception& error) {
        QTextStream(stderr) << "ReelVane start failed: " << error.what() << "\n";
        // The file share holds `messenger`, which the runner lets go of once this start ended.
        uninstallDesktopFileShare();
        // Started from the desktop's menu, the program has no terminal to say it on.
        if (showWindow) showStartFailure(error);
        return nullptr;
    }
}

imports::ShareFileBridge* shareFileBridge(QWidget* root) {
    if (qobject_cast<home::ReelVaneApp*>(root) == nullptr) return nullptr;
    return root->findChild<imports::ShareFileBridge*>(QStringLiteral("share-file-bridge"),
                                                      Qt::FindDirectChildrenOnly);
}

void setSystemDark(QWidget* root, bool dark) {
    if (auto* app = qobject_cast<home::ReelVaneApp*>(root)) app->setSystemDark(dark);
}

bool startupLoadComplete(QWidget* root) {
    auto* app = qobject_cast<home::ReelVaneApp*>(root);
    if (app == nullptr) return false;
    const state::StateHealth& health = app->state().health();
    return !health.loading && !health.loadError && health.loadProgress >= 1.0;
}

}  // namespace reelvane::app
