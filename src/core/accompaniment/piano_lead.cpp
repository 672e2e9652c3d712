// The piano lead and the piano's final chord.
#include "core/accompaniment/piano_lead.h"

#include "core/accompaniment/ending_sonority.h"
#include "core/accompaniment/harmony_frame.h"
#include "core/accompaniment/melody_support_rhythm.h"
#include "core/accompaniment/piano_voicing.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/containers.h"
#include "core/foundation/json.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <optional>

namespace reelvane::accompaniment {
namespace {

using arrangement::RuntimeNote;
using audio::pitchClass;
using nlohmann::ordered_json;
using set_builder::AccompanimentRichness;

// Turns the tune's melody into right-hand piano notes, adds chord tones under some of them, and
// separately builds the piano's keys for the set's final chord. The lead walks the melody elements
// in order, emitting each note and then its companions, with one serial counter and the last
// companion keys carried from note to note. Random draws are keyed by element position, not by how
// many draws came before, so skipping one note leaves the others' draws alone. The ending
// functions share no state with the lead and return plain keys.
constexpr int kPiano = 0;
constexpr int kPianoSecondVoice = 100;
constexpr double kStrongBeat = 0.72;

// Holds what a melody note and its companions have in common. The caller must still set duration,
// pitches and serial, and a companion also overrides the kind.
RuntimeNote::Fields leadFields(const RuntimeNote& melody, bool strong) {
    RuntimeNote::Fields fields;
    fields.start = melody.start();
    fields.kind = QStringLiteral("n");
    fields.beatStrength = melody.beatStrength();
    fields.accent = melody.accent() + 7;
    fields.velocity = melody.velocity();
    fields.ornamentVelocity = melody.ornamentVelocity();
    fields.structuralAttack = strong;
    fields.pianoRightHand = true;
    fields.outputProgram = kPianoSecondVoice;
    return fields;
}

}  // namespace

bool pianoLeadsMelody(const set_builder::TradSet& set) {
    const std::vector<int> programs = set.enabledMusicalPrograms();
    // The set's lead plays the tune whatever the piano's mix says: a piano lead with only the
    // support role would otherwise sound no melody at all (and, without the piano among the
    // accompaniment, nothing).
    return contains(programs, kPiano) &&
           (set.leadInstrumentProgram() == kPiano ||
            set.melodyRoleFor(kPiano) == set_builder::MelodyRole::guide);
}

std::vector<int> pianoLeadCompanionKeys(int melody, const std::vector<int>& classes,
                                        const std::vector<int>& previous, int count) {
    struct Candidate {
        int key;
        int cost;
    };
    std::vector<Candidate> candidates;
    // The floor of 48 narrows the range for low melodies: key 51 leaves only 48, and 50 or lower
    // leaves no candidate.
    for (int key = std::max(melody - 12, 48); key <= melody - 3; ++key) {
        if (!contains(classes, pitchClass(key))) continue;
        // Without earlier companions the target is a fourth below. For melody 74 and classes 2, 7
        // and 11, the candidates 62, 67 and 71 cost 7, 2 and 2, so the tie puts 71 first, then 67.
        int cost = std::abs(melody - 5 - key);
        if (!previous.empty()) {
            cost = std::numeric_limits<int>::max();
            // With earlier companions the nearest of them sets the cost, which keeps the inner
            // voice moving in small steps: after 66, key 67 costs 1 and 71 costs 5.
            for (int before : previous) cost = std::min(cost, std::abs(key - before));
        }
        candidates.push_back({key, cost});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.key > b.key;
    });
    std::vector<int> taken;
    for (const Candidate& candidate : candidates) {
        if (static_cast<int>(taken.size()) >= count) break;
        // Skipping close neighbours can leave fewer keys than asked for. The result is in order of
        // preference, not of pitch.
        const bool crowded = std::any_of(taken.begin(), taken.end(), [&](int other) {
            return std::abs(other - candidate.key) <= 2;
        });
        if (!crowded) taken.push_back(candidate.key);
    }
    return taken;
}

