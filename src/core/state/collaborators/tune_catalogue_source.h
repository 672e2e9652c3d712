// The built-in catalogue of the program behind the start-up load's catalogue source.
#pragma once

#include <memory>

#include "core/state/collaborators/startup_sources.h"

namespace reelvane::library {
class TuneCatalog;
}

namespace reelvane::state {

/// Reads the catalogue through `TuneCatalog`; the library version id is the SHA-256 of the
/// catalogue database the release ships.
class TuneCatalogueSource : public CatalogueSource {
public:
    /// `versionId` names the shipped catalogue (`TuneCatalog::releaseHash()` in the program).
    TuneCatalogueSource(std::unique_ptr<library::TuneCatalog> catalogue, QString versionId);
    ~TuneCatalogueSource() override;

    QFuture<std::vector<library::Tune>> load() override;
    QFuture<library::TitleAliases> loadAliases() override;
    QFuture<std::map<QString, int>> previousRatings() override;
    QString libraryVersionId() const override { return versionId_; }

private:
    std::unique_ptr<library::TuneCatalog> catalogue_;
    QString versionId_;
};

}  // namespace reelvane::state
