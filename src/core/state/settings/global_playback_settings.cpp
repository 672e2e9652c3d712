/*
 * Builds the played form of a set as a new value: the accompaniment of the source is laid over the
 * set first, and the choices and fixed switches are then written over the same fields, so they
 * win.
 */
#include "core/state/settings/global_playback_settings.h"

namespace reelvane::state {

set_builder::TradSet withGlobalPlaybackSettings(const set_builder::TradSet& set,
                                                const set_builder::TradSet& source,
                                                const GlobalPlaybackChoices& choices) {
    set_builder::TradSet::Fields played = set.withGlobalAccompaniment(source).fields();
    played.soundfontName = choices.soundfontName;
    played.guitarStyle = QStringLiteral("strum");
    // The global swing wins over the one the source ensemble carries.
    played.hornpipeSwing = choices.hornpipeSwing;
    played.performanceStyle = choices.performanceStyle;
    played.ensembleDensity = choices.ensembleDensity;
    played.ensembleHumanFeel = choices.ensembleHumanFeel;
    played.dynamicRange = choices.dynamicRange;
    // These four are forced whatever the set or the source carries, so a stored set cannot turn
    // them off.
    played.guitarChordMode = set_builder::GuitarChordMode::wholeTuneC;
    played.melodyBasedChordTiming = true;
    played.phraseGuitarStrumming = true;
    played.correlatedHumanTiming = true;
    return set_builder::TradSet(std::move(played));
}

}  // namespace reelvane::state
