// The last stage of a rendered melody note: played as it is, tagged with a technique, given
// companions, or replaced by a figure of short notes (graces, rolls, cuts, taps, triplets,
// repeats).
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/rounding.h"
#include "core/performance/auto_technique.h"
#include "core/performance/part_rendering_frame.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace reelvane::performance::detail {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;

namespace {

bool oneOf(const QString& name, std::initializer_list<const char*> names) {
    return std::ranges::any_of(names, [&name](const char* n) { return name == QLatin1String(n); });
}

// The flute and the general figures shape these three names alike; the whistle's tagging knows
// only the plain roll.
bool isRoll(const QString& name) { return oneOf(name, {"roll", "longRoll", "crann"}); }

// Whether a planned note is played as it is, without a figure or companions.
bool gated(const RenderFrame& frame, const NoteShaping& shaping) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    static constexpr std::array figurePrograms{21, 40, 73, 78, 109, 110};
    // Passing this gate guarantees exactly one pitch, which the later stages rely on when they
    // read the front pitch. An ornament already recorded within 0.25 quarters of the start also
    // closes it, so ornaments don't crowd together.
    return frame.level == QLatin1String("abc") || frame.unadorned.contains(shaping.index) ||
           !frame.planned.contains(shaping.index) ||
           in.ornamentStarts.anyWithin(note.start(), 0.25) || in.role == QLatin1String("harmony") ||
           std::ranges::find(figurePrograms, in.program) == figurePrograms.end() ||
           note.kind() != QLatin1String("n") || note.pitches().size() != 1 || note.grace() ||
           note.tie().has_value() || note.duration() < 0.5;
}

// A note of a figure: the runtime note's serial and every flag off unless given.
RenderedNote figureNote(const RuntimeNote& note, double start, double duration, int pitch,
                        int velocity, bool autoOrnament, const QString& rhythm,
                        std::optional<int> outputProgram = std::nullopt) {
    // The floor of 1 matters because figures subtract fixed amounts from the velocity: a start of
    // 8 less 10 would otherwise be negative.
    return RenderedNote({.start = start,
                         .duration = duration,
                         .pitches = {pitch},
                         .velocity = std::max(1, velocity),
                         .serial = note.serial(),
                         .autoOrnament = autoOrnament,
                         .rhythm = rhythm,
                         .outputProgram = outputProgram});
}

// Converts quarters at the note's rounded local tempo, so 0.5 quarters at 120 BPM is 250 ms. The
// tempo must not be 0.
double lengthMs(const NoteShaping& shaping) {
    return shaping.performedLength * 60000.0 / shaping.localBpm;
}

// The flute plays the short notes inside a phrase on its short-note voice.
void addFluteMain(const NoteShaping& shaping, const RenderedNote& main,
                  std::vector<RenderedNote>& output) {
    // At 120 BPM a note of 0.2 quarters lasts 100 ms and switches to program 173. The first note
    // of a phrase group keeps the main voice however short it is.
    if (shaping.position.index != 0 && lengthMs(shaping) < 110.0) {
        output.push_back(main.copyWithOutputProgram(173));
    } else {
        output.push_back(main);
    }
}

// Moves by octaves into 61 to 90: 59 becomes 71 and 93 becomes 81. The range is wider than an
// octave, so the second loop can't push a pitch back under the lower bound.
int foldFlute(int pitch) {
    while (pitch < 61) pitch += 12;
    while (pitch > 90) pitch -= 12;
    return pitch;
}

