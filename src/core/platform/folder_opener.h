// Showing a folder of the user's files in the desktop's file manager.
#pragma once

#include <QString>

#include <functional>

namespace reelvane::platform {

/// Opens `folder` in the file manager; answers false when it could not.
using FolderOpener = std::function<bool(const QString& folder)>;

/// Opens `folder` through the opener installed; false when none is installed or it failed
/// (a failing opener is logged, never thrown through).
bool openFolder(const QString& folder);
/// Whether an opener is installed (a page offers the way only then).
bool canOpenFolders();
/// Installs the opener (the desktop's at start, a script in tests); null removes it.
void setFolderOpener(FolderOpener opener);

/// Installs an opener for the life of the object, then puts the one before back.
class ScopedFolderOpener {
public:
    explicit ScopedFolderOpener(FolderOpener opener);
    ~ScopedFolderOpener();
    ScopedFolderOpener(const ScopedFolderOpener&) = delete;
    ScopedFolderOpener& operator=(const ScopedFolderOpener&) = delete;

private:
    FolderOpener previous_;
};

}  // namespace reelvane::platform
