// The piano part of one pass: frames from the compiled piano part, then bar by bar and pulse by
// pulse a left-hand pair and right-hand figures with companions.
#include "core/accompaniment/piano_part.h"

#include "core/accompaniment/piano_bars.h"
#include "core/accompaniment/piano_guitar_avoidance.h"
#include "core/accompaniment/piano_voicing.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/arrangement/texture_plan.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

namespace reelvane::accompaniment {
namespace {

using arrangement::InstrumentRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using nlohmann::ordered_json;
using set_builder::AccompanimentRichness;

// Writes one pass of piano from a compiled part: chord frames are read from its notes, bars are
// laid, and at each pulse position a left-hand chord and a right-hand figure are decided by
// density, role and seeded draws. The writer carries the serial counter, the last right-hand
// voicing and the time of the last figure from position to position, so positions must be visited
// in time order. Work is done in tune quarters and the offset is added when a note is stored. If
// guitar avoidance is given, it replaces the finished left hand and renumbers all notes.
constexpr int kPiano = 0;
constexpr int kPianoSecondVoice = 100;

// The row is picked by the figure's enum value, so the rows must stay in the enum's order. The
// column is the note's place in the figure.
constexpr std::array<std::array<int, 4>, 4> kFigureAccents{{
    {-3, 0, -2, 1},   // broken
    {-4, -2, 0, 2},   // ascending
    {1, 0, -2, -4},   // descending
    {-3, -1, 2, -2},  // upDown
}};

PianoFigure chooseFigure(double f, PianoVoicingMode mode) {
    // The bands are cumulative limits. In light mode broken takes 0.55 of the range, ascending
    // 0.18, descending 0.17 and upDown 0.1. A draw of 0.6 gives ascending in light mode but
    // descending in the others.
    const std::array<double, 3> bands = mode == PianoVoicingMode::light
                                            ? std::array<double, 3>{0.55, 0.73, 0.9}
                                            : std::array<double, 3>{0.34, 0.55, 0.76};
    if (f < bands[0]) return PianoFigure::broken;
    if (f < bands[1]) return PianoFigure::ascending;
    if (f < bands[2]) return PianoFigure::descending;
    return PianoFigure::upDown;
}

// Starting chance of a right-hand figure at a position, before the adjustments for half, repeat,
// phrase end and density.
double rightHandBase(PianoVoicingMode mode) {
    switch (mode) {
        case PianoVoicingMode::abc:
            return 0.5;
        case PianoVoicingMode::light:
            return 0.66;
        case PianoVoicingMode::full:
            return 0.8;
    }
    return 0.66;
}

// The result goes to pianoRightHandCompanions as the number of companions, so the values matter
// and not just their order.
int richnessIndex(AccompanimentRichness richness) {
    switch (richness) {
        case AccompanimentRichness::conservative:
            return 0;
        case AccompanimentRichness::session:
            return 1;
        case AccompanimentRichness::rich:
            return 2;
    }
    return 1;
}

// The start of the first frame more than 0.001 after a time, or infinity.
double nextFrameStart(const std::vector<PianoFrame>& frames, double time) {
    for (const PianoFrame& frame : frames) {
        if (frame.start > time + kQuarterEpsilon) return frame.start;
    }
    // Infinity lets callers take the minimum with their own end without a special case for the
    // last frame.
    return std::numeric_limits<double>::infinity();
}

std::vector<RuntimeNote> readNotes(std::span<const ordered_json> maps) {
    std::vector<RuntimeNote> notes;
    notes.reserve(maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // Offset 0 keeps the notes on the tune's timeline, and the list index serves as a
        // temporary serial.
        notes.push_back(RuntimeNote::fromJson(maps[i], static_cast<std::int64_t>(i), 0.0));
    }
    const auto byStart = [](const RuntimeNote& a, const RuntimeNote& b) {
        return a.start() < b.start();
    };
    // Compiled parts come sorted; sorting moves whole notes, so only when needed.
    if (!std::is_sorted(notes.begin(), notes.end(), byStart)) {
        // Stable, so notes with equal starts keep the order they had in the compiled part.
        std::stable_sort(notes.begin(), notes.end(), byStart);
    }
    return notes;
}

// Builds the notes of a single pass. It holds references to the inputs and the texture plan, which
// must outlive it, and write() moves the notes out, so an instance serves for one call.
class PianoWriter {
public:
    PianoWriter(const PianoPartInputs& inputs, std::vector<PianoFrame> frames,
                std::vector<RuntimeNote> melody, QString family)
        : in_(inputs),
          plan_(*inputs.texturePlan),
          frames_(std::move(frames)),
          melody_(std::move(melody)),
          family_(std::move(family)),
          mode_(pianoVoicingMode(inputs.richness)),
          serial_(inputs.serialStart) {
        // Counts the bars from the origin, at least 1, with a floor on the divisor. 17 bars put
        // the start of the second half at bar 8; a single bar puts it at 1, which that bar, number
        // 0, never reaches.
        const double bars =
            std::max(1.0, std::ceil((in_.end - in_.barOrigin) / std::max(in_.barLength, 0.001)));
        secondHalf_ = std::max(1, static_cast<int>(bars) / 2);
    }

