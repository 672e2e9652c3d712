// Cost of the melody support part for one 32-bar reel repeat, and of the accordion's chord
// support over a three-tune reel set, each tune played three times, with the accordion as the
// only supporting melody instrument.
#include "core/accompaniment/accordion_chord_support.h"
#include "core/accompaniment/melody_support_part.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "features/set_builder/domain/trad_set.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using nlohmann::ordered_json;
using reelvane::accompaniment::AccordionChordSupport;
using reelvane::accompaniment::ChordSpan;
using reelvane::accompaniment::ChordSupportDiagnostics;
using reelvane::accompaniment::makeMelodySupport;
using reelvane::arrangement::AccentGrid;
using reelvane::arrangement::InstrumentRole;
using reelvane::arrangement::MelodyEnsembleRole;
using reelvane::arrangement::RenderedNote;
using reelvane::arrangement::RuntimeNote;
using reelvane::arrangement::TextureEvent;
using reelvane::arrangement::TexturePlan;
using reelvane::audio::PerformanceTimingBeat;
using reelvane::audio::PerformanceTimingMap;
using reelvane::set_builder::TradSet;

constexpr int kTunes = 3;
constexpr int kPlays = 3;
constexpr int kBars = 32;
constexpr int kBarsPerPhrase = 8;
constexpr double kBarQuarters = 4.0;
constexpr double kTuneQuarters = kBars * kBarQuarters;
// These are zero-based General MIDI program numbers. ReelTune writes the whistle's as the text key
// "78" under parts, so kWhistle and that key must change together.
constexpr int kAccordion = 21;
constexpr int kWhistle = 78;
constexpr int kPiano = 0;
constexpr int kGuitar = 24;

// Onset and length are in quarters from the start of the tune; the offset of a play is added
// later. The inner braces around pitch make a one-element array instead of a bare number.
ordered_json noteMap(double onset, double length, int pitch, double beat) {
    return {{"o", onset}, {"d", length}, {"p", {pitch}}, {"k", "n"},
            {"b", beat},  {"a", 0},      {"v", 80},      {"ov", 80}};
}

// A reel in D: running eighths, a held third on the first half of every other bar, a same-pitch
// triplet on beat two of every fourth bar, a chord a bar (D, G, A, D).
struct ReelTune {
    // Kept apart from the copy under block's parts, because ReelSet turns these maps into the
    // whistle's runtime notes itself.
    ordered_json melody = ordered_json::array();
    ordered_json block;
    ordered_json source;

    // Collects a grid entry, a chord and the notes of each bar, then assembles block and source
    // from copies of those lists. Nothing is random, so a tune number gives the same tune on each
    // run.
    explicit ReelTune(int tune) {
        static constexpr int kScale[] = {62, 64, 66, 67, 69, 71, 73, 74, 76, 78};
        ordered_json grid = ordered_json::array();
        ordered_json chords = ordered_json::array();
        // Pitch classes in the order root, third, fifth. The held note below takes index 1 as the
        // third and the chord event takes index 0 as the root, so the order matters.
        static const std::vector<std::vector<int>> kChords = {
            {2, 6, 9}, {7, 11, 2}, {9, 1, 4}, {2, 6, 9}};
        // The tune number shifts the walk through the scale, which moves on by three degrees a
        // bar: bar 1 opens on index 3, pitch 67, in tune 0 and on index 6, pitch 73, in tune 1.
        int step = tune;
        for (int bar = 0; bar < kBars; ++bar) {
            const double start = bar * kBarQuarters;
            grid.push_back({{"start", start},
                            {"end", start + kBarQuarters},
                            {"origin", start},
                            {"length", kBarQuarters},
                            {"number", bar + 1},
                            {"meter", "C"}});
            const std::vector<int>& classes = kChords[bar % 4];
            chords.push_back({{"startQuarter", start},
                              {"endQuarter", start + kBarQuarters},
                              {"rootPitchClass", classes[0]},
                              {"pitchClasses", classes}});
            for (int eighth = 0; eighth < 8; ++eighth) {
                const double onset = start + eighth * 0.5;
                const double beat = eighth == 0 ? 1.0 : eighth % 2 == 0 ? 0.6 : 0.3;
                const int pitch = kScale[(step * 3 + eighth) % 10];
                // The length of 2.0 quarters fills four eighths. Pitch 62 is a D, class 2, and
                // adding 10 modulo 12 measures the way up from it: over D the third is class 6, 16
                // % 12 = 4, so 66; over A it is class 1, so 73.
                if (bar % 2 == 0 && eighth == 0) {
                    // A held chord tone (the third) on the first half of every other bar.
                    melody.push_back(noteMap(onset, 2.0, 62 + (classes[1] + 10) % 12, beat));
                    // With the loop's own increment the next note is eighth 4, where the held note
                    // ends.
                    eighth = 3;
                    continue;
                }
                // In bar 1 the triplet starts at quarter 5, with notes at 5, 5.167 and 5.333, and
                // fills one eighth. The three share a "triplet" value that differs from bar to
                // bar.
                if (bar % 4 == 1 && eighth == 2) {
                    for (int i = 0; i < 3; ++i) {
                        ordered_json note = noteMap(onset + i / 6.0, 1.0 / 6.0, pitch, beat);
                        note["triplet"] = bar;
                        melody.push_back(std::move(note));
                    }
                    // Eighth 3 is written here at the triplet's pitch, so the counter skips it;
                    // otherwise it would be written twice.
                    ++eighth;
                    melody.push_back(noteMap(onset + 0.5, 0.5, pitch, 0.3));
                    continue;
                }
                melody.push_back(noteMap(onset, 0.5, pitch, beat));
            }
            ++step;
        }
        block = {{"bar_grid", grid},
                 {"bar_length", kBarQuarters},
                 {"meter_numerator", 4},
                 {"meter_denominator", 4},
                 {"parts", {{"78", melody}}}};
        source = {{"key", "D"},
                  {"duration", kTuneQuarters},
                  {"runtime",
                   {{"rhythm", "reel"}, {"harmony", {{"planId", "bench"}, {"events", chords}}}}}};
    }
};

