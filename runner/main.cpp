// The desktop runner: creates the window, registers the host plug-in and shows the app.
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include "app/desktop_plugin_registrar.h"
#include "app/main_desktop.h"
#include "core/foundation/build_info.h"
#include "reelvane/host_plugin.h"
#include "screen_saver_inhibitor.h"

namespace {

// 80 % of the screen's work area, never smaller than 1000 by 640 logical pixels.
QSize initialWindowSize() {
    const QSize minimum(1000, 640);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return minimum;
    const QSize available = screen->availableGeometry().size();
    return QSize(available.width() * 8 / 10, available.height() * 8 / 10).expandedTo(minimum);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(reelvane::build::kProductName));
    QApplication::setOrganizationName(QStringLiteral("Kestrow"));
    QApplication::setApplicationVersion(QString::fromLatin1(reelvane::build::kVersion));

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
    window.resize(initialWindowSize());

    registrar.setDialogParent(&window);
    reelvane::channels::PluginRegistrar* pluginRegistrar = &registrar;
    ReelvaneHostPluginCApiRegisterWithRegistrar(
        reinterpret_cast<ReelVanePluginRegistrarRef>(pluginRegistrar));

    window.setCentralWidget(reelvane::app::mainDesktop(&window, registrar.messenger()));
    window.show();
    return QApplication::exec();
}
