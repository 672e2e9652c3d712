/*
 * Holds the one databases folder of the process: `installDatabasesFolder` creates and records it,
 * and must succeed before `databasesFolder` can answer.
 */
#include "core/platform/app_folders.h"

#include <QDir>
#include <QFileInfo>

#include "core/foundation/errors.h"
#include "core/platform/private_folder.h"

namespace reelvane::platform {

namespace {

// Created on first use, so it does not depend on the initialisation order of static objects; empty
// means not installed.
QString& installedDatabasesFolder() {
    static QString folder;
    return folder;
}

}  // namespace

DatabasesFolderError::DatabasesFolderError(const QString& folder)
    : StateError(QStringLiteral("Cannot make the databases folder %1").arg(folder).toStdString()),
      folder_(folder) {}

QString installDatabasesFolder(const QString& appDataLocation) {
    if (appDataLocation.isEmpty()) throw StateError("No application data folder");
    const QString folder = QDir::cleanPath(QFileInfo(appDataLocation).absoluteFilePath() +
                                           QStringLiteral("/Databases"));
    // The user's own data: no one else may list or read it, whatever the files' own modes.
    makeOwnFolderPrivate(appDataLocation);
    if (!makeOwnFolderPrivate(folder) || !QFileInfo(folder).isDir()) {
        throw DatabasesFolderError(folder);
    }
    // Recorded only after the checks, so a failed call leaves an earlier folder in force.
    installedDatabasesFolder() = folder;
    return folder;
}

QString databasesFolder() {
    const QString& folder = installedDatabasesFolder();
    if (folder.isEmpty()) throw StateError("The databases folder is not set");
    return folder;
}

}  // namespace reelvane::platform
