/*
 * Answers the start-up load by forwarding to the owned catalogue; only the version id is held
 * here, fixed at construction.
 */
#include "core/state/collaborators/tune_catalogue_source.h"

#include "features/library/services/tune_catalog.h"

namespace reelvane::state {

TuneCatalogueSource::TuneCatalogueSource(std::unique_ptr<library::TuneCatalog> catalogue,
                                         QString versionId)
    : catalogue_(std::move(catalogue)), versionId_(std::move(versionId)) {}

// Defined where `TuneCatalog` is complete, because the `unique_ptr` member has to delete it.
TuneCatalogueSource::~TuneCatalogueSource() = default;

QFuture<std::vector<library::Tune>> TuneCatalogueSource::load() { return catalogue_->load(); }

QFuture<library::TitleAliases> TuneCatalogueSource::loadAliases() {
    return catalogue_->loadAliases();
}

QFuture<std::map<QString, int>> TuneCatalogueSource::previousRatings() {
    return catalogue_->previousRatings();
}

}  // namespace reelvane::state
