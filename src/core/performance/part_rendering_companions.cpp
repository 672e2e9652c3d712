// What the fiddle engines plan over a part before its notes are shaped, and the companion
// notes a fiddle or concertina melody note may gain: double stops and chord notes.
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/rounding.h"
#include "core/melody/melody_harmony_safety.h"
#include "core/performance/auto_technique.h"
#include "core/performance/part_rendering_frame.h"

#include <algorithm>

namespace reelvane::performance::detail {

using arrangement::MelodyEnsembleRole;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using melody::FiddleArticulation;
using melody::FiddleFastNoteCompensationEngine;

namespace {

// An ordinary single note that is neither a grace note nor tied.
bool plainNote(const RuntimeNote& note) {
    return note.kind() == QLatin1String("n") && note.pitches().size() == 1 && !note.grace() &&
           !note.tie().has_value();
}

// Stands in -1000 for a note without pitches, so the planners' input lists can be built without
// reading the front of an empty list. In the triplet and bow-group inputs such a note is also
// marked, because plainNote requires exactly one pitch.
int firstPitch(const RuntimeNote& note) {
    return note.pitches().empty() ? -1000 : note.pitches().front();
}

int quarterBpm(const RenderFrame& frame, double start) {
    return static_cast<int>(roundToInt(frame.in.tempoMap.quarterBpmAt(start)));
}

// Two notes share a span only when entry, repeat and phrase all agree, so the same phrase played
// on another repeat doesn't match. A null event on either side gives false, even if both are null.
bool sameSpan(const TextureEvent* a, const TextureEvent* b) {
    return a != nullptr && b != nullptr && a->entryIndex() == b->entryIndex() &&
           a->repeat() == b->repeat() && a->phrase() == b->phrase();
}

// Reads index i + 1 in both the notes and the plans, so the caller must stop one short of the end.
// The triplet and bow-group plans must already be filled and sized to the note count.
std::optional<melody::FiddleLegatoTransition> transitionAfter(const RenderFrame& frame,
                                                              const FiddlePlans& plans,
                                                              std::size_t i) {
    const RuntimeNote& note = frame.notes[i];
    const RuntimeNote& next = frame.notes[i + 1];
    const int bpm = quarterBpm(frame, note.start());
    const auto& group = plans.bowGroups[i];
    const auto& nextGroup = plans.bowGroups[i + 1];
    // Neighbours inside one bow group are joined directly, without asking the legato engine. The
    // position test excludes the group's last note, and the id test makes sure the next note
    // really continues the same group.
    if (group.has_value() && group->position + 1 < group->size && nextGroup.has_value() &&
        nextGroup->groupId == group->groupId) {
        const auto compensation = FiddleFastNoteCompensationEngine::plan(
            bpm, firstPitch(note), frame.in.seed, note.serial(), note.duration(), group->gain);
        // The slide comes from the next note's entry in the group, since this transition leads
        // into that note. The gain can stay at 1.0 here: the compensation pass takes a grouped
        // note's gain from its bow group before it looks at any transition.
        return melody::FiddleLegatoTransition{.articulation = FiddleArticulation::legato,
                                              .overlapShare = compensation.overlapShare,
                                              .gain = 1.0,
                                              .slideCents = nextGroup->slideCents,
                                              .slideLength = 20};
    }
    const auto single = [](const RuntimeNote& n) {
        return n.kind() == QLatin1String("n") && n.pitches().size() == 1;
    };
    // Triplet notes get no transition on either side. The single-pitch test must also stay ahead
    // of the engine call, which reads the front pitch of both notes.
    if (plans.triplets[i].has_value() || plans.triplets[i + 1].has_value() || !single(note) ||
        !single(next)) {
        return std::nullopt;
    }
    // Grace notes, automatic ornaments, tied notes and notes planned for ornament don't end the
    // method; they are passed to the engine as marked, and the engine decides what that means for
    // the bowing.
    const auto blocked = [&frame](const RuntimeNote& n, std::size_t index) {
        return n.grace() || n.autoOrnament() || n.tie().has_value() ||
               frame.planned.contains(static_cast<int>(index));
    };
    const TexturePlan& texture = frame.in.texturePlan;
    // In a hornpipe a next note with beat strength 0.72 or more counts as strong, so 0.75
    // qualifies and 0.7 doesn't. In other rhythms only a structural attack does.
    const bool accent =
        (note.rhythm().toLower().contains(u"hornpipe") && next.beatStrength() >= 0.72) ||
        next.structuralAttack();
    melody::FiddleLegatoTransition transition =
        melody::FiddleLegatoEngine(frame.legato, frame.in.seed)
            .plan({.currentMarked = blocked(note, i),
                   .currentPitch = note.pitches().front(),
                   .serial = note.serial(),
                   .nextMarked = blocked(next, i + 1),
                   .nextPitch = next.pitches().front(),
                   .currentDuration = note.duration(),
                   .currentStart = note.start(),
                   .nextStart = next.start(),
                   .strongNext = accent,
                   .rhythm = note.rhythm(),
                   .samePhrase = sameSpan(texture.at(note.start()), texture.at(next.start()))});
    // A normal articulation is turned into an empty result, so a transition that is present always
    // means some special bowing and callers can test has_value alone.
    if (transition.articulation == FiddleArticulation::normal) return std::nullopt;
    // Fast-note compensation may lengthen the overlap the legato engine chose but never shortens
    // it: 0.05 against 0.08 gives 0.08, while 0.10 against 0.08 stays 0.10.
    if (transition.articulation == FiddleArticulation::legato) {
        const auto compensation =
            FiddleFastNoteCompensationEngine::plan(bpm, note.pitches().front(), frame.in.seed,
                                                   note.serial(), note.duration(), transition.gain);
        transition.overlapShare = std::max(transition.overlapShare, compensation.overlapShare);
    }
    return transition;
}

}  // namespace

// The four passes must run in this order, as each reads the results of earlier ones: triplets,
// then bow groups, which avoid triplet notes, then transitions, which look at both, and last the
// compensations, which take their gain from groups or transitions. The frame's notes, planned set
// and legato style must be ready beforehand. Every result list ends up with one entry per note, so
// one index serves them all.
FiddlePlans planFiddleEngines(const RenderFrame& frame) {
    const std::size_t count = frame.notes.size();
    const std::int64_t seed = frame.in.seed;
    const auto blockedPlain = [&frame](std::size_t i) {
        return !plainNote(frame.notes[i]) || frame.planned.contains(static_cast<int>(i));
    };
    std::vector<melody::FiddleTripletNote> tripletNotes;
    tripletNotes.reserve(count);
    std::vector<QString> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const RuntimeNote& note = frame.notes[i];
        // The phrase keys are kept in a list because the bow-group pass needs the same ones, so
        // both engines divide the notes into phrases alike.
        keys.push_back(phraseGroupKey(frame.in.texturePlan.at(note.start()), note.start()));
        tripletNotes.push_back({.start = note.start(),
                                .duration = note.duration(),
                                .pitch = firstPitch(note),
                                .serial = note.serial(),
                                .phraseKey = keys.back(),
                                .marked = blockedPlain(i)});
    }
    FiddlePlans plans;
    plans.triplets = melody::FiddleTripletEngine::plan(tripletNotes, seed);
    // Resizing guarantees an entry for each note whatever length the engine returned; the later
    // passes index this list without a bounds check.
    plans.triplets.resize(count);

