/*
 * One process-wide opener serves these functions; ScopedFolderOpener swaps it and keeps the
 * earlier one for its destructor to restore.
 */
#include "core/platform/folder_opener.h"

#include <QtGlobal>

#include <exception>
#include <utility>

namespace reelvane::platform {
namespace {

FolderOpener& installed() {
    static FolderOpener opener;
    return opener;
}

}  // namespace

bool openFolder(const QString& folder) {
    // A copy, so an opener that installs another while running does not destroy itself.
    const FolderOpener opener = installed();
    if (!opener) return false;
    try {
        return opener(folder);
    } catch (const std::exception& error) {
        qWarning("ReelVane open folder failed: %s", error.what());
        return false;
    }
}

bool canOpenFolders() { return static_cast<bool>(installed()); }

void setFolderOpener(FolderOpener opener) { installed() = std::move(opener); }

ScopedFolderOpener::ScopedFolderOpener(FolderOpener opener) : previous_(installed()) {
    installed() = std::move(opener);
}

// Nested scopes must end in reverse order, or an outdated opener returns.
ScopedFolderOpener::~ScopedFolderOpener() { installed() = std::move(previous_); }

}  // namespace reelvane::platform
