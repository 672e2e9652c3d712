// Where a rendered note sounds: its onset offset from the written position, the audio
// advance of its attack, and its performed length. Offsets are worked out in milliseconds on
// the tempo map and turned back into score quarters at the end.
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/performance/human_timing_warp.h"
#include "core/performance/part_rendering_frame.h"
#include "core/performance/pc_performance.h"

#include <algorithm>
#include <cmath>

namespace reelvane::performance::detail {

using arrangement::RuntimeNote;

namespace {

// When the note has a context, only air and waltz count as slow. The rhythm text is read just for
// notes without one, by substring after lowercasing, and there mazurka counts too. The answer
// picks the longer gap at a group end in timingLength.
bool slowDance(const NoteShaping& shaping) {
    if (shaping.context.has_value()) return shaping.context->isAir() || shaping.context->isWaltz();
    const QString rhythm = shaping.note->rhythm().toLower();
    return rhythm.contains(u"air") || rhythm.contains(u"waltz") || rhythm.contains(u"mazurka");
}

// Milliseconds before the written end at which a long note may stop. Zero means the program has no
// such floor, and timingLength then leaves the length to the gates.
int sustainMilliseconds(const RenderInputs& in) {
    if (in.program == 21) return 55;
    if (in.program != 110) return 0;
    switch (in.humanFeel) {
        case EnsembleHumanFeel::tight:
            return 25;
        case EnsembleHumanFeel::session:
            return 35;
        case EnsembleHumanFeel::loose:
            return 45;
    }
    return 35;
}

}  // namespace

// Gives the warp in milliseconds at any quarter inside the note's group, so timingOnset can ask at
// the anchor's start and timingLength at the note's end. The group's end is passed before its
// start. Notes without an event count as phrase 0.
double phraseWarp(const RenderFrame& frame, const NoteShaping& shaping, double quarter) {
    const RenderInputs& in = frame.in;
    const auto& [groupStart, groupEnd] = frame.groupRanges[static_cast<std::size_t>(
        frame.groupOf[static_cast<std::size_t>(shaping.index)])];
    return HumanTimingWarp::offsetMilliseconds(
        in.humanFeel, in.program, shaping.event != nullptr ? shaping.event->phrase() : 0, in.seed,
        in.tempoMap.millisecondsAt(quarter), in.tempoMap.millisecondsAt(groupEnd),
        in.tempoMap.millisecondsAt(groupStart));
}

// Fills the breath, piano offset, attack offset and event start that timingOnset and timingLength
// read, so it has to run before both.
void timingPreparation(const RenderFrame& frame, NoteShaping& shaping) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    shaping.breath = 1.0;
    // For program 73 the last note of a phrase is cut short. A variation of 0.5 gives 0.5 x 0.07 +
    // 0.88 = 0.915, so 400 ms of sound become 366 ms before the gates apply.
    if (in.program == 73 && shaping.event != nullptr && shaping.event->phraseEnd()) {
        shaping.breath =
            arrangement::seededVariation(in.seed, {29, in.programIndex, shaping.index}) * 0.07 +
            0.88;
    }
    shaping.pianoOffset = 0.0;
    if (in.program == 0 && frame.style != QLatin1String("plain")) {
        shaping.pianoOffset = PcPerformance::pianoTimingOffsetMilliseconds(
            in.pianoDynamics, shaping.pianoBassChord, note.serial(), note.structuralAttack(),
            in.seed, note.beatStrength());
    }
    // The first match wins. A compensation's lead replaces the fixed program values, and the
    // profile is asked only when none of them applies. Negative values mean earlier.
    if (shaping.compensation != nullptr) {
        shaping.attackOffset = -shaping.compensation->attackLeadMilliseconds;
    } else if (in.program == 110) {
        shaping.attackOffset = -20.0;
    } else if (in.program == 21) {
        shaping.attackOffset = -5.0;
    } else if (frame.profile != nullptr) {
        // The context is dereferenced without a check, here and in the later steps, so a frame
        // with a profile needs a context on every note.
        shaping.attackOffset = frame.profile->timingOffsetMilliseconds(*shaping.context);
    } else {
        shaping.attackOffset = 0.0;
    }
    // Without an event the lower bound in timingOnset falls to the start of the score.
    shaping.eventStart = shaping.event != nullptr ? shaping.event->start() : 0.0;
}

