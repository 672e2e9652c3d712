// Cost of the guitar: one 32-bar reel repeat written with harmony events, phrase strumming and
// stroke records, and chord mode B over a three-tune reel set played three times.
#include "core/accompaniment/guitar_chord_variants.h"
#include "core/accompaniment/guitar_part.h"
#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/texture_plan.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

using nlohmann::ordered_json;
using reelvane::accompaniment::GuitarABEntry;
using reelvane::accompaniment::GuitarActionPair;
using reelvane::accompaniment::GuitarChordBRenderer;
using reelvane::accompaniment::GuitarPartInputs;
using reelvane::accompaniment::GuitarPartResult;
using reelvane::accompaniment::GuitarStrokeRecord;
using reelvane::accompaniment::makeGuitar;
using reelvane::arrangement::InstrumentRole;
using reelvane::arrangement::MidiAction;
using reelvane::arrangement::RuntimeNote;
using reelvane::arrangement::TextureEvent;
using reelvane::arrangement::TexturePlan;
using reelvane::set_builder::AccompanimentRichness;

constexpr int kBars = 32;
constexpr double kTuneQuarters = kBars * 4.0;
constexpr double kMillisecondsPerQuarter = 500.0;  // 120 quarters per minute
// Also the program assumed for a note that names no output program of its own.
constexpr int kGuitar = 24;

// Chords of a two-part reel, two bars each, with a change inside every fourth bar.
ordered_json reelSource(int transpose) {
    // Each chord lists its root first, which the root field below relies on.
    const std::vector<std::vector<int>> progression = {{0, 4, 7},     {7, 11, 2},    {9, 0, 4},
                                                       {5, 9, 0},     {0, 4, 7, 10}, {2, 5, 9},
                                                       {7, 11, 2, 5}, {4, 8, 11}};
    ordered_json events = ordered_json::array();
    double start = 0;
    for (int i = 0; start < kTuneQuarters; ++i) {
        const std::vector<int>& chord =
            progression[static_cast<std::size_t>(i) % progression.size()];
        // Lengths repeat as 8, 8 and 2 quarters, so chords start at 0, 8, 16, 18, 26, 34, 36 and
        // so on. As 8 chords run against 3 lengths, a chord gets another length in the next round
        // of the progression.
        const double length = i % 3 == 2 ? 2.0 : 8.0;
        std::vector<int> classes;
        // Wraps into 0 to 11 for a transpose of zero or more; a negative one could leave a
        // negative class. With 2, {7, 11, 2} becomes {9, 1, 4}.
        for (const int value : chord) classes.push_back((value + transpose) % 12);
        events.push_back({{"startQuarter", start},
                          {"endQuarter", std::min(start + length, kTuneQuarters)},
                          {"rootPitchClass", classes.front()},
                          {"pitchClasses", classes}});
        start += length;
    }
    // Transposing touches only the chords above: the melody is the same for each call, eighths
    // with a strong one every two quarters.
    ordered_json melody = ordered_json::array();
    for (int i = 0; i < kBars * 8; ++i) {
        melody.push_back(
            {{"o", i * 0.5}, {"d", 0.5}, {"b", i % 4 == 0 ? 1.0 : 0.25}, {"p", {62 + i % 7}}});
    }
    // The region list is spelled with array() because nlohmann reads a brace list made up of
    // string-keyed pairs as an object.
    return {{"duration", kTuneQuarters},
            {"events", melody},
            {"runtime",
             {{"harmony",
               {{"events", events},
                {"regions", ordered_json::array({{{"startQuarter", 0},
                                                  {"endQuarter", kTuneQuarters},
                                                  {"effectiveMode", "major"},
                                                  {"tonic", 2}}})}}}}}};
}

// Bars are counted from the start of the tune, from quarter 0 to 128, whichever repeat is played;
// the place in the set is given separately as setOffset.
ordered_json reelGrid() {
    ordered_json grid = ordered_json::array();
    for (int bar = 0; bar < kBars; ++bar) {
        grid.push_back({{"start", bar * 4},
                        {"end", bar * 4 + 4},
                        {"origin", bar * 4},
                        {"length", 4},
                        {"number", bar},
                        {"meter", "4/4"}});
    }
    return grid;
}

