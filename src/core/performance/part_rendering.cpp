// The part renderer's frame: preparation once per program, then the per-note loop.
#include "core/performance/part_rendering.h"

#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/rounding.h"
#include "core/performance/part_rendering_frame.h"
#include "core/performance/triplet_groups.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace reelvane::performance {

using arrangement::MelodyEnsembleRole;
using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using set_builder::FiddleLegatoStyle;
using set_builder::OrnamentIntensity;

// Turns one program's arranged notes into performed notes. A frame is prepared once: it copies and
// sorts the notes, then works out phrase groups, planned ornaments, triplet starts, fiddle plans
// and gestures, all addressed by index in the sorted list. The notes are then visited in that
// order, each with a fresh shaping record that the context, velocity, anchor and timing steps fill
// in turn before the rendered note is assembled. What one note must know of earlier ones, such as
// the last fiddle pitch or the shared attack serials, stays in the frame, so notes cannot be
// skipped or reordered freely.
bool OrnamentStarts::anyWithin(double start, double distance) const {
    // The first start not below the window's lower edge decides alone, since later ones are
    // further right. With 4.0 and 6.0 recorded, asking for 5.0 within 0.75 finds 6.0, which is
    // past 5.75, so the answer is false; within 1.0 it finds 4.0 and the answer is true.
    const auto next = starts_.lower_bound(start - distance);
    return next != starts_.end() && *next <= start + distance;
}

namespace detail {

namespace {

// Declared early because `applyPerformance` in this namespace calls it above its definition; the
// unnamed namespace blocks of one source file are the same namespace.
std::vector<RenderedNote> render(RenderFrame& frame);

// The comparison is case-sensitive, so "Plain" becomes "session" too.
QString styleOf(const QString& text) {
    if (text == QLatin1String("plain") || text == QLatin1String("natural")) return text;
    return QStringLiteral("session");
}

// The texts differ from the enum names at both ends: sourceOnly gives "abc" and rich gives "full".
QString levelOf(OrnamentIntensity intensity) {
    switch (intensity) {
        case OrnamentIntensity::sourceOnly:
            return QStringLiteral("abc");
        case OrnamentIntensity::light:
            return QStringLiteral("light");
        case OrnamentIntensity::session:
            return QStringLiteral("session");
        case OrnamentIntensity::rich:
            return QStringLiteral("full");
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return QStringLiteral("session");
}

// Null stands for both an index outside the plan and a position without an entry. Callers rely on
// this to pass -1 for the note before the first and to read plans shorter than the note list. The
// pointer refers into the plan, so it is valid only while the plan is unchanged.
template <typename T>
const T* entryAt(const std::vector<std::optional<T>>& plan, int index) {
    if (index < 0 || index >= static_cast<int>(plan.size())) return nullptr;
    const std::optional<T>& entry = plan[static_cast<std::size_t>(index)];
    return entry.has_value() ? &*entry : nullptr;
}

// Numbers the groups in order of first appearance and gives each note its group and its place
// there. Needs the sorted notes: members are collected in index order, so positions follow time.
// Notes with the same key share a group even when notes of another group lie between them.
void buildPhraseGroups(RenderFrame& frame) {
    const std::size_t count = frame.notes.size();
    QHash<QString, int> groupByKey;
    std::vector<std::vector<int>> members;
    frame.groupOf.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const RuntimeNote& note = frame.notes[i];
        const QString key = phraseGroupKey(frame.in.texturePlan.at(note.start()), note.start());
        auto slot = groupByKey.constFind(key);
        if (slot == groupByKey.constEnd()) {
            slot = groupByKey.insert(key, static_cast<int>(members.size()));
            members.emplace_back();
        }
        frame.groupOf[i] = *slot;
        members[static_cast<std::size_t>(*slot)].push_back(static_cast<int>(i));
    }
    frame.positions.resize(count);
    for (const std::vector<int>& group : members) {
        // The end is the latest release, not the last note's: a note at 0 lasting 4 followed by
        // one at 1 lasting 1 gives a group ending at 4. Starting from minus infinity lets the
        // first member set it.
        double end = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < group.size(); ++k) {
            const RuntimeNote& note = frame.notes[static_cast<std::size_t>(group[k])];
            frame.positions[static_cast<std::size_t>(group[k])] = {static_cast<int>(group.size()),
                                                                   static_cast<int>(k)};
            end = std::max(end, note.start() + note.duration());
        }
        // Ranges are appended in group order, so `groupOf[i]` is also the index of the note's
        // range. The front member has the earliest start because the notes are sorted.
        frame.groupRanges.emplace_back(frame.notes[static_cast<std::size_t>(group.front())].start(),
                                       end);
    }
}

}  // namespace

