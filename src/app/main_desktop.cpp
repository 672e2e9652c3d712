#include "app/main_desktop.h"

#include <QFrame>
#include <QStandardPaths>

#include "app/desktop_app_state.h"
#include "app/desktop_entry.h"
#include "app/desktop_file_share.h"
#include "app/desktop_resource_bundle.h"
#include "channels/binary_messenger.h"
#include "core/config/json_preference_store.h"

namespace reelvane::app {

QWidget* mainDesktop(QWidget* parent, channels::BinaryMessenger& messenger) {
    // Nothing is caught: a failure here ends the start.
    prepareDesktopStart(messenger,
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The screens attach here as they are built; until then the root is an empty frame.
    auto* root = new QFrame(parent);
    root->setObjectName(QStringLiteral("reelvaneRoot"));
    // The application state lives as long as the root; no screen shows it yet, so it only
    // loads the library at start and is disposed, its queued writes awaited, at the end.
    std::shared_ptr<platform::AssetBundle> assets(std::shared_ptr<void>(), &rootBundle());
    auto* appState = new DesktopAppState(messenger, std::move(assets),
                                         config::JsonPreferenceStore::defaultFilePath(), root);
    appState->start();
    // The file share holds `messenger`, which is promised to outlive the root widget only.
    QObject::connect(root, &QObject::destroyed, [] { uninstallDesktopFileShare(); });
    return root;
}

}  // namespace reelvane::app
