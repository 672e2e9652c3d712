/*
 * Chains the steps of reading the catalogue as futures. `workingCopy` finds or writes the database
 * file, and `load` and `previousRatings` continue with its path, while `loadAliases` reads an
 * asset of its own and needs no database. An exception in one step skips the later ones and
 * surfaces in the returned future.
 */
#include "features/library/services/tune_catalog.h"

#include "core/concurrency/background.h"
#include "core/concurrency/background_pool.h"
#include "core/platform/asset_bundle.h"
#include "features/library/current_library_hash.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"

namespace reelvane::library {
TuneCatalog::TuneCatalog(platform::AssetBundle& assets, QString databasesFolder,
                         QString libraryHash)
    : assets_(&assets), folder_(std::move(databasesFolder)), hash_(std::move(libraryHash)) {}

TuneCatalog::TuneCatalog(platform::AssetBundle& assets, QString databasesFolder)
    : TuneCatalog(assets, std::move(databasesFolder), releaseHash()) {}

QString TuneCatalog::releaseHash() { return QString::fromLatin1(currentLibraryHash); }

QFuture<QString> TuneCatalog::workingCopy() const {
    // Local copies, so that the continuations do not touch `this` and the catalogue object may go
    // away while they are pending.
    platform::AssetBundle* assets = assets_;
    const QString folder = folder_;
    const QString hash = hash_;
    return concurrency::runInBackground(
               concurrency::threadPoolExecutor(),
               [folder, hash] { return TuneCatalogDatabase::usableWorkingCopy(folder, hash); })
        .then([assets, folder, hash](std::optional<QString> path) {
            if (path) return QtFuture::makeReadyFuture(std::move(*path));
            // This continuation names no pool, so the asset load is requested on the thread that
            // finished the check, or on the caller's if that was already done. Both branches
            // return a future of the path, which `unwrap` flattens.
            return assets->load(QString::fromLatin1(TuneCatalogDatabase::assetKey))
                .then(concurrency::backgroundPool(), [folder, hash](const QByteArray& bytes) {
                    return TuneCatalogDatabase::writeWorkingCopy(folder, hash, bytes);
                });
        })
        .unwrap();
}

QFuture<std::vector<Tune>> TuneCatalog::load() const {
    return workingCopy().then(concurrency::backgroundPool(), [](const QString& path) {
        return TuneCatalogDatabase::readTunes(path);
    });
}

QFuture<std::map<QString, int>> TuneCatalog::previousRatings() const {
    return workingCopy().then(concurrency::backgroundPool(), [](const QString& path) {
        return TuneCatalogDatabase::readPreviousRatings(path);
    });
}

QFuture<TitleAliases> TuneCatalog::loadAliases() const {
    return assets_->load(QString::fromLatin1(aliasesKey))
        .then(concurrency::backgroundPool(), [](const QByteArray& bytes) {
            return TitleAliases::fromJson(PackedJsonAsset::decode(bytes));
        });
}

}  // namespace reelvane::library
