// Whistle legato overlap between consecutive performed notes.
#include "core/melody/whistle_transition_overlap.h"

#include "core/arrangement/note_lifetimes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace reelvane::melody {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;

namespace {

// Lengthens rendered notes so that neighbours within a run overlap slightly. The written notes
// decide where runs break, and their run numbers reach the rendered notes through the serial. Each
// rendered note is then compared with its successor in sorted order, and overlapFraction picks how
// far it reaches past that successor's start.
constexpr double kSamePosition = 0.001;
constexpr int kFastWhistleProgram = 278;

// Run number of every serial: a run of written notes breaks where a note starts after the
// latest end so far.
std::unordered_map<std::int64_t, int> runsBySerial(const std::vector<RuntimeNote>& runtime) {
    std::vector<const RuntimeNote*> sorted;
    sorted.reserve(runtime.size());
    for (const RuntimeNote& note : runtime) sorted.push_back(&note);
    std::stable_sort(sorted.begin(), sorted.end(), [](const RuntimeNote* a, const RuntimeNote* b) {
        return a->start() < b->start();
    });
    std::unordered_map<std::int64_t, int> runs;
    int run = -1;
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const RuntimeNote* note : sorted) {
        // Notes at 0 to 1 and 1 to 2 share run 0, and one at 2.5 opens run 1. The tolerance keeps
        // tiny rounding gaps from counting as rests.
        if (run < 0 || note->start() > latestEnd + kSamePosition) ++run;
        // The maximum matters when a long note sounds under shorter ones: the run lasts until the
        // longest has ended.
        latestEnd = std::max(latestEnd, note->start() + note->duration());
        runs[note->serial()] = run;
    }
    return runs;
}

bool isLight(const RenderedNote& note) {
    return note.autoOrnament() || note.outputProgram() == kFastWhistleProgram;
}

bool repeatsSinglePitch(const RenderedNote& a, const RenderedNote& b) {
    return a.pitches().size() == 1 && b.pitches().size() == 1 && a.pitches() == b.pitches();
}

double overlapFraction(const RenderedNote& note, const RenderedNote& next) {
    // The order of the tests decides: a light note on either side wins over a repeated pitch, and
    // a repeated pitch wins over an existing overlap.
    if (isLight(note) || isLight(next)) return 0.02;
    if (repeatsSinglePitch(note, next)) return 0.04;
    if (note.start() + note.duration() > next.start()) return 0.09;
    return 0.05;
}

}  // namespace

std::vector<RenderedNote> applyWhistleTransitionOverlap(const std::vector<RenderedNote>& rendered,
                                                        const std::vector<RuntimeNote>& runtime) {
    if (rendered.size() < 2) return rendered;
    const std::unordered_map<std::int64_t, int> runs = runsBySerial(runtime);
    std::vector<RenderedNote> notes = rendered;
    std::stable_sort(notes.begin(), notes.end(), arrangement::renderedNoteSortsBefore);

    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        const RenderedNote& note = notes[i];
        const RenderedNote& next = notes[i + 1];
        if (note.phraseEnd()) continue;
        const auto run = runs.find(note.serial());
        const auto nextRun = runs.find(next.serial());
        // A serial without a written note has no run, so it does not block the overlap.
        if (run != runs.end() && nextRun != runs.end() && run->second != nextRun->second) {
            continue;
        }
        if (!(next.start() > note.start())) continue;
        // The fraction applies to the shorter of the note's length and the distance between the
        // two starts. A note from 0 to 1 before one at 1 ends at 1.05; one from 0 to 1.5 would get
        // 1.09 and so keeps its length.
        const double base = std::min(note.duration(), next.start() - note.start());
        const double end = next.start() + overlapFraction(note, next) * base;
        if (end > note.start() + note.duration()) {
            // Only the duration changes, so the sorted order holds, and the next pass still sees
            // its own note at its original length.
            notes[i] = note.copyWith({.duration = end - note.start()}, note.tie());
        }
    }
    return notes;
}

}  // namespace reelvane::melody
