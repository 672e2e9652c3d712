// Cost of the wind performance events for the whistle lead of a three-tune reel set, each tune
// played three times: breath curves, finger expression, breath-pitch coupling and tongue dips.
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/audio/tempo_span.h"
#include "core/melody/wind_performance_events.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using reelvane::arrangement::TextureEvent;
using reelvane::arrangement::TexturePlan;
using reelvane::audio::TempoMap;
using reelvane::audio::TempoSpan;
using reelvane::melody::WindEventNote;

constexpr int kTunes = 3;
constexpr int kPlays = 3;
constexpr int kBars = 32;
constexpr int kBarsPerPhrase = 8;
constexpr int kEighthsPerBar = 8;
constexpr double kBarQuarters = 4.0;

int playedBars() { return kTunes * kPlays * kBars; }

// 4/4 bars at 112 half notes a minute, about 134 ms an eighth note.
TempoMap reelTempo() {
    std::vector<TempoSpan> spans;
    for (int bar = 0; bar < playedBars(); ++bar) {
        spans.emplace_back(bar * kBarQuarters, (bar + 1) * kBarQuarters, 112.0, 2.0, kBarQuarters);
    }
    return TempoMap(std::move(spans), 7);
}

TexturePlan reelTexture() {
    std::vector<TextureEvent> spans;
    for (int bar = 0; bar < playedBars(); ++bar) {
        const int inPlay = bar % kBars;
        spans.emplace_back(TextureEvent::Fields{.start = bar * kBarQuarters,
                                                .end = (bar + 1) * kBarQuarters,
                                                .origin = bar * kBarQuarters,
                                                .entryIndex = bar / (kBars * kPlays),
                                                .repeat = bar / kBars % kPlays + 1,
                                                .barIndex = inPlay,
                                                .phrase = inPlay / kBarsPerPhrase,
                                                .phraseEnd = inPlay % kBarsPerPhrase == 7});
    }
    return TexturePlan(std::move(spans), 7, "session");
}

// Running eighth notes over two channels, a roll or cut now and then, the off-beat quarters
// tongued as the reel is played.
std::vector<WindEventNote> whistleLead() {
    std::vector<WindEventNote> notes;
    std::int64_t serial = 0;
    for (int bar = 0; bar < playedBars(); ++bar) {
        for (int eighth = 0; eighth < kEighthsPerBar; ++eighth) {
            const double start = bar * kBarQuarters + eighth * 0.5;
            std::optional<QString> technique;
            if (serial % 16 == 5) technique = QStringLiteral("roll");
            if (serial % 16 == 11) technique = QStringLiteral("cut");
            notes.emplace_back(WindEventNote::Fields{
                .start = start,
                .duration = 0.5,
                .channel = serial % 2 == 0 ? 0 : 11,
                .program = 78,
                .serial = serial,
                .rhythm = QStringLiteral("reel"),
                .technique = technique,
                .phraseEnd = bar % kBarsPerPhrase == 7 && eighth == kEighthsPerBar - 1,
                .pitch = 62 + static_cast<int>((serial * 7) % 20),
                .tongued = eighth % 2 == 0 && eighth > 0});
            ++serial;
        }
    }
    return notes;
}

void BM_WhistleLeadOfAReelSet(benchmark::State& state) {
    const TempoMap tempo = reelTempo();
    const TexturePlan plan = reelTexture();
    const std::vector<WindEventNote> notes = whistleLead();
    std::size_t events = 0;
    for (auto _ : state) {
        const auto result = reelvane::melody::buildWindPerformanceEvents(
            notes, reelvane::performance::EnsembleHumanFeel::session, tempo, plan, true);
        events = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["notes"] = static_cast<double>(notes.size());
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_WhistleLeadOfAReelSet)->Unit(benchmark::kMillisecond);

}  // namespace
