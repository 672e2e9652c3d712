/*
 * Thins out the companion notes of the fiddle and the accordion in their rendered parts. Each part
 * is walked twice: the first walk turns the companions that share a serial with a melody note into
 * one gesture, the coordinator then selects among the gestures of both programs together, and the
 * second walk rebuilds each part from the selected keys. Both walks form the key with the same
 * helper, and that string is the only link between a gesture and its notes.
 */
#include "core/accompaniment/melody_polyphony.h"

#include "core/accompaniment/melody_polyphony_coordinator.h"
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"
#include "features/set_builder/domain/instrument_mix.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace reelvane::accompaniment {

using arrangement::MelodyEnsembleRole;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;

namespace {

constexpr int kAccordion = 21;
constexpr int kPrograms[] = {set_builder::programs::fiddle, kAccordion};

// The program prefix keeps the gestures of the two parts apart when their serials coincide.
QString gestureKey(int program, std::int64_t serial) {
    return QString::number(program) + QLatin1Char(':') + QString::number(serial);
}

// The coin cannot overturn a role, because its bonus of 10 is smaller than the gap of 100 between
// the role weights: a foreground supporter that wins it has 110, a lead that loses it still 200.
int priorityAt(const arrangement::TexturePlan& plan, std::int64_t seed, int program,
               double anchor) {
    const arrangement::TextureEvent* span = plan.at(anchor);
    int priority = 0;
    if (span != nullptr) {
        const auto role = span->melodyEnsembleRoleFor(program);
        if (role == MelodyEnsembleRole::lead)
            priority = 200;
        else if (role == MelodyEnsembleRole::supportForeground)
            priority = 100;
    }
    // Without a span the coin is still drawn, from entry 0, repeat 1 and phrase 0, so such anchors
    // share one result per seed.
    const std::int64_t entry = span != nullptr ? span->entryIndex() : 0;
    const std::int64_t repeat = span != nullptr ? span->repeat() : 1;
    const std::int64_t phrase = span != nullptr ? span->phrase() : 0;
    // The draw does not depend on the program, so within a phrase both programs read the same
    // value and one of them gets the bonus. A draw of 0.3 favours the fiddle, 0.5 the accordion.
    const bool fiddleTurn = arrangement::seededVariation(seed, {98, entry, repeat, phrase}) < 0.5;
    if (fiddleTurn == (program == set_builder::programs::fiddle)) priority += 10;
    return priority;
}

// The program's gestures, in order of the first companion of each melody note.
void collectGestures(int program, const std::vector<RenderedNote>& notes,
                     const std::vector<RuntimeNote>* runtime, const arrangement::TexturePlan& plan,
                     std::int64_t seed, std::vector<MelodyPolyphonyGesture>& gestures) {
    std::unordered_map<std::int64_t, double> runtimeStart;
    if (runtime != nullptr) {
        for (const RuntimeNote& note : *runtime) runtimeStart[note.serial()] = note.start();
    }
    std::vector<std::int64_t> groupOrder;
    std::unordered_map<std::int64_t, double> groupEnd;
    std::unordered_map<std::int64_t, const RenderedNote*> melody;
    // A companion may come before or after its melody note in the list, so the two are only
    // matched once the whole part has been read.
    for (const RenderedNote& note : notes) {
        if (note.companion()) {
            const double end = note.start() + note.duration();
            // The first companion of a serial opens the group and later ones can only extend it:
            // ends of 2.5, 3.0 and 2.75 give 3.0.
            const auto [it, inserted] = groupEnd.try_emplace(note.serial(), end);
            if (inserted)
                groupOrder.push_back(note.serial());
            else
                it->second = std::max(it->second, end);
        } else if (!note.autoOrnament()) {
            melody[note.serial()] = &note;
        }
    }
    for (const std::int64_t serial : groupOrder) {
        const auto found = melody.find(serial);
        if (found == melody.end()) continue;
        const RenderedNote& melodyNote = *found->second;
        const auto anchorIt = runtimeStart.find(serial);
        // The anchor is used to find the span and to order the gestures, while the overlap test
        // works on the rendered start and end.
        const double anchor =
            anchorIt != runtimeStart.end() ? anchorIt->second : melodyNote.start();
        gestures.push_back({.key = gestureKey(program, serial),
                            .start = melodyNote.start(),
                            .end = groupEnd.at(serial),
                            .anchor = anchor,
                            .priority = priorityAt(plan, seed, program, anchor)});
    }
}

}  // namespace

void coordinateMelodyPolyphony(std::map<int, std::vector<RenderedNote>>& rendered,
                               const std::map<int, std::vector<RuntimeNote>>& runtime,
                               const arrangement::TexturePlan& plan, std::int64_t seed) {
    std::vector<MelodyPolyphonyGesture> gestures;
    for (const int program : kPrograms) {
        const auto part = rendered.find(program);
        if (part == rendered.end()) continue;
        const auto runtimePart = runtime.find(program);
        collectGestures(program, part->second,
                        runtimePart != runtime.end() ? &runtimePart->second : nullptr, plan, seed,
                        gestures);
    }
    // Needs the gestures of both parts in one list, otherwise neither instrument could displace
    // the other.
    const std::set<QString> selected = MelodyPolyphonyCoordinator::select(gestures);

    for (const int program : kPrograms) {
        const auto part = rendered.find(program);
        if (part == rendered.end()) continue;
        // Filled before any note is copied, since a companion may precede its melody note. The
        // filter matches the one in collectGestures, which is why the lookup by serial below
        // succeeds for a selected key.
        std::unordered_map<std::int64_t, int> melodyVelocity;
        for (const RenderedNote& note : part->second) {
            if (!note.companion() && !note.autoOrnament())
                melodyVelocity[note.serial()] = note.velocity();
        }
        std::vector<RenderedNote> kept;
        kept.reserve(part->second.size());
        for (const RenderedNote& note : part->second) {
            if (!note.companion()) {
                kept.push_back(note);
                continue;
            }
            if (!selected.contains(gestureKey(program, note.serial()))) continue;
            // A selected key always has its melody note.
            const double velocity = std::round(0.8 * melodyVelocity.at(note.serial()));
            // A melody velocity of 64 gives 51.2, rounded to 51. The lower bound of 1 matters
            // because MIDI reads a note-on of velocity 0 as a note-off.
            kept.push_back(note.copyWithVelocity(std::clamp(static_cast<int>(velocity), 1, 127)));
        }
        part->second = std::move(kept);
    }
}

}  // namespace reelvane::accompaniment
