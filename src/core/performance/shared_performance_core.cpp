/*
 * Fills an arrangement's options from the caller's choices and two fixed settings, then hands them
 * on with the sources, set and seed in one call, keeping no state.
 */
#include "core/performance/shared_performance_core.h"

#include "core/arrangement/set_layout.h"

namespace reelvane::performance {

arrangement::PcArrangement SharedPerformanceCore::generatePerformance(
    const std::vector<arrangement::PcArrangementHarmonySource>& sources,
    const set_builder::TradSet& set, bool ending, std::int64_t seed,
    bool captureGuitarABReference) {
    // Options not assigned below keep their defaults.
    arrangement::ArrangementOptions options;
    options.includeEnding = ending;
    options.leadHumanFeelOverride = false;
    options.sampleCalibrationEnabled = true;
    options.captureGuitarABReference = captureGuitarABReference;
    return arrangement::PcArrangement::fromSetSources(sources, set, seed, options);
}

}  // namespace reelvane::performance
