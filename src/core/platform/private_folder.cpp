/*
 * Makes folders for the program's own files and checks who can reach them. The strict path raises
 * on whatever it cannot accept and underlies the cache folder; the lenient one reports false and
 * leaves another user's folder unchanged. Both make the parents first and create the last folder
 * separately, so only that one gets the restricted mode.
 */
#include "core/platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/foundation/errors.h"

namespace reelvane::platform {

namespace {

[[noreturn]] void refuse(const QString& path, const char* reason) {
    throw StateError(QStringLiteral("Refusing the folder %1: %2")
                         .arg(path, QString::fromUtf8(reason))
                         .toStdString());
}

}  // namespace

QString ensurePrivateFolder(const QString& path) {
    // Cleaning drops a trailing slash: "/a/b/" becomes "/a/b", whose parent is "/a". With the
    // slash kept, the parent would come out as the folder itself and mkpath would make it with the
    // default mode.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString parent = QFileInfo(absolute).path();
    if (!QDir().mkpath(parent)) refuse(absolute, "its parent folder cannot be made");
    const QByteArray native = QFile::encodeName(absolute);
    // An existing entry is no failure here, since the checks below decide whether it is
    // acceptable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        refuse(absolute, "it cannot be made");
    }
    struct stat status {};
    // lstat describes the entry itself, so a link is seen as a link instead of as its target.
    if (::lstat(native.constData(), &status) != 0) refuse(absolute, "it cannot be read");
    if (S_ISLNK(status.st_mode)) refuse(absolute, "it is a symbolic link");
    if (!S_ISDIR(status.st_mode)) refuse(absolute, "it is not a folder");
    if (status.st_uid != ::geteuid()) refuse(absolute, "it belongs to another user");
    // Any difference counts, also missing owner rights: both 0755 and 0500 become 0700.
    if ((status.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        refuse(absolute, "its permissions cannot be restricted");
    }
    return absolute;
}

bool makeOwnFolderPrivate(const QString& path) {
    if (path.isEmpty()) return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QDir().mkpath(QFileInfo(absolute).path())) return false;
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::stat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    // Only group and other bits are taken away, while owner and special bits stay: 0755 becomes
    // 0700, 02750 becomes 02700 and 0500 is left alone.
    if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0) {
        // A failure leaves the folder as it was, which still works.
        const int tightened = ::chmod(native.constData(), status.st_mode & 07700);
        static_cast<void>(tightened);
    }
    return true;
}

QString privateCacheFolder(const QString& name) {
    return ensurePrivateFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                               QLatin1Char('/') + name);
}

void wipeFolder(const QString& path) {
    // remove_all removes a symbolic link itself and never descends through one.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                ignored);
}

}  // namespace reelvane::platform
