// Benchmark helper for widgets on the offscreen platform: the application, made once with the
// shell's fonts and icons and without route animations, and the event loop run until settled.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include "core/widgets/routes/route.h"
#include "support/shell_specimens.h"

namespace reelvane::bench {

/// The offscreen application of a benchmark program called `name`, made on the first call
/// and kept to the end of the program.
inline void ensureOffscreenApplication(const char* name) {
    static QApplication* application = [name] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static QByteArray program(name);
        static char* argv[] = {program.data(), nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    testing::registerShellAssets();
    widgets::Route::setAnimationsEnabled(false);
}

/// The posted events and one pass of the event loop, `rounds` times.
inline void settleEvents(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace reelvane::bench
