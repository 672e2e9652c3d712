// Cost of the wind performance events for the whistle lead of a three-tune reel set, each tune
// played three times: breath curves, finger expression, breath-pitch coupling and tongue dips.
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/audio/tempo_span.h"
#include "core/melody/wind_performance_events.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include "support/reel_set_shape.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using reelvane::arrangement::TextureEvent;
using reelvane::arrangement::TexturePlan;
using reelvane::audio::TempoMap;
using reelvane::melody::WindEventNote;

using reelvane::bench::kReelBarQuarters;
using reelvane::bench::kReelBarsPerPhrase;
using reelvane::bench::kReelEighthsPerBar;
using reelvane::bench::reelBarSpan;
using reelvane::bench::reelPlayedBars;
using reelvane::bench::reelTempo;

// Times one call that turns a whole melody line into performance events. The tempo map, the
// texture plan and the notes are built once before the loop, all from the same reel set shape, so
// that the bars of the plan and the bars of the notes cover the same stretch. The loop only reads
// them, and each iteration builds a fresh result.
TexturePlan reelTexture() {
    std::vector<TextureEvent> spans;
    for (int bar = 0; bar < reelPlayedBars(); ++bar) spans.push_back(reelBarSpan(bar));
    return TexturePlan(std::move(spans), 7, "session");
}

// Running eighth notes over two channels, a roll or cut now and then, the off-beat quarters
// tongued as the reel is played.
std::vector<WindEventNote> whistleLead() {
    std::vector<WindEventNote> notes;
    std::int64_t serial = 0;
    for (int bar = 0; bar < reelPlayedBars(); ++bar) {
        for (int eighth = 0; eighth < kReelEighthsPerBar; ++eighth) {
            // In quarters from the start of the set: the fourth eighth of bar 0 starts at 1.5.
            const double start = bar * kReelBarQuarters + eighth * 0.5;
            std::optional<QString> technique;
            // Notes 5, 21, 37 and so on are rolls, and 11, 27, 43 cuts. The remainders differ, so
            // no note is given both.
            if (serial % 16 == 5) technique = QStringLiteral("roll");
            if (serial % 16 == 11) technique = QStringLiteral("cut");
            // Even serials go to channel 0 and odd ones to 11. Pitches step by 7 within 62 to 81
            // (62, 69, 76, 63, …) and pass through all 20 before repeating. The first eighth of a
            // bar is never tongued here.
            notes.emplace_back(WindEventNote::Fields{
                .start = start,
                .duration = 0.5,
                .channel = serial % 2 == 0 ? 0 : 11,
                .program = 78,
                .serial = serial,
                .rhythm = QStringLiteral("reel"),
                .technique = technique,
                .phraseEnd = bar % kReelBarsPerPhrase == 7 && eighth == kReelEighthsPerBar - 1,
                .pitch = 62 + static_cast<int>((serial * 7) % 20),
                .tongued = eighth % 2 == 0 && eighth > 0});
            // Runs on across bar lines, so the channel, ornament and pitch patterns do not restart
            // with each bar.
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
    // Both sizes are reported, so that a change in time can be told from a change in the amount of
    // work.
    state.counters["notes"] = static_cast<double>(notes.size());
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_WhistleLeadOfAReelSet)->Unit(benchmark::kMillisecond);

}  // namespace
