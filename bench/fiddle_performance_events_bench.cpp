// Cost of the natural-bow fiddle's performance events for the fiddle lead of a three-tune reel
// set, each tune played three times: intonation, slides, scoops, vibrato, bow gain curves and
// finger dips, with rich ornaments and expressive legato.
#include "core/audio/tempo_map.h"
#include "core/audio/tempo_span.h"
#include "core/melody/fiddle_performance_events.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include "support/reel_set_shape.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using reelvane::arrangement::TextureEvent;
using reelvane::audio::TempoMap;
using reelvane::melody::FiddleEventNote;

using reelvane::bench::kReelBarQuarters;
using reelvane::bench::kReelBarsPerPhrase;
using reelvane::bench::kReelEighthsPerBar;
using reelvane::bench::reelBarSpan;
using reelvane::bench::reelPlayedBars;
using reelvane::bench::reelTempo;
constexpr int kFiddleChannel = 2;
constexpr int kConnectedChannel = 8;

// Running eighths, the second of each beat connected to the first and slurred into it, bows
// alternating by beat, a roll or cut now and then, a long phrase-final note with a companion.
std::vector<FiddleEventNote> fiddleLead() {
    std::vector<FiddleEventNote> notes;
    std::int64_t serial = 0;
    for (int bar = 0; bar < reelPlayedBars(); ++bar) {
        const TextureEvent span = reelBarSpan(bar);
        const bool phraseEnd = bar % kReelBarsPerPhrase == 7;
        for (int eighth = 0; eighth < kReelEighthsPerBar; ++eighth) {
            const bool last = phraseEnd && eighth == kReelEighthsPerBar - 2;
            if (phraseEnd && eighth == kReelEighthsPerBar - 1) break;  // held by the long note
            const double start = bar * kReelBarQuarters + eighth * 0.5;
            const bool second = eighth % 2 == 1 && !last;
            std::optional<QString> technique;
            if (serial % 16 == 5) technique = QStringLiteral("roll");
            if (serial % 16 == 12) technique = QStringLiteral("cut");
            const int pitch = 64 + static_cast<int>((serial * 7) % 15);
            FiddleEventNote::Fields fields{
                .start = start,
                .duration = last ? 1.0 : 0.5,
                .channel = second ? kConnectedChannel : kFiddleChannel,
                .serial = serial,
                .rhythm = QStringLiteral("Reel"),
                .pitches = {pitch},
                .technique = technique,
                .phraseStart = bar % kReelBarsPerPhrase == 0 && eighth == 0,
                .phraseEnd = last,
                .slurred = second,
                .slideCents = -35.0,
                .slideLength = second && serial % 5 == 0 ? 30 : 0,
                .upBow = eighth / 2 % 2 == 1,
                .connected = second,
                .audioAdvance = 12,
                .sourceStart = start,
                .texture = span};
            notes.emplace_back(fields);
            if (last) {
                fields.pitches = {pitch - 7};
                fields.ornament = true;
                fields.companion = true;
                notes.emplace_back(fields);
            }
            ++serial;
        }
    }
    return notes;
}

void BM_FiddleLeadOfAReelSet(benchmark::State& state) {
    const TempoMap tempo = reelTempo();
    const std::vector<FiddleEventNote> notes = fiddleLead();
    std::size_t events = 0;
    for (auto _ : state) {
        const auto result = reelvane::melody::buildNaturalFiddlePerformanceEvents(
            notes, reelvane::set_builder::FiddleLegatoStyle::expressive,
            reelvane::set_builder::OrnamentIntensity::rich, 7, tempo, true);
        events = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["notes"] = static_cast<double>(notes.size());
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_FiddleLeadOfAReelSet)->Unit(benchmark::kMillisecond);

}  // namespace
