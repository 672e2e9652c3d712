// The asynchronous catalogue loader: the built-in catalogue's tunes, aliases and rating history
// from the shipped database, read on worker threads.
#pragma once

#include <QFuture>
#include <QString>

#include <map>
#include <vector>

#include "features/library/data/catalogue/title_aliases.h"
#include "features/library/domain/tune.h"

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::library {

/// Loads the built-in catalogue. The database is read from its working copy in the databases
/// folder, which the first load of a release writes from the shipped asset. Keeps nothing
/// between calls: each operation opens its own connection and closes it.
class TuneCatalog {
public:
    /// The aliases data set in the archive.
    static constexpr const char* aliasesKey = "assets/library/thesession_aliases.json.gz";

    /// `assets` supplies the shipped files and must outlive the catalogue; `databasesFolder`
    /// is created with its parents when missing; `libraryHash` names the working copy and is
    /// the SHA-256 the shipped database must have.
    TuneCatalog(platform::AssetBundle& assets, QString databasesFolder, QString libraryHash);
    /// The catalogue of this release: the working copy named after `currentLibraryHash`.
    TuneCatalog(platform::AssetBundle& assets, QString databasesFolder);

    /// The SHA-256 of the catalogue database this build ships (`currentLibraryHash`).
    static QString releaseHash();

    /// The catalogue tunes, sorted by lower-cased title. Fails when the folder, the asset, the
    /// copy, the open or a query fails.
    QFuture<std::vector<Tune>> load() const;

    /// The title aliases data set.
    QFuture<TitleAliases> loadAliases() const;

    /// Catalogue tune id -> previous rating from the rating history.
    QFuture<std::map<QString, int>> previousRatings() const;

    /// The working copy's path, written first when it is missing or unusable.
    QFuture<QString> workingCopy() const;

private:
    platform::AssetBundle* assets_;
    QString folder_;
    QString hash_;
};

}  // namespace reelvane::library
