// What the desktop entry installs before the application's first widget exists.
#pragma once

#include <QString>

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::app {

/// The desktop glue, in order: the file share (on `messenger`), then "Databases" under
/// `appDataLocation` as the folder of all databases. A folder that cannot be made raises
/// StateError, which ends the start. (SQLite is linked into the program: nothing to set up.)
void prepareDesktopStart(channels::BinaryMessenger& messenger, const QString& appDataLocation);

}  // namespace reelvane::app