// The texture of one played repeat: the accordion supports in the foreground throughout.
TexturePlan repeatTexture(int entry, int repeat, double offset) {
    // The spans are laid at offset, while bar and phrase numbers start again at zero in each
    // repeat. Bar 7 ends phrase 0 and bar 8 opens phrase 1.
    std::vector<TextureEvent> spans;
    for (int bar = 0; bar < kBars; ++bar) {
        const double start = offset + bar * kBarQuarters;
        spans.emplace_back(TextureEvent::Fields{
            .start = start,
            .end = start + kBarQuarters,
            .origin = start,
            .roles = {{kWhistle, InstrumentRole::primary}, {kAccordion, InstrumentRole::support}},
            .densities = {{kAccordion, 0.7}},
            .entryIndex = entry,
            .repeat = repeat,
            .barIndex = bar,
            .phrase = bar / kBarsPerPhrase,
            .phraseEnd = bar % kBarsPerPhrase == kBarsPerPhrase - 1,
            .melodySupportPrograms = {kAccordion},
            .melodyEnsembleRoles = {{kAccordion, MelodyEnsembleRole::supportForeground}},
            .accentGrid = AccentGrid{kBarQuarters, 2.0}});
    }
    return TexturePlan(std::move(spans), 7, QStringLiteral("session"));
}

