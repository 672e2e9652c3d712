// Cost of the piano part of one 32-bar reel repeat at rich richness, thinned against the guitar:
// the call the arrangement makes once per entry and pass whenever the piano and guitar play.
#include "core/accompaniment/harmony_frame.h"
#include "core/accompaniment/piano_guitar_avoidance.h"
#include "core/accompaniment/piano_part.h"
#include "core/arrangement/texture_plan.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace reelvane;
using nlohmann::ordered_json;

// Builds a synthetic reel in memory and times makePiano on it. One pass over the bars fills the
// bar grid, piano part, melody, harmony frames, attacks and texture events, so all of them share
// one clock that starts at zero and counts 4.0 to a bar. The benchmark derives the avoidance from
// the frames and attacks, then calls makePiano repeatedly with the same inputs.
constexpr int kBars = 32;
constexpr double kBarLength = 4.0;

ordered_json noteMap(const char* kind, double onset, double duration, std::vector<int> pitches) {
    // Pairs that each begin with a string make nlohmann build an object here, and a single pitch
    // still becomes an array because it arrives as a vector.
    return {{"o", onset}, {"d", duration}, {"p", pitches}, {"k", kind},
            {"b", 0.5},   {"a", 0},        {"v", 80},      {"ov", 80}};
}

struct ReelRepeat {
    ordered_json grid = ordered_json::array();
    ordered_json strengths = {{"0", 1.0}, {"1", 0.4}, {"2", 0.7}, {"3", 0.4}};
    std::vector<ordered_json> piano;
    std::vector<ordered_json> melody;
    std::vector<accompaniment::HarmonyFrame> frames;
    std::vector<double> attacks;
    // Holds no events until the constructor has built them and replaces it.
    arrangement::TexturePlan plan{{}, 0, QStringLiteral("session")};

    ReelRepeat() {
        const std::vector<std::vector<int>> chords{
            {55, 59, 62}, {50, 54, 57}, {48, 52, 55}, {52, 55, 59}};
        // Pitch class of each chord's first note, in the same order: 55 % 12 = 7. Keep both lists
        // in step.
        const std::vector<int> roots{7, 2, 0, 4};
        std::vector<arrangement::TextureEvent> events;
        for (int bar = 0; bar < kBars; ++bar) {
            const double start = bar * kBarLength;
            grid.push_back({{"start", start},
                            {"end", start + kBarLength},
                            {"origin", start},
                            {"number", bar},
                            {"length", kBarLength},
                            {"meter", "4/4"}});
            for (int half = 0; half < 2; ++half) {
                // The second half takes the chord that opens the next bar: bar 3 plays chords 3
                // and 0.
                const int chord = (bar + half) % 4;
                const double at = start + 2.0 * half;
                piano.push_back(noteMap("n", at, 2.0, {chords[chord][0] - 12}));
                piano.push_back(noteMap("c", at, 2.0, chords[chord]));
            }
            // A change on the pulse and one between the pulses of every other bar.
            frames.emplace_back(start, start + 1.0, roots[bar % 4],
                                std::vector<int>{roots[bar % 4], (roots[bar % 4] + 4) % 12,
                                                 (roots[bar % 4] + 7) % 12});
            // The next bar opens on this same root, so the root moves one beat into the bar and
            // not at the bar line: 7 until 1.0, then 2 until 5.0.
            frames.emplace_back(
                start + 1.0, start + 4.0, roots[(bar + 1) % 4],
                std::vector<int>{roots[(bar + 1) % 4], (roots[(bar + 1) % 4] + 4) % 12,
                                 (roots[(bar + 1) % 4] + 7) % 12});
            // Attacks at 0 and 2 fall on the onsets of the piano's own notes.
            for (int beat = 0; beat < 4; beat += 2) attacks.push_back(start + beat);
            for (int eighth = 0; eighth < 8; ++eighth) {
                // Pitches stay within 62 to 73; bar 0 runs 62, 65, 68, 71 and repeats, and each
                // bar shifts the pattern by one.
                melody.push_back(
                    noteMap("n", start + 0.5 * eighth, 0.5, {62 + (eighth * 3 + bar) % 12}));
            }
            arrangement::TextureEvent::Fields fields;
            fields.start = start;
            fields.end = start + kBarLength;
            fields.origin = start;
            fields.barIndex = bar;
            fields.phrase = bar / 4;
            fields.phraseEnd = bar % 4 == 3;
            fields.roles = {{0, bar % 8 < 4 ? arrangement::InstrumentRole::primary
                                            : arrangement::InstrumentRole::secondary},
                            {24, arrangement::InstrumentRole::primary}};
            fields.densities = {{0, 0.9}, {24, 1.0}};
            events.emplace_back(fields);
        }
        plan = arrangement::TexturePlan(events, 42, QStringLiteral("session"));
    }
};

void BM_PianoPartReelRepeatRichWithGuitar(benchmark::State& state) {
    const ReelRepeat repeat;
    // Built ahead of the loop, so its cost is not in the measured time.
    const accompaniment::PianoGuitarAvoidance avoidance(repeat.frames, repeat.attacks);
    accompaniment::PianoPartInputs inputs;
    // The grid, strengths, avoidance and plan are passed by address, so they must outlive every
    // makePiano call.
    inputs.barGrid = &repeat.grid;
    inputs.beatStrengths = &repeat.strengths;
    inputs.avoidance = &avoidance;
    inputs.barLength = kBarLength;
    inputs.end = kBars * kBarLength;
    inputs.melody = repeat.melody;
    inputs.repeat = 2;
    inputs.rhythm = QStringLiteral("reel");
    inputs.richness = set_builder::AccompanimentRichness::rich;
    inputs.seed = 42;
    inputs.pianoPart = repeat.piano;
    inputs.texturePlan = &repeat.plan;
    std::size_t notes = 0;
    for (auto _ : state) {
        const auto result = accompaniment::makePiano(inputs);
        // Overwritten on each pass, so the counter reports the size of one result, not a sum.
        notes = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_PianoPartReelRepeatRichWithGuitar)->Unit(benchmark::kMicrosecond);

}  // namespace