// Works out the onset in milliseconds and leaves the anchor's offset in the frame for later notes.
// The results therefore depend on the order in which notes are passed in.
void timingOnset(RenderFrame& frame, NoteShaping& shaping) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    const audio::TempoMap& tempo = in.tempoMap;
    const double spacing = shaping.spacingMs;
    const double anchorStart = frame.notes[static_cast<std::size_t>(shaping.anchor)].start();

    const double musical =
        frame.profile != nullptr ? frame.profile->musicalOffsetRatio(*shaping.context) : 0.0;
    const double nudge = shaping.bowGroup != nullptr ? shaping.bowGroup->timingNudge : 0.0;
    // The piano offset and the bow nudge become shares of the spacing at 250 ms per unit; a
    // positive nudge pulls the note earlier. A piano offset of 5 gives 0.02, while 10 gives 0.04
    // and is held at 0.03, which is 7.5 ms at a spacing of 250 ms.
    const double ratio =
        std::clamp(shaping.pianoOffset / 250.0 + musical - nudge / 250.0, -0.03, 0.03);
    const HumanFeelProfile& feel = EnsembleTimingHumanizer::profileFor(in.humanFeel, in.program);
    // Switching humanizing off removes the player offset and the warp, but the ratio above still
    // moves the note.
    const double raw = in.humanizeTiming ? shaping.expression.playerOffsetMilliseconds +
                                               phraseWarp(frame, shaping, anchorStart)
                                         : 0.0;
    // The bound follows the spacing, so fast notes stray less: at 250 ms it is at least 20 ms
    // either way.
    const double limit = std::max(feel.noteJitterRatio, 0.08) * spacing;
    double offset = std::clamp(raw + ratio * spacing, -limit, limit);

    // Notes with one anchor serial take the offset of the first of them, so they move together
    // even if their own values differ.
    if (const auto shared = frame.anchorOffsets.find(shaping.anchorSerial);
        shared != frame.anchorOffsets.end()) {
        offset = shared->second;
    } else {
        const double anchorMs = tempo.millisecondsAt(anchorStart);
        // The offset may drift from the previous anchor's only in proportion to the time passed.
        // With a slew ratio of 0.1, 200 ms after an offset of 5 ms the new one must lie between
        // -15 and 25 ms. An anchor at the same time or earlier is not bounded this way.
        if (frame.slew.has_value() && anchorMs > frame.slew->first + 0.001) {
            const double reach = (anchorMs - frame.slew->first) * feel.offsetSlewRatio;
            offset = std::clamp(offset, frame.slew->second - reach, frame.slew->second + reach);
        }
        // Both records are written only for a new anchor, so notes sharing one do not move the
        // slew reference.
        frame.anchorOffsets.emplace(shaping.anchorSerial, offset);
        frame.slew.emplace(anchorMs, offset);
    }
    shaping.onsetOffset = offset;

    // An attack only moves earlier, by at most a tenth of the spacing; the whistle's
    // calibration takes a little more.
    const double attack =
        in.attackCalibration ? std::clamp(shaping.attackOffset, -0.1 * spacing, 0.0) : 0.0;
    // The 12 ms cap takes over from a spacing of 150 ms upwards.
    const double whistle =
        in.program == 78 && in.attackCalibration ? std::min(0.08 * spacing, 12.0) : 0.0;
    const double shift = attack - whistle;
    const double delay = note.attackDelayMilliseconds();
    const double eventMs = tempo.millisecondsAt(shaping.eventStart);
    const double writtenMs = tempo.millisecondsAt(note.start());
    // The onset may not fall before the event starts, however early the offset and the attack
    // would put it.
    const double onset = std::max(eventMs, writtenMs + offset + shift + delay);
    shaping.gestureMs = frame.gestures.empty()
                            ? 0.0
                            : frame.gestures[static_cast<std::size_t>(shaping.index)].timingMs;
    shaping.performedStart = tempo.quarterAtMilliseconds(std::max(0.0, onset + shaping.gestureMs));
    // Without a gesture the event start is enforced again in quarters, because the trip through
    // milliseconds can land a hair before it. A gesture may carry the note across that border.
    if (shaping.gestureMs == 0.0) {
        shaping.performedStart = std::max(shaping.eventStart, shaping.performedStart);
    }
    // The part of the early attack that the event start held back. With event and written start at
    // 1000 ms, no offset or delay and a shift of -20, the onset stays at 1000 and the advance is
    // 20.
    shaping.audioAdvance =
        std::max(0.0, onset - (std::max(eventMs, writtenMs + offset) + shift + delay));
}