// The neutral fiddle profile replaces the usual one only for natural bowing with ornaments at
// sourceOnly or light; other combinations are looked up by program and style. The result can be
// null, which `noteContext` checks for.
const melody::MelodyPerformanceProfile* profileFor(int program,
                                                   set_builder::FiddleTechniqueStyle style,
                                                   OrnamentIntensity intensity) {
    if (program == 110 && style == set_builder::FiddleTechniqueStyle::naturalBow &&
        (intensity == OrnamentIntensity::sourceOnly || intensity == OrnamentIntensity::light)) {
        return &melody::NeutralFiddlePerformanceProfile::instance();
    }
    return melody::melodyPerformanceProfileFor(program, style);
}

// One event that casts the fiddle as subordinate support is enough to set the whole part to light,
// not just the notes under that event. Off stays off, and other programs keep their style.
FiddleLegatoStyle effectiveLegatoStyle(int program, FiddleLegatoStyle style,
                                       const arrangement::TexturePlan& texturePlan) {
    if (program != 110 || style == FiddleLegatoStyle::off) return style;
    for (const TextureEvent& event : texturePlan.events()) {
        if (event.melodyEnsembleRoleFor(110) == MelodyEnsembleRole::subordinateSupport) {
            return FiddleLegatoStyle::light;
        }
    }
    return style;
}

// The order of steps matters: sorting fixes the indices that every later plan uses, ornament
// planning reads the phrase positions, and the gestures read the triplet starts and the fiddle
// plans.
void prepare(RenderFrame& frame) {
    const RenderInputs& in = frame.in;
    frame.style = styleOf(in.performanceStyle);
    frame.level = levelOf(in.ornamentIntensity);
    frame.legato = effectiveLegatoStyle(in.program, in.legatoStyle, in.texturePlan);
    // A copy, because the caller's list must keep its order.
    frame.notes = in.notes;
    std::stable_sort(frame.notes.begin(), frame.notes.end(),
                     [](const RuntimeNote& a, const RuntimeNote& b) {
                         // Serial breaks ties between notes that start together, so chord notes
                         // come out in the same order whatever the input order; the stable sort
                         // covers equal serials.
                         if (a.start() != b.start()) return a.start() < b.start();
                         return a.serial() < b.serial();
                     });
    for (const RuntimeNote& note : frame.notes) {
        // Collected after sorting, so the starts are ascending and may repeat for notes sounding
        // together.
        if (note.kind() == QLatin1String("n")) frame.noteStarts.push_back(note.start());
    }
    frame.profile = profileFor(in.program, in.techniqueStyle, in.ornamentIntensity);
    buildPhraseGroups(frame);
    if (in.program == 21 && in.role == QLatin1String("lead")) {
        frame.unadorned = unadornedAccordionLeadNotes(frame.notes, in.texturePlan);
    }
    frame.planned = planOrnamentIndices(frame.notes, in.ornamentIntensity, frame.positions,
                                        in.program, in.seed, in.texturePlan);
    const int count = static_cast<int>(frame.notes.size());
    frame.tripletStarts.reserve(frame.notes.size());
    for (int i = 0; i < count; ++i) {
        // One entry per note, empty for a note outside a triplet group; `noteAnchor` indexes this
        // list without a bounds check.
        frame.tripletStarts.push_back(tripletGroupStartIndex(frame.notes, i));
    }
    // Plans handed in by the caller are kept unless `planFiddle` is set. Planning has to follow
    // the sort, since entry i of each plan belongs to sorted note i.
    if (in.program == 110 && frame.planFiddle) frame.fiddle = planFiddleEngines(frame);
    // Without a touch plan, correlated timing is off and no gestures are computed. For programs
    // other than the fiddle, both bowing collections are passed empty.
    if (in.touchPlan != nullptr) {
        std::unordered_map<int, int> bowPositions;
        std::unordered_set<int> legatoOut;
        if (in.program == 110) {
            for (int i = 0; i < count; ++i) {
                if (const auto* group = entryAt(frame.fiddle.bowGroups, i)) {
                    bowPositions.emplace(i, group->position);
                }
                const auto* transition = entryAt(frame.fiddle.transitions, i);
                if (transition != nullptr &&
                    transition->articulation == melody::FiddleArticulation::legato) {
                    // A transition at i leads from note i to the next, so this marks the note that
                    // is left legato, not the one arrived at.
                    legatoOut.insert(i);
                }
            }
        }
        frame.gestures =
            correlatedGestures(frame.notes, in.program, *in.touchPlan, in.texturePlan, in.tempoMap,
                               in.timingMap, frame.tripletStarts, bowPositions, legatoOut);
    }
    if (in.program == 110) frame.stabilizer.emplace();
}

