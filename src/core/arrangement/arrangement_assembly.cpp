// A take of a set from its score sources: laid out, performed, timed.
#include "core/accompaniment/melody_pair_balance.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/set_layout.h"
#include "core/arrangement/set_midi_conversion.h"
#include "core/arrangement/set_rendering.h"
#include "core/harmony/harmony_runtime.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>

namespace reelvane::arrangement {

namespace {

constexpr int kGuitar = 24;

/// The take before the whole-tune fallback, and what the fallback needs of its layout.
struct ArrangedTake {
    PcArrangement take;
    set_builder::TradSet set;
    bool builtInSoundFont = false;
    bool hasGuitar = false;
};

ArrangedTake arrangeOnce(const std::vector<PcArrangement::HarmonySource>& sources,
                         const set_builder::TradSet& set, std::int64_t seed,
                         const ArrangementOptions& options) {
    detail::SetLayout layout = detail::layOutSet(sources, set, seed, options);
    const detail::SetRendering rendering = detail::renderSet(layout, options);
    detail::SetMidi midi = detail::convertSetToMidi(layout, rendering, options);

    PcArrangement take(std::move(midi.actions), layout.channels, layout.durationMilliseconds,
                       std::move(midi.ornamentRanges), std::move(midi.events), layout.timingMap,
                       layout.segments, layout.tempoMap, layout.texturePlan, seed,
                       {.melodyPairBalance = accompaniment::melodyPairBalanceFor(set),
                        .harmonySources = sources,
                        .guitarABReference = std::move(midi.guitarABReference),
                        .scoreEndBeforeCadence = layout.scoreEndBeforeCadence});
    const bool hasGuitar =
        std::find(layout.programs.begin(), layout.programs.end(), kGuitar) != layout.programs.end();
    return {take.withGuitarVariations(set), std::move(layout.set), layout.builtInSoundFont,
            hasGuitar};
}

/// Arranges the set; a whole-tune chord take whose guitar cannot keep its chords is arranged
/// again from the sources taken back to legacy harmony. That second arrangement never falls
/// back again: a stored state exists in which the legacy sources are still whole-tune.
PcArrangement arrange(const std::vector<PcArrangement::HarmonySource>& sources,
                      const set_builder::TradSet& set, std::int64_t seed,
                      const ArrangementOptions& options, bool legacyFallbackAllowed) {
    ArrangedTake arranged = arrangeOnce(sources, set, seed, options);
    if (!legacyFallbackAllowed ||
        arranged.set.guitarChordMode() != set_builder::GuitarChordMode::wholeTuneC) {
        return std::move(arranged.take);
    }
    const bool chordsLost = arranged.take.guitarChordFallback().has_value() ||
                            (!arranged.builtInSoundFont && arranged.hasGuitar);
    if (!chordsLost || !harmony::HarmonyRuntime::isWholeTune(sources))
        return std::move(arranged.take);
    return arrange(harmony::HarmonyRuntime::fallbackToLegacy(sources), arranged.set, seed, options,
                   false);
}

}  // namespace

PcArrangement PcArrangement::fromSetSources(const std::vector<HarmonySource>& sources,
                                            const set_builder::TradSet& set, std::int64_t seed) {
    return fromSetSources(sources, set, seed, ArrangementOptions{});
}

PcArrangement PcArrangement::fromSetSources(const std::vector<HarmonySource>& sources,
                                            const set_builder::TradSet& set, std::int64_t seed,
                                            const ArrangementOptions& options) {
    return arrange(sources, set, seed, options, true);
}

}  // namespace reelvane::arrangement