PianoLeadResult makePianoLead(const PianoLeadInputs& inputs) {
    assert(inputs.tuneMap != nullptr && inputs.texturePlan != nullptr);
    const ordered_json& tune = *inputs.tuneMap;
    // A missing duration or a tune map that is no object counts as 0.
    const double duration =
        tune.is_object() ? json::optNumber(tune, "duration").value_or(0.0) : 0.0;
    const std::vector<HarmonyFrame> frames = harmonyFrames(tune, ordered_json::array(), duration);

    // An empty slot stands for an element that yields no note. It stays in the list so that later
    // elements keep their index, which feeds both the serial and the seeded draw.
    std::vector<std::optional<ordered_json>> elements;
    if (inputs.reel) {
        elements = MelodySupportRhythm::reelLeadDuplets(inputs.melody);
    } else {
        elements.assign(inputs.melody.begin(), inputs.melody.end());
    }

    PianoLeadResult result;
    std::int64_t serial = inputs.serialStart;
    std::vector<int> previous;
    const bool rich = inputs.richness == AccompanimentRichness::rich;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // The serial is spent before any check, so skipped elements leave a gap and nextSerial
        // still counts every element.
        const std::int64_t s = serial++;
        if (!elements[i]) continue;
        const RuntimeNote melody = RuntimeNote::fromJson(*elements[i], s, inputs.offset);
        const double d = melody.duration();
        // Written as a negation so that a NaN duration is skipped as well.
        if (melody.pitches().empty() || !(d > 0.0)) continue;
        // The last pitch stands for the melody when companions are chosen; the written note keeps
        // all its pitches.
        const int key = melody.pitches().back();
        const bool strong = melody.beatStrength() >= kStrongBeat;
        const arrangement::TextureEvent* event = inputs.texturePlan->at(melody.start());
        // A closing note lasts at least a quarter and reaches within 0.1 of the end of a
        // phrase-ending event. With an event ending at 16, a one-quarter note at 14.95 ends at
        // 15.95 and qualifies.
        const bool closing = d >= 1.0 && event != nullptr && event->phraseEnd() &&
                             melody.start() + d >= event->end() - 0.1;

        RuntimeNote::Fields written = leadFields(melody, strong);
        written.duration = d;
        written.pitches = melody.pitches();
        written.serial = s;
        written.tie = melody.tie();
        written.grace = melody.grace();
        result.notes.emplace_back(std::move(written));

        // The melody note is already stored at this point, so each exit from here on costs only
        // its companions.
        if (inputs.richness == AccompanimentRichness::conservative || melody.grace() ||
            melody.tie() || d < 0.75 || !(strong || closing)) {
            continue;
        }
        const double draw = arrangement::seededVariation(
            inputs.seed, {1170, inputs.entryIndex, inputs.repeat, static_cast<std::int64_t>(i)});
        // A draw of 0.4 adds companions in rich style but not in session style.
        if (draw >= (rich ? 0.55 : 0.3)) continue;
        const double tuneTime = melody.start() - inputs.offset;
        // The tolerance moves both edges slightly early, so a note at 3.9995 takes the chord that
        // starts at 4 rather than the one ending there.
        const auto frame = std::find_if(frames.begin(), frames.end(), [&](const HarmonyFrame& h) {
            return h.start() <= tuneTime + kQuarterEpsilon && tuneTime + kQuarterEpsilon < h.end();
        });
        // A melody key foreign to the chord gets no companions, since chord tones under it could
        // clash.
        if (frame == frames.end() || !contains(frame->classes(), pitchClass(key))) continue;
        const std::vector<int> taken =
            pianoLeadCompanionKeys(key, frame->classes(), previous, rich && d >= 1.5 ? 2 : 1);
        for (int companionKey : taken) {
            RuntimeNote::Fields companion = leadFields(melody, strong);
            // Companions stop with their chord even if the melody holds on: a two-quarter note at
            // 3 over a chord ending at 4 gets companions of 1 quarter.
            companion.duration = std::min(d, frame->end() - tuneTime);
            companion.pitches = {companionKey};
            companion.kind = QStringLiteral("c");
            companion.serial = serial++;
            companion.velocityScale = 0.75;
            companion.pianoChordSustainEnd =
                std::min(melody.start() + d, inputs.offset + frame->end());
            result.notes.emplace_back(std::move(companion));
        }
        // When no key was found the older companions remain the reference for the next note.
        if (!taken.empty()) previous = taken;
    }
    result.nextSerial = serial;
    return result;
}

std::vector<int> pianoEndingVoicingFor(const EndingSonority& sonority,
                                       AccompanimentRichness richness, bool leads) {
    PianoFrame frame;
    frame.bass = sonority.rootPitchClass() + 36;
    for (int c : sonority.pitchClasses()) frame.chord.push_back(c + 48);
    // Only keys are returned, so these velocities never reach the caller. The fixed tag and seed 0
    // below keep the left-hand pair the same in every set for the same sonority.
    frame.bassVelocity = 60;
    frame.chordVelocity = 60;
    const std::array<std::int64_t, 1> tags{126};
    std::vector<int> keys = pianoLeftHandVoicing(frame, tags, 0);
    // Raised by whole octaves to keep the pitch class: 38 becomes 50, while 48 and above stay as
    // they are.
    int top = sonority.sourceMidi();
    while (top < 48) top += 12;
    keys.push_back(top);
    const int count = richness == AccompanimentRichness::conservative ? 0
                      : richness == AccompanimentRichness::session    ? 1
                                                                      : 2;
    for (int companion : pianoRightHandCompanions(top, frame.chord, !leads, count)) {
        keys.push_back(companion);
    }
    return keys;
}

std::vector<int> pianoEndingVoicing(const EndingSonority& sonority,
                                    const set_builder::TradSet& set) {
    return pianoEndingVoicingFor(sonority, set.effectiveAccompanimentRichness(),
                                 pianoLeadsMelody(set));
}

}  // namespace reelvane::accompaniment