namespace {

// Keeps the written start and pitches, with no octave folding. A support velocity takes precedence
// over the note's own, and the length never drops below 0.025.
RenderedNote renderEnding(const RuntimeNote& note) {
    return RenderedNote({.start = note.start(),
                         .duration = std::max(0.025, note.duration()),
                         .pitches = note.pitches(),
                         .velocity = note.supportVelocity().value_or(note.velocity()),
                         .serial = note.serial(),
                         .rhythm = note.rhythm(),
                         .phraseEnd = true,
                         .outputProgram = note.outputProgram()});
}

// Stage 4: whether the fiddle note repeats the previous note's single pitch.
void repeatedPitch(RenderFrame& frame, NoteShaping& shaping) {
    if (frame.in.program != 110) return;
    const std::vector<int>& pitches = shaping.note->pitches();
    const std::optional<int> pitch =
        pitches.size() == 1 ? std::optional<int>(pitches.front()) : std::nullopt;
    // A chord or a note without pitches counts as no pitch, so it is never a repeat and neither is
    // the note after it. Single pitches 69, 69, 69, 71 give runs of 0, 1, 2, 0.
    shaping.repeated = pitch.has_value() && frame.previousFiddlePitch == pitch;
    shaping.repeatRun = shaping.repeated ? frame.repeatRun + 1 : 0;
    frame.previousFiddlePitch = pitch;
    frame.repeatRun = shaping.repeatRun;
}

}  // namespace

