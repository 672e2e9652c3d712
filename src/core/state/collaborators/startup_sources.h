// Where the start-up load gets the preference store, the catalogue and the SoundFont list.
#pragma once

#include <QFuture>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

#include "features/library/data/catalogue/title_aliases.h"
#include "features/library/domain/tune.h"

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

/// Opens the key-value preference store; the same store each time in the program.
class PreferenceStoreOpener {
public:
    virtual ~PreferenceStoreOpener() = default;
    virtual QFuture<std::shared_ptr<config::PreferenceStore>> open() = 0;
};

/// The built-in catalogue.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;
    virtual QFuture<std::vector<library::Tune>> load() = 0;
    virtual QFuture<library::TitleAliases> loadAliases() = 0;
    /// Catalogue tune id → the stars the previous catalogue gave it.
    virtual QFuture<std::map<QString, int>> previousRatings() = 0;
    /// Names the catalogue this release ships: 64 lower-case hexadecimal digits.
    virtual QString libraryVersionId() const = 0;
};

/// The SoundFont names the player can use, sorted.
class SoundfontSource {
public:
    virtual ~SoundfontSource() = default;
    virtual QFuture<QStringList> list() = 0;
};

}  // namespace reelvane::state
