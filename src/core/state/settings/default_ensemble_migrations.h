// The one-time upgrades of the stored default ensemble: each recognises one earlier factory
// ensemble exactly and brings it to its successor; any other ensemble stays as the user made it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// The upgrade chain over the just-restored defaults. Each step is guarded by a marker key of
/// the preference store: a step whose marker is not set runs (whether or not it changes
/// anything) and its marker is to be set afterwards. The last two steps have no marker and run
/// every time. Pure: the caller reads the markers and writes the result.
class DefaultEnsembleMigrations {
public:
    struct Outcome {
        set_builder::TradSet defaults;
        /// The defaults must be written again: a step rewrote them, or one of the first two
        /// steps ran (they count as changes even when nothing differs).
        bool changed = false;
        /// The markers of the steps that ran, in order.
        QStringList markersRun;
    };

    /// Whether a marker is set.
    using MarkerTest = std::function<bool(const char* marker)>;

    /// The chain over `defaults`. `storedDefaultsMissing` is true when the store had no
    /// defaults at all (an unreadable text is not missing).
    static Outcome run(const set_builder::TradSet& defaults, bool storedDefaultsMissing,
                       const MarkerTest& markerSet);

    // The four recognisers of earlier factory mixes, and the rewrite of each.
    static bool usesPreviousFactoryMix(const set_builder::TradSet& set);
    static bool usesFactoryMixBeforeTwentyPointRaise(const set_builder::TradSet& set);
    static bool usesFactoryMixBeforeAllHundred(const set_builder::TradSet& set);
    static bool usesFactoryMixBeforeConcertina80(const set_builder::TradSet& set);
    static set_builder::TradSet withCurrentFactoryMix(const set_builder::TradSet& set);
    static set_builder::TradSet withCurrentFactoryMixV2(const set_builder::TradSet& set);
    static set_builder::TradSet withAllFactoryVolumes(const set_builder::TradSet& set);
    static set_builder::TradSet withFactoryConcertina80(const set_builder::TradSet& set);
};

}  // namespace reelvane::state
