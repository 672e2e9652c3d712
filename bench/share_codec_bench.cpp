// Cost of writing and reading the largest play list a share file holds: 100 sets of nine
// entries, each a different user tune, in a file just under the 5 MB limit. Decoding runs
// while the user waits for the import preview.
#include "features/set_builder/domain/trad_set.h"
#include "features/sharing/data/share_decoder.h"
#include "features/sharing/data/share_encoder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using reelvane::library::Tune;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;
using reelvane::sharing::ReelVaneShareDecoder;
using reelvane::sharing::ReelVaneShareEncoder;

constexpr int kSets = 100;
constexpr int kEntriesPerSet = 9;
// Bars of ABC per tune, chosen so that the whole file stays just under 5 MB.
constexpr int kBarsPerTune = 336;

Tune userReel(int n) {
    Tune::Fields f;
    f.assetPath = QStringLiteral("user-abc/%1.abc").arg(n);
    f.title = QStringLiteral("Reel number %1").arg(n);
    f.rhythm = QStringLiteral("Reel");
    f.meter = QStringLiteral("4/4");
    f.key = QStringLiteral("D");
    f.referenceNumber = QStringLiteral("1");
    QString abc = QStringLiteral("X:%1\nT:Reel number %1\nR:reel\nM:4/4\nL:1/8\nK:D\n").arg(n);
    for (int bar = 0; bar < kBarsPerTune; ++bar) {
        abc += QStringLiteral("|FAAB AFED|%1\n").arg((n * 31 + bar) % 997);
    }
    f.abc = abc;
    return Tune(f);
}

std::vector<TradSet> fullList() {
    std::vector<TradSet> sets;
    for (int s = 0; s < kSets; ++s) {
        std::vector<SetEntry> entries;
        for (int e = 0; e < kEntriesPerSet; ++e)
            entries.emplace_back(userReel(s * kEntriesPerSet + e));
        sets.emplace_back(
            TradSet::Fields{.storedName = QStringLiteral("Set %1").arg(s + 1),
                            .legacyQuarterBpm = std::nullopt,
                            .storedSessionPulseBpm = 112.0,
                            .tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160"),
                            .entries = std::move(entries)});
    }
    return sets;
}

void BM_EncodeFullList(benchmark::State& state) {
    const std::vector<TradSet> sets = fullList();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text =
            ReelVaneShareEncoder::encodeList(QStringLiteral("Everything"), sets, 1, "1.0.0");
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeFullList)->Unit(benchmark::kMillisecond);

void BM_DecodeFullList(benchmark::State& state) {
    const std::string text =
        ReelVaneShareEncoder::encodeList(QStringLiteral("Everything"), fullList(), 1, "1.0.0");
    for (auto _ : state) {
        auto package = ReelVaneShareDecoder::decode(text);
        benchmark::DoNotOptimize(package);
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeFullList)->Unit(benchmark::kMillisecond);

}  // namespace
