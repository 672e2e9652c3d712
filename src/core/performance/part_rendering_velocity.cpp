// The velocity of a rendered note, step by step: the written or rule velocity, the span's
// energy, the instrument's profile, density, the fiddle engines, phrase dynamics, the record
// before gestures, the gesture, the note's scale and the fiddle's stabiliser.
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/rounding.h"
#include "core/melody/concertina_density_compensation.h"
#include "core/performance/part_rendering_frame.h"
#include "core/performance/pc_performance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reelvane::performance::detail {

using arrangement::RuntimeNote;

namespace {

// Takes 64 bits so that callers can add offsets before the clamp without overflow. The floor is 1
// because a MIDI note-on with velocity 0 acts as a note-off.
int clampVelocity(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, 127)); }

// clamp(round(v x factor)), halves away from zero.
int scaled(int v, double factor) { return clampVelocity(roundToInt(v * factor)); }

// clamp(_pyRound(v x factor)), halves to even.
int pyScaled(int v, double factor) { return clampVelocity(arrangement::pyRound(v * factor)); }

// Tolerates rounding in the span's quarter values, which may come out of divisions.
bool near(double a, double b) { return std::abs(a - b) <= 1e-9; }

}  // namespace

// Runs from 0 on the first note to 1 on the last: index 2 of 5 gives 0.5. A phrase of one note or
// none takes the given value, which also avoids a division by zero.
double phraseProgress(const PhrasePosition& position, double single) {
    if (position.count <= 1) return single;
    return static_cast<double>(position.index) / (position.count - 1);
}

// The starting value for the later steps, which read and overwrite shaping.velocity in turn. A
// support velocity takes precedence over the written one.
void velocityBase(NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    shaping.velocity = note.supportVelocity().value_or(note.velocity());
}

// An empty result and 0 mean different things. Empty leaves PcPerformance::velocity to derive the
// boost from the beat strength, while 0 replaces that boost by none.
std::optional<int> fiddleAccompanimentAccent(const RenderFrame& frame, const NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    if (frame.in.program != 110 || frame.in.role != QLatin1String("melody_accompaniment") ||
        note.supportVelocity().has_value() || note.kind() != QLatin1String("n") || note.grace() ||
        shaping.event == nullptr) {
        return std::nullopt;
    }
    const audio::TempoSpan* span = frame.in.tempoMap.spanAt(note.start());
    if (span == nullptr) return std::nullopt;
    const QString rhythm = note.rhythm().toLower();
    double pulse = 0.0;
    // The rhythm name is not enough: the bar and pulse in force at the note must fit it too, or no
    // accent is given.
    if (rhythm == QLatin1String("jig") && near(span->barQuarters(), 3.0) &&
        near(span->pulseQuarters(), 1.5)) {
        pulse = 1.5;
    } else if (rhythm == QLatin1String("reel") && near(span->barQuarters(), 4.0) &&
               near(span->pulseQuarters(), 2.0)) {
        pulse = 2.0;
    } else {
        return std::nullopt;
    }
    const arrangement::TextureEvent& event = *shaping.event;
    // The event has to last two pulses, 3 quarters for a jig and 4 for a reel, before its pulses
    // are accented.
    if (event.end() - event.start() < 2.0 * pulse - 0.01) return std::nullopt;
    // Measured from the event's origin, which may differ from its start, so the distance can be
    // negative. The note at the origin gets 6 and the one a pulse later gets 3.
    const double d = note.start() - event.origin();
    if (std::abs(d) <= 0.01) return 6;
    if (std::abs(d - pulse) <= 0.01) return 3;
    if (pulse == 2.0) {
        // fmod keeps the sign of its first operand, so -1 is brought back to 1. In a reel,
        // distances of 1, 3 and -1 all give 0, and half beats stay without an accent.
        double beat = std::fmod(d, 2.0);
        if (beat < 0.0) beat += 2.0;
        if (std::abs(beat - 1.0) <= 0.01) return 0;
    }
    return std::nullopt;
}

