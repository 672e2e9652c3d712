// Cost of one full write of the application state on the UI thread, with the preference file on
// disk and the collections in the store: 300 saved sets of three tunes, 30 play lists, 1,000
// favourites, 2,000 rating overrides and 50 imported tunes of 2 KB.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <memory>
#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "support/catalogue_tunes.h"
#include "support/measured_preference_file.h"

namespace {

using reelvane::library::Tune;
using reelvane::set_builder::SavedTradList;
using reelvane::set_builder::SavedTradSet;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;
namespace state = reelvane::state;

// Builds the n-th imported tune. Whole 34-character lines are appended until the text holds at
// least 2048 characters, so it ends at most 33 characters above that.
Tune importedTune(int n) {
    Tune::Fields f;
    f.assetPath = QStringLiteral("user-abc/imported-%1.abc").arg(n);
    f.title = QStringLiteral("Imported %1").arg(n);
    f.rhythm = QStringLiteral("Jig");
    f.meter = QStringLiteral("6/8");
    f.key = QStringLiteral("D");
    f.abc = QStringLiteral("X:1\nT:Imported %1\nM:6/8\nK:D\n").arg(n);
    while (f.abc.size() < 2048) f.abc += QStringLiteral("|:d2e fed|cAA BAG|FAA GBB|A3 A3:|\n");
    return Tune(f);
}

// Fills the state in memory only; nothing here calls persist(). Lists refer to sets by id string,
// so the "set%1" pattern has to match in both loops.
void fill(state::AppState& s) {
    std::vector<SavedTradSet> sets;
    for (int i = 0; i < 300; ++i) {
        TradSet::Fields f;
        f.storedName = QStringLiteral("Set %1").arg(i);
        // Each set takes three consecutive reel numbers, so no tune is shared: set 0 has 0 to 2,
        // set 299 has 897 to 899.
        for (int k = 0; k < 3; ++k) f.entries.emplace_back(reelvane::bench::catalogueTune(i * 3 + k));
        sets.emplace_back(QStringLiteral("set%1").arg(i), TradSet(f));
    }
    s.collections().savedSets = std::move(sets);
    for (int i = 0; i < 30; ++i) {
        QStringList ids;
        // Ten consecutive sets per list: list 29 names set290 to set299, so 30 lists use up
        // exactly the 300 sets. More lists would name ids that no set has.
        for (int k = 0; k < 10; ++k) ids.append(QStringLiteral("set%1").arg(i * 10 + k));
        s.collections().savedLists.emplace_back(QStringLiteral("list%1").arg(i),
                                                QStringLiteral("List %1").arg(i), ids);
    }
    for (int i = 0; i < 1000; ++i) s.favorites().favorites.push_back(QStringLiteral("v%1").arg(i));
    for (int i = 0; i < 2000; ++i) {
        // Ratings cycle through 1 to 5: t4 gets 5, t5 gets 1 again.
        s.favorites().ratingOverrides.emplace_back(QStringLiteral("t%1").arg(i), 1 + i % 5);
    }
    std::vector<reelvane::library::Tune> tunes;
    for (int i = 0; i < 50; ++i) tunes.push_back(importedTune(i));
    s.library().setTunes(std::move(tunes));
}

void BM_PersistFullState(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    // Declared before the harness, so it is destroyed after the state that writes to its store.
    reelvane::bench::MeasuredPreferenceFile file;
    state::testing::StateHarness harness;
    harness.useStore(file.store);
    fill(*harness.state);
    int runs = 0;
    // Setup must not count towards the rewrites reported below.
    file.resetCounts();
    for (auto _ : bench) {
        const bool done = state::testing::waitFor(harness.state->persist());
        if (!done || harness.state->health().saveError) bench.SkipWithError("write failed");
        ++runs;
    }
    // An average per write: 12 rewrites over 4 runs give 3.0. The check avoids dividing by zero
    // when no iteration ran.
    bench.counters["rewrites_per_write"] = runs > 0 ? double(file.rewrites) / runs : 0.0;
}
BENCHMARK(BM_PersistFullState)->Unit(benchmark::kMillisecond);

}  // namespace