// Must run after `repeatedPitch`, whose results are copied into the profile context. The event,
// role and group position are set even when there is no profile.
void noteContext(const RenderFrame& frame, NoteShaping& shaping) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    shaping.event = in.texturePlan.at(note.start());
    // The lead role comes from the part's role text and overrides the event. Other parts take the
    // event's role, or foreground support when it names none; with no event the shaping record's
    // initial role stands.
    if (in.role == QLatin1String("lead")) {
        shaping.role = MelodyEnsembleRole::lead;
    } else if (shaping.event != nullptr) {
        shaping.role = shaping.event->melodyEnsembleRoleFor(in.program)
                           .value_or(MelodyEnsembleRole::supportForeground);
    }
    shaping.position = frame.positions[static_cast<std::size_t>(shaping.index)];
    shaping.groupEnd = shaping.position.index == shaping.position.count - 1;
    if (frame.profile == nullptr) return;
    // A program that the event names as its fill counts as foreground even when its role is
    // subordinate.
    const bool foreground = shaping.role == MelodyEnsembleRole::lead ||
                            shaping.role == MelodyEnsembleRole::supportForeground ||
                            (shaping.event != nullptr &&
                             shaping.event->fillProgram() == std::optional<int>(in.program));
    // Without an event, phrase index and bar offset fall back to 0, and a note without pitches
    // reports 69 as its first pitch.
    shaping.context.emplace(melody::MelodyPerformanceContext::Fields{
        .rhythm = note.rhythm(),
        .duration = note.duration(),
        .beatWeight = note.beatStrength(),
        .noteIndex = shaping.index,
        .phrasePosition = shaping.position.index,
        .phraseNoteCount = shaping.position.count,
        .phraseIndex = shaping.event != nullptr ? shaping.event->phrase() : 0,
        .lastInPhrase = shaping.groupEnd,
        .foreground = foreground,
        .barOffset = shaping.event != nullptr ? note.start() - shaping.event->origin() : 0.0,
        .seed = in.seed,
        .repeatedPitch = shaping.repeated,
        .repeatRun = shaping.repeatRun,
        .firstPitch = note.pitches().empty() ? 69 : note.pitches().front()});
}

// Finds the attack that this note's timing hangs on. Notes of one triplet group all use the
// group's first note, so they are shaped together instead of drifting apart.
void noteAnchor(RenderFrame& frame, NoteShaping& shaping) {
    const RenderInputs& in = frame.in;
    const int i = shaping.index;
    shaping.anchor = frame.tripletStarts[static_cast<std::size_t>(i)].value_or(i);
    const RuntimeNote& anchor = frame.notes[static_cast<std::size_t>(shaping.anchor)];
    shaping.anchorSerial = anchor.serial();
    if (anchor.attackAnchor().has_value()) {
        // The first note to arrive with a given attack anchor registers its serial, and later
        // notes with the same anchor reuse it. This depends on the notes being visited in order.
        shaping.anchorSerial =
            frame.anchorSerials.try_emplace(*anchor.attackAnchor(), anchor.serial()).first->second;
    }

    const double a = anchor.start();
    double nextOnset = a + anchor.duration();
    for (std::size_t j = static_cast<std::size_t>(i) + 1; j < frame.notes.size(); ++j) {
        // The small tolerance skips notes sounding together with the anchor, such as the rest of a
        // chord, which would otherwise give a spacing of nearly zero.
        if (frame.notes[j].start() > a + 0.0001) {
            nextOnset = frame.notes[j].start();
            break;
        }
    }
    // An anchor at 4 lasting 1 with the next onset at 4.5 gets length 0.5. The floor of 0.001
    // keeps the length above zero for notes without duration.
    shaping.anchorLength = std::max(0.001, std::min(anchor.duration(), nextOnset - a));
    const double anchorMs = in.tempoMap.millisecondsAt(a);
    shaping.spacingMs = in.tempoMap.millisecondsAt(a + shaping.anchorLength) - anchorMs;
    for (int j = i - 1; j >= 0; --j) {
        const double earlier = frame.notes[static_cast<std::size_t>(j)].start();
        if (earlier < a - 0.0001) {
            // Spacing is the smaller of the gaps on either side. At a steady 120 quarters a
            // minute, a length of 0.5 is 250 ms; an earlier onset 0.25 before the anchor is 125 ms
            // away, so the spacing is 125 ms.
            shaping.spacingMs =
                std::min(shaping.spacingMs, anchorMs - in.tempoMap.millisecondsAt(earlier));
            break;
        }
    }

    // Anchor, serial and spacing are already set at this point, so they are available with the
    // humaniser off as well.
    if (!in.humanizeTiming) {
        shaping.expression = HumanFeelExpression::neutral();
        return;
    }
    const RuntimeNote& note = *shaping.note;
    const audio::TempoSpan* span = in.tempoMap.spanAt(a);
    const double pulse = span != nullptr ? span->pulseQuarters() : 1.0;
    // Phrase progress and pulse length are taken at the anchor, while beat strength, structural
    // attack and accent come from the note itself. Without a tempo span the pulse is one quarter.
    shaping.expression = EnsembleTimingHumanizer::expression(
        in.humanFeel, shaping.event != nullptr ? shaping.event->phrase() : 0, in.program, in.role,
        in.seed, note.beatStrength(),
        phraseProgress(frame.positions[static_cast<std::size_t>(shaping.anchor)], 0.0),
        in.tempoMap.millisecondsAt(a + pulse) - anchorMs, note.structuralAttack(),
        std::abs(note.accent()) >= 2);
}

