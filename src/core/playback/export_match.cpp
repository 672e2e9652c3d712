/*
 * Decides whether a set requested for export equals the one playing, by comparing chosen settings
 * directly and the rest as JSON text.
 */
#include "core/playback/export_match.h"

#include <nlohmann/json.hpp>

#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

bool exportMatchesPlayingSet(const set_builder::TradSet& requested,
                             const set_builder::TradSet* playing) {
    // With nothing playing there is no match.
    if (playing == nullptr) return false;
    const set_builder::TradSet& a = requested;
    const set_builder::TradSet& b = *playing;
    if (a.ensembleHumanFeel() != b.ensembleHumanFeel() || a.dynamicRange() != b.dynamicRange() ||
        a.fiddleComparison() != b.fiddleComparison() || a.fiddleMonoBows() != b.fiddleMonoBows() ||
        a.fiddleBowExpression() != b.fiddleBowExpression() ||
        a.guitarChordMode() != b.guitarChordMode() ||
        a.melodyBasedChordTiming() != b.melodyBasedChordTiming() ||
        a.phraseGuitarStrumming() != b.phraseGuitarStrumming() ||
        a.correlatedHumanTiming() != b.correlatedHumanTiming()) {
        return false;
    }
    // The modes are already known to be equal, so testing one side is enough. Under currentA a
    // difference in richness is ignored.
    if (a.guitarChordMode() != set_builder::GuitarChordMode::currentA &&
        a.effectiveChordModeRichness() != b.effectiveChordModeRichness()) {
        return false;
    }
    // Both sides drop the same options first, so a difference in those alone does not prevent a
    // match here.
    return a.withoutGuitarBOptions().toJson().dump() == b.withoutGuitarBOptions().toJson().dump();
}

}  // namespace reelvane::playback
