// Cost of a whole harmony plan from a compiled playback map, through the entry with an empty
// cache: every tune of the session tunebook on the phrase route (median and slowest tune), and a
// typical 32-bar reel on each route.
#include "core/harmony/harmony_engine.h"
#include "core/harmony/harmony_engine_detail.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"
#include "support/tune_sources.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace reelvane;
using harmony::AutoHarmonyEngine;
using harmony::HarmonyPolicy;
using harmony::HarmonyProfile;

struct CompiledTune {
    std::string name;
    nlohmann::ordered_json map;
};

// The first tune of every tunebook file that compiles, as the catalogue would hold it.
std::vector<CompiledTune> compileTunebook(const QString& only = {}) {
    std::vector<CompiledTune> tunes;
    for (const bench::TunebookTune& t : bench::loadTunebookTunes(only)) {
        try {
            const audio::Meter meter = library::AbcTextPreparation::parseMeter(t.tune.meter());
            tunes.push_back({t.fileName.toStdString(),
                             library::AbcScoreCompiler::compileScore(t.tune, meter.numerator,
                                                                     meter.denominator)});
        } catch (const std::exception&) {
            // A tune the compiler refuses has no map to harmonise.
        }
    }
    return tunes;
}

const std::vector<CompiledTune>& tunebook() {
    static const std::vector<CompiledTune> tunes = compileTunebook();
    return tunes;
}

harmony::HarmonyPlan planFresh(const nlohmann::ordered_json& map, HarmonyProfile profile,
                               HarmonyPolicy policy) {
    harmony::detail::threadPlanCache().clear();
    return AutoHarmonyEngine::generate(map, profile, policy, HarmonyProfile::normal);
}

// Times each tune separately (best of 5 runs, to set aside scheduling noise) and reports the
// median and the slowest tune in milliseconds; the label names the slowest tune.
void BM_PhraseRouteTunebook(benchmark::State& state) {
    const std::vector<CompiledTune>& tunes = tunebook();
    if (tunes.empty()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    const bool supportedOnly = state.range(0) == 1;
    std::vector<double> times;
    std::string slowest;
    for (auto _ : state) {
        times.clear();
        double worst = -1.0;
        for (const CompiledTune& tune : tunes) {
            if (supportedOnly && !AutoHarmonyEngine::supportsMelodyTiming(tune.map)) continue;
            double best = 1e300;
            for (int run = 0; run < 5; ++run) {
                const auto begin = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(
                    planFresh(tune.map, HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1));
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - begin;
                best = std::min(best, took.count());
            }
            times.push_back(best);
            if (best > worst) {
                worst = best;
                slowest = tune.name;
            }
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["tunes"] = static_cast<double>(sorted.size());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["slowest_ms"] = sorted.back();
    state.SetLabel("slowest: " + slowest);
}
BENCHMARK(BM_PhraseRouteTunebook)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("reels_and_jigs_only")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A typical reel: 16 bars written, both parts repeated, 32 bars played.
void BM_Reel(benchmark::State& state) {
    static const std::vector<CompiledTune> reel = compileTunebook("0101_speed-the-plough.abc");
    if (reel.empty()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    const auto policy = static_cast<HarmonyPolicy>(state.range(0));
    const auto profile = static_cast<HarmonyProfile>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(planFresh(reel.front().map, profile, policy));
    state.SetLabel(harmony::harmonyPolicyName(policy).toStdString() + " " +
                   harmony::harmonyProfileName(profile).toStdString());
}
BENCHMARK(BM_Reel)
    ->Args({static_cast<int>(HarmonyPolicy::legacy151), static_cast<int>(HarmonyProfile::normal)})
    ->Args({static_cast<int>(HarmonyPolicy::phraseRouteV1),
            static_cast<int>(HarmonyProfile::normal)})
    ->Args({static_cast<int>(HarmonyPolicy::phraseRouteV1), static_cast<int>(HarmonyProfile::rich)})
    ->Args({static_cast<int>(HarmonyPolicy::melodyTimed), static_cast<int>(HarmonyProfile::rich)})
    ->Unit(benchmark::kMillisecond);

// A cache hit: what a repeated request costs (hashing the map's identity and copying the plan).
void BM_ReelCached(benchmark::State& state) {
    static const std::vector<CompiledTune> reel = compileTunebook("0101_speed-the-plough.abc");
    if (reel.empty()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    planFresh(reel.front().map, HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            AutoHarmonyEngine::generate(reel.front().map, HarmonyProfile::normal,
                                        HarmonyPolicy::phraseRouteV1, HarmonyProfile::normal));
    }
}
BENCHMARK(BM_ReelCached)->Unit(benchmark::kMicrosecond);

}  // namespace
