/*
 * Holds the preview's package and counts as given, without checking that the counts add up to the
 * package's tunes.
 */
#include "features/sharing/domain/reelvane_import_plan.h"

#include <utility>

namespace reelvane::sharing {

ReelVaneImportPlan::ReelVaneImportPlan(ReelVaneSharePackage package, int existingCatalogTunes,
                                       int reusedCustomTunes, int newCustomTunes,
                                       int missingCatalogTunes)
    : package_(std::move(package)),
      existingCatalogTunes_(existingCatalogTunes),
      reusedCustomTunes_(reusedCustomTunes),
      newCustomTunes_(newCustomTunes),
      missingCatalogTunes_(missingCatalogTunes) {}

int ReelVaneImportPlan::setCount() const {
    // A package of kind set has no set references, so counting them would give 0. In a list, a
    // reference that occurs twice counts twice.
    if (package_.kind() == ReelVaneShareKind::set) return 1;
    return static_cast<int>(package_.setRefs().size());
}

}  // namespace reelvane::sharing
