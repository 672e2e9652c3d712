/*
 * Estimates how loud the sounding fiddle and accordion notes are on a 15 ms grid and turns the
 * difference into controller values for the accordion channel. Note-ons and note-offs are first
 * paired into two note lists sorted by start. One forward sweep then moves notes from the lists
 * into active sets, drops them once they end and compares the overlapping pairs. The target found
 * at each step is smoothed from the previous step's value, so the steps must run in order. An
 * event is written only when the rounded value changes.
 */
#include "core/accompaniment/accordion_support_gain.h"

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/audio/soundfont_identity.h"
#include "core/performance/sample_onset_lookahead.h"
#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace reelvane::accompaniment {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using set_builder::FiddleComparison;
using set_builder::MelodyRole;

namespace {

constexpr int kAccordion = 21;
constexpr int kGainController = 102;
// Stands for a level of 0. It is also taken as the value in force before the first event, so
// nothing is sent while the gain stays there.
constexpr int kNeutral = 64;
constexpr std::int64_t kStep = 15;

// Times are milliseconds with the audio advance already taken off, so they can be negative near
// the start.
struct GainNote {
    double start;
    double end;
    int pitch;
    int velocity;
    bool freshBow;
};

// A base by pitch band plus 0.26 for each velocity step above 84. Pitch 69 at velocity 94 gives
// -19.3 + 2.6 = -16.7, or -19.2 with the full-attack allowance.
double fiddleLevel(const GainNote& note, bool fullAttack) {
    const int p = note.pitch;
    const double base = p <= 56   ? -21.5
                        : p <= 71 ? -19.3
                        : p <= 75 ? -24.8
                        : p <= 80 ? -24.1
                                  : -21.3;
    const double allowance = fullAttack ? (p >= 72 ? 1.6 : 2.5) : 0.0;
    return base + 0.26 * (note.velocity - 84) - allowance;
}

// On the same scale as fiddleLevel, since the two are subtracted. Pitch 60 at velocity 54 gives
// -33.5 + 4.0 = -29.5.
double accordionLevel(const GainNote& note) {
    const int q = note.pitch;
    const double base = q <= 54   ? -35.0
                        : q <= 67 ? -33.5
                        : q <= 70 ? -31.2
                        : q <= 79 ? -29.0
                                  : -26.0;
    return base + 0.4 * (note.velocity - 44);
}

bool qualifies(const set_builder::TradSet& set) {
    const int lead = set.leadInstrumentProgram();
    return (lead == set_builder::programs::fiddle ||
            set.melodyRoleFor(set_builder::programs::fiddle) == MelodyRole::guide) &&
           lead != kAccordion && set.melodyRoleFor(kAccordion) == MelodyRole::support &&
           set.mixFor(kAccordion).volume() > 0 &&
           set.mixFor(set_builder::programs::fiddle).volume() > 0;
}

}  // namespace

