// Cost of moving one 64-bar tune to all twelve tonics, as the set editor does on the UI
// thread: twenty-four scans per tune.
#include "features/library/data/abc/abc_transposition.h"

#include "core/foundation/errors.h"

#include <benchmark/benchmark.h>

namespace {

using namespace reelvane::library;

// A reel of 64 bars: four parts of eight bars played as written, with chord symbols,
// decorations, grace notes, accidentals, ties and a chord group.
QString sixtyFourBarReel() {
    const QString part = QStringLiteral(
        "\"D\"~A3B AFDF|\"G\"G2BG \"D\"FAdf|\"A\"e2ce {g}agfe|\"D\"dfec d2dB|\n"
        "\"D\"f2df afdf|\"G\"g2bg \"D\"fedB|\"A\"A2ce !trill!a2g^g|\"D\"[Ad]-d=cA d4|\n");
    QString abc = QStringLiteral("X:1\nT:Bench Reel\nR:reel\nM:4/4\nL:1/8\nK:D\n");
    for (int i = 0; i < 8; ++i) abc += part;
    return abc;
}

void BM_TransposeToTwelveTonics(benchmark::State& state) {
    const QString abc = sixtyFourBarReel();
    for (auto _ : state) {
        int moved = 0;
        for (const QString& tonic : AbcTransposition::twelveTonics()) {
            try {
                moved += AbcTransposition::transpose(abc, tonic).semitones();
            } catch (const reelvane::FormatException&) {
                // The set editor skips a tonic it cannot offer.
            }
        }
        benchmark::DoNotOptimize(moved);
    }
}
BENCHMARK(BM_TransposeToTwelveTonics)->Unit(benchmark::kMillisecond);

}  // namespace