void BM_MelodySupportOfAReelRepeat(benchmark::State& state) {
    const ReelTune tune(0);
    const TexturePlan plan = repeatTexture(0, 1, 0.0);
    // The tune is const, so this lookup can't add a missing key: parts must already be in block,
    // as the constructor leaves it.
    const ordered_json& parts = tune.block["parts"];
    std::size_t notes = 0;
    for (auto _ : state) {
        auto result = makeMelodySupport(0, tune.block, parts, kAccordion, tune.source, plan, 0.0);
        notes = result.second.size();
        benchmark::DoNotOptimize(result.second.data());
    }
    // 224 for this tune: four bars give 5, 10, 5 and 8 maps, and that pattern comes eight times.
    state.counters["melody_maps"] = static_cast<double>(tune.melody.size());
    state.counters["support_notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_MelodySupportOfAReelRepeat)->Unit(benchmark::kMicrosecond);

// Keeps the note's start and serial, so a companion shares both with its main note. The length
// shrinks to 95%, 2 quarters to 1.9, and the velocity falls back to 60 where the note has no
// support velocity.
RenderedNote renderedCopy(const RuntimeNote& note, std::vector<int> pitches, bool companion) {
    return RenderedNote(RenderedNote::Fields{.start = note.start(),
                                             .audioAdvanceMilliseconds = 5.0,
                                             .duration = note.duration() * 0.95,
                                             .pitches = std::move(pitches),
                                             .velocity = note.supportVelocity().value_or(60),
                                             .serial = note.serial(),
                                             .autoOrnament = companion,
                                             .companion = companion,
                                             .rhythm = companion ? QString() : note.rhythm()});
}

// The set's arrangement as chord support sees it: the whistle's runtime notes, the accordion's
// support part rendered with a companion under every note, a piano chord every half bar and a
// guitar chord every beat, low enough to leave the accordion room.
struct ReelSet {
    std::map<int, std::vector<RuntimeNote>> runtime;
    std::map<int, std::vector<RenderedNote>> rendered;
    std::vector<ChordSpan> spans;
    TradSet set = TradSet(TradSet::Fields{.leadInstrumentProgram = kWhistle,
                                          .accompanimentPrograms = {kAccordion, kPiano, kGuitar}});

    ReelSet() {
        // One counter serves the whole set: in each play the whistle notes, then the accordion
        // part, then piano and guitar take from it.
        std::int64_t serial = 0;
        for (int entry = 0; entry < kTunes; ++entry) {
            const ReelTune tune(entry);
            for (int repeat = 1; repeat <= kPlays; ++repeat) {
                // Repeats count from 1, hence the minus one: entry 1, repeat 2 starts at (3 + 2 -
                // 1) * 128 = quarter 512. The texture, the notes and the chord spans must all get
                // this same offset to line up.
                const double offset = ((entry * kPlays) + repeat - 1) * kTuneQuarters;
                const TexturePlan plan = repeatTexture(entry, repeat, offset);
                for (const ordered_json& map : tune.melody) {
                    runtime[kWhistle].push_back(RuntimeNote::fromJson(map, serial++, offset));
                }
                const QString take = QString::number(entry) + u':' + QString::number(repeat);
                for (ChordSpan& span :
                     AccordionChordSupport::spans(tune.block, tune.source, take, plan, offset)) {
                    spans.push_back(std::move(span));
                }
                // Takes the serial counter in and hands back where numbering goes on; piano and
                // guitar continue from there.
                auto [next, notes] = makeMelodySupport(serial, tune.block, tune.block["parts"],
                                                       kAccordion, tune.source, plan, offset);
                serial = next;
                // The rendered copies are made first, since the move into runtime below leaves the
                // note's contents unspecified. No companion is added when the second pitch list is
                // empty.
                for (RuntimeNote& note : notes) {
                    rendered[kAccordion].push_back(renderedCopy(note, note.pitches(), false));
                    if (!note.concertinaTwo().empty()) {
                        rendered[kAccordion].push_back(
                            renderedCopy(note, note.concertinaTwo(), true));
                    }
                    runtime[kAccordion].push_back(std::move(note));
                }
                for (int half = 0; half < kBars * 2; ++half) {
                    const double start = offset + half * 2.0;
                    const RuntimeNote chord(
                        RuntimeNote::Fields{.start = start, .duration = 2.0, .serial = serial++});
                    rendered[kPiano].push_back(renderedCopy(chord, {38, 45}, false));
                    for (int beat = 0; beat < 2; ++beat) {
                        const RuntimeNote strum(RuntimeNote::Fields{
                            .start = start + beat, .duration = 1.0, .serial = serial++});
                        rendered[kGuitar].push_back(renderedCopy(strum, {40, 47}, false));
                    }
                }
            }
        }
    }
};

void BM_AccordionChordSupportOfAReelSet(benchmark::State& state) {
    const ReelSet reelSet;
    std::vector<PerformanceTimingBeat> beats;
    // One beat per quarter over all nine plays, 1,152 in total; the literal 4 has to agree with
    // kBarQuarters.
    for (int quarter = 0; quarter < kTunes * kPlays * kBars * 4; ++quarter) {
        beats.emplace_back(quarter, 0.54);
    }
    const PerformanceTimingMap timing(std::move(beats));
    std::size_t chords = 0;
    for (auto _ : state) {
        // The call below gets a changeable map, so each round starts from a copy of the untouched
        // parts, made while the clock is stopped. Fresh diagnostics keep the chord count to a
        // single round.
        state.PauseTiming();
        std::map<int, std::vector<RenderedNote>> rendered = reelSet.rendered;
        ChordSupportDiagnostics diagnostics;
        // Starts outside the set's own serials, which count up from 0.
        std::int64_t nextSerial = -1;
        state.ResumeTiming();
        AccordionChordSupport::apply(diagnostics, reelSet.runtime, rendered, false, reelSet.set,
                                     reelSet.spans, timing, nextSerial);
        chords = diagnostics.size();
        benchmark::DoNotOptimize(rendered.at(kAccordion).data());
    }
    state.counters["spans"] = static_cast<double>(reelSet.spans.size());
    // Counts the part as it stood before chord support, since the timed call works on the copy.
    state.counters["accordion_notes"] = static_cast<double>(reelSet.rendered.at(kAccordion).size());
    state.counters["chords"] = static_cast<double>(chords);
}
BENCHMARK(BM_AccordionChordSupportOfAReelSet)->Unit(benchmark::kMillisecond);

}  // namespace