    std::vector<melody::FiddleBowGroupNote> bowNotes;
    bowNotes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const RuntimeNote& note = frame.notes[i];
        // A note already taken by a triplet is marked here, on top of those that were marked for
        // the triplet engine.
        bowNotes.push_back({.start = note.start(),
                            .duration = note.duration(),
                            .pitch = firstPitch(note),
                            .serial = note.serial(),
                            .phraseKey = keys[i],
                            .rhythm = note.rhythm(),
                            .structuralAttack = note.structuralAttack(),
                            .marked = plans.triplets[i].has_value() || blockedPlain(i)});
    }
    plans.bowGroups = melody::FiddleBowGroupEngine::plan(bowNotes, seed, frame.legato);
    plans.bowGroups.resize(count);

    // Sized before the style is tested, so with legato off the list still has an empty entry per
    // note and the compensation pass can read i - 1.
    plans.transitions.resize(count);
    if (frame.legato != set_builder::FiddleLegatoStyle::off) {
        // Writing the bound as i + 1 < count keeps it correct for an empty list, where count - 1
        // would wrap round as an unsigned value. The last note keeps an empty transition.
        for (std::size_t i = 0; i + 1 < count; ++i) {
            plans.transitions[i] = transitionAfter(frame, plans, i);
        }
    }

    plans.compensations.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const RuntimeNote& note = frame.notes[i];
        // Ending notes, chords, pitchless notes and triplet notes get no compensation. The size
        // test also protects the front pitch read below.
        if (note.ending() || note.pitches().size() != 1 || plans.triplets[i].has_value()) continue;
        double gain = 1.0;
        // The bow group's gain wins; without a group, a legato transition arriving from the
        // previous note supplies it; otherwise it is 1.0. The transition out of this note has no
        // influence.
        if (plans.bowGroups[i].has_value()) {
            gain = plans.bowGroups[i]->gain;
        } else if (i > 0 && plans.transitions[i - 1].has_value() &&
                   plans.transitions[i - 1]->articulation == FiddleArticulation::legato) {
            gain = plans.transitions[i - 1]->gain;
        }
        plans.compensations[i] = FiddleFastNoteCompensationEngine::plan(
            quarterBpm(frame, note.start()), note.pitches().front(), seed, note.serial(),
            note.duration(), gain);
    }
    return plans;
}