std::optional<QString> whistleTag(const RenderFrame& frame, const NoteShaping& shaping,
                                  const QString& name) {
    const RuntimeNote& note = *shaping.note;
    const audio::TempoMap& tempo = frame.in.tempoMap;
    const double e = shaping.performedStart;
    // Measured through the tempo map at both ends, so a tempo change during the note counts,
    // unlike in lengthMs.
    const double t = tempo.millisecondsAt(e + shaping.performedLength) - tempo.millisecondsAt(e);
    // Without a texture event the offset is 0 and the bar index below is 0, so the note is treated
    // as standing at the origin of an even bar and may take a cut.
    const double d = shaping.event != nullptr ? note.start() - shaping.event->origin() : 0.0;
    const bool atOrigin = std::abs(d) < 0.01;
    const audio::TempoSpan* span = tempo.spanAt(note.start());
    // The bar end is judged by where the note stops: in a bar of 4 quarters, an offset of 3.5 and
    // a length of 0.5 reach 4.0, past the limit of 3.99.
    const bool barEnd = span != nullptr && d + note.duration() >= span->barQuarters() - 0.01;
    const bool open = !barEnd && !shaping.groupEnd;
    const int barIndex = shaping.event != nullptr ? shaping.event->barIndex() : 0;
    const bool cutAllowed = shaping.position.index == 0 || (atOrigin && barIndex % 2 == 0);
    QString letters;
    for (const QChar c : note.rhythm().toLower()) {
        // Dropping everything but a to z lets "Jig" with a stray space or digit still match, while
        // "slip jig" becomes "slipjig" and doesn't.
        if (c >= u'a' && c <= u'z') letters.append(c);
    }
    const bool jig = letters == QLatin1String("jig");
    // A roll survives only at the origin in a jig with 260 ms or more. Any other roll drops to the
    // next test and may become a cut: at the start of a phrase in a reel, 300 ms is enough for
    // that.
    if (name == QLatin1String("roll") && open && jig && atOrigin && t >= 260.0) return name;
    if (oneOf(name, {"cut", "roll"}) && open && cutAllowed && t >= 90.0) {
        return QStringLiteral("cut");
    }
    if (name == QLatin1String("tap") && open && t >= 90.0) return name;
    // A slide may close a phrase group but not a bar, hence barEnd here in place of open.
    if (name == QLatin1String("slide") && !barEnd && t >= 180.0) return name;
    return std::nullopt;
}

// Figure notes one after another from the performed start; lengths in milliseconds.
struct FluteStep {
    int pitch;
    double milliseconds;
    int velocity;
    // Marks the short ornament notes, which are flagged as automatic ornaments and sent to output
    // program 173.
    bool grace;
};

// On false nothing has been added, and the caller must still output the main note.
bool fluteFigure(const NoteShaping& shaping, const QString& name, int o,
                 std::vector<RenderedNote>& output) {
    const RuntimeNote& note = *shaping.note;
    const double t = lengthMs(shaping);
    const bool slow = shaping.context.has_value()
                          ? shaping.context->isAir() || shaping.context->isWaltz()
                          : false;
    const int p = foldFlute(note.pitches().front());
    // A missing neighbour falls back to the note's own pitch, so a roll is still possible and
    // simply repeats that pitch. Cuts and taps below insist on a real neighbour.
    const int upper = foldFlute(note.upper().value_or(note.pitches().front()));
    const int lower = foldFlute(note.lower().value_or(note.pitches().front()));
    std::vector<FluteStep> steps;
    if (isRoll(name) && t >= (slow ? 500.0 : 260.0)) {
        // The three main notes share 80% of the time and the two graces take 9% and 11%, so the
        // roll fills the note exactly. At 300 ms the steps are 81.6, 27, 64.8, 33 and 93.6 ms.
        const double t2 = 0.8 * t;
        steps = {{p, 0.34 * t2, o, false},
                 {upper, 0.09 * t, o - 10, true},
                 {p, 0.27 * t2, o, false},
                 {lower, 0.11 * t, o - 10, true},
                 {p, 0.39 * t2, o, false}};
    } else if (((name == QLatin1String("cut") && note.upper().has_value()) ||
                (name == QLatin1String("tap") && note.lower().has_value())) &&
               t >= 90.0) {
        const bool cut = name == QLatin1String("cut");
        // The last step takes whatever the first two leave, so the total is always t: a cut on a
        // 200 ms note outside airs and waltzes gives 36, 20 and 144 ms.
        const double head = (slow ? 0.22 : 0.18) * t;
        const double grace = (cut ? 0.1 : 0.12) * t;
        steps = {{p, head, o, false},
                 {cut ? upper : lower, grace, static_cast<int>(roundToInt(0.78 * o)), true},
                 {p, t - head - grace, o, false}};
    } else {
        return false;
    }
    const double bpm = shaping.localBpm;
    double at = shaping.performedStart;
    for (const FluteStep& step : steps) {
        // Uses the same tempo as lengthMs, so the steps add up to the performed length again.
        const double quarters = step.milliseconds * bpm / 60000.0;
        output.push_back(figureNote(note, at, quarters, step.pitch, step.velocity, step.grace,
                                    note.rhythm(),
                                    step.grace ? std::optional<int>(173) : std::nullopt));
        at += quarters;
    }
    return true;
}