    std::vector<RuntimeNote> write() {
        for (const PianoBar& bar : pianoBars(in_, family_, PianoBarLayout::part)) {
            if (bar.number < 0) continue;
            writeBar(bar);
        }
        const auto order = [](const RuntimeNote& a, const RuntimeNote& b) {
            return a.start() != b.start() ? a.start() < b.start() : a.serial() < b.serial();
        };
        // Notes are written almost in order; sorting moves whole notes, so only when needed.
        if (!std::is_sorted(notes_.begin(), notes_.end(), order)) {
            // A plain sort suffices because every note has its own serial, so no two compare
            // equal.
            std::sort(notes_.begin(), notes_.end(), order);
        }
        return std::move(notes_);
    }

private:
    double strengthAt(double time) const {
        // Stands in when no beat strengths were supplied; static, so one empty object serves all
        // calls.
        static const ordered_json empty = ordered_json::object();
        const double position = arrangement::positionInBar(time, in_.barOrigin, in_.barLength);
        return arrangement::beatStrengthAt(in_.beatStrengths ? *in_.beatStrengths : empty,
                                           position);
    }

    void writeBar(const PianoBar& bar) {
        const double gain = pianoPhraseGain(bar.number, in_.dynamics, in_.repeat, in_.seed,
                                            plan_.performanceStyle(), in_.entry);
        std::vector<double> positions = barPositions(bar);
        // In exact mode each chord change inside the bar becomes a position too, so no compiled
        // chord start is passed over between pulses.
        if (in_.exact) {
            for (const PianoFrame& frame : frames_) {
                if (frame.start >= bar.start && frame.start < bar.end)
                    positions.push_back(frame.start);
            }
            std::sort(positions.begin(), positions.end());
            // Removes only identical times. Positions within the tolerance of each other survive
            // here, and the earlier one is dropped by the length check below.
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        }
        const bool writtenGroups = bar.family == u"written_groups" && bar.entry != nullptr;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const double p = positions[k];
            // The index still counts positions clipped away here, so the draws at the remaining
            // ones do not depend on how much of the bar is played.
            if (p < bar.start - kQuarterEpsilon || p >= bar.end - kQuarterEpsilon) continue;
            // A position lasts until the next one. The last runs to the bar's end for written
            // groups, otherwise one pulse, and is then capped: in a bar of 3 with pulse 2, the
            // position at 2 ends at 3.
            double q = k + 1 < positions.size() ? positions[k + 1]
                       : writtenGroups          ? bar.origin + bar.length
                                                : p + bar.pulse;
            q = std::min({q, bar.origin + bar.length, bar.end});
            if (q <= p + kQuarterEpsilon) continue;
            writePosition(bar, static_cast<int>(k), p, q, gain);
        }
    }

