// What importing a share file would bring: the package and how its tunes meet this library.
#pragma once

#include "features/sharing/data/share_package.h"

namespace reelvane::sharing {

/// The import preview of one share file. Immutable. The four counts split the package's tunes:
/// catalogue references this library has, embedded ABC matching an imported tune already
/// here, embedded ABC that becomes new imported tunes, and catalogue references that need a
/// newer catalogue.
class ReelVaneImportPlan {
public:
    ReelVaneImportPlan(ReelVaneSharePackage package, int existingCatalogTunes,
                       int reusedCustomTunes, int newCustomTunes, int missingCatalogTunes);

    const ReelVaneSharePackage& package() const { return package_; }
    int existingCatalogTunes() const { return existingCatalogTunes_; }
    int reusedCustomTunes() const { return reusedCustomTunes_; }
    int newCustomTunes() const { return newCustomTunes_; }
    int missingCatalogTunes() const { return missingCatalogTunes_; }
    /// 1 for a set; the number of set references for a list.
    int setCount() const;
    /// The package's tunes, each once.
    int tuneCount() const { return static_cast<int>(package_.tunes().size()); }

    bool operator==(const ReelVaneImportPlan&) const = default;

private:
    ReelVaneSharePackage package_;
    int existingCatalogTunes_;
    int reusedCustomTunes_;
    int newCustomTunes_;
    int missingCatalogTunes_;
};

}  // namespace reelvane::sharing
