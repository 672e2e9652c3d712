// Score sources on the way to the first sound: a request answered from the memo or the recent
// cache (time on the calling thread), the read of a precompiled reel on a worker (gunzip, decode,
// one guitar map), and the notation enrichment of that reel with every measure recognised.
#include "core/concurrency/background.h"
#include "core/platform/asset_bundle.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/playback_map.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "support/tune_sources.h"

#include <QHash>
#include <QPromise>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace {

using namespace reelvane;
using Json = nlohmann::ordered_json;

constexpr const char* kAsset = "library-db/101/1.abc";
constexpr const char* kOtherAsset = "library-db/101/2.abc";

class MemoryBundle : public platform::AssetBundle {
public:
    QFuture<QByteArray> load(const QString& key) override {
        QPromise<QByteArray> promise;
        promise.start();
        promise.addResult(assets.value(key));
        promise.finish();
        return promise.future();
    }
    QHash<QString, QByteArray> assets;
};

struct Reel {
    library::Tune tune;
    QByteArray packed;  // as the catalogue build stores it
};

// A typical reel (16 bars written, 32 played), compiled as a catalogue tune.
const std::optional<Reel>& reel() {
    static const std::optional<Reel> value = []() -> std::optional<Reel> {
        const auto tunes = bench::loadTunebookTunes(QStringLiteral("0101_speed-the-plough.abc"));
        if (tunes.empty()) return std::nullopt;
        const library::Tune& t = tunes.front().tune;
        library::CompiledUserAbc compiled = library::UserAbcImport::compileBundledDatabase(
            {QString::fromLatin1(kAsset), t.abc(), t.title(), t.rhythm(), t.meter(), t.key()});
        library::Tune::Fields fields;
        fields.assetPath = QString::fromLatin1(kAsset);
        fields.abc = t.abc();
        return Reel{
            library::Tune(std::move(fields)),
            library::PackedJsonAsset::gzip(json::dumpCompact(std::move(compiled).takePlayback()))};
    }();
    return value;
}

score::ScoreSource decodePrecompiled(const QByteArray& bytes) {
    Json map = library::PackedJsonAsset::decode(bytes);
    library::PlaybackMap::unifyGuitarMaps(map);
    return std::make_shared<const Json>(std::move(map));
}

// Answers from the memo (the same tune again), from the recent cache (two tunes in turn), or from
// the memo with the notation step (its table answering; this bundle has no notation database).
void BM_ForTuneCached(benchmark::State& state) {
    if (!reel()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    const bool recent = state.range(0) == 1;
    const bool withNotation = state.range(0) == 2;
    QTemporaryDir folder;
    MemoryBundle bundle;
    bundle.assets.insert(QStringLiteral("assets/scores/101__1.json.gz"), reel()->packed);
    bundle.assets.insert(QStringLiteral("assets/scores/101__2.json.gz"), reel()->packed);
    concurrency::InlineExecutor executor;
    score::ScoreSourceWorker worker(executor);
    score::NotationSemantics notation(bundle, executor, folder.path());
    score::PcScoreAssets assets(bundle, executor, worker, notation);
    library::Tune::Fields other;
    other.assetPath = QString::fromLatin1(kOtherAsset);
    const library::Tune tunes[2] = {reel()->tune, library::Tune(std::move(other))};
    const score::PcScoreAssets::Options options{false, withNotation, std::nullopt};
    assets.forTune(tunes[0], options).waitForFinished();
    assets.forTune(tunes[1], options).waitForFinished();
    int turn = 0;
    for (auto _ : state) {
        const library::Tune& t = tunes[recent ? turn++ & 1 : 0];
        benchmark::DoNotOptimize(assets.forTune(t, options).result());
    }
    state.SetLabel(recent ? "recent cache" : withNotation ? "memo, with notation" : "memo");
}
BENCHMARK(BM_ForTuneCached)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PrecompiledRead(benchmark::State& state) {
    if (!reel()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decodePrecompiled(reel()->packed));
    state.counters["packed_bytes"] = static_cast<double>(reel()->packed.size());
}
BENCHMARK(BM_PrecompiledRead)->Unit(benchmark::kMillisecond);

void BM_NotationApply(benchmark::State& state) {
    if (!reel()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    const score::ScoreSource map = decodePrecompiled(reel()->packed);
    // A database entry for every measure of the reel.
    const Json& events = map->at("events");
    nlohmann::json bars = nlohmann::json::object();
    int measures = 0;
    for (std::size_t first = 0; first < events.size();) {
        std::size_t end = first + 1;
        while (end < events.size() &&
               events[end].at("measure_start_quarter") == events[first].at("measure_start_quarter"))
            ++end;
        nlohmann::json groups = nlohmann::json::array();
        for (std::size_t i = first; i < end; ++i) groups.push_back(static_cast<int>(i - first) / 2);
        bars[*score::detail::measureSignature(events, first, end)] = groups;
        ++measures;
        first = end;
    }
    for (auto _ : state) benchmark::DoNotOptimize(score::NotationSemantics::apply(map, bars));
    state.counters["measures"] = measures;
    state.counters["matched"] =
        score::NotationSemantics::apply(map, bars)->at("notation").at("matched_bars").get<double>();
}
BENCHMARK(BM_NotationApply)->Unit(benchmark::kMicrosecond);

}  // namespace
