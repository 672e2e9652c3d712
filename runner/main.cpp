// The desktop runner: creates the window, registers the host plug-in and shows the app.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdlib>
#include <memory>

#include "app/desktop_plugin_registrar.h"
#include "app/desktop_resource_bundle.h"
#include "app/instance_notice.h"
#include "app/main_desktop.h"
#include "app/reelvane_application.h"
#include "app/share_file_drop.h"
#include "app/start_failure.h"
#include "core/concurrency/background.h"
#include "core/foundation/build_info.h"
#include "core/platform/single_instance.h"
#include "first_frame_report.h"
#include "quit_signals.h"
#include "reelvane/host_plugin.h"
#include "screen_saver_inhibitor.h"
#include "system_color_scheme.h"
#include "window_geometry.h"

namespace {

constexpr int kQuitWorkLimitMs = 30000;

/// Waits for the work still on the program's pool and answers `code`. Such work (a catalogue
/// copy, a cover, a compile) may go on in further steps that use Qt, so it must end while the
/// application object is there. Work that outlasts the limit ends the process at once rather
/// than in a crash: the state's writes are done by then.
int endBackgroundWork(int code) {
    if (!reelvane::concurrency::ThreadPoolExecutor::waitForDone(kQuitWorkLimitMs)) {
        QTextStream(stderr) << "ReelVane quit: background work did not end within "
                            << kQuitWorkLimitMs / 1000 << " s; leaving without waiting.\n";
        std::_Exit(code);
    }
    return code;
}

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceEntry;
    sinceEntry.start();
    // Its event delivery is the boundary where a failing slot or callback is caught.
    reelvane::app::ReelVaneApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(reelvane::build::kProductName));
    QApplication::setOrganizationName(QStringLiteral("Kestrow"));
    QApplication::setApplicationVersion(QString::fromLatin1(reelvane::build::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("reelvane"));

    // Logout, shutdown and a terminal end the program as a normal quit, from here on: a signal
    // that comes while the start is still under way quits once the start has its loop.
    reelvane::runner::QuitSignals quitSignals;

    // One program per data folder: the lock there keeps a second program off the preference
    // file and the database. A second start hands its share files to the running one (which
    // comes to the front) and ends; when that one does not answer in time, it says so and ends.
    reelvane::platform::DataFolderLock dataLock(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QString instanceName = reelvane::platform::SingleInstance::defaultName();
    const QStringList shareFiles = reelvane::platform::shareFileArguments(
        QApplication::arguments().mid(1), QDir::currentPath());
    switch (reelvane::platform::claimDataFolder(dataLock, instanceName, shareFiles, 60000)) {
    case reelvane::platform::InstanceClaim::handedOver:
        return 0;
    case reelvane::platform::InstanceClaim::notAnswering:
        QTextStream(stderr) << "ReelVane start failed: the running program does not answer\n";
        reelvane::app::showInstanceNotAnswering();
        return 1;
    case reelvane::platform::InstanceClaim::run:
        break;
    }
    reelvane::platform::SingleInstance instance(instanceName);
    if (!instance.listen()) {
        QTextStream(stderr) << "ReelVane single instance failed: " << instance.errorString()
                            << "\n";
    }

    // Outlives the registrar: the host plug-in releases its inhibit when it is destroyed.
    reelvane::runner::ScreenSaverInhibitor idleInhibitor;

    // Outlives the window, so the application's channels close before the messenger goes;
    // the plug-ins are destroyed with it while the application object still exists.
    reelvane::app::DesktopPluginRegistrar registrar;
    registrar.setIdleInhibitor(
        [&idleInhibitor](bool inhibited) { idleInhibitor.setInhibited(inhibited); });

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ReelVane"));
    window.setMinimumSize(1000, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double scale = screen->devicePixelRatio();
        const QSize physical = screen->availableGeometry().size() * scale;
        window.setMinimumSize(reelvane::runner::minimumWindowSize(physical, scale));
        window.resize(reelvane::runner::initialWindowGeometry(physical, scale));
        if (QGuiApplication::platformName() != QLatin1String("wayland")) window.move(10, 10);
    }

    registrar.setDialogParent(&window);
    reelvane::channels::PluginRegistrar* pluginRegistrar = &registrar;
    ReelvaneHostPluginCApiRegisterWithRegistrar(
        reinterpret_cast<ReelVanePluginRegistrarRef>(pluginRegistrar));

    // Share files named by a later start or dropped on the window go to the host plug-in, which
    // reads them as it reads the start's own and announces them to the application. Connected
    // before the start awaits its steps: the application keeps what arrives until its home
    // shell takes it.
    const auto openFiles = [&registrar, &window](const QStringList& paths) {
        if (window.isVisible()) {
            if (window.isMinimized()) window.showNormal();
            window.raise();
            window.activateWindow();
        }
        registrar.openFiles(paths);
    };
    QObject::connect(&instance, &reelvane::platform::SingleInstance::filesOpened, &window,
                     openFiles);
    new reelvane::app::ShareFileDrop(&window, openFiles);

    // A start that cannot go on says why, on standard error and in a window of its own.
    QWidget* root = reelvane::app::startDesktop(&window, registrar.messenger(),
                                                reelvane::app::windowsReachAPerson());
    if (root == nullptr) return endBackgroundWork(1);
    reelvane::runner::SystemColorScheme colorScheme;
    reelvane::app::setSystemDark(root, colorScheme.dark());
    QObject::connect(&colorScheme, &reelvane::runner::SystemColorScheme::darkChanged, root,
                     [root](bool dark) { reelvane::app::setSystemDark(root, dark); });

    reelvane::app::rootBundle()
        .load(QStringLiteral("assets/branding/reelvane-launch-logo.png"))
        .then(&window, [&window](const QByteArray& bytes) {
            QPixmap logo;
            if (logo.loadFromData(bytes))
                window.setWindowIcon(QIcon(logo.scaled(256, 256, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation)));
        })
        .onFailed(&window, [] {});

    std::unique_ptr<reelvane::runner::FirstFrameReport> firstFrame;
    if (reelvane::runner::FirstFrameReport::requested()) {
        firstFrame = std::make_unique<reelvane::runner::FirstFrameReport>(
            [root] { return reelvane::app::startupLoadComplete(root); }, sinceEntry);
    }

    // Below the content's own minimum (a large text scale on a small screen) it scrolls.
    auto* frame = new QScrollArea;
    frame->setFrameShape(QFrame::NoFrame);
    frame->setWidgetResizable(true);
    frame->setWidget(root);
    window.setCentralWidget(frame);
    window.show();
    // A quit signal read while the start awaited its steps has nothing to quit yet.
    const int code = quitSignals.received() ? 0 : QApplication::exec();
    firstFrame.reset();
    // The root's release and the state's queued writes run here, before the registrar goes.
    // The root goes first, out of its scroll area: its release runs the event loop, whose
    // posted events must find the scroll area whole, not half destroyed around the root.
    delete frame->takeWidget();
    delete window.takeCentralWidget();
    // Work still on the program's pool (a catalogue copy, a cover, a compile) may go on in
    // further steps; they use Qt, so they must end while the application object is there.
    return endBackgroundWork(code);
}
