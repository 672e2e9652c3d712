// Cost of the start-up settings restore on the UI thread, which the start waits for: a store
// with every settings key set, 100 saved sets of three catalogue tunes and 20 accompaniment
// profiles in the preference copies, 2,000 rating overrides and 300 favourites, over a library
// of 5,000 catalogue tunes.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <memory>
#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/state/settings/settings_restore.h"
#include "support/catalogue_tunes.h"

namespace {

using reelvane::library::Tune;
using reelvane::set_builder::AccompanimentProfile;
using reelvane::set_builder::SavedTradList;
using reelvane::set_builder::SavedTradSet;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;
namespace state = reelvane::state;
namespace keys = reelvane::config::keys;
namespace json = reelvane::json;

// Times restorePersistentState() on a full preference store. fillStore() writes the preferences
// from the same tunes that the library is given, so the ids in the store match tunes that exist.
// One untimed restore checks that everything arrived; the loop then repeats the restore on the
// same state. The library has to be filled and its index asked for before the first restore.
QString compact(const json::Json& value) { return QString::fromStdString(json::dumpCompact(value)); }

// Needs at least 2,094 tunes with distinct ids: the sets use the first 300, the ratings the first
// 2,000, and the last favourite is number 2,093.
void fillStore(reelvane::config::PreferenceStore& store, const std::vector<Tune>& tunes) {
    // Lets the settings below be written as plain key and value pairs; the keys are C strings and
    // the store wants QString.
    const auto set = [&](const char* key, reelvane::config::PreferenceValue value) {
        store.set(QString::fromLatin1(key), std::move(value));
    };
    set(keys::scoreMode, QStringLiteral("numbered"));
    set(keys::scoreFollow, false);
    set(keys::scoreAutoFullscreen, true);
    set(keys::scoreAccents, true);
    set(keys::scoreAutoRepair, true);
    set(keys::scorePreviewAutoplay, true);
    set(keys::page, std::int64_t{2});
    set(keys::firstRunTutorialCompleted, true);
    set(keys::firstRunTutorialRevision, std::int64_t{5});
    set(keys::practiceIntroductionSeen, true);
    set(keys::practiceIntroductionRevision, std::int64_t{1});
    set(keys::language, QStringLiteral("english"));
    set(keys::appearance, QStringLiteral("dark"));
    set(keys::librarySort, QStringLiteral("rating"));
    set(keys::mainMode, QStringLiteral("player"));
    set(keys::midiExpressionBoost, std::int64_t{0});
    set(keys::lowCutHz, std::int64_t{150});
    set(keys::cc93Enabled, false);
    set(keys::audioOutputProfile, QStringLiteral("auto"));
    set(keys::playerAmbience, QStringLiteral("small"));
    set(keys::reverbStrength, QStringLiteral("large"));
    set(keys::reverbRoom, QStringLiteral("bedroom"));
    set(keys::toneBalance, QStringLiteral(R"({"mode":"custom","custom_gains":{"110":[1,2,3]}})"));
    set(keys::countInBars, std::int64_t{2});
    set(keys::countInBeats, std::int64_t{4});
    set(keys::metronomeEnabled, true);
    set(keys::metronomeVolume, QStringLiteral("high"));
    set(keys::ensembleHumanFeel, QStringLiteral("loose"));
    set(keys::hornpipeSwing, QStringLiteral("straight"));
    set(keys::ensembleDensity, QStringLiteral("full"));
    set(keys::performanceStyle, QStringLiteral("plain"));
    set(keys::dynamicRange, QStringLiteral("high"));
    set(keys::harmonyProfile, QStringLiteral("rich"));
    set(keys::memberId, QStringLiteral("1234"));
    set(keys::memberName, QStringLiteral("Player"));
    set(keys::defaults, compact(state::FactoryAccompaniment::richProfile().toJson()));
    for (const char* marker :
         {keys::defaultsAccompanimentV2, keys::defaultsAccompanimentV3, keys::defaultsEnsembleV1,
          keys::defaultsEnsembleV2, keys::defaultsFactoryMixV1, keys::defaultsFactoryLeadMixV1,
          keys::defaultsFactoryMixV2, keys::defaultsFactoryMixV3, keys::defaultsFactoryMixV4,
          keys::defaultsFixedPositionsV1, keys::defaultsAccordionSupportV1, keys::defaultsHotrodV1,
          keys::defaultsDrumVolume95V1, keys::defaultsPiano80Guitar95V1}) {
        set(marker, true);
    }

    // The sets and the map of imported ones are filled in the same loop, so both use the same set
    // ids.
    json::Json sets = json::Json::array();
    json::Json imported = json::Json::object();
    for (int i = 0; i < 100; ++i) {
        // Taken afresh for every set, so one set's name and entries do not carry over into the
        // next.
        TradSet::Fields f = state::FactoryAccompaniment::defaultProfile().fields();
        f.storedName = QStringLiteral("Set %1").arg(i);
        // Set i takes tunes 3i to 3i + 2, so no tune is in two sets: set 0 has 0 to 2, and set 99
        // has 297 to 299.
        for (int k = 0; k < 3; ++k) f.entries.emplace_back(tunes[static_cast<std::size_t>(i * 3 + k)]);
        const QString id = QStringLiteral("set%1").arg(i);
        sets.push_back(SavedTradSet(id, TradSet(f)).toJson());
        // Maps a number written as text to a local set id: "9000" to set0, up to "9099" for set99.
        imported[std::to_string(9000 + i)] = id.toStdString();
    }
    set(keys::savedSets, compact(sets));
    set(keys::memberImportedSets, compact(imported));
    json::Json lists = json::Json::array();
    for (int i = 0; i < 10; ++i) {
        QStringList ids;
        // The ten lists share out the hundred sets without overlap: list 3 holds set30 to set39.
        // The ids must be spelled as in the loop above, or the lists would name sets that do not
        // exist.
        for (int k = 0; k < 10; ++k) ids.append(QStringLiteral("set%1").arg(i * 10 + k));
        lists.push_back(SavedTradList(QStringLiteral("list%1").arg(i),
                                      QStringLiteral("List %1").arg(i), ids)
                            .toJson());
    }
    set(keys::savedLists, compact(lists));
    json::Json profiles = json::Json::array();
    for (int i = 0; i < 20; ++i) {
        // The profiles differ in id and name only; all are for reels and carry the same full
        // accompaniment, so they cost about the same to read.
        profiles.push_back(AccompanimentProfile(QStringLiteral("p%1").arg(i),
                                                QStringLiteral("Profile %1").arg(i),
                                                QStringLiteral("reel"),
                                                state::FactoryAccompaniment::richProfile())
                               .toJson());
    }
    set(keys::profiles, compact(profiles));
    json::Json ratings = json::Json::object();
    // Ratings run through 0 to 5 in turn. The tune id is the key, so a repeated id would overwrite
    // an earlier rating and the total of 2,000 checked later would not be reached.
    for (int i = 0; i < 2000; ++i) ratings[tunes[static_cast<std::size_t>(i)].id().toStdString()] = i % 6;
    set(keys::ratingOverrides, compact(ratings));
    QStringList favorites;
    // Takes every seventh tune, from 0 to 2,093, so the favourites are spread over the catalogue.
    // They are stored as a string list, unlike the ratings, which are JSON text.
    for (int i = 0; i < 300; ++i) favorites.append(tunes[static_cast<std::size_t>(i * 7)].id());
    set(keys::favorites, favorites);
    set(keys::practiceWorkspace, QStringLiteral(R"({"kind":"set","index":0,"position":12.5})"));
}

void BM_RestoreSettings(benchmark::State& bench) {
    // Comes first, before the harness and its state are built.
    reelvane::bench::benchApplication();
    reelvane::state::testing::StateHarness harness;
    std::vector<Tune> tunes;
    // The tunes are made before the store is filled, because their ids go into the sets, ratings
    // and favourites.
    for (int i = 0; i < 5000; ++i) tunes.push_back(reelvane::bench::catalogueTune(i));
    auto store = harness.useStore(std::make_shared<reelvane::config::InMemoryPreferenceStore>());
    fillStore(*store, tunes);
    // The library gets its tunes before any restore, since the saved sets and ratings refer to
    // them.
    harness.state->library().setTunes(tunes);
    harness.state->library().invalidateTuneCatalogCaches();
    // Called for its effect, and the result is dropped: an index built on first use is then built
    // here and not inside the first restore.
    harness.state->library().catalogIndex();
    state::SettingsRestore& restore = harness.state->settingsRestore();
    // This first restore is not timed; it fills the state for the check below.
    restore.restorePersistentState();
    // These are the numbers fillStore() wrote, and there must be no warnings either. A restore
    // that dropped some of the data would have less to do and would look faster than it is.
    if (harness.state->collections().savedSets.size() != 100 ||
        harness.state->settings().accompanimentProfiles.size() != 20 ||
        harness.state->favorites().ratingOverrides.size() != 2000 ||
        !harness.state->health().warnings().isEmpty()) {
        bench.SkipWithError("the store did not restore whole");
        return;
    }
    // Every timed restore runs over a state that has already been restored once, so the passes are
    // alike.
    for (auto _ : bench) {
        restore.restorePersistentState();
        // Hands the restored sets to the benchmark library as a used value, so the compiler has to
        // treat them as needed.
        benchmark::DoNotOptimize(harness.state->collections().savedSets.data());
    }
}
BENCHMARK(BM_RestoreSettings)->Unit(benchmark::kMillisecond);

}  // namespace
