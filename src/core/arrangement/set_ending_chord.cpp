// The final chord: who is still sounding in the last bar, which of them join, how each voices
// the chord, and the held notes they play.
#include "core/arrangement/set_ending_chord.h"

#include "core/accompaniment/ending_sonority.h"
#include "core/accompaniment/guitar_sample_voicing_metadata.h"
#include "core/accompaniment/guitar_voicing.h"
#include "core/accompaniment/map_numbers.h"
#include "core/accompaniment/piano_lead.h"
#include "core/arrangement/program_channels.h"
#include "core/arrangement/set_ending_plan.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/audio/musical_context.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"
#include "core/melody/whistle_register.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace reelvane::arrangement::detail {

namespace {

using Json = nlohmann::ordered_json;
namespace programs = set_builder::programs;

// Slack in quarters for the window comparisons, so that a note ending on a boundary, give or take
// floating-point error, is not taken as sounding past it.
constexpr double kWindowTolerance = 0.0001;
constexpr int kBodhranStrokeKey = 36;
constexpr int kPianoRightHandProgram = 100;
constexpr int kPianoSplitKey = 48;
constexpr int kGuitarFrettedProgram = 26;
// Floor for the length of a staggered note, in quarters, so that subtracting the stagger cannot
// leave a zero or negative duration.
constexpr double kShortestNote = 0.04;

// Callers bind references to the result, so it has to be a static object that outlives the call,
// not a temporary.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

/// The last bar map of the style map's grid, if any.
const Json* lastBar(const Json& style) {
    const Json* grid = json::find(style, "bar_grid");
    if (grid == nullptr || !grid->is_array()) return nullptr;
    // Walks backwards and skips entries that are not objects, so a stray null at the end of the
    // grid does not hide the last real bar.
    for (auto it = grid->rbegin(); it != grid->rend(); ++it) {
        if (it->is_object()) return &*it;
    }
    return nullptr;
}

/// A non-empty pitch list "p" in some map of the part.
bool hasPitchedNote(const Json* part) {
    if (part == nullptr || !part->is_array()) return false;
    return std::any_of(part->begin(), part->end(), [](const Json& note) {
        if (!note.is_object()) return false;
        const auto it = note.find("p");
        return it != note.end() && it->is_array() && !it->empty();
    });
}

/// Part "78" when it is a non-empty list, else part "0".
const Json* melodicPart(const Json& parts) {
    const Json* whistle = json::find(parts, "78");
    if (whistle != nullptr && whistle->is_array() && !whistle->empty()) return whistle;
    return json::find(parts, "0");
}

/// What the closing window tells of one program.
struct Sounding {
    double latestStart = 0.0;
    std::optional<double> meanPitch = {};
    /// A bodhrán note still ringing into the last bar.
    bool ringsIntoLastBar = false;
};

// Collects what one program plays in the closing window; the result stays empty when no note
// qualifies. A note counts when it starts before the chord and ends after the window opens. With a
// window from 60 to 64, a note at 59 lasting 1 quarter is skipped, while one at 59 lasting 2
// counts.
std::optional<Sounding> soundingIn(const std::vector<RuntimeNote>& notes, int program,
                                   double chordStart, double windowStart, double lastBarStart) {
    std::optional<Sounding> result;
    double pitchSum = 0.0;
    int pitchCount = 0;
    for (const RuntimeNote& note : notes) {
        const double end = note.start() + note.duration();
        // Notes marked `ending` are passed over, so an already appended final chord cannot count
        // as evidence that its player was sounding.
        if (note.ending() || note.start() >= chordStart - kWindowTolerance ||
            end <= windowStart + kWindowTolerance) {
            continue;
        }
        // Seeded with this note's own start, not the default 0, so the maximum below is also right
        // for negative starts.
        if (!result) result = Sounding{.latestStart = note.start()};
        result->latestStart = std::max(result->latestStart, note.start());
        if (end > lastBarStart + kWindowTolerance) result->ringsIntoLastBar = true;
        // Only guitar notes sent explicitly to the guitar program can hold sample chord keys; a
        // guitar note without an output program is averaged at its written pitch.
        const bool sampledChord =
            program == programs::guitar && note.outputProgram() == programs::guitar;
        for (const int pitch : note.pitches()) {
            const bool downKey =
                sampledChord && accompaniment::GuitarSampleVoicingMetadata::isNormalDownKey(pitch);
            // Down keys are counted an octave lower, so the mean follows the sounding register and
            // not the key that triggers the sample.
            pitchSum += downKey ? pitch - 12 : pitch;
            ++pitchCount;
        }
    }
    // Each pitch weighs the same, whatever its note's length. Without any pitches the mean stays
    // empty, which also avoids a division by zero.
    if (result && pitchCount > 0) result->meanPitch = pitchSum / pitchCount;
    return result;
}

// Removes repeats but keeps the order of first appearance, which a sort would lose; the guitar
// roll plays the pitches in this order.
std::vector<int> distinctInOrder(const std::vector<int>& pitches) {
    std::vector<int> out;
    for (const int pitch : pitches) {
        if (std::find(out.begin(), out.end(), pitch) == out.end()) out.push_back(pitch);
    }
    return out;
}

// Share of the chord's length that a role holds, before its attack is taken off. For a chord of 8
// quarters a support part gets 7.2 and a harmony part 6.24, while guitar and piano in the harmony
// role keep all 8.
double lengthFactor(const QString& role, int program) {
    if (role == u"lead") return 1.0;
    if (role == u"support") return 0.9;
    if (role == u"harmony" && program != programs::guitar && program != programs::piano) {
        return 0.78;
    }
    return 1.0;
}

double percussionRingMilliseconds(const QString& family) {
    if (family == u"march") return 180.0;
    if (family == u"jig" || family == u"slide" || family == u"waltz") return 150.0;
    return 130.0;
}

}  // namespace