// Figures of the fiddle, the accordions, the concertina, the pipes and the banjo, built from
// the written length.
bool otherFigure(const NoteShaping& shaping, const RenderedNote& main, const QString& name, int o,
                 bool fiddle, std::vector<RenderedNote>& output) {
    // Adds the notes to the output itself on both outcomes; the return value only says whether an
    // ornament was made. Positions start from the performed start but are spaced by the written
    // length.
    const RuntimeNote& note = *shaping.note;
    const double h = note.duration();
    const double e = shaping.performedStart;
    const int p = note.pitches().front();
    const QString none;
    // Rolls under 0.75 quarters fall through to the last case and become a single grace note from
    // above. The five shares add up to 1.
    if (isRoll(name) && h >= 0.75) {
        const std::array<double, 5> shares{0.28, 0.08, 0.2, 0.08, 0.36};
        const std::array<int, 5> pitches{p, note.upper().value_or(p), p, note.lower().value_or(p),
                                         p};
        const std::array<int, 5> drops =
            fiddle ? std::array<int, 5>{2, 7, 4, 7, 3} : std::array<int, 5>{0, 7, 0, 7, 0};
        double at = e;
        for (std::size_t k = 0; k < shares.size(); ++k) {
            output.push_back(
                figureNote(note, at, shares[k] * h, pitches[k], o - drops[k], k % 2 == 1, none));
            at += shares[k] * h;
        }
        return true;
    }
    if (name == QLatin1String("reedRepeat")) {
        output.push_back(figureNote(note, e, 0.4 * h, p, o, false, none));
        // Each stroke lasts 0.4 of the length and the second starts halfway, leaving a gap so that
        // the pitch is heard twice: for one quarter, 0 to 0.4 and 0.5 to 0.9.
        output.push_back(figureNote(note, e + h / 2.0, 0.4 * h, p, o - 4, true, none));
        return true;
    }
    if (oneOf(name, {"tap", "triplet", "bowedTriplet", "staccatoTriplet"})) {
        const bool tap = name == QLatin1String("tap");
        const int middle = (tap ? note.lower() : note.upper()).value_or(p);
        // Each note is a little shorter than its third, which separates the attacks: with 1.5
        // quarters the onsets are 0, 0.5 and 1.0, and the lengths 0.47, or 0.45 when bowed.
        const double length = (name == QLatin1String("bowedTriplet") ? 0.9 : 0.94) * h / 3.0;
        const std::array<int, 3> pitches{p, middle, p};
        const std::array<int, 3> drops =
            fiddle ? std::array<int, 3>{2, 6, 3} : std::array<int, 3>{0, 7, 0};
        for (std::size_t k = 0; k < pitches.size(); ++k) {
            output.push_back(figureNote(note, e + static_cast<double>(k) * h / 3.0, length,
                                        pitches[k], o - drops[k], k == 1, none));
        }
        return true;
    }
    // Every name not handled above ends here as one grace note, from below for a slide or pop and
    // from above otherwise.
    const std::optional<int> neighbour =
        oneOf(name, {"slide", "pop"}) ? note.lower() : note.upper();
    // With no neighbour to start from, the main note is added unchanged, and false keeps its start
    // out of the ornament record.
    if (!neighbour.has_value()) {
        output.push_back(main);
        return false;
    }
    // The grace takes 18% of the length, capped at 0.1 quarters: 0.5 gives 0.09, and 1.0 gives
    // 0.1.
    const double g = std::min(0.18 * h, 0.1);
    output.push_back(figureNote(note, e, 0.9 * g, *neighbour, o - 8, true, none));
    // The main note gives up the time of the grace but keeps at least 0.03 quarters. It holds the
    // shaped velocity, even in the plain style where the grace starts from the ornament velocity.
    output.push_back(RenderedNote({.start = e + g,
                                   .duration = std::max(shaping.performedLength - g, 0.03),
                                   .pitches = note.pitches(),
                                   .velocity = main.velocity(),
                                   .serial = note.serial()}));
    return true;
}

}  // namespace

