// The four demonstration sets a new user finds among the saved sets, built from catalogue
// tunes.
#pragma once

#include "features/library/domain/tune.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/trad_set.h"

#include <vector>

namespace reelvane::set_builder {

/// Builds the demonstration sets: two of jigs and two of reels, three catalogue versions each.
class DemoSets {
public:
    DemoSets() = delete;

    /// The four demo sets, saved under "demo-db-v3-jig-1", "demo-db-v3-jig-2",
    /// "demo-db-v3-reel-1" and "demo-db-v3-reel-2" and named "Jig Set 1" … "Reel Set 2". Each
    /// is `baseSet` (the application's default set, so its accompaniment) with the demo
    /// name, a pulse rate of 120, no lead instrument and its three tunes (two repeats each).
    /// A tune is found among `tunes` by its catalogue path "library-db/<tune>/<version>.abc"
    /// (a later tune with the same path wins). Throws StateError
    /// "Missing demo database version: <tune>/<version>" for the first version not loaded;
    /// then no set is returned. May throw what `TradSet::copyWith` throws for `baseSet`'s
    /// tempo policy.
    static std::vector<SavedTradSet> build(const std::vector<library::Tune>& tunes,
                                           const TradSet& baseSet);
};

}  // namespace reelvane::set_builder