namespace {

// A draw in [0, 1] from the note's index, the seed, its phrase and a tag, on 31-bit words.
double companionChance(std::int64_t seed, int index, int phrase, std::uint32_t tag) {
    constexpr std::uint32_t multiplier = 73244475u;
    constexpr std::uint32_t low31 = 0x7FFFFFFFu;
    // Unsigned arithmetic makes the products wrap in a defined way, so a draw is repeatable. Only
    // the low 31 bits of the seed count: seeds that differ only above them give the same draw.
    std::uint32_t x =
        (static_cast<std::uint32_t>(index) * multiplier ^ static_cast<std::uint32_t>(seed) ^
         static_cast<std::uint32_t>(phrase) * 668265261u ^ tag) &
        low31;
    x = ((x ^ (x >> 16)) * multiplier) & low31;
    x = ((x ^ (x >> 16)) * multiplier) & low31;
    // The low 16 bits divided by 65535 reach both 0.0 and 1.0. As the caller tests draw < q, a q
    // of 0 always fails.
    return static_cast<double>((x ^ (x >> 16)) & 65535u) / 65535.0;
}

// The length is end minus start with no check, so callers must first make sure the end lies later.
// The companion carries the melody note's serial, which ties it to its source.
RenderedNote companionNote(const RuntimeNote& note, double start, double end, int pitch,
                           int velocity) {
    return RenderedNote({.start = start,
                         .duration = end - start,
                         .pitches = {pitch},
                         .velocity = velocity,
                         .serial = note.serial(),
                         .autoOrnament = true,
                         .companion = true});
}

// True only when the event lists both the fiddle and the concertina as melody support;
// renderCompanions then holds each of them to a single companion.
bool bothSupportPrograms(const TextureEvent* event) {
    if (event == nullptr) return false;
    const std::vector<int>& programs = event->melodySupportPrograms();
    return std::ranges::find(programs, 110) != programs.end() &&
           std::ranges::find(programs, 21) != programs.end();
}

}  // namespace