bool roomForFigure(const RenderFrame& frame, const NoteShaping& shaping) {
    const std::size_t next = static_cast<std::size_t>(shaping.index) + 1;
    if (next >= frame.notes.size()) return true;
    const RuntimeNote& note = *shaping.note;
    const RuntimeNote& following = frame.notes[next];
    const double h = note.duration();
    // A one-quarter note followed at once by a beat strength of 0.5 is crowded, but with 0.95 it
    // has room. Under 0.75 quarters the next beat's strength no longer helps. A rest of more than
    // 0.1 quarters, or being the last note, always gives room.
    const bool crowded = h < 1.5 && following.start() <= note.start() + h + 0.1 &&
                         (following.beatStrength() < 0.9 || h < 0.75);
    return !crowded;
}

int figureVelocity(const RenderFrame& frame, const NoteShaping& shaping, const RenderedNote& main) {
    return frame.style == QLatin1String("plain") ? shaping.note->ornamentVelocity()
                                                 : main.velocity();
}

void renderFigures(RenderFrame& frame, const NoteShaping& shaping, const RenderedNote& main,
                   std::vector<RenderedNote>& output) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    if (gated(frame, shaping)) {
        if (in.program == 73) {
            addFluteMain(shaping, main, output);
        } else {
            output.push_back(main);
        }
        return;
    }
    const bool room = roomForFigure(frame, shaping);
    // Companions come before any technique, and a note that gains them is finished: it takes no
    // figure and its start isn't recorded as an ornament.
    if (renderCompanions(frame, shaping, main, room, output)) return;

    std::optional<QString> name;
    if (frame.profile != nullptr) {
        // The planner also sees the notes rendered so far, so its choice can depend on the order
        // in which notes are processed.
        name =
            frame.profile->planner().techniqueFor(*shaping.context, in.ornamentIntensity, output);
    }
    // The automatic choice is used only when there is no profile or its planner names nothing.
    if (!name.has_value() || name->isEmpty()) {
        name = autoTechnique(in.program, note, frame.level, in.seed, in.programIndex, shaping.index,
                             room);
    }

    renderTechnique(frame, shaping, main, *name, output);
}

void renderTechnique(RenderFrame& frame, const NoteShaping& shaping, const RenderedNote& main,
                     const QString& name, std::vector<RenderedNote>& output) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    const int o = figureVelocity(frame, shaping, main);
    bool figured = false;
    if (in.program == 78) {
        const std::optional<QString> tag = whistleTag(frame, shaping, name);
        if (tag.has_value()) {
            output.push_back(main.copyWith({.technique = *tag}, main.tie()));
            figured = true;
        } else {
            output.push_back(main);
        }
    } else if (in.program == 73) {
        if (name == QLatin1String("slide")) {
            output.push_back(main.copyWith({.technique = name}, main.tie()));
            figured = true;
        } else {
            figured = fluteFigure(shaping, name, o, output);
            if (!figured) addFluteMain(shaping, main, output);
        }
    } else {
        // Unlike the flute branch, no fallback is needed here, because otherFigure has already
        // added the main note when it returns false.
        figured = otherFigure(shaping, main, name, o, in.program == 110, output);
    }
    // Only a real tag or figure is recorded. The gate reads these starts, so recording a plain
    // note would needlessly block ornaments near it.
    if (figured) in.ornamentStarts.add(note.start());
}

}  // namespace reelvane::performance::detail