namespace {

// Stage 13: winds fold every pitch into their range by octaves.
std::vector<int> foldedPitches(int program, const std::vector<int>& pitches) {
    // Program 73 keeps 61 to 90 and program 78 keeps 59 to 83, both inclusive: for 73, pitch 55
    // becomes 67 and 95 becomes 83. Each range is wider than an octave, so lowering a pitch cannot
    // undo the raising.
    int low = 0;
    int high = 0;
    if (program == 73) {
        low = 61;
        high = 90;
    } else if (program == 78) {
        low = 59;
        high = 83;
    } else {
        return pitches;
    }
    std::vector<int> folded = pitches;
    for (int& pitch : folded) {
        while (pitch < low) pitch += 12;
        while (pitch > high) pitch -= 12;
    }
    return folded;
}

// Stage 14.
RenderedNote assemble(const RenderFrame& frame, const NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    const auto* triplet = shaping.triplet;
    const auto* bowGroup = shaping.bowGroup;
    const auto* into = shaping.into;
    const bool melodicTriplet =
        triplet != nullptr && triplet->type == melody::FiddleTripletType::melodic;
    const bool legatoInto =
        into != nullptr && into->articulation == melody::FiddleArticulation::legato;
    std::optional<int> group;
    // A melodic triplet's number takes precedence over a bow group. Bow group notes past position
    // 1 carry no group id, though they are still marked legato.
    if (melodicTriplet) {
        group = triplet->groupNumber;
    } else if (bowGroup != nullptr && bowGroup->position <= 1) {
        group = bowGroup->groupId;
    }
    // A note is legato when it is not the first of its melodic triplet or bow group, or when the
    // transition into it is legato. Slide cents come from the bow group first and otherwise from
    // the transition. A repeated pitch counts as decorated even without an ornament.
    return RenderedNote({
        .start = shaping.performedStart,
        .audioAdvanceMilliseconds = shaping.audioAdvance,
        .duration = shaping.performedLength,
        .pitches = foldedPitches(frame.in.program, note.pitches()),
        .velocity = velocityResult(shaping),
        .serial = note.serial(),
        .tie = note.tie(),
        .autoOrnament = note.autoOrnament(),
        .companion = false,
        .rhythm = note.rhythm(),
        .technique = std::nullopt,
        .phraseStart = shaping.position.index == 0,
        .phraseEnd = shaping.groupEnd,
        .legato = (melodicTriplet && triplet->position >= 1) ||
                  (bowGroup != nullptr && bowGroup->position >= 1) || legatoInto,
        .legatoGlideCents = bowGroup != nullptr ? bowGroup->slideCents
                            : into != nullptr   ? into->slideCents
                                                : 0.0,
        .legatoGlideMilliseconds = (bowGroup != nullptr && bowGroup->position >= 1) ? 20
                                   : into != nullptr ? into->slideLength
                                                     : 0,
        .decorated = triplet != nullptr || shaping.repeated || note.autoOrnament() || note.grace(),
        .bowGroup = group,
        .outputProgram = note.outputProgram(),
        .outputChannel = std::nullopt,
    });
}

}  // namespace

std::vector<RenderedNote> applyPerformance(const RenderInputs& inputs,
                                           const FiddlePlans& fiddlePlans) {
    // Returning before the frame is built keeps the shared collections unchanged for an empty
    // part.
    if (inputs.notes.empty()) return {};
    RenderFrame frame{.in = inputs, .fiddle = fiddlePlans};
    return render(frame);
}

