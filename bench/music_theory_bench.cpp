// Cost of the music-theory readers that the ABC compiler and the tempo getters call per tune
// and per bar.
#include "core/audio/abc_tempo.h"
#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/harmony_key.h"
#include "core/audio/musical_context.h"
#include "core/audio/tempo_policy.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>

namespace {

using namespace reelvane::audio;

// Built before main runs, so the timed loops pay for no conversion from literal to QString. The
// spellings range from a bare tonic to a spelled-out mode and leading spaces, so a result is an
// average over these forms.
const std::array<QString, 6> kKeys{"D", "Ador", "Bb mixolydian", "F#m", "  e", "G#"};
const std::array<QString, 6> kDances{"Reel",       "Slip Jig",  "Hornpipe",
                                     "Barn Dance", "Set Dance", "strathspey reel"};

// The index restarts at 0 on each call and wraps by the remainder: with six keys, the seventh
// iteration reads "D" again. DoNotOptimize keeps the compiler from dropping the unused result.
void BM_HarmonyKeyFromAbc(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(HarmonyKey::fromAbc(kKeys[i++ % kKeys.size()]));
}
BENCHMARK(BM_HarmonyKeyFromAbc);

void BM_AccidentalsForAbc(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HarmonyKey::accidentalsForAbc(kKeys[i++ % kKeys.size()]));
    }
}
BENCHMARK(BM_AccidentalsForAbc);

// Each name goes in with the same 4 and 4, "Slip Jig" included, so only the name varies between
// iterations.
void BM_ResolveDanceFamily(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MusicalContext::resolveDanceFamily(kDances[i++ % kDances.size()], 4, 4));
    }
}
BENCHMARK(BM_ResolveDanceFamily);

// The bar's JSON is built once outside the loop and not timed. Each iteration times two calls, as
// the meter read from the bar feeds the family lookup.
void BM_BarDanceFamily(benchmark::State& state) {
    const nlohmann::ordered_json bar = {{"meter", "6/8"}, {"meter_groups", {3, 3}}};
    std::size_t i = 0;
    for (auto _ : state) {
        const Meter meter = MusicalContext::meterFromBar(bar, 4, 4);
        benchmark::DoNotOptimize(MusicalContext::barDanceFamily(
            kDances[i++ % kDances.size()], meter.numerator, meter.denominator, bar));
    }
}
BENCHMARK(BM_BarDanceFamily);

void BM_PulseFor(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TempoPolicy::pulseFor(kDances[i++ % kDances.size()], u"4/4"));
    }
}
BENCHMARK(BM_PulseFor);

void BM_TempoFamily(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DanceTempoProfiles::family(kDances[i++ % kDances.size()]));
    }
}
BENCHMARK(BM_TempoFamily);

// Parsing and normalizing are timed together on one fixed text, whose beat is 1/8 + 1/4 = 3/8.
void BM_AbcTempoParseAndNormalize(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(AbcTempo::parse(u"Q:\"Lively\" 1/8+1/4=120").normalize(1.5));
    }
}
BENCHMARK(BM_AbcTempoParseAndNormalize);

}  // namespace
