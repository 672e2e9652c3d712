// The user's ensemble and style laid over a set before it is played.
#pragma once

#include <QString>

#include "core/performance/dynamic_engine.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// The global choices that replace a set's own: the SoundFont of the default ensemble and the
/// ensemble style of the settings.
struct GlobalPlaybackChoices {
    QString soundfontName;
    set_builder::HornpipeSwing hornpipeSwing = set_builder::HornpipeSwing::twoThirds;
    QString performanceStyle;
    QString ensembleDensity;
    performance::EnsembleHumanFeel ensembleHumanFeel = performance::EnsembleHumanFeel::session;
    performance::DynamicRange dynamicRange = performance::DynamicRange::medium;
};

/// `set` as it is played: the accompaniment of `source` (the instruments-page draft or the
/// default ensemble), then `choices`, whole-tune guitar chords and the three timing switches
/// on. Name, entries, tempo and the fiddle options stay the set's own. Every practice take,
/// player take, prefetch, preview, score preparation and live update goes through this.
set_builder::TradSet withGlobalPlaybackSettings(const set_builder::TradSet& set,
                                                const set_builder::TradSet& source,
                                                const GlobalPlaybackChoices& choices);

}  // namespace reelvane::state
