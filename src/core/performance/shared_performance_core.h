// The entry of a take's arrangement on the background worker.
#pragma once

#include "core/arrangement/pc_arrangement.h"

#include <cstdint>
#include <vector>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::performance {

/// What the generation's worker runs: the set arranged from its score sources with the ending
/// as asked, the sample calibrations allowed and the lead's own feel.
class SharedPerformanceCore {
public:
    SharedPerformanceCore() = delete;

    /// `PcArrangement::fromSetSources` of the sources (shared, never copied), set and seed with
    /// `includeEnding` = `ending`; its errors pass through.
    static arrangement::PcArrangement generatePerformance(
        const std::vector<arrangement::PcArrangementHarmonySource>& sources,
        const set_builder::TradSet& set, bool ending, std::int64_t seed,
        bool captureGuitarABReference = false);
};

}  // namespace reelvane::performance