    void writePosition(const PianoBar& bar, int k, double p, double q, double gain) {
        const PianoFrame& frame = pianoFrameAt(frames_, p);
        const TextureEvent* event = plan_.at(in_.offset + p);
        const double density = event != nullptr ? event->densityFor(kPiano) : 1.0;
        if (density <= 0.0) return;
        const bool secondary =
            event != nullptr && event->roleFor(kPiano) == InstrumentRole::secondary;
        // With several instruments sharing the event, the piano may fill only if it is the chosen
        // fill program, the event ends a phrase and the position reaches past the midpoint. In an
        // event from 0 to 8, a position ending at 4 is too early and one ending at 5 qualifies.
        bool fillShare = true;
        if (event != nullptr && event->roles().size() > 1) {
            const double midpoint = (event->start() + event->end()) / 2.0;
            fillShare = event->fillProgram() == kPiano && event->phraseEnd() &&
                        in_.offset + q - 0.01 >= midpoint - kQuarterEpsilon;
        }
        const bool phraseEnd = event != nullptr && event->phraseEnd();

        // Bars 4 and 5 both give 4. Reels use this number for the left-hand draw, so both bars of
        // a pair get the same result at the same index; other families draw for each bar.
        const int pair = 2 * (bar.number / 2);
        const int a = bar.family == u"reel" ? pair : bar.number;
        bool leftPlays = true;
        if (secondary) leftPlays = plan_.select(*event, k + 700, 0.6 * density);
        // Jigs skip this draw and may play on every pulse. Elsewhere the first position is exempt
        // and later ones play with a limit of 0.26, or 0.30 in the second half.
        if (leftPlays && bar.family != u"jig" && k > 0) {
            const double limit = a >= secondHalf_ ? 0.30 : 0.26;
            leftPlays =
                arrangement::seededVariation(in_.seed, {218, in_.entry, in_.repeat, a, k}) < limit;
        }
        // Written before the right hand so that its serial is lower and it sorts first at an equal
        // start.
        if (leftPlays) writeLeftHand(frame, bar, k, p, q, pair, gain);

        if (in_.rightHandSilenced) return;
        // In light mode, second half and second repeat give 0.66 + 0.04 + 0.04 = 0.74; a phrase
        // end would bring that to 0.66. Density then scales it, so 0.74 at density 0.5 becomes
        // 0.37.
        double base = rightHandBase(mode_);
        if (bar.number >= secondHalf_) base += 0.04;
        if (in_.repeat >= 2) base += 0.04;
        if (phraseEnd) base -= 0.08;
        base = std::clamp(base, 0.0, 0.9);
        // Keeps figures at least a pulse apart, which matters when exact mode adds positions
        // between pulses.
        if (p - previousFigure_ < bar.pulse - kQuarterEpsilon) return;
        if (arrangement::seededVariation(in_.seed, {216, in_.entry, in_.repeat, bar.number, k}) >=
            base * density) {
            return;
        }
        const std::array<std::int64_t, 6> voicingTags{212,        in_.entry, in_.repeat,
                                                      bar.number, k,         -1};
        std::vector<int> voicing = pianoVoiceLeading(frame.chord, frame.bass, previousVoicing_,
                                                     voicingTags, mode_, in_.seed);
        // Stored only when a figure is written, so voice leading continues from the last chord
        // actually heard, across bar lines as well.
        previousVoicing_ = voicing;
        const PianoFigure figure = chooseFigure(
            arrangement::seededVariation(in_.seed, {217, in_.entry, in_.repeat, bar.number, k}),
            mode_);
        const double g = bar.family == u"waltz" || bar.family == u"mazurka" ? 0.5 : 1.0;
        // One note per step, from 1 to 4. A jig pulse of 1.5 with step 1 rounds to 2 notes; a
        // waltz bar of 3 with step 0.5 would give 6 and is held to 4.
        int count = std::clamp(static_cast<int>(std::round((q - p) / g)), 1, 4);
        count = phraseAwarePianoPulseCount(count, melody_, p, g, q);
        // A secondary piano plays 2 notes at most while filling and 1 otherwise. At a phrase end
        // without the fill, a leading piano is cut to 1 as well, leaving room for whoever fills.
        if (secondary) count = std::min(count, fillShare ? 2 : 1);
        if (phraseEnd && !fillShare) count = std::min(count, 1);
        const std::vector<int> keys = pianoFigureNotes(voicing, figure, count);
        writeFigure(frame, figure, keys, k, p, q, g, gain);
        previousFigure_ = p;
    }

