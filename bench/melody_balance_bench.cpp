// The fiddle-and-accordion post-passes over a synthetic five-minute take of about 10,000
// actions: each should stay under 3 ms.
#include "core/accompaniment/accordion_support_gain.h"
#include "core/accompaniment/melody_pair_balance.h"
#include "core/accompaniment/melody_polyphony.h"
#include "core/accompaniment/melody_transition_releases.h"
#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "features/set_builder/domain/trad_set.h"

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace {

using namespace reelvane;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;

// At the 120 ms step of pairActions, 2,500 notes last 300 s, and at four actions a step they make
// 10,000 actions.
constexpr int kNotes = 2500;  // per instrument
constexpr double kLength = 0.5;

// Lays the notes end to end with consecutive serials. Since 5 and 17 share no factor, the pitch
// visits all 17 values from 62 to 78 before it repeats: i = 4 gives 62 + 20 % 17 = 65.
std::vector<RuntimeNote> writtenPart(std::int64_t firstSerial) {
    std::vector<RuntimeNote> notes;
    for (int i = 0; i < kNotes; ++i)
        notes.emplace_back(RuntimeNote::Fields{.start = i * kLength,
                                               .duration = kLength,
                                               .pitches = {62 + (i * 5) % 17},
                                               .kind = QStringLiteral("n"),
                                               .serial = firstSerial + i});
    return notes;
}

// Repeats the onsets, pitches and serials of writtenPart for an equal firstSerial, so a rendered
// note agrees with its written one; change the formulas in both together.
std::vector<RenderedNote> renderedPart(std::int64_t firstSerial) {
    std::vector<RenderedNote> notes;
    for (int i = 0; i < kNotes; ++i) {
        const RenderedNote::Fields melody{.start = i * kLength,
                                          .duration = kLength,
                                          .pitches = {62 + (i * 5) % 17},
                                          .velocity = 80,
                                          .serial = firstSerial + i,
                                          .outputChannel = 1};
        notes.emplace_back(melody);
        // Every third note, from i = 0, also gets a companion with the same start, length and
        // serial. Its pitch of 55 to 61 stays under the melody's lowest, 62, and the part grows
        // from 2,500 to 3,334 notes.
        if (i % 3 == 0) {
            RenderedNote::Fields companion = melody;
            companion.pitches = {55 + i % 7};
            companion.autoOrnament = true;
            companion.companion = true;
            notes.emplace_back(companion);
        }
    }
    return notes;
}

void BM_MelodyPolyphony(benchmark::State& state) {
    // The serials run from 0 to 2,499 for one part and from 100,000 to 102,499 for the other, so
    // no serial belongs to both.
    const std::map<int, std::vector<RuntimeNote>> runtime = {{110, writtenPart(0)},
                                                             {21, writtenPart(100000)}};
    const std::map<int, std::vector<RenderedNote>> rendered = {{110, renderedPart(0)},
                                                               {21, renderedPart(100000)}};
    const arrangement::TexturePlan plan({}, 7, QStringLiteral("natural"));
    for (auto _ : state) {
        // A fresh copy gives each round the same unprocessed parts. It is made inside the timed
        // loop, so its cost is part of the figure.
        auto parts = rendered;
        accompaniment::coordinateMelodyPolyphony(parts, runtime, plan, 7);
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(BM_MelodyPolyphony)->Unit(benchmark::kMillisecond);

void BM_MelodyTransitionReleases(benchmark::State& state) {
    const std::vector<RuntimeNote> runtime = writtenPart(0);
    std::vector<RenderedNote> rendered;
    // Without the companions the rendered notes match the written ones one for one, in the same
    // order.
    for (const RenderedNote& note : renderedPart(0))
        if (!note.companion()) rendered.push_back(note);
    // The single span ends at quarter 1,251, one past the end of the last note.
    const audio::TempoMap tempo({audio::TempoSpan(0, kNotes * kLength + 1, 120, 1, 4)}, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(accompaniment::melodyTransitionReleases(
            runtime, rendered, tempo, false, performance::EnsembleHumanFeel::session, {}, 7));
}
BENCHMARK(BM_MelodyTransitionReleases)->Unit(benchmark::kMillisecond);

std::vector<arrangement::MidiAction> pairActions() {
    std::vector<arrangement::MidiAction> actions;
    // Both channels let go before the next step at 120 ms, channel 0 at 115 ms and channel 1 at
    // 118. On odd steps channel 1 also enters 10 ms late: step 1 starts at 120 and 130 ms.
    for (int i = 0; i < kNotes; ++i) {
        const std::int64_t on = i * 120;
        actions.emplace_back(on, 0, 64 + (i * 5) % 17, true, 84, 20);
        actions.emplace_back(on + 115, 0, 64 + (i * 5) % 17, false, 0, 20);
        actions.emplace_back(on + (i % 2) * 10, 1, 57 + (i * 3) % 15, true, 70, 5);
        actions.emplace_back(on + 118, 1, 57 + (i * 3) % 15, false, 0, 5);
    }
    // Needed because an odd step appends channel 0's release at 115 ms ahead of channel 1's onset
    // at 10 ms.
    arrangement::sortActions(actions);
    return actions;
}

void BM_AccordionSupportGain(benchmark::State& state) {
    const std::vector<arrangement::MidiAction> actions = pairActions();
    const arrangement::ChannelProgramMap channels({{0, 110}, {1, 21}});
    const set_builder::TradSet set(
        set_builder::TradSet::Fields{.leadInstrumentProgram = 110, .accompanimentPrograms = {21}});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            accompaniment::buildAccordionSupportGain(actions, channels, set, kNotes * 120 + 500));
}
BENCHMARK(BM_AccordionSupportGain)->Unit(benchmark::kMillisecond);

// Runs before every playback: a whistle-led take where both support in every other bar, with
// the fiddle's own gain every 50 ms.
void BM_MelodyPairBalance(benchmark::State& state) {
    constexpr std::int64_t duration = kNotes * 120 + 500;
    std::vector<arrangement::MidiPerformanceEvent> own;
    for (std::int64_t t = 0; t < duration; t += 50)
        own.emplace_back(t, arrangement::MidiPerformanceEventType::controlChange, 0, 102,
                         60 + static_cast<int>(t / 50) % 8);
    std::vector<arrangement::TextureEvent> spans;
    // A bar lasts 2,000 ms, four quarters at the 500 ms used below. Dividing by a double gives
    // 150.25, so the loop adds a 151st bar; whole-number division would leave the last 500 ms
    // without a span.
    const double bars = duration / 2000.0;
    for (int bar = 0; bar < bars; ++bar)
        spans.emplace_back(arrangement::TextureEvent::Fields{
            .start = bar * 4.0,
            .end = bar * 4.0 + 4.0,
            .melodySupportPrograms = bar % 2 == 0 ? std::vector{21, 110} : std::vector{110}});
    const arrangement::TexturePlan plan(std::move(spans), 7, QStringLiteral("natural"));
    const arrangement::ChannelProgramMap channels({{0, 110}, {1, 21}, {2, 78}});
    std::vector<arrangement::MidiAction> actions = pairActions();
    // Adds 625 whistle notes on channel 2; stopping 500 ms early puts the last release at 299,760
    // ms, inside the duration.
    for (std::int64_t on = 0; on < duration - 500; on += 480) {
        actions.emplace_back(on, 2, 74, true, 90);
        actions.emplace_back(on + 240, 2, 74, false, 0);
    }
    arrangement::sortActions(actions);
    const accompaniment::BodhranAudioTimeline timeline(std::move(actions), duration, 50, own);
    const auto quarters = [](double quarter) { return quarter * 500.0; };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            accompaniment::balanceMelodyPair(accompaniment::MelodyPairBalance::dualUnderWhistle,
                                             channels, plan, quarters, timeline));
}
BENCHMARK(BM_MelodyPairBalance)->Unit(benchmark::kMillisecond);

}  // namespace
