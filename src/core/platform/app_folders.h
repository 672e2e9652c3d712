// The program's folders that every part of it shares: where the databases live.
#pragma once

#include <QString>

#include "core/foundation/errors.h"

namespace reelvane::platform {

/// The databases folder could not be made (something else is at its place or at the data
/// folder's, a link leads nowhere, or writing there is not allowed): `folder()` names it.
class DatabasesFolderError : public StateError {
public:
    explicit DatabasesFolderError(const QString& folder);
    const QString& folder() const { return folder_; }

private:
    QString folder_;
};

/// Makes "<appDataLocation>/Databases" with any missing parents and makes it the folder of
/// all databases; returns it. The data folder and the databases folder are this user's
/// alone (mode 0700, `makeOwnFolderPrivate`). DatabasesFolderError when it cannot be made
/// (nothing changes then); StateError for an empty location.
QString installDatabasesFolder(const QString& appDataLocation);

/// The folder of all databases; StateError before `installDatabasesFolder` has run.
QString databasesFolder();

}  // namespace reelvane::platform
