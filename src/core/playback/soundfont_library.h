// Which SoundFonts a set can play with: the built-in one, always there, and those the host's
// file channel lists (none on the desktop host).
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "core/concurrency/ui_task.h"
#include "core/platform/files_channel.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::playback {

/// A SoundFont that can be loaded; the built-in one has no path.
struct ResolvedSoundfont {
    QString name;
    std::optional<QString> path;

    bool operator==(const ResolvedSoundfont&) const = default;
};

/// Stateless; UI thread only.
class SoundfontLibrary {
public:
    explicit SoundfontLibrary(channels::BinaryMessenger& messenger);

    /// "reelvane.sf2" and the host's names, without exact duplicates, sorted ignoring case;
    /// only the built-in name when the host has no file channel or answers an error.
    QFuture<QStringList> list();
    /// The listed names equal to `soundfontName` ignoring case, then every other, each group in
    /// list order; a name other than the built-in one without a path is left out.
    concurrency::UiTask<std::vector<ResolvedSoundfont>> candidates(QString soundfontName);
    /// None for the built-in name, else the host's path of the name (none when the host has no
    /// file channel or answers an error).
    QFuture<std::optional<QString>> pathFor(const QString& name);

private:
    platform::FilesChannel files_;
};

}  // namespace reelvane::playback