// The piano and unsupported notes in a style other than plain get a fresh rule velocity that
// discards the one from velocityBase. The remaining notes keep theirs, plus an accent if there is
// one.
void velocityByInstrument(const RenderFrame& frame, NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    const RenderInputs& in = frame.in;
    if (in.program == 0) {
        int v = PcPerformance::pianoVelocity(
            note.accent(), in.pianoDynamics, shaping.pianoBassChord, note.serial(),
            note.structuralAttack(), in.seed, note.beatStrength(), note.pianoPhraseGain());
        // Applied after the piano rule has clamped its value: 60 becomes 66.
        if (note.pianoRightHand()) v = scaled(v, 1.1);
        shaping.velocity = v;
        return;
    }
    const std::optional<int> accent = fiddleAccompanimentAccent(frame, shaping);
    if (!note.supportVelocity().has_value() && frame.style != QLatin1String("plain")) {
        std::int64_t v = PcPerformance::velocity(in.role, frame.style, shaping.index, accent,
                                                 note.beatStrength()) +
                         note.accent() + (in.program == -1 ? 10 : 0);
        // A slow swell over 8 quarters of score position: it adds 4 at quarter 2, nothing at 4 and
        // takes 4 away at 6.
        if (in.program >= 21 && in.program <= 23) {
            v += arrangement::pyRound(4.0 * std::sin(std::numbers::pi * note.start() / 4.0));
        }
        shaping.velocity = clampVelocity(v);
        return;
    }
    // Support notes never carry an accent, so this branch acts on plain-style notes alone.
    if (accent.has_value()) {
        shaping.velocity = clampVelocity(static_cast<std::int64_t>(shaping.velocity) + *accent);
    }
}

// Notes outside an event are lowered slightly, by 0.95. The piano is left out, as is the plain
// style.
void velocitySpanIntensity(const RenderFrame& frame, NoteShaping& shaping) {
    if (frame.style == QLatin1String("plain") || frame.in.program == 0) return;
    const double factor = shaping.event != nullptr ? shaping.event->intensity() : 0.95;
    shaping.velocity = pyScaled(shaping.velocity, factor);
}

// An absolute velocity from the profile throws away what the earlier steps built up; otherwise its
// delta is added to that.
void velocityProfile(const RenderFrame& frame, NoteShaping& shaping) {
    if (frame.profile == nullptr) return;
    const melody::MelodyPerformanceContext& context = *shaping.context;
    if (const std::optional<int> absolute = frame.profile->velocityFor(context)) {
        shaping.velocity = clampVelocity(*absolute);
    } else {
        shaping.velocity = clampVelocity(static_cast<std::int64_t>(shaping.velocity) +
                                         frame.profile->velocityDeltaFor(context));
    }
}

// Keeps the concertina's recent onsets and sounding ends in the frame from note to note. Notes
// must arrive in start order, since old onsets are dropped from the front only.
void velocityDensityEnginesDynamics(RenderFrame& frame, NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    const RenderInputs& in = frame.in;
    if (in.program == 21) {
        const audio::TempoSpan* span = in.tempoMap.spanAt(note.start());
        // The onset window reaches back half a pulse, or half a quarter where no span is found.
        const double halfPulse = span != nullptr ? span->pulseQuarters() / 2.0 : 0.5;
        while (!frame.concertinaOnsets.empty() &&
               frame.concertinaOnsets.front() < note.start() - halfPulse) {
            frame.concertinaOnsets.pop_front();
        }
        std::erase_if(frame.concertinaEnds,
                      [&note](double end) { return end <= note.start() + 0.0001; });
        const int pitches = static_cast<int>(note.pitches().size());
        // The note's own pitches are added to both counts because they are stored only afterwards.
        // A two-pitch chord over one sounding note is rated as three sounding.
        shaping.velocity = clampVelocity(
            static_cast<std::int64_t>(shaping.velocity) +
            melody::ConcertinaDensityCompensation::velocityDelta(
                static_cast<int>(frame.concertinaEnds.size()) + pitches,
                static_cast<int>(frame.concertinaOnsets.size()) + pitches, shaping.role));
        // One entry per pitch, so a chord weighs as much as the same number of single notes.
        for (int k = 0; k < pitches; ++k) {
            frame.concertinaOnsets.push_back(note.start());
            frame.concertinaEnds.push_back(note.start() + note.duration());
        }
    }

    // At most one of these gains applies, in this order of precedence, so a triplet inside a bow
    // group is not scaled twice.
    if (shaping.triplet != nullptr) {
        shaping.velocity = scaled(shaping.velocity, shaping.triplet->gain);
    } else if (shaping.compensation != nullptr) {
        // The boost comes on top of the scaled value: 80 with a gain of 0.9 and a boost of 4 gives
        // 76.
        shaping.velocity = clampVelocity(shaping.compensation->velocityBoost +
                                         roundToInt(shaping.velocity * shaping.compensation->gain));
    } else if (shaping.bowGroup != nullptr) {
        shaping.velocity = scaled(shaping.velocity, shaping.bowGroup->gain);
    } else if (shaping.into != nullptr &&
               shaping.into->articulation == melody::FiddleArticulation::legato) {
        shaping.velocity = scaled(shaping.velocity, shaping.into->gain);
    }

    const DynamicExpression dynamics = DynamicEngine::expression(
        note.accent(), in.program, in.dynamicRange, in.role, phraseProgress(shaping.position, 1.0));
    shaping.velocity = clampVelocity(dynamics.velocityOffset +
                                     roundToInt(shaping.velocity * dynamics.velocityFactor));
}

