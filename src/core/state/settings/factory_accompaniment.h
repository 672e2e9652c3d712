// The two built-in ensembles (the factory default and the factory rich profile), the earlier
// factory mixes the start-up upgrades still recognise, and the mapping between accompaniment
// richness and harmony profile.
#pragma once

#include <initializer_list>
#include <utility>

#include "core/harmony/harmony_models.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// Constants built once, at first use, and never changed afterwards.
class FactoryAccompaniment {
public:
    /// No lead, guitar, fiddle, accordion and bodhrán, light ornaments, session richness, soft
    /// piano, melody support "guide", the factory default mix. A fresh installation starts
    /// with it and the settings reset returns to it.
    static const set_builder::TradSet& defaultProfile();
    /// The default profile with full ornaments, rich accompaniment and the factory rich mix.
    static const set_builder::TradSet& richProfile();

    /// Earlier factory profiles: the guitar at 95 (`build202…`), and in addition the accordion
    /// at 90 and the bodhrán at 95 (`build201…`).
    static const set_builder::TradSet& build202Default();
    static const set_builder::TradSet& build202Rich();
    static const set_builder::TradSet& build201Default();
    static const set_builder::TradSet& build201Rich();
    /// The rewrites that derive them: only volumes change.
    static set_builder::TradSet build202Mix(const set_builder::TradSet& set);
    static set_builder::TradSet build201Mix(const set_builder::TradSet& set);

    /// The fiddle and piano to the right at 60 and the bodhrán at 85, nothing else.
    static const set_builder::InstrumentMixMap& accompanimentV3Mix();
    /// The piano and bodhrán ensemble of an older release, as its stored defaults look.
    static const set_builder::TradSet& ensembleV2Reference();

    /// rich → rich, session → normal, conservative → conservative.
    static harmony::HarmonyProfile harmonyForRichness(set_builder::AccompanimentRichness richness);
    /// conservative → conservative, rich → rich, normal and legacy → session.
    static set_builder::AccompanimentRichness richnessForHarmony(harmony::HarmonyProfile profile);
    /// True when `defaults` without its guitar chord options plays the accompaniment of the
    /// factory rich profile.
    static bool usesFactoryRichAccompaniment(const set_builder::TradSet& defaults);

    /// A copy of `set` in which each named program's mix is `mixFor(program)` of `set` with
    /// the given volume, replaced in place or appended in the order given.
    static set_builder::TradSet withVolumes(const set_builder::TradSet& set,
                                            std::initializer_list<std::pair<int, int>> volumes);
};

}  // namespace reelvane::state