    void writeLeftHand(const PianoFrame& frame, const PianoBar& bar, int k, double p, double q,
                       int pair, double gain) {
        const std::array<std::int64_t, 5> tags{220, in_.entry, in_.repeat, pair, k};
        std::vector<int> voicing = pianoLeftHandVoicing(frame, tags, in_.seed);
        // The chord is released at the next harmony change: from 0 with end 2 and a new frame at
        // 1.5, it spans 1.5 and lasts 1.35.
        const double u = std::min(q, nextFrameStart(frames_, p));
        RuntimeNote::Fields fields;
        fields.start = in_.offset + p;
        fields.duration = std::max(0.9 * (u - p), 0.08);
        fields.kind = QStringLiteral("n");
        fields.beatStrength = strengthAt(p);
        fields.accent = frame.bassAccent;
        fields.velocity = frame.bassVelocity;
        fields.ornamentVelocity = frame.bassVelocity;
        fields.serial = serial_++;
        fields.pianoPhraseGain = gain;
        // Besides the first position, every left-hand chord in the bar that opens the second half
        // is structural, and in exact mode each one that falls on a chord start.
        fields.structuralAttack = k == 0 || bar.number == secondHalf_ ||
                                  (in_.exact && std::abs(frame.start - p) < kQuarterEpsilon);
        // The size must be read before the voicing is moved into the fields below.
        if (voicing.size() >= 2) fields.pianoChordSustainEnd = in_.offset + p + 0.9 * (u - p);
        fields.pitches = std::move(voicing);
        notes_.emplace_back(std::move(fields));
    }

    void writeFigure(const PianoFrame& frame, PianoFigure figure, const std::vector<int>& keys,
                     int k, double p, double q, double g, double gain) {
        const auto& accents = kFigureAccents[static_cast<std::size_t>(figure)];
        for (std::size_t m = 0; m < keys.size(); ++m) {
            const double t = p + static_cast<double>(m) * g;
            // Companions and the pedal stop at the next harmony change, while the figure note
            // itself may last until q.
            const double v = std::min(q, nextFrameStart(frames_, t));
            const int accent = accents[std::min<std::size_t>(m, 3)];
            std::vector<int> companions;
            // Only the first note of a figure is thickened with chord tones; the rest stay a
            // single line.
            if (m == 0) {
                companions = pianoRightHandCompanions(keys[m], frame.chord, true,
                                                      richnessIndex(in_.richness));
            }
            RuntimeNote::Fields figureNote = rightHandFields(frame, t, accent, gain);
            // A factor of 1.16 overlaps the next note slightly for a legato line, and the cap
            // holds it within the position: the second note of a 1.5 pulse with step 1 lasts 0.5.
            figureNote.duration = std::min(1.16 * g, q - t);
            figureNote.pitches = {keys[m]};
            // The accent shapes the velocity directly: chord velocity 60 with a broken figure's
            // first accent gives 60 - 3 - 2 = 55. The floor of 1 keeps the value positive.
            figureNote.velocity = std::max(frame.chordVelocity + accent - 2, 1);
            figureNote.structuralAttack = m == 0 && k == 0;
            if (!companions.empty())
                figureNote.pianoChordSustainEnd = in_.offset + t + 0.9 * (v - t);
            notes_.emplace_back(std::move(figureNote));
            for (int key : companions) {
                RuntimeNote::Fields companion = rightHandFields(frame, t, accent, gain);
                companion.duration = 0.9 * (v - t);
                companion.pitches = {key};
                companion.velocity = frame.chordVelocity;
                companion.velocityScale = 0.75;
                companion.structuralAttack = k == 0;
                companion.pianoChordSustainEnd = in_.offset + t + 0.9 * (v - t);
                companion.outputProgram = kPianoSecondVoice;
                notes_.emplace_back(std::move(companion));
            }
        }
    }

