// Cost of pairing the bodhrán's reel figures of one eight-bar block: the search that runs once
// per block of every reel the bodhrán plays, with two figures per bar (4/4, 2/2) and three (3/2).
#include "core/accompaniment/bodhran_quotas.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using reelvane::accompaniment::pairReelQuota;

// A mostly plain block as the session variation plans it: a few varied figures and a fill at
// the end of each four-bar phrase, after three remembered bars of an earlier block.
const std::vector<int> kTwoFigureBlock{0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 3};
const std::vector<int> kTwoFigurePrevious{0, 0, 1, 0, 0, 3};
const std::vector<int> kThreeFigureBlock{0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3,
                                         0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3};
const std::vector<int> kThreeFigurePrevious{0, 0, 0, 0, 1, 0, 0, 0, 3};

void BM_PairReelQuotaTwoFiguresPerBar(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(pairReelQuota(kTwoFigureBlock, 2, kTwoFigurePrevious));
    }
}
BENCHMARK(BM_PairReelQuotaTwoFiguresPerBar)->Unit(benchmark::kMicrosecond);

void BM_PairReelQuotaThreeFiguresPerBar(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(pairReelQuota(kThreeFigureBlock, 3, kThreeFigurePrevious));
    }
}
BENCHMARK(BM_PairReelQuotaThreeFiguresPerBar)->Unit(benchmark::kMicrosecond);

}  // namespace
