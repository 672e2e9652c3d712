/*
 * Builds the demonstration sets from a fixed table and the tunes already loaded. It indexes the
 * tunes by asset path, looks up each row's versions in table order, and lays the row's name, tempo
 * and entries over a copy of the base set. One missing version ends the whole build with an
 * exception.
 */
#include "features/set_builder/domain/demo_sets.h"

#include "core/foundation/errors.h"

#include <QHash>
#include <QString>

#include <array>

namespace reelvane::set_builder {

using library::Tune;

namespace {

// One table row: `key` becomes the end of the saved id, `name` the title shown, and `pulseBpm` the
// set's master pulse.
struct DemoSetRow {
    const char* key;
    const char* name;
    double pulseBpm;
    std::array<const char*, 3> versions;  // "<catalogue tune id>/<version id>"
};

constexpr std::array<DemoSetRow, 4> kDemoSetTable{{
    {"jig-1", "Jig Set 1", 120.0, {"11467/26996", "16347/38832", "4310/10156"}},
    {"jig-2", "Jig Set 2", 120.0, {"14750/35046", "12153/28766", "4015/9316"}},
    {"reel-1", "Reel Set 1", 120.0, {"4369/10373", "4298/10099", "13695/32505"}},
    {"reel-2", "Reel Set 2", 120.0, {"5871/13857", "20674/49106", "22959/54218"}},
}};

// Joined with a row's key it gives the saved id, so "jig-1" becomes "demo-db-v3-jig-1". Changing
// either part changes the ids of the sets built.
constexpr const char* kIdPrefix = "demo-db-v3-";

}  // namespace

std::vector<SavedTradSet> DemoSets::build(const std::vector<Tune>& tunes, const TradSet& baseSet) {
    // The values point into `tunes`, which must stay unchanged while the index is in use. Nothing
    // in the result refers to the index.
    QHash<QString, const Tune*> byPath;
    byPath.reserve(static_cast<qsizetype>(tunes.size()));
    for (const Tune& tune : tunes) byPath.insert(tune.assetPath(), &tune);

    std::vector<SavedTradSet> sets;
    sets.reserve(kDemoSetTable.size());
    for (const DemoSetRow& row : kDemoSetTable) {
        std::vector<SetEntry> entries;
        for (const char* version : row.versions) {
            // The path must match the tune's asset path exactly: version "11467/26996" gives a
            // path ending in "11467/26996.abc".
            const QString path = QLatin1String(library::TunePaths::catalogue) +
                                 QLatin1String(version) + QStringLiteral(".abc");
            const Tune* tune = byPath.value(path);
            if (tune == nullptr) {
                throw StateError(std::string("Missing demo database version: ") + version);
            }
            entries.emplace_back(*tune);
        }
        // Only these four values differ from the base set; the others come from it through
        // `copyWith`.
        TradSet set = baseSet.copyWith({.name = QString::fromLatin1(row.name),
                                        .masterPulseBpm = row.pulseBpm,
                                        .entries = std::move(entries),
                                        .leadInstrumentProgram = programs::noLead});
        sets.emplace_back(QLatin1String(kIdPrefix) + QLatin1String(row.key), std::move(set));
    }
    return sets;
}

}  // namespace reelvane::set_builder