    // Takes a serial on every call, so it must be called once per stored note and in the order the
    // notes are stored. Duration, pitches and velocity are left to the caller.
    RuntimeNote::Fields rightHandFields(const PianoFrame& frame, double t, int accent,
                                        double gain) {
        RuntimeNote::Fields fields;
        fields.start = in_.offset + t;
        fields.kind = QStringLiteral("c");
        fields.beatStrength = strengthAt(t);
        fields.accent = frame.chordAccent + accent;
        fields.ornamentVelocity = frame.chordVelocity;
        fields.serial = serial_++;
        fields.autoOrnament = true;
        fields.pianoPhraseGain = gain;
        fields.pianoRightHand = true;
        return fields;
    }

    const PianoPartInputs& in_;
    const arrangement::TexturePlan& plan_;
    std::vector<PianoFrame> frames_;
    std::vector<RuntimeNote> melody_;
    QString family_;
    PianoVoicingMode mode_;
    std::int64_t serial_;
    int secondHalf_ = 1;
    std::optional<std::vector<int>> previousVoicing_;
    // Minus infinity lets the first figure pass the spacing test.
    double previousFigure_ = -std::numeric_limits<double>::infinity();
    std::vector<RuntimeNote> notes_;
};

}  // namespace

double pianoPulse(const QString& family, int numerator, int denominator, double barLength) {
    static const std::array<const char16_t*, 7> compound{u"jig",
                                                         u"single_jig",
                                                         u"slip_jig",
                                                         u"slide",
                                                         u"compound_duple",
                                                         u"compound_triple",
                                                         u"compound_quadruple"};
    for (const char16_t* name : compound) {
        if (family == QStringView(name)) return 1.5;
    }
    // These families get one pulse per bar, so the left hand has a single regular position at the
    // origin.
    if (family == u"waltz" || family == u"mazurka" || family == u"triple") return barLength;
    if (family == u"march") {
        // A march takes its pulse from the meter: 6/8 gives 1.5, 2/2 gives 2 and 2/4 gives 1.
        if (denominator == 8 && numerator % 3 == 0) return 1.5;
        if (denominator == 2) return 2.0;
        return 1.0;
    }
    // Half a 4/4 bar, but never longer than the bar itself: a bar of 1.5 gives 1.5.
    return std::min(barLength, 2.0);
}

std::vector<RuntimeNote> makePiano(const PianoPartInputs& inputs) {
    assert(inputs.texturePlan != nullptr);
    // Must come before any bars are laid, because an unusable bar length would keep the laying
    // from ending.
    checkPianoTimeline(inputs);
    const QString family =
        arrangement::danceFamily(inputs.rhythm, inputs.numerator, inputs.denominator);
    const double pulse = pianoPulse(family, inputs.numerator, inputs.denominator, inputs.barLength);
    const std::vector<RuntimeNote> piano = readNotes(inputs.pianoPart);
    std::vector<PianoFrame> frames = pianoFrames(piano, inputs.exact, inputs.barOrigin, pulse);
    // Looking up the frame at a time and rebuilding the left hand both need at least one frame, so
    // a part without any ends here with no notes.
    if (frames.empty()) return {};
    // The writer receives a copy of the frames because thinLeftHand reads them again afterwards.
    PianoWriter writer(inputs, frames, readNotes(inputs.melody), family);
    std::vector<RuntimeNote> notes = writer.write();
    if (inputs.avoidance == nullptr) return notes;
    return inputs.avoidance->thinLeftHand(notes, inputs, frames);
}

}  // namespace reelvane::accompaniment
