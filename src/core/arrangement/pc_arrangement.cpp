/*
 * Holds a finished take and derives other takes and the synthesizer's timeline from it, leaving
 * the original untouched. A derived take starts as a copy that shares the lists through pointers,
 * and only the lists that differ are replaced by new ones. Actions have to stay sorted, since the
 * guitar merge walks them once against a sorted list of additions. The captured guitar reference
 * is dropped by auditioning, retiming and adding a practice track, so the guitar pass has to run
 * before these if it is to work from that reference.
 */
#include "core/arrangement/pc_arrangement.h"

#include "core/accompaniment/bodhran_timing_delay.h"
#include "core/arrangement/midi_retiming.h"
#include "core/audio/soundfont_identity.h"
#include "core/performance/sample_onset_lookahead.h"
#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/trad_set.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

namespace reelvane::arrangement {

using accompaniment::GuitarBLowNote;
using accompaniment::GuitarBResult;
using set_builder::GuitarChordMode;

namespace {

constexpr int kAccordion = 21;
constexpr int kGuitar = 24;
constexpr int kGuitarColour = 126;
constexpr int kGainController = 102;

// Moves the list into a vector that is const from then on, which is what lets several takes hold
// the same pointer without one seeing another's changes.
template <typename T>
std::shared_ptr<const std::vector<T>> share(std::vector<T> list) {
    return std::make_shared<const std::vector<T>>(std::move(list));
}

// One empty list per element type, created on first use. Takes that clear a list point here rather
// than at null, because the list accessors dereference their pointer unchecked.
template <typename T>
const std::shared_ptr<const std::vector<T>>& emptyList() {
    static const std::shared_ptr<const std::vector<T>> empty = share(std::vector<T>{});
    return empty;
}

/// Every field of an action, so that equal actions have equal keys.
using ActionKey = std::tuple<std::int64_t, bool, int, int, int, std::int64_t>;

// The audio advance is part of the key, so two actions alike in time, key, velocity and channel
// but with different advances do not stand for each other in mergeGuitarActions.
ActionKey actionKey(const MidiAction& action) {
    return {action.timeMilliseconds(), action.isOn(),    action.key(),
            action.velocity(),         action.channel(), action.audioAdvanceMilliseconds()};
}

}  // namespace

// A missing guitar reference stays a null pointer, distinct from an empty list:
// withGuitarVariations tests the pointer to decide whether the renderer can run.
PcArrangement::PcArrangement(std::vector<MidiAction> actions, ChannelProgramMap programs,
                             std::int64_t durationMilliseconds,
                             std::vector<OrnamentRange> ornamentRanges,
                             std::vector<MidiPerformanceEvent> performanceEvents,
                             audio::PerformanceTimingMap timingMap,
                             std::vector<PcPlaybackSegment> segments, audio::TempoMap tempoMap,
                             TexturePlan texturePlan, std::int64_t seed, Options options)
    : actions_(share(std::move(actions))),
      programs_(std::make_shared<const ChannelProgramMap>(std::move(programs))),
      durationMilliseconds_(durationMilliseconds),
      ornamentRanges_(share(std::move(ornamentRanges))),
      performanceEvents_(share(std::move(performanceEvents))),
      melodyPairBalance_(options.melodyPairBalance),
      segments_(share(std::move(segments))),
      seed_(seed),
      texturePlan_(std::move(texturePlan)),
      timingMap_(std::move(timingMap)),
      tempoMap_(std::move(tempoMap)),
      requestedGuitarChordMode_(options.requestedGuitarChordMode),
      effectiveGuitarChordMode_(options.effectiveGuitarChordMode),
      guitarChordFallback_(std::move(options.guitarChordFallback)),
      guitarApplicationStatus_(std::move(options.guitarApplicationStatus)),
      harmonySources_(share(std::move(options.harmonySources))),
      guitarBNotes_(share(std::move(options.guitarBNotes))),
      guitarABReference_(options.guitarABReference ? share(std::move(*options.guitarABReference))
                                                   : nullptr),
      scoreEndBeforeCadence_(options.scoreEndBeforeCadence) {}

// The order of the two maps matters: the timing map turns the score quarter into a performed
// quarter, and only that is a valid input to the tempo map.
double PcArrangement::millisecondsForScoreQuarter(double scoreQuarter) const {
    return tempoMap_.millisecondsAt(timingMap_.scoreToPerformance(scoreQuarter));
}

accompaniment::BodhranAudioTimeline PcArrangement::forAudio() const {
    // The lookahead is worked out from the take's own actions, before the bodhran delay, and is
    // then applied to the delayed timeline. The pair balance comes last and therefore works on the
    // shifted times.
    const auto lookahead = performance::SampleOnsetLookahead::forActions(*actions_);
    accompaniment::BodhranAudioTimeline timeline = lookahead.apply(
        accompaniment::BodhranTimingDelay().apply(*actions_, durationMilliseconds_, *programs_),
        *performanceEvents_);
    return accompaniment::balanceMelodyPair(
        melodyPairBalance_, *programs_, texturePlan_,
        [this](double quarter) { return millisecondsForScoreQuarter(quarter); },
        std::move(timeline));
}

PcArrangement PcArrangement::forAudition(std::optional<int> program) const {
    if (!program) return *this;
    // For the fiddle the test also admits its alternative voices, which sit on channels with other
    // program numbers; an exact match would silence them.
    const auto kept = [&](int channelProgram) {
        return channelProgram == *program ||
               (*program == set_builder::programs::fiddle &&
                audio::SoundfontIdentity::isFiddleVoice(channelProgram));
    };
    // The channel map is filtered first, and actions and events then follow it by channel. One
    // program may own several channels, and all of them are kept.
    ChannelProgramMap programs;
    for (const auto& [channel, channelProgram] : *programs_)
        if (kept(channelProgram)) programs.assign(channel, channelProgram);

    std::vector<MidiAction> actions;
    for (const MidiAction& action : *actions_)
        if (programs.containsChannel(action.channel())) actions.push_back(action);
    std::vector<MidiPerformanceEvent> events;
    for (const MidiPerformanceEvent& event : *performanceEvents_) {
        if (!programs.containsChannel(event.channel())) continue;
        // The accordion's controller 102 events are left out only when the accordion itself is
        // auditioned.
        if (*program == kAccordion && event.type() == MidiPerformanceEventType::controlChange &&
            event.controller() == kGainController)
            continue;
        events.push_back(event);
    }

    PcArrangement copy = *this;
    copy.actions_ = share(std::move(actions));
    copy.programs_ = std::make_shared<const ChannelProgramMap>(std::move(programs));
    copy.performanceEvents_ = share(std::move(events));
    copy.melodyPairBalance_ = accompaniment::MelodyPairBalance::off;
    copy.guitarBNotes_ = emptyList<GuitarBLowNote>();
    copy.guitarABReference_ = nullptr;
    return copy;
}

// Times go from old milliseconds to a quarter and on to new milliseconds. If quarter 8 lies at
// 4000 ms in the old map and at 8000 ms in the new one, an action at 4000 moves to 8000.
PcArrangement PcArrangement::retimed(const audio::TempoMap& newTempoMap) const {
    const double oldEnd = tempoMap_.durationMilliseconds();
    const MillisecondMap map = [&](std::int64_t t) {
        // Time past the old end is carried over unscaled. With an old end of 10000 and a new end
        // of 20000, t = 10500 has an overflow of 500 and lands on 20500, provided the old map
        // answers with its end quarter there.
        const double overflow = std::max(0.0, static_cast<double>(t) - oldEnd);
        const double quarter = tempoMap_.quarterAtMilliseconds(static_cast<double>(t));
        return static_cast<std::int64_t>(
            std::llround(newTempoMap.millisecondsAt(quarter) + overflow));
    };
    std::vector<OrnamentRange> ranges;
    ranges.reserve(ornamentRanges_->size());
    // Both ends are mapped separately and stored as they come, without the minimum of
    // ornamentRangeFor: a 350 ms span becomes 175 ms at twice the tempo.
    for (const OrnamentRange& range : *ornamentRanges_)
        ranges.emplace_back(range.program(), map(range.startMilliseconds()),
                            map(range.endMilliseconds()));

    PcArrangement copy = *this;
    copy.actions_ = share(retimeMidiActions(*actions_, map));
    copy.durationMilliseconds_ = map(durationMilliseconds_);
    copy.ornamentRanges_ = share(std::move(ranges));
    copy.performanceEvents_ = share(retimeMidiPerformance(*performanceEvents_, map));
    // Replaced together with the mapped times, so that millisecondsForScoreQuarter of the copy
    // agrees with its actions. The timing map works in quarters and stays.
    copy.tempoMap_ = newTempoMap;
    // The low notes hold actions with times of the old map, so they cannot go along.
    copy.guitarBNotes_ = emptyList<GuitarBLowNote>();
    copy.guitarABReference_ = nullptr;
    return copy;
}

PcArrangement PcArrangement::withPracticeTrack(std::vector<MidiAction> added,
                                               ChannelProgramMap programs) const {
    std::vector<MidiAction> actions;
    actions.reserve(actions_->size() + added.size());
    actions.insert(actions.end(), actions_->begin(), actions_->end());
    actions.insert(actions.end(), std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    // The take's own actions were appended first, so a sort that keeps equal elements in order
    // leaves them ahead of the added ones.
    sortActions(actions);

    PcArrangement copy = *this;
    copy.actions_ = share(std::move(actions));
    copy.programs_ = std::make_shared<const ChannelProgramMap>(std::move(programs));
    copy.requestedGuitarChordMode_ = GuitarChordMode::currentA;
    copy.effectiveGuitarChordMode_ = GuitarChordMode::currentA;
    copy.guitarChordFallback_.reset();
    copy.guitarApplicationStatus_.reset();
    copy.harmonySources_ = emptyList<HarmonySource>();
    copy.guitarBNotes_ = emptyList<GuitarBLowNote>();
    copy.guitarABReference_ = nullptr;
    copy.scoreEndBeforeCadence_.reset();
    return copy;
}

PcArrangement PcArrangement::withGuitarVariations(const set_builder::TradSet& set) const {
    if (set.guitarChordMode() == GuitarChordMode::currentA) return *this;
    const std::optional<int> guitarChannel = guitarChannelOf(*programs_);
    // Without a reference or a guitar channel there is nothing to render. An answer built from
    // empty values still goes through the overload below, so that the requested mode and a status
    // are recorded.
    if (!guitarABReference_ || !guitarChannel)
        return withGuitarVariations(set, GuitarBResult({}, false, {}));
    const std::map<int, int> channelPrograms(programs_->begin(), programs_->end());
    const accompaniment::GuitarChordBRenderer renderer(seed_, set.effectiveChordModeRichness());
    return withGuitarVariations(
        set, renderer.render(*guitarABReference_, *actions_, *guitarChannel, channelPrograms));
}

PcArrangement PcArrangement::withGuitarVariations(const set_builder::TradSet& set,
                                                  const GuitarBResult& answer) const {
    if (set.guitarChordMode() == GuitarChordMode::currentA) return *this;
    // True when there is something to merge in or take out; otherwise the copy keeps sharing the
    // original action list.
    const bool applied = !answer.lowNotes().empty() || !answer.replaced().empty();
    PcArrangement copy = *this;
    if (applied) {
        std::vector<MidiAction> removed;
        // Each replaced stroke gives up both its note-on and its note-off; removing one alone
        // would leave an unpaired action.
        for (const auto& pair : answer.replaced()) {
            removed.push_back(pair.on);
            removed.push_back(pair.off);
        }
        copy.actions_ = share(mergeGuitarActions(*actions_, removed, answer.lowNotes()));
    }
    const bool fallback = answer.fallback().has_value();
    copy.requestedGuitarChordMode_ = set.guitarChordMode();
    // The requested mode counts as heard only when the answer reports a change and no fallback.
    copy.effectiveGuitarChordMode_ =
        !fallback && answer.changed() ? set.guitarChordMode() : GuitarChordMode::currentA;
    copy.guitarChordFallback_ = answer.fallback();
    // The first matching case wins: a fallback outranks everything, then an answer without change.
    // A changed answer with no low notes and no replaced strokes gives "unchanged", although the
    // effective mode is the requested one.
    copy.guitarApplicationStatus_ = fallback            ? QStringLiteral("fallback")
                                    : !answer.changed() ? QStringLiteral("notApplicable")
                                    : applied           ? QStringLiteral("applied")
                                                        : QStringLiteral("unchanged");
    copy.guitarBNotes_ = share(answer.lowNotes());
    copy.guitarABReference_ = nullptr;
    return copy;
}

// Later matches overwrite earlier ones: with 24 on channel 1 followed by 126 on channel 7, the
// result is 7. Empty when neither program is present.
std::optional<int> guitarChannelOf(const ChannelProgramMap& programs) {
    std::optional<int> channel;
    for (const auto& [candidate, program] : programs)
        if (program == kGuitar || program == kGuitarColour) channel = candidate;
    return channel;
}

std::vector<MidiAction> mergeGuitarActions(const std::vector<MidiAction>& actions,
                                           const std::vector<MidiAction>& removed,
                                           const std::vector<GuitarBLowNote>& lowNotes) {
    // Counts the removals per key, so that duplicates are taken out one by one: two equal entries
    // against three equal actions drop the first two and keep the third. An entry without a match
    // has no effect.
    std::map<ActionKey, int> toRemove;
    for (const MidiAction& action : removed) ++toRemove[actionKey(action)];

    std::vector<MidiAction> added;
    added.reserve(lowNotes.size() * 2);
    for (const GuitarBLowNote& note : lowNotes) added.push_back(note.on);
    for (const GuitarBLowNote& note : lowNotes) added.push_back(note.off);
    // The merge below needs the additions in the same order as the actions, and here all note-ons
    // still precede all note-offs.
    sortActions(added);

    std::vector<MidiAction> merged;
    merged.reserve(actions.size() + added.size());
    auto next = added.begin();
    for (const MidiAction& action : actions) {
        if (!toRemove.empty()) {
            const auto found = toRemove.find(actionKey(action));
            if (found != toRemove.end()) {
                if (--found->second == 0) toRemove.erase(found);
                // Additions due before a dropped action are not lost; they wait in the list and go
                // in ahead of the next kept action.
                continue;
            }
        }
        // The comparison is strict, so an addition that ties with a kept action goes after it.
        for (; next != added.end() && actionSortsBefore(*next, action); ++next)
            merged.push_back(*next);
        merged.push_back(action);
    }
    // Additions that sort after the last kept action, or all of them when none is kept.
    merged.insert(merged.end(), next, added.end());
    return merged;
}

}  // namespace reelvane::arrangement