std::vector<MidiPerformanceEvent> buildAccordionSupportGain(
    const std::vector<MidiAction>& actions, const arrangement::ChannelProgramMap& channelPrograms,
    const set_builder::TradSet& set, std::int64_t durationMilliseconds) {
    std::vector<MidiPerformanceEvent> events;
    if (!qualifies(set)) return events;
    const std::optional<int> accordionChannel = channelPrograms.firstChannelFor(kAccordion);
    if (!accordionChannel) return events;

    const std::int64_t cap = performance::sampleOnsetLookaheadLimit(actions);
    const auto onset = [cap](const MidiAction& action) {
        return static_cast<double>(
            action.timeMilliseconds() -
            std::clamp<std::int64_t>(action.audioAdvanceMilliseconds(), 0, cap));
    };
    std::vector<GainNote> fiddleNotes;
    std::vector<GainNote> accordionNotes;
    std::map<std::pair<int, int>, const MidiAction*> sounding;
    for (const MidiAction& action : actions) {
        const int program = channelPrograms.programFor(action.channel()).value_or(-1);
        const bool accordion = action.channel() == *accordionChannel;
        if (!accordion && !audio::SoundfontIdentity::isFiddleVoice(program)) continue;
        const std::pair<int, int> key = {action.channel(), action.key()};
        if (action.isOn()) {
            // A second note-on before the note-off replaces the first, so the pair takes the later
            // start. The pointers stay valid because `actions` is not changed here.
            sounding[key] = &action;
            continue;
        }
        const auto found = sounding.find(key);
        if (found == sounding.end()) continue;
        const MidiAction& on = *found->second;
        sounding.erase(found);
        const GainNote note{.start = onset(on),
                            .end = onset(action),
                            .pitch = on.key(),
                            .velocity = on.velocity(),
                            .freshBow = program == 110 || program == 411};
        // On and off are each moved by their own advance, which can leave a very short note empty
        // or reversed.
        if (note.start >= note.end) continue;
        (accordion ? accordionNotes : fiddleNotes).push_back(note);
    }
    if (fiddleNotes.empty() || accordionNotes.empty()) return events;
    const auto byStart = [](const GainNote& a, const GainNote& b) { return a.start < b.start; };
    // Notes were stored as their note-offs came, but the sweep below admits them by start.
    std::stable_sort(fiddleNotes.begin(), fiddleNotes.end(), byStart);
    std::stable_sort(accordionNotes.begin(), accordionNotes.end(), byStart);
    const auto latestEnd = [](const std::vector<GainNote>& notes) {
        double end = notes.front().end;
        for (const GainNote& note : notes) end = std::max(end, note.end);
        return end;
    };
    const double lastShared = std::min(latestEnd(fiddleNotes), latestEnd(accordionNotes));
    const bool fullAttack =
        set.fiddleMonoBows() && set.fiddleComparison() == FiddleComparison::rr2FullAttack;

    std::vector<const GainNote*> activeFiddle;
    std::vector<const GainNote*> activeAccordion;
    std::size_t nextFiddle = 0;
    std::size_t nextAccordion = 0;
    double smoothed = 0.0;
    int lastValue = kNeutral;
    // Begins before 0 when the first accordion note is that early: a start of -20 gives -35, a
    // start of 200 gives 0.
    const std::int64_t first = std::min<std::int64_t>(
        0, static_cast<std::int64_t>(std::floor(accordionNotes.front().start)) - kStep);
    // The extra 330 ms are 22 steps, enough for a smoothed -8 to shrink to about -0.06 at the
    // rising rate of 0.2.
    for (std::int64_t t = first; t < durationMilliseconds && t <= lastShared + 330; t += kStep) {
        const double now = static_cast<double>(t);
        // Fiddle notes enter 55 ms early so that a dip can be under way before the attack; the
        // level comparison below waits until 15 ms before it.
        while (nextFiddle < fiddleNotes.size() && fiddleNotes[nextFiddle].start <= now + 55)
            activeFiddle.push_back(&fiddleNotes[nextFiddle++]);
        while (nextAccordion < accordionNotes.size() &&
               accordionNotes[nextAccordion].start <= now + 15)
            activeAccordion.push_back(&accordionNotes[nextAccordion++]);
        std::erase_if(activeFiddle, [now](const GainNote* f) { return now >= f->end; });
        std::erase_if(activeAccordion, [now](const GainNote* a) { return now >= a->end + 18; });

        std::optional<double> fiddlePeak;
        std::optional<double> accordionPeak;
        double allowance = 0.0;
        double dip = 0.0;
        for (const GainNote* f : activeFiddle) {
            for (const GainNote* a : activeAccordion) {
                if (!(a->end > f->start && a->start < f->end)) continue;
                if (f->start <= now + 15 && now < a->end) {
                    fiddlePeak = std::max(fiddlePeak.value_or(fiddleLevel(*f, fullAttack)),
                                          fiddleLevel(*f, fullAttack));
                    accordionPeak =
                        std::max(accordionPeak.value_or(accordionLevel(*a)), accordionLevel(*a));
                    // Low accordion notes need less distance from the fiddle. Accordion 58 under
                    // fiddle 70 gives low 1 and below 1, an allowance of 4, so a margin of 3 is
                    // enough.
                    const double low = std::clamp((63.0 - a->pitch) / 5.0, 0.0, 1.0);
                    const double below = std::clamp((f->pitch - a->pitch) / 12.0, 0.0, 1.0);
                    allowance = std::max(allowance, low * (2.0 + 2.0 * below));
                }
                if (now < f->start + 26 && now < a->start + 45 &&
                    std::abs(f->start - a->start) <= 65) {
                    // The dip grows for fiddle notes below 73 and is full at 64, where a fresh bow
                    // gives 2.8 + 2.2 = 5.0.
                    const double bow = f->freshBow ? 2.8 : 1.4;
                    dip = std::max(dip, bow + 2.2 * std::clamp((73.0 - f->pitch) / 9.0, 0.0, 1.0));
                }
            }
        }
        double target = 0.0;
        // Both peaks are set together, so one check covers both. Margins from 7 to 11 leave the
        // target at 0; a margin of 3 with allowance 2 gives -1.7.
        if (fiddlePeak) {
            const double margin = *fiddlePeak - *accordionPeak;
            if (margin < 7)
                target = -0.85 * std::max(0.0, 7 - allowance - margin);
            else if (margin > 11)
                target = 0.65 * (margin - 11);
        }
        // A dip cancels a boost before it counts: target 2 with dip 3 becomes -3.
        if (dip > 0) target = std::min(target, 0.0) - dip;
        target = std::clamp(target, -8.0, 2.5);
        const double rate = target >= smoothed ? 0.2 : dip > 0 ? 0.8 : 0.42;
        smoothed += (target - smoothed) * rate;
        // Cuts up to 2.5 are ignored and deeper ones lose 2.5, so small differences send no
        // events. A smoothed -8 becomes -5.5 and the value 20; a smoothed 2.5 gives 84.
        const double level = smoothed >= 0 ? smoothed : std::min(smoothed + 2.5, 0.0);
        const int value = kNeutral + static_cast<int>(std::lround(8 * level));
        if (value != lastValue) {
            events.emplace_back(t, MidiPerformanceEventType::controlChange, *accordionChannel,
                                kGainController, value);
            lastValue = value;
        }
    }
    if (lastValue != kNeutral)
        events.emplace_back(durationMilliseconds, MidiPerformanceEventType::controlChange,
                            *accordionChannel, kGainController, kNeutral);
    return events;
}

}  // namespace reelvane::accompaniment
