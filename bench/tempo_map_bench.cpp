// Cost of the tempo-map lookups the playback transport makes on every 20 ms tick, on the map
// of a twenty-minute set, and of building that map once per take.
#include "core/audio/tempo_map.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using reelvane::audio::TempoMap;
using reelvane::audio::TempoSpan;

constexpr double kSetMilliseconds = 20.0 * 60.0 * 1000.0;

// One span per 4/4 bar, as the arrangement lays out a set of reels, with each tune a little
// faster than the last, until twenty minutes are filled.
std::vector<TempoSpan> twentyMinuteSet() {
    std::vector<TempoSpan> spans;
    double quarter = 0.0;
    double milliseconds = 0.0;
    int bar = 0;
    while (milliseconds < kSetMilliseconds) {
        const double pulseBpm = 104.0 + static_cast<double>((bar / 64) % 5) * 2.0;
        spans.emplace_back(quarter, quarter + 4.0, pulseBpm, 2.0, 4.0);
        milliseconds += 4.0 * 60000.0 / (pulseBpm * 2.0);
        quarter += 4.0;
        ++bar;
    }
    return spans;
}

// Positions spread over the whole map, visited in a scrambled order so that successive
// searches do not share a warm path.
std::vector<double> scrambled(double end, int count) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        values.push_back(end * static_cast<double>(state >> 8) / static_cast<double>(1u << 24));
    }
    return values;
}

const TempoMap& setMap() {
    static const TempoMap map(twentyMinuteSet(), 7);
    return map;
}

void BM_MillisecondsAt(benchmark::State& state) {
    const TempoMap& map = setMap();
    const auto quarters = scrambled(map.points().back().scoreQuarter(), 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.millisecondsAt(quarters[i++ & 4095]));
    }
    state.counters["points"] = static_cast<double>(map.points().size());
}
BENCHMARK(BM_MillisecondsAt);

void BM_QuarterAtMilliseconds(benchmark::State& state) {
    const TempoMap& map = setMap();
    const auto times = scrambled(map.durationMilliseconds(), 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.quarterAtMilliseconds(times[i++ & 4095]));
    }
}
BENCHMARK(BM_QuarterAtMilliseconds);

void BM_QuarterBpmAt(benchmark::State& state) {
    const TempoMap& map = setMap();
    const auto quarters = scrambled(map.points().back().scoreQuarter(), 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.quarterBpmAt(quarters[i++ & 4095]));
    }
}
BENCHMARK(BM_QuarterBpmAt);

void BM_BuildSetMap(benchmark::State& state) {
    const auto spans = twentyMinuteSet();
    for (auto _ : state) {
        TempoMap map(spans, 7);
        benchmark::DoNotOptimize(map.durationMilliseconds());
    }
}
BENCHMARK(BM_BuildSetMap)->Unit(benchmark::kMillisecond);

}  // namespace
