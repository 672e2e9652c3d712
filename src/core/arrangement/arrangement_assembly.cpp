// A take of a set from its score sources: laid out, performed, timed.
#include "core/accompaniment/melody_pair_balance.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/set_layout.h"
#include "core/arrangement/set_midi_conversion.h"
#include "core/arrangement/set_rendering.h"

namespace reelvane::arrangement {

PcArrangement PcArrangement::fromSetSources(const std::vector<HarmonySource>& sources,
                                            const set_builder::TradSet& set, std::int64_t seed) {
    return fromSetSources(sources, set, seed, ArrangementOptions{});
}

PcArrangement PcArrangement::fromSetSources(const std::vector<HarmonySource>& sources,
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
    // The whole-tune harmony fallback decides here, once it exists, whether the set must be
    // arranged again from its legacy-harmony sources.
    return take.withGuitarVariations(set);
}

}  // namespace reelvane::arrangement