// Unlike the bar grid, these spans lie on the time axis of the whole set, hence the offset. In
// each eight bars the guitar is primary for six and secondary for two, and the last names fill
// program 110. Bar 23 is thus secondary, in section 1 and phrase 5, and ends its phrase.
TexturePlan reelTexture(double offset, int entry, int repeat) {
    std::vector<TextureEvent> events;
    for (int bar = 0; bar < kBars; ++bar) {
        events.emplace_back(TextureEvent::Fields{
            .start = offset + bar * 4,
            .end = offset + bar * 4 + 4,
            .origin = offset + bar * 4,
            .roles = {{kGuitar, bar % 8 < 6 ? InstrumentRole::primary : InstrumentRole::secondary}},
            .densities = {{kGuitar, 1.0}},
            .entryIndex = entry,
            .repeat = repeat,
            .barIndex = bar,
            .section = bar / 16,
            .phrase = bar / 4,
            .phraseEnd = bar % 4 == 3,
            .fillProgram = bar % 8 == 7 ? std::optional<int>(110) : std::nullopt});
    }
    return TexturePlan(std::move(events), 42, "natural");
}

// The inputs point into this object's source, grid and plan, so it must stay alive while
// makeGuitar runs. It is filled as an aggregate, so the order of the fields is part of its use.
struct Repeat {
    ordered_json source;
    ordered_json grid = reelGrid();
    TexturePlan plan;
    double offset;
    int entry;
    int repeatNumber;

    // Writes one repeat. The strokes are appended to records, which may be null when the caller
    // only wants the notes.
    GuitarPartResult write(std::vector<GuitarStrokeRecord>* records) const {
        // The tempo must agree with kMillisecondsPerQuarter: 60,000 / 120 = 500. The entry key,
        // such as "tune2:3", differs between the nine repeats of the set while the seed stays 42.
        GuitarPartInputs inputs{
            .barGrid = &grid,
            .tempo = 120,
            .keyText = "D",
            .duration = kTuneQuarters,
            .setOffset = offset,
            .phraseStrumming = true,
            .rhythm = "reel",
            .richness = AccompanimentRichness::session,
            .builtInSamples = true,
            .seed = 42,
            .entryKey = QStringLiteral("tune%1:%2").arg(entry).arg(repeatNumber),
            .source = &source,
            .texturePlan = &plan};
        // Set even when records is null, so the single-repeat benchmark runs with stroke reporting
        // on and merely drops what it gets.
        inputs.strokeCallback = [records](const GuitarStrokeRecord& record) {
            if (records != nullptr) records->push_back(record);
        };
        return makeGuitar(inputs);
    }
};

