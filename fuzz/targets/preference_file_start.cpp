// The program's start over a preference file as found on disk: the real preference store and
// user database in a temporary folder, the test fakes for playback and the catalogue. Whatever
// the file holds, the start ends. A file that does not read whole is kept aside byte for byte,
// one warning names where, and the start shows what a clean file of the members that still
// read shows. After one change (a new favourite) a second start shows everything the first
// showed, and the change.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

#include "../../tests/support/state/program_start.h"
#include "core/config/json_preference_store.h"
#include "fuzz_support.h"

using namespace reelvane;
using state::testing::ProgramStart;
using state::testing::ShownCollections;

namespace {

void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "fuzz_preference_file_start";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

std::vector<library::Tune> catalogue() {
    std::vector<library::Tune> tunes;
    for (int i = 1; i <= 4; ++i) {
        tunes.push_back(state::testing::catalogueVersion(
            QStringLiteral("Tune %1").arg(i), QString::number(100 + i), QString::number(200 + i),
            3, i % 2 == 0 ? QStringLiteral("jig") : QStringLiteral("reel")));
    }
    return tunes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// What a start shows, without the identifiers a start may make afresh for records stored
/// without one: set and profile names, list lengths, the favourites.
ShownCollections withoutMadeIds(const ShownCollections& shown) {
    ShownCollections out;
    out.favorites = shown.favorites;
    const auto afterEquals = [](const QStringList& items, bool count) {
        QStringList parts;
        for (const QString& item : items) {
            const QString rest = item.section(u'=', 1);
            parts << (count ? QString::number(rest.isEmpty() ? 0 : rest.count(u',') + 1) : rest);
        }
        parts.sort();
        return parts;
    };
    out.sets = afterEquals(shown.sets, false);
    out.lists = afterEquals(shown.lists, true);
    out.profiles = afterEquals(shown.profiles, false);
    return out;
}

/// The imported tunes a start shows.
QStringList userTunes(state::AppState& state) {
    QStringList paths;
    for (const library::Tune& tune : *state.library().tunes) {
        if (tune.assetPath().startsWith(QStringLiteral("user-abc/"))) paths << tune.assetPath();
    }
    paths.sort();
    return paths;
}

bool readsWhole(const QByteArray& bytes) {
    try {
        config::detail::decodePreferences(bytes);
        return true;
    } catch (const ReelVaneError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTemporaryDir folder;
    if (!folder.isValid()) return 0;
    writeFile(folder.filePath(QString::fromLatin1(ProgramStart::preferenceFile)), bytes);

    ShownCollections firstShown;
    QStringList firstTunes;
    QString favourite;
    {
        ProgramStart first(folder.path(), catalogue());
        if (!first.load()) std::abort();
        const std::optional<QString> kept = first.store().keptAsidePath();
        if (kept.has_value() == readsWhole(bytes)) std::abort();
        if (kept) {
            // Kept whole, and the user told where, once.
            if (readFile(*kept) != bytes) std::abort();
            if (first.warnings().filter(*kept).size() != 1) std::abort();
            // What still reads is shown.
            QTemporaryDir cleanFolder;
            if (!cleanFolder.isValid()) return 0;
            writeFile(cleanFolder.filePath(QString::fromLatin1(ProgramStart::preferenceFile)),
                      config::detail::encodePreferences(config::detail::recoverPreferences(bytes)));
            ProgramStart clean(cleanFolder.path(), catalogue());
            if (!clean.load()) std::abort();
            if (withoutMadeIds(clean.shown()) != withoutMadeIds(first.shown()) ||
                userTunes(clean.state()) != userTunes(first.state())) {
                std::abort();
            }
        }
        firstShown = first.shown();
        firstTunes = userTunes(first.state());
        for (const library::Tune& tune : *first.state().library().tunes) {
            if (!tune.catalogSettingId() || first.state().favorites().isFavoriteTune(tune)) continue;
            first.state().favorites().toggleFavorite(tune);
            favourite = state::FavoritesState::favoriteKey(tune);
            break;
        }
        if (!first.persist()) std::abort();
    }

    ProgramStart second(folder.path(), catalogue());
    if (!second.load()) std::abort();
    if (second.store().keptAsidePath()) std::abort();
    if (!second.shown().missingFrom(firstShown).isEmpty()) std::abort();
    if (!favourite.isEmpty() && !second.state().favorites().favorites.contains(favourite)) {
        std::abort();
    }
    const QStringList secondTunes = userTunes(second.state());
    for (const QString& path : firstTunes) {
        if (!secondTunes.contains(path)) std::abort();
    }
    return 0;
}