// Works in stages: read the last tune's meter and bar length, find who is sounding before the
// chord, let `EndingPlan` choose who joins, voice each player, then append the notes. All voicings
// come before any note because the gain depends on the total number of pitches. When it returns
// nothing, neither the note lists nor `serial` has changed.
std::optional<EndingChord> appendEndingChord(const EndingChordInputs& in,
                                             std::map<int, std::vector<RuntimeNote>>& runtimeNotes,
                                             std::int64_t& serial) {
    const Json& runtime = json::asObject(json::at(in.lastSource, "runtime"), "runtime");
    const Json& guitars = json::asObject(json::at(runtime, "guitars"), "guitars");
    // A guitar style the tune does not carry falls back to "strum", which then has to be present.
    const Json* styled = json::find(guitars, in.set.guitarStyle().toStdString());
    const Json& style =
        json::asObject(styled != nullptr ? *styled : json::at(guitars, "strum"), "guitar style");
    const Json& parts = json::asObject(json::at(style, "parts"), "parts");

    // The last bar and its meter.
    const Json* bar = lastBar(style);
    const Json* barLengthValue = bar != nullptr ? json::find(*bar, "length") : nullptr;
    // The last bar's own length wins over the style's "bar_length", since the closing bar may
    // differ from the rest. With neither, the length is 0 and the method gives up further down.
    const double barLength = barLengthValue != nullptr && barLengthValue->is_number()
                                 ? barLengthValue->get<double>()
                                 : json::optNumber(style, "bar_length").value_or(0.0);
    const int defaultNumerator =
        accompaniment::optionalWholeNumber(style, "meter_numerator").value_or(4);
    const int defaultDenominator =
        accompaniment::optionalWholeNumber(style, "meter_denominator").value_or(4);
    const audio::Meter meter = bar != nullptr ? audio::MusicalContext::meterFromBar(
                                                    *bar, defaultNumerator, defaultDenominator)
                                              : audio::Meter{defaultNumerator, defaultDenominator};
    const QString family = danceFamily(json::optText(runtime, "rhythm").value_or(QString()),
                                       meter.numerator, meter.denominator);
    const double pulse = principalPulseQuarter(meter.numerator, meter.denominator);
    const double chordStart = in.start;
    // The window spans at least two pulses, so a short last bar does not narrow it too far. With
    // the chord at 64, a bar of 1 quarter and a pulse of 1, the window opens at 62 and the last
    // bar at 63.
    const double windowStart = chordStart - std::max(barLength, 2.0 * pulse);
    const double lastBarStart = chordStart - barLength;
    const Json* endingValue = json::find(runtime, "ending");
    const Json& endingSpec =
        endingValue != nullptr && endingValue->is_object() ? *endingValue : emptyObject();
    const Json* plainValue = json::find(style, "ending_plain");
    const Json& plainVelocities =
        plainValue != nullptr && plainValue->is_object() ? *plainValue : emptyObject();
    const double length = 2.0 * barLength;

    // Who is sounding in the closing window.
    std::set<int> soundingPrograms;
    std::map<int, double> latestStarts;
    std::map<int, std::optional<double>> meanPitches;
    std::set<int> percussionReady;
    for (const int program : in.programs) {
        const auto notes = runtimeNotes.find(program);
        // A program without a note list, or with nothing in the window, stays out of all the
        // collections handed to the plan.
        if (notes == runtimeNotes.end()) continue;
        const std::optional<Sounding> sounding =
            soundingIn(notes->second, program, chordStart, windowStart, lastBarStart);
        if (!sounding) continue;
        soundingPrograms.insert(program);
        latestStarts[program] = sounding->latestStart;
        meanPitches[program] = sounding->meanPitch;
        // `soundingIn` sets the ringing flag for any program, but only the bodhrán's is used.
        if (program == programs::bodhran && sounding->ringsIntoLastBar) {
            percussionReady.insert(programs::bodhran);
        }
    }
    std::optional<TextureEvent> lastEvent;
    if (!in.textureEvents.empty()) lastEvent = in.textureEvents.back();
    const EndingPlan plan = EndingPlan::build(family, lastEvent, percussionReady, latestStarts,
                                              soundingPrograms, in.set);

    const Json* sourceMidi = json::find(endingSpec, "source_midi");
    // A numeric "source_midi" is enough on its own; otherwise the melodic part must hold at least
    // one pitched note.
    const bool hasMelody =
        (sourceMidi != nullptr && sourceMidi->is_number()) || hasPitchedNote(melodicPart(parts));
    // This exit must stay ahead of the beat position below, which divides by the bar length. The
    // negated comparison also catches a NaN length.
    if (!hasMelody || !(length > 0.0) || plan.programs().empty()) return std::nullopt;

    const auto sonority = accompaniment::EndingSonority::fromSource(in.lastSource, style);
    const int root = sonority.rootPitchClass();
    const std::vector<int> chordClasses(sonority.pitchClasses().begin(),
                                        sonority.pitchClasses().end());
    const Json* strengthsValue = json::find(style, "beat_strengths");
    // `std::fmod` keeps the sign of its first argument, so adding a bar and reducing again brings
    // the position into the range from 0 up to the bar length. With a bar of 4, a start of -1
    // becomes 3 and a start of 66 becomes 2.
    const double beatStrength =
        beatStrengthAt(strengthsValue != nullptr ? *strengthsValue : emptyObject(),
                       std::fmod(std::fmod(chordStart, barLength) + barLength, barLength));
    // Chooses between the two guitar paths: one trigger key plus separate colour notes, or a
    // fretted voicing rolled note by note. The voicing, the colour pitches and the output program
    // must all follow this same flag.
    const bool guitarTrigger =
        in.builtInSoundFont && accompaniment::sampleGuitarSupports(root, chordClasses);
    const int lead = in.set.leadInstrumentProgram();

    // Every joining instrument's voicing.
    std::map<int, std::vector<int>> voicings;
    int voicedCount = 0;
    for (const int program : plan.programs()) {
        std::vector<int> pitches;
        if (program == programs::bodhran) {
            pitches = {kBodhranStrokeKey};
        } else if (program == programs::guitar) {
            if (guitarTrigger) {
                pitches = {accompaniment::guitarChordTrigger(root)};
            } else {
                for (const int pitch : accompaniment::guitarVoicing(root, chordClasses)) {
                    pitches.push_back(accompaniment::guitarRegisterPitch(pitch));
                }
                // Moving pitches into the guitar's register can make two of them equal, and the
                // same key should not be struck twice in one roll.
                pitches = distinctInOrder(pitches);
            }
        } else if (program == programs::tinWhistle) {
            // The whistle plays the source melody note, moved by the set's whistle shift, instead
            // of a chord voicing.
            pitches = {melody::windPitchFor(programs::tinWhistle,
                                            in.whistleShift + sonority.sourceMidi())};
        } else if (program == programs::piano) {
            pitches = accompaniment::pianoEndingVoicing(sonority, in.set);
        } else {
            // A program whose closing notes had no pitches has no mean and is voiced around the
            // source melody note instead.
            const std::optional<double> mean = meanPitches[program];
            pitches = accompaniment::EndingSonority::voice(
                sonority, program == lead, program,
                mean.value_or(static_cast<double>(sonority.sourceMidi())));
        }
        voicedCount += static_cast<int>(pitches.size());
        voicings[program] = std::move(pitches);
    }
    const auto richness = in.set.effectiveAccompanimentRichness();
    const bool guitarJoins = voicings.contains(programs::guitar);
    const std::vector<int> colourPitches =
        guitarTrigger && guitarJoins
            ? accompaniment::guitarColourPitches(root, chordClasses, richness)
            : std::vector<int>{};
    // Counts pitches, not instruments: a piano voicing of five keys, a bodhrán stroke and two
    // guitar colours count as eight.
    const double gainDb =
        EndingPlan::groupGainDbFor(static_cast<int>(colourPitches.size()) + voicedCount);
    const double quarterBpm = in.set.quarterBpmForEntry(in.lastEntryIndex);
    // Converts real time at the last tune's tempo: 10 ms at 120 quarters a minute is 0.02
    // quarters.
    const auto millisecondsInQuarters = [&](double milliseconds) {
        return milliseconds * quarterBpm / 60000.0;
    };

    for (const int program : plan.programs()) {
        // An instrument mixed down to volume 0 gets no chord notes.
        if (in.set.mixFor(program).volume() < 1) continue;
        QString role = roleFor(program, lead);
        // `lengthFactor` knows this role as "support"; without the renaming such a part would get
        // the full length instead of 0.9 of it.
        if (role == u"melody_accompaniment") role = QStringLiteral("support");
        const bool percussion = role == u"percussion";
        // Scaled so that 500 ms equals one pulse, whatever the tempo: 50 ms with a pulse of 1.5
        // quarters gives 0.15 quarters. The roll and colour offsets use the actual tempo instead.
        const double attack = EndingPlan::endingAttackMilliseconds(program) / 500.0 * pulse;
        // The bodhrán rings for a fixed time set by the dance family; the others hold their share
        // of the chord less their attack, so the late start does not push their end back.
        const double duration = percussion
                                    ? percussionRingMilliseconds(family) / 500.0 * pulse
                                    : std::max(lengthFactor(role, program) * length - attack, 0.05);
        const double held = std::min(duration, length);

        int base = percussion ? 76 : 90;
        const Json* plain = json::find(plainVelocities, std::to_string(program));
        if (plain != nullptr && !plain->is_null()) {
            // A velocity listed under the program's number replaces the default base; the role's
            // adjustment and the gain still apply to it.
            base = accompaniment::wholeNumber(*plain, "ending_plain");
        }
        // The clamp to 1..127 comes before the gain, so the gain starts from a valid MIDI
        // velocity.
        const int velocity = EndingPlan::applyGain(
            std::clamp(base + EndingPlan::velocityDeltaForRole(role), 1, 127), gainDb);
        const double anchor = chordStart + attack;

        const std::vector<int>& voicing = voicings[program];
        const bool rolledGuitar = program == programs::guitar && !guitarTrigger;
        // Each group becomes one note: the piano splits by hand, a rolled guitar gives every pitch
        // its own group, and the others sound all their pitches together.
        std::vector<std::vector<int>> groups;
        if (program == programs::piano) {
            // Group 0 takes the keys below the split and group 1 the rest, so key 47 goes to the
            // first and 48 to the second.
            groups.resize(2);
            for (const int pitch : voicing)
                groups[pitch >= kPianoSplitKey ? 1 : 0].push_back(pitch);
        } else if (rolledGuitar) {
            for (const int pitch : voicing) groups.push_back({pitch});
        } else {
            groups.push_back(voicing);
        }

        // Creates an empty list when a joining program has none yet. The ending notes go after the
        // existing ones.
        std::vector<RuntimeNote>& notes = runtimeNotes[program];
        for (std::size_t k = 0; k < groups.size(); ++k) {
            // Only the rolled guitar is staggered: its strings start 0, 10, 20 ms and so on after
            // the anchor.
            const double stagger =
                rolledGuitar ? millisecondsInQuarters(10.0 * static_cast<double>(k)) : 0.0;
            const bool rightHand = program == programs::piano &&
                                   std::all_of(groups[k].begin(), groups[k].end(),
                                               [](int pitch) { return pitch >= kPianoSplitKey; });
            // Left empty when the part's own program plays the note. A rolled guitar under the
            // built-in SoundFont moves to the fretted program, as the colour notes do.
            std::optional<int> outputProgram;
            if (rightHand) {
                outputProgram = kPianoRightHandProgram;
            } else if (program == programs::guitar && in.builtInSoundFont) {
                outputProgram = guitarTrigger ? programs::guitar : kGuitarFrettedProgram;
            }
            // The stagger is taken off the length, so rolled strings start apart but stop
            // together, unless the floor applies. All groups share one `attackAnchor`, which keeps
            // the roll recognisable as a single chord, and `ending` marks them for later passes.
            notes.emplace_back(RuntimeNote::Fields{
                .start = anchor + stagger,
                .duration = std::max(held - stagger, kShortestNote),
                .pitches = percussion ? std::vector<int>{kBodhranStrokeKey} : groups[k],
                .kind = percussion           ? QStringLiteral("u")
                        : role == u"harmony" ? QStringLiteral("c")
                                             : QStringLiteral("n"),
                .beatStrength = beatStrength,
                .accent = 0,
                .velocity = velocity,
                .ornamentVelocity = velocity,
                .serial = serial++,
                .ending = true,
                .supportVelocity = velocity,
                .pianoRightHand = rightHand,
                .outputProgram = outputProgram,
                .attackAnchor = anchor,
            });
        }

        if (program == programs::guitar && guitarTrigger) {
            // Colour notes sit under the trigger at three quarters of its velocity: 80 gives 60.
            const int colourVelocity = static_cast<int>(roundToInt(velocity * 0.75));
            for (std::size_t k = 0; k < colourPitches.size(); ++k) {
                // The first colour note already waits 6 ms, and the next ones follow at 12 and 18,
                // so none coincides with the trigger key.
                const double offset = millisecondsInQuarters(6.0 * static_cast<double>(k) + 6.0);
                notes.emplace_back(RuntimeNote::Fields{
                    .start = anchor + offset,
                    .duration = std::max(duration - offset, kShortestNote),
                    .pitches = {colourPitches[k]},
                    .kind = QStringLiteral("c"),
                    .beatStrength = beatStrength,
                    .accent = 0,
                    .velocity = colourVelocity,
                    .ornamentVelocity = colourVelocity,
                    .serial = serial++,
                    .ending = true,
                    .supportVelocity = colourVelocity,
                    .outputProgram = kGuitarFrettedProgram,
                    .attackAnchor = anchor,
                });
            }
        }
    }

    return EndingChord{
        .start = chordStart, .length = length, .pitchClasses = sonority.pitchClasses()};
}

}  // namespace reelvane::arrangement::detail
