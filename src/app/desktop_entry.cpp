/*
 * Each start runs both steps; if the folder step throws, the file share is already installed and
 * has to be taken out.
 */
#include "app/desktop_entry.h"

#include "app/desktop_file_share.h"
#include "core/platform/app_folders.h"

namespace reelvane::app {

void prepareDesktopStart(channels::BinaryMessenger& messenger, const QString& appDataLocation) {
    installDesktopFileShare(messenger);
    platform::installDatabasesFolder(appDataLocation);
}

}  // namespace reelvane::app
