#include "app/main_desktop.h"

#include <QFrame>
#include <QStandardPaths>

#include "app/desktop_entry.h"
#include "app/desktop_file_share.h"
#include "channels/binary_messenger.h"

namespace reelvane::app {

QWidget* mainDesktop(QWidget* parent, channels::BinaryMessenger& messenger) {
    // Nothing is caught: a failure here ends the start.
    prepareDesktopStart(messenger,
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The screens attach here as they are built; until then the root is an empty frame.
    auto* root = new QFrame(parent);
    root->setObjectName(QStringLiteral("reelvaneRoot"));
    // The file share holds `messenger`, which is promised to outlive the root widget only.
    QObject::connect(root, &QObject::destroyed, [] { uninstallDesktopFileShare(); });
    return root;
}

}  // namespace reelvane::app
