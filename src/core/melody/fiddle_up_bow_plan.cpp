// The fiddle up-bow plan: alternating bows through each entry and repeat.
#include "core/melody/fiddle_up_bow_plan.h"

#include "core/arrangement/texture_plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace reelvane::melody {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;

namespace {

// Onsets closer than this are one onset: the bow does not change between them.
constexpr double kSameOnset = 0.001;
// A rest longer than this after the previous note starts a fresh down-bow.
constexpr double kBowResetRest = 0.5;

// A serial's own performed note (neither ornament nor companion) and its runtime note.
struct SerialNotes {
    // Both pointers refer to elements of the caller's spans, so they hold only while those spans
    // live.
    const RenderedNote* rendered = nullptr;
    const RuntimeNote* runtime = nullptr;

    bool hasStart() const { return rendered != nullptr || runtime != nullptr; }
    // The score onset wins over the performed one. The 0.0 for an entry with neither note is a
    // placeholder for sorting, and planUpBows skips such entries through hasStart.
    double start() const {
        if (runtime != nullptr) return runtime->start();
        return rendered != nullptr ? rendered->start() : 0.0;
    }
};

// Entry index and repeat of the texture span over a quarter; uncovered outside every span.
struct RepeatKey {
    // Two uncovered keys compare equal, so notes outside the texture spans continue each other's
    // alternation.
    bool covered = false;
    int entryIndex = 0;
    int repeat = 0;

    bool operator==(const RepeatKey&) const = default;
};

struct PreviousNote {
    RepeatKey key;
    double start = 0.0;
    double end = 0.0;
};

// Performed notes decide which serials exist, and runtime notes merely complete them. A serial
// with nothing but ornaments or companions still gets an entry, with no rendered note. When
// several notes qualify for one serial, the first in input order is kept.
std::map<std::int64_t, SerialNotes> notesBySerial(std::span<const RuntimeNote> runtimeNotes,
                                                  std::span<const RenderedNote> renderedNotes) {
    std::map<std::int64_t, SerialNotes> bySerial;
    for (const RenderedNote& note : renderedNotes) {
        SerialNotes& entry = bySerial[note.serial()];
        if (entry.rendered == nullptr && !note.autoOrnament() && !note.companion()) {
            entry.rendered = &note;
        }
    }
    for (const RuntimeNote& note : runtimeNotes) {
        const auto found = bySerial.find(note.serial());
        if (found != bySerial.end() && found->second.runtime == nullptr) {
            found->second.runtime = &note;
        }
    }
    return bySerial;
}

RepeatKey repeatKeyAt(const arrangement::TexturePlan& plan, double quarter) {
    const arrangement::TextureEvent* span = plan.at(quarter);
    if (span == nullptr) return {};
    return {.covered = true, .entryIndex = span->entryIndex(), .repeat = span->repeat()};
}

}  // namespace

std::set<std::int64_t> FiddleUpBowPlan::planUpBows(std::span<const RuntimeNote> runtimeNotes,
                                                   std::span<const RenderedNote> renderedNotes,
                                                   const arrangement::TexturePlan& texturePlan) {
    const std::map<std::int64_t, SerialNotes> bySerial = notesBySerial(runtimeNotes, renderedNotes);
    // Pairs sort by onset and then by serial, which gives simultaneous notes a fixed order.
    std::vector<std::pair<double, std::int64_t>> order;
    order.reserve(bySerial.size());
    for (const auto& [serial, notes] : bySerial) order.emplace_back(notes.start(), serial);
    std::sort(order.begin(), order.end());

    std::set<std::int64_t> upBows;
    bool up = false;
    bool started = false;
    PreviousNote previous;
    for (const auto& [start, serial] : order) {
        const SerialNotes& notes = bySerial.at(serial);
        if (!notes.hasStart()) continue;
        const RepeatKey key = repeatKeyAt(texturePlan, start);
        // Until a serial with its own performed note has been walked there is nothing to alternate
        // from, so the bow stays down. Half-quarter notes at 0, 0.5 and 1.0 go down, up, down; a
        // next note at 2.1 follows a rest of 0.6 and goes down again.
        if (!started || key != previous.key || start - previous.end > kBowResetRest) {
            // When this condition fails the direction is left as it was, which is how chord
            // partners, slurred notes and connected-bow notes inherit the bow before them.
            up = false;
        } else if (notes.rendered != nullptr && std::abs(start - previous.start) > kSameOnset &&
                   notes.rendered->outputProgram() != kConnectedBowProgram &&
                   !notes.rendered->legato()) {
            up = !up;
        }
        // A serial without its own performed note is also recorded when the current bow is up,
        // although it neither turns the bow nor becomes the previous note.
        if (up) upBows.insert(serial);
        if (notes.rendered != nullptr) {
            // The written length is preferred to match the written onset, so the rest is measured
            // on one time scale and a shortened performance does not look like a rest.
            const double length =
                notes.runtime != nullptr ? notes.runtime->duration() : notes.rendered->duration();
            previous = PreviousNote{key, start, start + length};
            started = true;
        }
    }
    return upBows;
}

}  // namespace reelvane::melody
