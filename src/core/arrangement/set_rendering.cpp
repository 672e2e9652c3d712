// Every program of a laid-out set performed, then passed through the arrangement passes.
#include "core/arrangement/set_rendering.h"

#include "core/accompaniment/melody_polyphony.h"
#include "core/arrangement/program_channels.h"
#include "core/audio/pitch_class.h"
#include "core/audio/tempo_map.h"
#include "core/performance/accent_protection.h"
#include "core/performance/ensemble_touch_plan.h"
#include "core/performance/part_rendering.h"
#include "core/performance/pc_performance.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace reelvane::arrangement::detail {

namespace {

using set_builder::InstrumentDynamics;

constexpr int bodhranProgram = -1;
constexpr int pianoProgram = 0;
// Matched against a note's output program in `applyPianoEnds`, while the other constants here are
// matched against the set program being rendered.
constexpr int pianoRightHandProgram = 100;
constexpr int guitarProgram = 24;
constexpr int fiddleProgram = 110;
constexpr int accordionProgram = 21;

/// The runtime note of each serial; of two with one serial the later wins.
std::unordered_map<std::int64_t, const RuntimeNote*> bySerial(
    const std::vector<RuntimeNote>& runtime) {
    // Holds pointers into `runtime`, so the vector must outlive the index and must not grow or be
    // reordered while the index is in use.
    std::unordered_map<std::int64_t, const RuntimeNote*> index;
    index.reserve(runtime.size());
    for (const RuntimeNote& note : runtime) {
        index[note.serial()] = &note;
    }
    return index;
}

// False when either note has no pitches. `applyPianoEnds` uses it to tell a restruck key from a
// move to other keys.
bool sharesPitch(const RuntimeNote& a, const RuntimeNote& b) {
    return std::ranges::any_of(a.pitches(), [&](int pitch) {
        return std::ranges::find(b.pitches(), pitch) != b.pitches().end();
    });
}

RenderedNote withDuration(const RenderedNote& note, double duration, std::optional<QString> tie) {
    return note.copyWith({.duration = duration}, std::move(tie));
}

}  // namespace

// With sample calibration off the answer is false for every program. With it on, two cases still
// opt out: the accordion when it has its own calibration, and the fiddle in the `rr2FullAttack`
// comparison.
bool attackCalibrationFor(int program, const set_builder::TradSet& set,
                          bool sampleCalibrationEnabled, bool accordionCalibration) {
    return sampleCalibrationEnabled && !(program == accordionProgram && accordionCalibration) &&
           !(program == fiddleProgram &&
             set.fiddleComparison() == set_builder::FiddleComparison::rr2FullAttack);
}

// Collects release points in score quarters from the runtime notes, then rewrites the rendered
// durations to reach them, matching by serial. Notes whose serial has no release point pass
// through unchanged.
std::vector<RenderedNote> applyPianoEnds(const std::vector<RenderedNote>& rendered,
                                         const std::vector<RuntimeNote>& runtime,
                                         const audio::TempoMap& tempoMap) {
    std::unordered_map<std::int64_t, double> sustainEnds;
    std::vector<const RuntimeNote*> rightHand;
    for (const RuntimeNote& note : runtime) {
        if (note.pianoChordSustainEnd()) {
            sustainEnds[note.serial()] = *note.pianoChordSustainEnd();
        }
        // Grace and ending notes take no part in the right-hand line, so they neither get a new
        // end nor count as the next note. A note sent to the right-hand program must also be of
        // kind `n`; one sent elsewhere may be of any kind.
        if (note.pianoRightHand() && !note.grace() && !note.ending() &&
            (note.kind() == u"n" || note.outputProgram() != pianoRightHandProgram)) {
            rightHand.push_back(&note);
        }
    }
    // Runtime order need not be time order, and the loop below looks only at the direct neighbour.
    // Notes with equal starts keep their runtime order.
    std::ranges::stable_sort(rightHand, {}, [](const RuntimeNote* note) { return note->start(); });
    std::unordered_map<std::int64_t, double> rightHandEnds;
    for (std::size_t i = 0; i < rightHand.size(); ++i) {
        const RuntimeNote& note = *rightHand[i];
        double end = note.start() + note.duration();
        // Only a note that runs straight into its successor, within 0.01 quarter, is adjusted.
        // Before a rest, or when the next note starts together with this one, the written end
        // stays.
        if (i + 1 < rightHand.size() && std::abs(rightHand[i + 1]->start() - end) < 0.01) {
            const RuntimeNote& next = *rightHand[i + 1];
            // A shared pitch is released 8 ms before it is struck again, so the key is up in time;
            // otherwise the note overlaps the next by 55 ms. The shift goes through milliseconds
            // because a quarter's length depends on the tempo. At a steady 500 ms per quarter and
            // a next start of 2.0, the end becomes 1.984 or 2.11.
            const double shift = sharesPitch(note, next) ? -8.0 : 55.0;
            end = tempoMap.quarterAtMilliseconds(tempoMap.millisecondsAt(next.start()) + shift);
        }
        rightHandEnds[note.serial()] = end;
    }
    if (sustainEnds.empty() && rightHandEnds.empty()) {
        return rendered;
    }
    std::vector<RenderedNote> result;
    result.reserve(rendered.size());
    for (const RenderedNote& note : rendered) {
        std::optional<double> end;
        // A chord sustain end takes precedence over a right-hand end for the same serial.
        if (const auto found = sustainEnds.find(note.serial()); found != sustainEnds.end()) {
            end = found->second;
        } else if (const auto hand = rightHandEnds.find(note.serial());
                   hand != rightHandEnds.end()) {
            end = hand->second;
        }
        // The end is an absolute position, so the duration is measured from the rendered start: an
        // end of 2.11 with a start of 1.02 gives 1.09. The floor of 0.025 quarter keeps the
        // duration positive when the start lies at or past the end.
        result.push_back(end ? withDuration(note, std::max(0.025, *end - note.start()), note.tie())
                             : note);
    }
    return result;
}