// Each early return comes before anything is added, so on false the caller can still render the
// note another way. The note must have a pitch, and the context must be set whenever the frame has
// a profile.
bool renderCompanions(RenderFrame& frame, const NoteShaping& shaping, const RenderedNote& main,
                      bool room, std::vector<RenderedNote>& output) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    const int program = in.program;
    if ((program != 21 && program != 110) || in.role == QLatin1String("harmony")) return false;
    const int i = shaping.index;
    const double s = note.start();
    const double h = note.duration();
    const bool full = frame.level == QLatin1String("full");
    const double spacing = frame.level == QLatin1String("light") ? 3.999 : 1.999;
    // The limits sit 0.001 below 4 and 2 quarters so that rounding can't reject an exact distance:
    // outside the light level, a companion at 8.0 allows one at 10.0 but not at 9.5. At least one
    // note must also lie between the two. The frame's starting values let the first candidate
    // pass.
    if (s - frame.lastCompanionStart < spacing || i - frame.lastCompanionIndex <= 1) return false;

    const bool first = shaping.position.index == 0;
    const bool longFirst = first && h >= 1.0;
    const int pitch = note.pitches().front();
    // The double remainder brings the pitch class into 0 to 11 even for a negative pitch: 62 gives
    // 2, and -1 gives 11.
    const bool chordTone =
        std::ranges::find(note.harmonyPitchClasses(), ((pitch % 12) + 12) % 12) !=
        note.harmonyPitchClasses().end();
    const bool strong = first || shaping.groupEnd || note.beatStrength() >= 0.72;
    const bool fiddle = program == 110;

    // Without a profile q is 0, and the draw below can't be smaller, so no companions are added.
    double q = frame.profile != nullptr
                   ? frame.profile->polyphonyProbability(*shaping.context, in.ornamentIntensity)
                   : 0.0;
    // The reductions multiply. A fiddle in subordinate support with q at 0.4, off the chord and on
    // a beat strength of 0.3, ends at 0.4 * 0.35 * 0.35 * 0.5 = 0.0245.
    if (shaping.role == MelodyEnsembleRole::subordinateSupport) q *= fiddle ? 0.35 : 0.45;
    if (shaping.role == MelodyEnsembleRole::supportBackground) q *= 0.65;
    const melody::FiddleDanceDynamicsProfile& dance =
        melody::FiddleDynamicsStabilizer::profileFor(note.rhythm());
    if (fiddle && shaping.groupEnd) q *= dance.phraseEndPolyphony;
    if (!chordTone) q *= 0.35;
    if (note.beatStrength() < 0.5) q *= 0.5;
    const int phrase = shaping.event != nullptr ? shaping.event->phrase() : 0;
    // A weak note shorter than a quarter is refused whatever its q. The tag differs between the
    // two instruments, so they don't share one draw for the same note and phrase.
    if (!(note.beatStrength() >= 0.5 || h >= 1.0) ||
        !(companionChance(in.seed, i, phrase, fiddle ? 607 : 503) < q)) {
        return false;
    }

    // A second companion needs the full level, room or a long opening note, and a draw under the
    // instrument's limit. The dance's fullHarmony setting restricts the fiddle only.
    const bool twoVoices =
        (!fiddle || dance.fullHarmony) && shaping.role != MelodyEnsembleRole::subordinateSupport &&
        !bothSupportPrograms(shaping.event) && full && (room || longFirst) &&
        arrangement::seededVariation(in.seed, {fiddle ? 10 : 6, in.programIndex, program, i}) <
            (fiddle ? 0.25 : 0.34);
    const melody::HarmonyVoiceType voice =
        fiddle ? melody::HarmonyVoiceType::fiddle : melody::HarmonyVoiceType::concertina;
    std::vector<int> companions = melody::selectSafeHarmonyCompanions(
        melodyHarmonyCandidates(note, voice), twoVoices ? 2 : 1, chordTone, pitch, strong, voice);
    if (companions.empty()) return false;
    // Sorting makes the concertina's lowest companion number 0, so delays and end draws are handed
    // out from the bottom up. The fiddle keeps the order of the selection.
    if (!fiddle) std::ranges::sort(companions);

    const double e = shaping.performedStart;
    const double f = shaping.performedLength;
    // Delays are scaled by the shorter of the written length and the anchor length, so they shrink
    // when the next onset is near.
    const double reach = std::min(h, shaping.anchorLength);
    if (!fiddle) {
        output.push_back(main);
        const audio::TempoSpan* span = in.tempoMap.spanAt(s);
        const double halfPulse = (span != nullptr ? span->pulseQuarters() : 1.0) / 2.0;
        const int velocity =
            static_cast<int>(std::clamp<std::int64_t>(roundToInt(0.8 * main.velocity()), 1, 127));
        for (std::size_t k = 0; k < companions.size(); ++k) {
            const int kk = static_cast<int>(k);
            const double delay =
                frame.profile != nullptr
                    ? frame.profile->companionDelayMilliseconds(*shaping.context, kk)
                    : 7.0 * kk + 7.0;
            // The delay is taken as a share of 250 ms and applied to reach, which is in quarters:
            // 14 ms with a reach of 0.5 gives 14 / 250 * 0.5 = 0.028 quarters.
            const double cs = e + delay / 250.0 * reach;
            // The end is a share of the performed length: a draw of 0.5 gives 0.78 + 0.06 = 0.84
            // of it.
            const double ce =
                e + (0.78 + 0.12 * arrangement::seededVariation(
                                       in.seed, {9, in.programIndex, program, i, kk})) *
                        f;
            // A companion that would last 0.02 quarters or less is dropped, and the main note
            // already added stands without it.
            if (!(ce > cs + 0.02)) continue;
            // Before the new onset is recorded, those more than half a pulse older are removed
            // from the front, stopping at the first one still inside the window.
            while (!frame.concertinaOnsets.empty() &&
                   frame.concertinaOnsets.front() < cs - halfPulse) {
                frame.concertinaOnsets.pop_front();
            }
            // Ends at or before this onset are forgotten, so the list keeps only chord notes still
            // sounding when the new one enters.
            std::erase_if(frame.concertinaEnds, [cs](double end) { return end <= cs + 0.0001; });
            output.push_back(companionNote(note, cs, ce, companions[k], velocity));
            frame.concertinaOnsets.push_back(cs);
            frame.concertinaEnds.push_back(ce);
        }
    } else {
        output.push_back(main.copyWithVelocity(std::max(1, main.velocity() - 1)));
        const bool lateRelease =
            full && arrangement::seededVariation(in.seed, {11, in.programIndex, program, i}) < 0.36;
        const int o = figureVelocity(frame, shaping, main);
        // Works from the figure velocity, which in the plain style is the written ornament
        // velocity: 90 gives 89 * 0.8 = 71.2, rounded to 71. Both floors keep the result at 1 or
        // more.
        const int velocity = std::max(1, static_cast<int>(roundToInt(0.8 * std::max(1, o - 1))));
        for (std::size_t k = 0; k < companions.size(); ++k) {
            const int kk = static_cast<int>(k);
            const double delay =
                frame.profile != nullptr
                    ? frame.profile->companionDelayMilliseconds(*shaping.context, kk)
                    : 0.0;
            const double cs = e + delay / 250.0 * reach;
            const double v = arrangement::seededVariation(
                in.seed, {lateRelease ? 14 : 15, in.programIndex, program, i, kk});
            // With lateRelease set the companion ends after 0.3 to 0.46 of the length for v from 0
            // to 1, otherwise after 0.78 to 0.95. The two cases also draw v with different tags.
            const double ce = lateRelease ? e + (0.3 + 0.16 * v) * f : e + (0.78 + 0.17 * v) * f;
            if (ce > cs + 0.02)
                output.push_back(companionNote(note, cs, ce, companions[k], velocity));
        }
    }
    // Stores the score start, not the performed one, since the spacing test compares score starts.
    // This happens even if each companion proved too short to add.
    frame.lastCompanionStart = s;
    frame.lastCompanionIndex = i;
    return true;
}

}  // namespace reelvane::performance::detail
