// The ABC export on the UI thread: the processed notation of one tunebook jig's compiled map,
// and a whole processed, zipped export of a nine-entry set whose score sources are cached
// (time from the call until its future finishes, all of it on the calling thread: the
// executor is inline). Budget: the whole build within 50 ms.
#include "core/concurrency/background.h"
#include "core/platform/asset_bundle.h"
#include "features/export/domain/processed_abc_notation.h"
#include "features/export/services/abc_export.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/tune_sources.h"

#include <QCoreApplication>
#include <QHash>
#include <QPromise>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>

namespace {

using namespace reelvane;
using Json = nlohmann::ordered_json;

// Both benchmarks compile tunebook ABC into playback maps before their timed loops, so compilation
// stays out of the figures. The notation benchmark hands one map straight to processedAbcNotation.
// The export benchmark keeps nine maps keyed by asset path, gives the set's tunes the same paths
// and answers the score lookups from that table through a resolver. It must create the
// process-wide QCoreApplication first, because waiting for an export pumps Qt events.
QCoreApplication& application() {
    // QCoreApplication keeps using argc and argv after construction, so they are static: locals
    // would dangle once this function returns. The null entry ends argv as it does in main.
    static int argc = 1;
    static char name[] = "abc_export_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class EmptyBundle : public platform::AssetBundle {
public:
    // Answers with an already finished future of empty bytes, so a bundle lookup reads no file.
    QFuture<QByteArray> load(const QString&) override {
        return QtFuture::makeReadyFuture(QByteArray());
    }
};

score::ScoreSource compileTune(const library::Tune& tune, const QString& asset) {
    const library::CompiledUserAbc compiled = library::UserAbcImport::compile(
        {asset, tune.abc(), tune.title(), tune.rhythm(), tune.meter(), tune.key()});
    // The map sits behind a shared pointer to const, so handing the source out again copies a
    // pointer and not the JSON tree.
    return std::make_shared<const Json>(compiled.playback());
}

void BM_ProcessedAbcNotation(benchmark::State& state) {
    const auto tunes = bench::loadTunebookTunes(QStringLiteral("0601_the-maid-behind-the-bar.abc"));
    if (tunes.empty()) {
        state.SkipWithError("the tunebook is not present");
        return;
    }
    const library::Tune& tune = tunes.front().tune;
    const score::ScoreSource map = compileTune(tune, QStringLiteral("user-abc/bench.abc"));
    for (auto _ : state) {
        QString text = exports::processedAbcNotation(*map, tune.key(), tune.meter());
        benchmark::DoNotOptimize(text);
    }
    state.counters["events"] = static_cast<double>(map->at("events").size());
}
BENCHMARK(BM_ProcessedAbcNotation)->Unit(benchmark::kMicrosecond);

void BM_AbcExportBuildProcessedZip(benchmark::State& state) {
    application();
    std::vector<bench::TunebookTune> tunes = bench::loadTunebookTunes();
    // With fewer than nine tunes the run ends here, so the resize below can only drop tunes.
    if (tunes.size() < 9) {
        state.SkipWithError("the tunebook is not present");
        return;
    }
    tunes.resize(9);
    std::map<QString, score::ScoreSource> maps;
    set_builder::TradSet::Fields fields;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        const QString asset = QStringLiteral("library-db/bench%1/1.abc").arg(i);
        // The same path keys the map and replaces the tune's own assetPath; for i = 0 both are
        // library-db/bench0/1.abc. If they differed, the resolver would not find the source.
        maps[asset] = compileTune(tunes[i].tune, asset);
        library::Tune::Fields tune = tunes[i].tune.fields();
        tune.assetPath = asset;
        fields.entries.emplace_back(library::Tune(std::move(tune)));
    }
    const set_builder::TradSet set(std::move(fields));

    // The declaration order matters: the later objects are built on the bundle and executor, and
    // C++ destroys them in reverse, so the users go first.
    QTemporaryDir folder;
    EmptyBundle bundle;
    concurrency::InlineExecutor executor;
    score::ScoreSourceWorker worker(executor);
    score::NotationSemantics notation(bundle, executor, folder.path());
    score::PcScoreAssets assets(bundle, executor, worker, notation);
    assets.configureLibrarySourceResolver(
        [&maps](const QString& asset) -> std::optional<QFuture<score::ScoreSource>> {
            // The lambda refers to maps, which outlives assets. A known path gets a finished
            // future; an unknown one gets nullopt.
            const auto found = maps.find(asset);
            if (found == maps.end()) return std::nullopt;
            return QtFuture::makeReadyFuture(found->second);
        },
        nullptr);
    exports::AbcExport exporter(assets);
    auto buildOnce = [&] {
        // Events are pumped until the future finishes, so work queued to this thread can run.
        // After that result() has nothing to wait for, and it rethrows an exception stored by a
        // failed build.
        QFuture<QByteArray> zip = exporter.build(set, false, true, true);
        while (!zip.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        return zip.result();
    };
    // The first export harmonises and caches every source.
    state.counters["zip_bytes"] = static_cast<double>(buildOnce().size());
    for (auto _ : state) {
        QByteArray zip = buildOnce();
        benchmark::DoNotOptimize(zip);
    }
}
BENCHMARK(BM_AbcExportBuildProcessedZip)->Unit(benchmark::kMillisecond);

}  // namespace