// Splits each note that sounds past the ending's start by pitch. With an ending at 32 and pitch
// classes {2, 9}, a note from 31 to 33 on pitches 62 and 64 becomes 62 held to 33 and 64 stopped
// at 32.
std::vector<RenderedNote> trimAtEnding(const std::vector<RenderedNote>& rendered,
                                       const std::vector<RuntimeNote>& runtime, double endingStart,
                                       const std::set<int>& pitchClasses) {
    const auto runtimeBySerial = bySerial(runtime);
    std::vector<RenderedNote> result;
    result.reserve(rendered.size());
    for (const RenderedNote& note : rendered) {
        const auto source = runtimeBySerial.find(note.serial());
        // A serial with no runtime note counts as not belonging to the ending, so it can be
        // trimmed.
        const bool endingNote = source != runtimeBySerial.end() && source->second->ending();
        if (endingNote || note.start() + note.duration() <= endingStart) {
            result.push_back(note);
            continue;
        }
        std::vector<int> ringing;
        std::vector<int> cut;
        for (int pitch : note.pitches()) {
            (pitchClasses.contains(audio::pitchClass(pitch)) ? ringing : cut).push_back(pitch);
        }
        if (!ringing.empty()) {
            result.push_back(note.copyWith({.pitches = ringing}, note.tie()));
        }
        // Cut pitches that start at the ending, less than 0.001 before it, or later are dropped,
        // as their remaining length would be negligible, zero or negative.
        if (!cut.empty() && note.start() < endingStart - 0.001) {
            result.push_back(note.copyWith({.duration = endingStart - note.start(), .pitches = cut},
                                           std::nullopt));
        }
    }
    return result;
}

std::vector<RenderedNote> applyInstrumentDynamics(
    const std::vector<RenderedNote>& rendered, int program, InstrumentDynamics dynamics,
    const std::unordered_map<std::int64_t, bool>& strongStrumBySerial) {
    std::vector<RenderedNote> result;
    result.reserve(rendered.size());
    for (const RenderedNote& note : rendered) {
        int velocity =
            performance::PcPerformance::instrumentDynamicsVelocity(note.velocity(), dynamics);
        // Guitar strums keep their side of the 84/85 boundary whatever the dynamics do: a strong
        // strum mapped to 70 is raised to 85, a weak one mapped to 90 is lowered to 84. Guitar
        // notes missing from the map, and other programs, use the full 1 to 127.
        int low = 1;
        int high = 127;
        if (program == guitarProgram) {
            if (const auto strong = strongStrumBySerial.find(note.serial());
                strong != strongStrumBySerial.end()) {
                if (strong->second) {
                    low = 85;
                } else {
                    high = 84;
                }
            }
        }
        velocity = std::clamp(velocity, low, high);
        result.push_back(note.copyWithVelocity(velocity));
    }
    return result;
}

