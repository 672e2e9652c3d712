// Cost of importing a share file on the UI thread while the user waits: the preview plan and
// the commit with its full write (preference file on disk), for a play list of 10 sets of nine
// embedded tunes (90). Also the largest file the share format allows, 100 sets of nine (900
// tunes): its plan, and the commit of the largest list an import accepts (20 sets, 180 tunes).
// The embedded ABC is the built catalogue's own text, so every tune is a new imported tune.
#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "core/config/json_preference_store.h"
#include "core/state/imports/shared_import.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/sharing/data/share_decoder.h"
#include "features/sharing/data/share_encoder.h"
#include "support/catalogue_tunes.h"

namespace {

using reelvane::library::Tune;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;
using reelvane::sharing::ReelVaneSharePackage;
namespace state = reelvane::state;

constexpr int kEntriesPerSet = 9;

const std::vector<Tune>& catalogue() {
    static const std::vector<Tune> tunes = reelvane::bench::builtCatalogueTunes();
    return tunes;
}

/// Catalogue texts that the import's input check and compiler accept, as user tunes (so the
/// share file embeds them); at most `count`.
std::vector<Tune> embeddableTunes(int count) {
    std::vector<Tune> found;
    for (const Tune& tune : catalogue()) {
        if (static_cast<int>(found.size()) == count) break;
        try {
            using reelvane::library::UserAbcImport;
            UserAbcImport::compile({.assetPath = QStringLiteral("user-abc/check.abc"),
                                    .source = tune.abc(),
                                    .title = tune.title(),
                                    .rhythm = tune.rhythm(),
                                    .meter = UserAbcImport::inspect(tune.abc()).meter(),
                                    .key = tune.key()});
        } catch (const std::exception&) {
            continue;
        }
        Tune::Fields fields = tune.fields();
        fields.assetPath = QStringLiteral("user-abc/%1.abc").arg(found.size());
        fields.catalogTuneId.reset();
        fields.catalogSettingId.reset();
        fields.sourceTuneId.reset();
        fields.abcHash.clear();
        found.emplace_back(std::move(fields));
    }
    return found;
}

/// The decoded share file of a play list of `sets` sets of nine embedded tunes.
ReelVaneSharePackage listFile(int sets) {
    const std::vector<Tune> tunes = embeddableTunes(sets * kEntriesPerSet);
    std::vector<TradSet> list;
    for (int s = 0; s * kEntriesPerSet + kEntriesPerSet <= static_cast<int>(tunes.size()); ++s) {
        std::vector<SetEntry> entries;
        for (int e = 0; e < kEntriesPerSet; ++e) entries.emplace_back(tunes[s * kEntriesPerSet + e]);
        list.emplace_back(TradSet::Fields{.storedName = QStringLiteral("Set %1").arg(s + 1),
                                          .legacyQuarterBpm = std::nullopt,
                                          .storedSessionPulseBpm = 112.0,
                                          .tempoPolicyVersion =
                                              QStringLiteral("primary_pulse_v4_80_160"),
                                          .entries = std::move(entries)});
    }
    const std::string file = reelvane::sharing::ReelVaneShareEncoder::encodeList(
        QStringLiteral("Bench list"), list, 1, QStringLiteral("bench"));
    return reelvane::sharing::ReelVaneShareDecoder::decode(file);
}

/// An application state over the built catalogue with its preference file in `dir`.
std::unique_ptr<state::testing::StateHarness> stateOverCatalogue(const QTemporaryDir& dir) {
    auto harness = std::make_unique<state::testing::StateHarness>();
    harness->useStore(std::make_shared<reelvane::config::JsonPreferenceStore>(
        dir.filePath(QStringLiteral("reelvane_preferences.json"))));
    harness->state->library().setTunes(catalogue());
    harness->state->library().invalidateTuneCatalogCaches();
    harness->state->library().catalogIndex();
    return harness;
}

bool enoughTunes(benchmark::State& bench, const ReelVaneSharePackage& file, int sets) {
    if (static_cast<int>(file.tunes().size()) == sets * kEntriesPerSet) return true;
    bench.SkipWithError("the built catalogue has too few importable tunes");
    return false;
}

void BM_PlanSharedImport(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    const int sets = static_cast<int>(bench.range(0));
    const ReelVaneSharePackage file = listFile(sets);
    if (!enoughTunes(bench, file, sets)) return;
    QTemporaryDir dir;
    const auto harness = stateOverCatalogue(dir);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(harness->state->sharedImport().planSharedImport(file));
    }
    bench.counters["tunes"] = static_cast<double>(file.tunes().size());
}
BENCHMARK(BM_PlanSharedImport)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommitSharedImport(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    const int sets = static_cast<int>(bench.range(0));
    const ReelVaneSharePackage file = listFile(sets);
    if (!enoughTunes(bench, file, sets)) return;
    for (auto _ : bench) {
        bench.PauseTiming();
        QTemporaryDir dir;
        auto harness = stateOverCatalogue(dir);
        const reelvane::sharing::ReelVaneImportPlan plan =
            harness->state->sharedImport().planSharedImport(file);
        bench.ResumeTiming();
        QFuture<QString> saved = harness->state->sharedImport().commitSharedImport(plan);
        if (!state::testing::waitFor(QFuture<void>(saved)) || saved.isCanceled() ||
            harness->state->health().saveError) {
            bench.SkipWithError("the import failed");
            break;
        }
        bench.PauseTiming();
        harness.reset();
        bench.ResumeTiming();
    }
    bench.counters["tunes"] = static_cast<double>(file.tunes().size());
}
BENCHMARK(BM_CommitSharedImport)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
