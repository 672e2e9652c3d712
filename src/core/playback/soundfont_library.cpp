/*
 * Lists the SoundFonts through the host's files channel and turns the names into loadable
 * candidates, the requested one first.
 */
#include "core/playback/soundfont_library.h"

#include "core/playback/channel_presets.h"

namespace reelvane::playback {

SoundfontLibrary::SoundfontLibrary(channels::BinaryMessenger& messenger) : files_(messenger) {}

QFuture<QStringList> SoundfontLibrary::list() { return files_.listSoundfonts(); }

QFuture<std::optional<QString>> SoundfontLibrary::pathFor(const QString& name) {
    if (name == builtInSoundfontName) return concurrency::readyFuture(std::optional<QString>());
    return files_.soundfontPath(name);
}

concurrency::UiTask<std::vector<ResolvedSoundfont>> SoundfontLibrary::candidates(
    QString soundfontName) {
    const QStringList names = co_await list();
    // Two passes keep the list order within each group: asking for "b.sf2" among a.sf2, B.sf2 and
    // c.sf2 gives B.sf2, a.sf2, c.sf2.
    QStringList ordered;
    for (const QString& name : names)
        if (name.compare(soundfontName, Qt::CaseInsensitive) == 0) ordered.append(name);
    for (const QString& name : names)
        if (name.compare(soundfontName, Qt::CaseInsensitive) != 0) ordered.append(name);
    std::vector<ResolvedSoundfont> resolved;
    for (const QString& name : ordered) {
        // Handled before pathFor(), whose empty answer for the built-in name would otherwise drop
        // it as a font without a path.
        if (name == builtInSoundfontName) {
            resolved.push_back({name, std::nullopt});
            continue;
        }
        const std::optional<QString> path = co_await pathFor(name);
        if (path) resolved.push_back({name, path});
    }
    co_return resolved;
}

}  // namespace reelvane::playback