// Renders the programs one by one in layout order, then runs the passes that need all of them at
// once. Later steps rely on the serials to tie rendered notes to runtime notes.
SetRendering renderSet(SetLayout& layout, const ArrangementOptions& options) {
    const set_builder::TradSet& set = layout.set;
    SetRendering rendering;
    // This and `strongStrumBySerial` live outside the loop, so one instance serves every program,
    // unlike `velocityBySerial`, which starts empty for each.
    performance::OrnamentStarts ornamentStarts;
    std::unordered_map<std::int64_t, bool> strongStrumBySerial;
    // The option matters only for a set with at most one program; with two or more, timing is
    // always humanized.
    const bool humanizeTiming = layout.programs.size() <= 1 ? options.leadHumanFeelOverride : true;
    // Stands in for a program without runtime notes. It is declared outside the loop so that
    // `runtime` can bind to it by reference without a copy.
    const std::vector<RuntimeNote> noNotes;

    for (std::size_t k = 0; k < layout.programs.size(); ++k) {
        const int program = layout.programs[k];
        const auto found = layout.runtimeNotes.find(program);
        const std::vector<RuntimeNote>& runtime =
            found == layout.runtimeNotes.end() ? noNotes : found->second;
        std::unordered_map<std::int64_t, int> velocityBySerial;
        // The percussion timing map is used only for the bodhran, and only when a touch plan
        // exists; otherwise the common timing map applies.
        const bool percussionTiming = program == bodhranProgram && layout.touchPlan;
        const performance::RenderInputs inputs{
            .notes = runtime,
            .dynamicRange = set.dynamicRange(),
            .humanizeTiming = humanizeTiming,
            .legatoStyle = set.fiddleLegatoFor(program),
            .techniqueStyle = set.fiddleTechniqueStyle(),
            .strongStrumBySerial = strongStrumBySerial,
            .touchPlan = layout.touchPlan.get(),
            .texturePlan = layout.texturePlan,
            .tempoMap = layout.tempoMap,
            .timingMap = percussionTiming ? layout.percussionTimingMap : layout.timingMap,
            .performanceStyle = set.performanceStyle(),
            .seed = layout.seed,
            .attackCalibration = attackCalibrationFor(
                program, set, options.sampleCalibrationEnabled, layout.accordionCalibration),
            .role = roleFor(program, set.leadInstrumentProgram()),
            .program = program,
            .pianoDynamics = set.pianoDynamics(),
            .programIndex = static_cast<int>(k),
            .ornamentIntensity = set.ornamentFor(program),
            .ornamentStarts = ornamentStarts,
            .velocityBySerial = velocityBySerial,
            .instrumentDynamics = set.mixFor(program).dynamics(),
            .humanFeel = set.ensembleHumanFeel(),
        };
        std::vector<RenderedNote> notes = performance::applyPerformance(inputs);
        if (program == pianoProgram) {
            // Runs before the ending trim, so that a release lengthened here is still cut at the
            // ending.
            notes = applyPianoEnds(notes, runtime, layout.tempoMap);
        }
        if (layout.endingStart && program != bodhranProgram) {
            notes =
                trimAtEnding(notes, runtime, *layout.endingStart, layout.endingChordPitchClasses);
        }
        notes = performance::protectAdjacentAccents(notes, runtime, velocityBySerial,
                                                    layout.texturePlan);
        if (program == guitarProgram || program == fiddleProgram || program == accordionProgram) {
            // Comes after accent protection, so the clamped strum ranges are the last word on
            // velocity within this loop.
            notes = applyInstrumentDynamics(notes, program, set.mixFor(program).dynamics(),
                                            strongStrumBySerial);
        }
        rendering.notes[program] = std::move(notes);
    }

    // Needs the finished notes of all programs, so it cannot move into the loop. Accordion chord
    // support follows and works on its result.
    accompaniment::coordinateMelodyPolyphony(rendering.notes, layout.runtimeNotes,
                                             layout.texturePlan, layout.seed);
    std::int64_t nextChordSerial = -1;
    accompaniment::ChordSupportDiagnostics diagnostics;
    accompaniment::AccordionChordSupport::apply(
        diagnostics, layout.runtimeNotes, rendering.notes,
        options.sampleCalibrationEnabled && !layout.builtInSoundFont, set,
        layout.accordionChordSpans, layout.timingMap, nextChordSerial);
    for (const auto& [serial, entry] : diagnostics) {
        const auto start = entry.find("score_start_quarter");
        // Entries without this key, or whose value is not stored as floating point, are skipped; a
        // JSON integer does not pass this test.
        if (start != entry.end() && start->is_number_float()) {
            rendering.accordionSupportStarts.emplace(serial, start->get<double>());
        }
    }

    if (layout.guitarChordCapture) {
        const auto guitar = layout.runtimeNotes.find(guitarProgram);
        if (guitar != layout.runtimeNotes.end()) {
            for (const RuntimeNote& note : guitar->second) {
                // Chord records are looked up by attack anchor, so a note without one has nothing
                // to match, and ending notes are left out. Notes with the same anchor receive the
                // same record.
                if (note.ending() || !note.attackAnchor()) {
                    continue;
                }
                const auto chord = layout.guitarChordRecords.find(*note.attackAnchor());
                if (chord != layout.guitarChordRecords.end()) {
                    rendering.guitarChordsBySerial.insert_or_assign(note.serial(), chord->second);
                }
            }
        }
    }
    return rendering;
}

}  // namespace reelvane::arrangement::detail