void BM_MakeGuitarReelRepeat(benchmark::State& state) {
    // Source, grid and texture are prepared once, so the loop times only the filling of the inputs
    // and makeGuitar.
    const Repeat repeat{reelSource(2), reelGrid(), reelTexture(0, 0, 1), 0, 0, 1};
    for (auto _ : state) {
        GuitarPartResult result = repeat.write(nullptr);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MakeGuitarReelRepeat)->Unit(benchmark::kMicrosecond);

// Rounds to the nearest millisecond, so a product a hair below a whole one isn't cut down by a
// full millisecond. Quarter 4.5 gives 2250.
std::int64_t millisecondsOf(double quarter) {
    return static_cast<std::int64_t>(std::llround(quarter * kMillisecondsPerQuarter));
}

// The channel of each guitar voice and of the piano.
const std::map<int, int> kChannelPrograms = {{1, 24}, {4, 0}, {5, 25}, {6, 26}, {7, 126}};

// The reverse of kChannelPrograms for the guitar voices, so both must change together. Program 24
// and a missing program take the default, channel 1.
int channelOf(const RuntimeNote& note) {
    switch (note.outputProgram().value_or(kGuitar)) {
        case 25:
            return 5;
        case 26:
            return 6;
        case 126:
            return 7;
        default:
            return 1;
    }
}

// Takes the first pitch only, so the note must have at least one. On and off share channel and
// key, and the end is rounded from the exact sum, so it meets the start of a note that follows
// without a gap.
GuitarActionPair pairOf(const RuntimeNote& note) {
    const int channel = channelOf(note);
    const int key = note.pitches().front();
    return {MidiAction(millisecondsOf(note.start()), channel, key, true, note.velocity()),
            MidiAction(millisecondsOf(note.start() + note.duration()), channel, key, false, 0),
            QString::number(note.serial())};
}

// A whole take's guitar actions and A/B entries, with a piano bass note under every bar.
struct SetTake {
    std::vector<GuitarABEntry> entries;
    std::vector<MidiAction> actions;
};

// Nine repeats of 128 quarters end to end, 1,152 quarters or 576 seconds in all, with the chords
// transposed by 0, 5 and 10 for the three tunes.
SetTake threeTuneSet() {
    SetTake take;
    double offset = 0;
    for (int entry = 0; entry < 3; ++entry) {
        for (int repeatNumber = 1; repeatNumber <= 3; ++repeatNumber) {
            const Repeat repeat{reelSource(entry * 5),
                                reelGrid(),
                                reelTexture(offset, entry, repeatNumber),
                                offset,
                                entry,
                                repeatNumber};
            std::vector<GuitarStrokeRecord> records;
            const GuitarPartResult result = repeat.write(&records);
            for (const GuitarStrokeRecord& record : records) {
                GuitarABEntry ab{.at = millisecondsOf(record.scoreStart()),
                                 .barEndMs = millisecondsOf(record.barEnd()),
                                 .barStartMs = millisecondsOf(record.barStart()),
                                 .end = millisecondsOf(record.scoreEnd()),
                                 .ref = record};
                for (const RuntimeNote& note : result.notes) {
                    // A note belongs to the stroke whose score start is its attack anchor. Both
                    // are floating-point quarters, hence the small tolerance. Each note must have
                    // an anchor, as it is read without a check.
                    if (std::abs(*note.attackAnchor() - record.scoreStart()) > 1e-9) continue;
                    const GuitarActionPair pair = pairOf(note);
                    // Zero means not set yet, so the entry keeps the velocity of the first note
                    // that matches with a nonzero one.
                    if (ab.velocity == 0) ab.velocity = note.velocity();
                    const int program = note.outputProgram().value_or(kGuitar);
                    // Programs 24 and 25 give the body of the stroke, the others its companions.
                    if (program == 24 || program == 25) {
                        ab.body = pair;
                    } else {
                        ab.companions.push_back(pair);
                    }
                }
                take.entries.push_back(std::move(ab));
            }
            // A pass of its own over all notes, so each is played once, whatever the strokes
            // matched. As pairOf makes these actions too, they agree with the entries in time,
            // channel and key.
            for (const RuntimeNote& note : result.notes) {
                const GuitarActionPair pair = pairOf(note);
                take.actions.push_back(pair.on);
                take.actions.push_back(pair.off);
            }
            for (int bar = 0; bar < kBars; ++bar) {
                const double start = offset + bar * 4;
                // Channel 4 is the piano's in kChannelPrograms. The note lasts 1.9 quarters, or
                // 950 ms; in bar 11 of entry 2 its key is 38 + 13 % 12 = 39.
                take.actions.emplace_back(millisecondsOf(start), 4, 38 + (bar + entry) % 12, true,
                                          70);
                take.actions.emplace_back(millisecondsOf(start + 1.9), 4, 38 + (bar + entry) % 12,
                                          false, 0);
            }
            // Moved on last, since the texture, the inputs and the piano notes of this repeat all
            // use the old value.
            offset += kTuneQuarters;
        }
    }
    // Actions were added note by note, each on followed by its off, with the piano after the
    // guitar, so they are sorted once the set is complete.
    reelvane::arrangement::sortActions(take.actions);
    return take;
}

void BM_ChordModeBThreeTuneSet(benchmark::State& state) {
    const SetTake take = threeTuneSet();
    const GuitarChordBRenderer renderer(42, AccompanimentRichness::session);
    state.counters["strokes"] = static_cast<double>(take.entries.size());
    // An extra rendering before the loop, so reading the counter adds nothing to the timed work.
    state.counters["changed"] =
        renderer.render(take.entries, take.actions, 7, kChannelPrograms).changed();
    for (auto _ : state) {
        // The take and both seeds stay the same, so each iteration renders equal input.
        auto result = renderer.render(take.entries, take.actions, 7, kChannelPrograms);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ChordModeBThreeTuneSet)->Unit(benchmark::kMicrosecond);

}  // namespace
