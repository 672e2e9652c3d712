// Benchmark helper: a set of tunebook tunes with their compiled playback maps, the way a take
// is requested. Fewer sources than files when the collection is not beside the checkout.
#pragma once

#include "features/library/data/abc/abc_score_compiler.h"
#include "features/set_builder/domain/trad_set.h"
#include "tune_sources.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace reelvane::bench {

struct TunebookSet {
    std::vector<std::shared_ptr<const nlohmann::ordered_json>> sources;
    set_builder::TradSet set;
};

// The first tune of each file, each played `repeats` times, with the set's other settings from
// `fields`; every playback map is compiled here, outside any timing.
inline TunebookSet tunebookSet(const std::vector<const char*>& files, int repeats,
                               set_builder::TradSet::Fields fields) {
    TunebookSet result;
    for (const char* file : files) {
        for (const MeteredTune& t : loadMeteredTunebook(QString::fromLatin1(file))) {
            set_builder::SetEntry::Fields entry;
            entry.tune = t.tune;
            entry.repeats = repeats;
            fields.entries.emplace_back(entry);
            result.sources.push_back(std::make_shared<const nlohmann::ordered_json>(
                library::AbcScoreCompiler::compileScore(t.tune, t.meter.numerator,
                                                        t.meter.denominator)));
        }
    }
    result.set = set_builder::TradSet(fields);
    return result;
}

// "The Maid Behind the Bar", "The Flowers of Edinburgh" and "Staten Island", three times each.
inline TunebookSet threeReels(int lead, std::vector<int> accompaniment) {
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = lead;
    fields.accompanimentPrograms = std::move(accompaniment);
    return tunebookSet({"0601_the-maid-behind-the-bar.abc", "0602_the-flowers-of-edinburgh.abc",
                        "0603_staten-island.abc"},
                       3, fields);
}

}  // namespace reelvane::bench
