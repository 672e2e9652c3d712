// Folders only this user can reach, for files the program writes, replaces and deletes on its
// own (a shared temporary folder would let another user plant a link there).
#pragma once

#include <QString>

namespace reelvane::platform {

/// Makes `path` with any missing parents and returns it, the folder itself with mode 0700. An
/// existing folder must be a real folder owned by this user (its mode is tightened to 0700);
/// a symbolic link, another kind of file or another user's folder raises StateError.
QString ensurePrivateFolder(const QString& path);

/// Makes `path` with any missing parents (the folder itself with mode 0700) and, when it is
/// this user's, takes every access of others away from it; a link to a folder is followed (a
/// data folder the user moved elsewhere). False when it cannot be made or is not a folder.
bool makeOwnFolderPrivate(const QString& path);

/// The user's cache location followed by "/" and `name`, made by `ensurePrivateFolder`.
QString privateCacheFolder(const QString& name);

/// Deletes the folder and everything in it. Symbolic links inside (or the path itself, when it
/// is one) are removed as links; their targets are never touched. Failures are ignored.
void wipeFolder(const QString& path);

}  // namespace reelvane::platform