namespace {

std::vector<RenderedNote> render(RenderFrame& frame) {
    const RenderInputs& inputs = frame.in;
    // Has to come first: the loop runs over the frame's sorted copy, which is empty until then.
    prepare(frame);
    const bool fiddle = inputs.program == 110;
    const FiddlePlans& fiddlePlans = frame.fiddle;

    std::vector<RenderedNote> output;
    output.reserve(frame.notes.size());
    for (std::size_t n = 0; n < frame.notes.size(); ++n) {
        const RuntimeNote& note = frame.notes[n];
        const int i = static_cast<int>(n);
        // A new record for each note, so nothing leaks from one note to the next except through
        // the frame.
        NoteShaping shaping;
        shaping.index = i;
        shaping.note = &note;
        // 1. Local tempo.
        shaping.localBpm = static_cast<int>(roundToInt(inputs.tempoMap.quarterBpmAt(note.start())));
        // 2. Ending notes pass unshaped and leave the carried state alone.
        if (note.ending()) {
            output.push_back(renderEnding(note));
            // Skipping here means the next fiddle note is compared with the last pitch before the
            // ending, not with the ending itself.
            continue;
        }
        // 3. Fiddle lookups.
        if (fiddle) {
            shaping.triplet = entryAt(fiddlePlans.triplets, i);
            shaping.bowGroup = entryAt(fiddlePlans.bowGroups, i);
            // The transition into note i is stored at the note before it; for the first note the
            // index is -1 and the lookup gives null.
            shaping.into = entryAt(fiddlePlans.transitions, i - 1);
            shaping.outOf = entryAt(fiddlePlans.transitions, i);
            // Fast-note compensation is left out for chords and for notes that belong to a planned
            // triplet.
            if (note.pitches().size() == 1 && shaping.triplet == nullptr) {
                shaping.compensation = entryAt(fiddlePlans.compensations, i);
            }
        }
        // 4. Repeated pitch. 5. Context.
        repeatedPitch(frame, shaping);
        noteContext(frame, shaping);
        // 6. Piano bass chord.
        shaping.pianoBassChord = inputs.program == 0 && !note.pianoRightHand() &&
                                 !note.pitches().empty() &&
                                 std::all_of(note.pitches().begin(), note.pitches().end(),
                                             [](int pitch) { return pitch < 48; });
        // 7. Velocity, first part.
        velocityBase(shaping);
        velocityByInstrument(frame, shaping);
        velocitySpanIntensity(frame, shaping);
        velocityProfile(frame, shaping);
        velocityDensityEnginesDynamics(frame, shaping);
        // 8. Breath factor, piano and attack offsets.
        timingPreparation(frame, shaping);
        // 9. Anchor, spacing and the humaniser's expression.
        noteAnchor(frame, shaping);
        // 10. Velocity, second part.
        velocityGuitarStrum(frame, shaping);
        velocityBeforeGestures(frame, shaping);
        velocityGesture(frame, shaping);
        velocityScale(frame, shaping);
        velocityFiddleStabilizer(frame, shaping);
        // 11. Onset. 12. Length. 13.-14. Pitches and the rendered note.
        timingOnset(frame, shaping);
        // The steps above build on each other through the shaping record, so the velocity and
        // timing must be final before the note is assembled. The output may hold more entries than
        // there are notes, because companions are appended too.
        timingLength(frame, shaping);
        // 15. Figures and companions.
        renderFigures(frame, shaping, assemble(frame, shaping), output);
    }
    return output;
}

}  // namespace

}  // namespace detail

std::vector<RenderedNote> applyPerformance(const RenderInputs& inputs) {
    if (inputs.notes.empty()) return {};
    // With `planFiddle` set, `prepare` runs the fiddle engines itself for program 110; the
    // overload in `detail` takes finished plans instead.
    detail::RenderFrame frame{.in = inputs, .planFiddle = true};
    return detail::render(frame);
}

}  // namespace reelvane::performance