// Leaves shaping.velocity alone and only records whether the strum is strong. Notes sent to
// another output program get no entry.
void velocityGuitarStrum(const RenderFrame& frame, NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    if (frame.in.program != 24 || note.outputProgram().value_or(24) != 24) return;
    int strum = pyScaled(shaping.velocity, note.velocityScale());
    if (frame.in.instrumentDynamics == set_builder::InstrumentDynamics::soft) {
        strum = pyScaled(strum, 0.8);
    }
    // The limit is exclusive. With a scale of 1 and soft dynamics, 105 becomes 84 and is not
    // strong, while 106 becomes 85 and is.
    frame.in.strongStrumBySerial[note.serial()] = strum > 84;
}

// Has to run before velocityGesture, since velocityFiddleStabilizer measures the gesture against
// this value. The scale enters the record only; shaping.velocity stays unscaled until
// velocityScale.
void velocityBeforeGestures(const RenderFrame& frame, NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    shaping.beforeGestures = pyScaled(shaping.velocity, note.velocityScale());
    frame.in.velocityBySerial[note.serial()] = shaping.beforeGestures;
}

// A gesture table, where there is one, replaces the expression's delta instead of adding to it.
void velocityGesture(const RenderFrame& frame, NoteShaping& shaping) {
    const int delta = frame.gestures.empty()
                          ? shaping.expression.velocityDelta
                          : frame.gestures[static_cast<std::size_t>(shaping.index)].velocityDelta;
    shaping.velocity = clampVelocity(static_cast<std::int64_t>(shaping.velocity) + delta);
}

void velocityScale(RenderFrame& frame, NoteShaping& shaping) {
    const RuntimeNote& note = *shaping.note;
    // The first program -1 note of an anchor stores its unscaled velocity, and later ones scale
    // that instead of their own. If the first has 90, a second with 70 and a scale of 0.5 comes
    // out at 45.
    if (frame.in.program == -1 && note.attackAnchor().has_value()) {
        const int stored =
            frame.anchorVelocities.try_emplace(*note.attackAnchor(), shaping.velocity)
                .first->second;
        shaping.velocity = pyScaled(stored, note.velocityScale());
        return;
    }
    if (std::abs(note.velocityScale() - 1.0) > 0.0001) {
        shaping.velocity = pyScaled(shaping.velocity, note.velocityScale());
    }
}

// Runs after velocityGesture and velocityScale and replaces their outcome by the stabilised one.
// The stabiliser pointer is used unchecked, so the frame must hold one for program 110.
void velocityFiddleStabilizer(RenderFrame& frame, NoteShaping& shaping) {
    if (frame.in.program != 110) return;
    const RuntimeNote& note = *shaping.note;
    // The change since the record, centred on 64 so that 64 means none. With 80 recorded and 86
    // now, the deviation is 70.
    const int deviation =
        clampVelocity(static_cast<std::int64_t>(shaping.velocity) - shaping.beforeGestures + 64);
    melody::FiddleStabilizerNote stabilized;
    stabilized.tripletStart = shaping.triplet != nullptr && shaping.triplet->position == 0;
    stabilized.lastInPhrase = shaping.groupEnd;
    stabilized.dynamicRange = frame.in.dynamicRange;
    stabilized.phrasePosition = shaping.position.index;
    stabilized.phraseStart = shaping.position.index == 0;
    stabilized.beatWeight = note.beatStrength();
    stabilized.phraseProgress = phraseProgress(shaping.position, 1.0);
    stabilized.rhythm = note.rhythm();
    stabilized.structuralAttack = note.structuralAttack();
    stabilized.deviation = deviation;
    // Accents of either sign count as strong from a size of 2.
    stabilized.strongAccent = std::abs(note.accent()) >= 2;
    const int result = frame.stabilizer->stabilize(stabilized);
    // Undoes the centring: a result of 67 on a record of 80 gives 83.
    shaping.velocity =
        clampVelocity(static_cast<std::int64_t>(shaping.beforeGestures) + result - 64);
}

int velocityResult(const NoteShaping& shaping) { return shaping.velocity; }

}  // namespace reelvane::performance::detail