// Needs performedStart, onsetOffset and gestureMs from timingOnset, and the breath from
// timingPreparation. The length is measured from the performed start, so a late onset does not
// push the end back by itself.
void timingLength(RenderFrame& frame, NoteShaping& shaping) {
    const RenderInputs& in = frame.in;
    const RuntimeNote& note = *shaping.note;
    const audio::TempoMap& tempo = in.tempoMap;
    const double s = note.start();
    const double h = note.duration();
    const double e = shaping.performedStart;
    const auto* triplet = shaping.triplet;
    const auto* outOf = shaping.outOf;
    const bool melodicTriplet =
        triplet != nullptr && triplet->type == melody::FiddleTripletType::melodic;

    // A triplet's gate takes precedence over the bow group's; a compensation can then raise the
    // result but not lower it.
    double gate = triplet != nullptr            ? triplet->gate
                  : shaping.bowGroup != nullptr ? shaping.bowGroup->gate
                                                : 1.0;
    if (shaping.compensation != nullptr) gate = std::max(gate, shaping.compensation->gateFloor);
    const double profileGate =
        frame.profile != nullptr ? frame.profile->gateFor(*shaping.context) : 1.0;

    const std::optional<int>& tripletStart =
        frame.tripletStarts[static_cast<std::size_t>(shaping.index)];
    // The unit depends on the program: milliseconds for 73 and 78, and for the others a number
    // divided by 200 to give a share of the written length.
    double articulationGap = 0.0;
    // The first two notes of a program 78 triplet get a negative gap, which lengthens them by 4 ms
    // instead of shortening them.
    if (in.program == 78 && tripletStart.has_value() && shaping.index - *tripletStart <= 1) {
        articulationGap = -4.0;
    } else if (triplet != nullptr) {
        articulationGap = triplet->gapShare;
    } else if (frame.profile != nullptr) {
        articulationGap = frame.profile->articulationGapMilliseconds(*shaping.context);
    }

    const double end = s + h;
    const double startMs = tempo.millisecondsAt(s);
    const double endMs = tempo.millisecondsAt(end);
    double gapQuarters = 0.0;
    if (in.program == 73 || in.program == 78) {
        double gap = articulationGap;
        // A group end replaces a positive gap by a fixed one. The cap below still holds: a 100 ms
        // note loses at most 15 ms.
        if (shaping.groupEnd && articulationGap > 0.0) {
            const bool whistle = in.program == 78;
            gap = slowDance(shaping) ? (whistle ? 35.0 : 40.0) : (whistle ? 20.0 : 25.0);
        }
        if (gap > 0.0) gap = std::min(gap, 0.15 * (endMs - startMs));
        gapQuarters = end - tempo.quarterAtMilliseconds(endMs - gap);
    } else {
        // A gap of 20 on a half-quarter note removes 0.1 x 0.5 = 0.05 quarters. The clamp keeps
        // the cut at 35 percent or less and the extension at 8 percent or less.
        gapQuarters = std::clamp(articulationGap / 200.0, -0.08, 0.35) * h;
    }

    // The extra overlap needs a following note in the same group to run into, and ornaments and
    // graces are left out.
    const double compensatedOverlap = shaping.compensation != nullptr && outOf != nullptr &&
                                              !shaping.groupEnd && !note.autoOrnament() &&
                                              !note.grace()
                                          ? shaping.compensation->overlapShare
                                          : 0.0;
    const double sounding = std::max(0.0, endMs - startMs);

    // The read position only moves forward: past every start up to this note's.
    while (frame.startReadPosition < frame.noteStarts.size() &&
           frame.noteStarts[frame.startReadPosition] <= s + 0.0001) {
        ++frame.startReadPosition;
    }
    // Starts equal to this note's have been skipped, so the other notes of a chord do not count as
    // the next one. After the last start no rest is reported. This relies on sorted starts and on
    // calls in start order.
    const bool restFollows = frame.startReadPosition < frame.noteStarts.size() &&
                             frame.noteStarts[frame.startReadPosition] > end + 0.001;

    // The release gets its own warp at the written end. Without humanizing it reuses the onset's
    // offset, so both ends shift alike.
    const double release = in.humanizeTiming ? shaping.expression.playerOffsetMilliseconds +
                                                   phraseWarp(frame, shaping, end)
                                             : shaping.onsetOffset;
    double endShift = shaping.gestureMs + release;
    // Before a rest the end may move earlier but not later into the silence.
    if (restFollows) endShift = std::min(endShift, 0.0);
    // With 500 ms of sound, a breath of 1.0, gates of 0.9 in all and a shift of 10, the end lies
    // 460 ms after the written start.
    const double endTime =
        std::max(startMs, shaping.breath * sounding * (profileGate * gate) + startMs + endShift);
    const double endQuarter = tempo.quarterAtMilliseconds(endTime);

    // Only long plain notes qualify for the sustain floor; tied, planned and ornamental ones keep
    // the gated length.
    bool sustained = sounding >= 800.0 && note.kind() == QLatin1String("n") && !note.grace() &&
                     !note.autoOrnament() && !frame.planned.contains(shaping.index) &&
                     !note.tie().has_value();
    if (in.program == 110) {
        sustained =
            sustained && !shaping.repeated &&
            (outOf == nullptr || outOf->articulation != melody::FiddleArticulation::repeatedNote);
    }
    const int sustain = sustainMilliseconds(in);
    double length = 0.025;
    // Turns the sustain into a minimum length: a 1000 ms note with a sustain of 35 ends no sooner
    // than 965 ms after its written start.
    if (sustained && sustain > 0) {
        length = std::max(0.025, tempo.quarterAtMilliseconds(endMs - sustain) - e);
    }

    // Held support notes keep the written duration whatever the gates, gaps and overlaps say.
    if (note.heldSupportNote()) {
        shaping.performedLength = h;
        return;
    }
    // A support note that reaches into a later event, where its program still supports the melody,
    // is held up to its written end. Looking just before the end avoids picking the event that
    // begins there.
    if (note.supportVelocity().has_value() && (in.program == 110 || in.program == 21)) {
        const arrangement::TextureEvent* ending = in.texturePlan.at(end - 0.001);
        if (ending != nullptr && ending->start() > s + 0.001 &&
            std::ranges::find(ending->melodySupportPrograms(), in.program) !=
                ending->melodySupportPrograms().end()) {
            length = std::max(0.025, end - e);
        }
    }
    // Overlaps are a share of the shorter of the note and its anchor. A share of 20 on half a
    // quarter adds 20 / 200 x 0.5 = 0.05 quarters.
    const double reach = std::min(h, shaping.anchorLength);
    const double legatoOverlap =
        outOf != nullptr && outOf->articulation == melody::FiddleArticulation::legato
            ? std::max<double>(outOf->overlapShare, compensatedOverlap) * reach / 200.0
            : compensatedOverlap / 200.0 * reach;
    const double tripletOverlap =
        melodicTriplet && triplet->position <= 1 ? triplet->overlapShare / 200.0 * reach : 0.0;
    // The gated end less the gap plus the overlaps, but not below the minimum gathered in length.
    shaping.performedLength =
        std::max(length, endQuarter - e - gapQuarters + legatoOverlap + tripletOverlap);
}

}  // namespace reelvane::performance::detail
