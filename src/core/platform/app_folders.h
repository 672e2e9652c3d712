// The program's folders that every part of it shares: where the databases live.
#pragma once

#include <QString>

namespace reelvane::platform {

/// Makes "<appDataLocation>/Databases" with any missing parents and makes it the folder of
/// all databases; returns it. The data folder and the databases folder are this user's
/// alone (mode 0700, `makeOwnFolderPrivate`). StateError when it cannot be made (nothing changes then).
QString installDatabasesFolder(const QString& appDataLocation);

/// The folder of all databases; StateError before `installDatabasesFolder` has run.
QString databasesFolder();

}  // namespace reelvane::platform
