// Cost of harmonising a playback map: planning a typical 32-bar reel with an empty plan cache and
// writing its piano and guitar parts and harmony record into a new map.
#include "core/harmony/harmony_engine_detail.h"
#include "core/harmony/harmony_runtime.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "support/tune_sources.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using namespace reelvane;
using harmony::HarmonyPolicy;
using harmony::HarmonyProfile;
using harmony::HarmonyRuntime;

// A typical reel: 16 bars written, both parts repeated, 32 bars played; null without the
// collection.
HarmonyRuntime::Map reel() {
    const std::vector<bench::TunebookTune> tunes =
        bench::loadTunebookTunes(QStringLiteral("0101_speed-the-plough.abc"));
    if (tunes.empty()) return nullptr;
    const library::Tune& tune = tunes.front().tune;
    const audio::Meter meter = library::AbcTextPreparation::parseMeter(tune.meter());
    return std::make_shared<const nlohmann::ordered_json>(
        library::AbcScoreCompiler::compileScore(tune, meter.numerator, meter.denominator));
}

void BM_ApplyReel(benchmark::State& state) {
    static const HarmonyRuntime::Map source = reel();
    if (!source) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    const auto policy = static_cast<HarmonyPolicy>(state.range(0));
    for (auto _ : state) {
        harmony::detail::threadPlanCache().clear();
        benchmark::DoNotOptimize(
            HarmonyRuntime::apply(source, HarmonyProfile::normal, policy, HarmonyProfile::normal));
    }
    state.SetLabel(harmony::harmonyPolicyName(policy).toStdString());
}
BENCHMARK(BM_ApplyReel)
    ->Arg(static_cast<int>(HarmonyPolicy::legacy151))
    ->Arg(static_cast<int>(HarmonyPolicy::phraseRouteV1))
    ->Arg(static_cast<int>(HarmonyPolicy::melodyTimed))
    ->Unit(benchmark::kMillisecond);

}  // namespace
