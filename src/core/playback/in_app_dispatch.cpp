// The controller's immediate synthesizer calls: in-app dispatch of due notes and events when
// the plug-in does not schedule, the sounding state restored at a start position, the fade and
// stop of a pause, stop or seek, and the guitar-fallback notice.
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/concurrency/ui_task.h"
#include "core/platform/channel_errors.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/performance_state.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

// Middle of the 14-bit pitch-bend range 0 to 16383, which leaves a channel unbent.
constexpr int kCentredBend = 8192;
constexpr int kUnityGain = 64;
// displayGuitarFallback recognises a notice it may clear by comparing against these two texts, so
// another message is left standing.
const QString kGuitarFallbackNotice = QStringLiteral("本曲暂用当前吉他方案");
const QString kOriginalHarmonyNotice = QStringLiteral("本曲沿用原和声。");

bool bendsAreRestored(int program) {
    return isFluteProgram(program) || isWhistleProgram(program) || isFiddleProgram(program);
}

/// Whether a score source's harmony did not apply to the whole tune.
bool harmonyFellBack(const arrangement::PcArrangementHarmonySource& source) {
    // Each level's type is checked before going deeper, so a missing or oddly typed part of the
    // JSON counts as not fallen back instead of throwing.
    if (!source || !source->is_object()) return false;
    const auto runtime = source->find("runtime");
    if (runtime == source->end() || !runtime->is_object()) return false;
    const auto harmony = runtime->find("harmony");
    if (harmony == runtime->end() || !harmony->is_object()) return false;
    const auto status = harmony->find("applicationStatus");
    if (status == harmony->end() || !status->is_string()) return false;
    const std::string& text = status->get_ref<const std::string&>();
    return text == "fallback" || text == "notApplicable";
}

}  // namespace

// Sends what has become due by `now`, including a backlog left by a late tick. With a loop cursor
// the items come from it, on a clock shifted by the loop offset, and the plain indexes stay
// untouched. Otherwise the two indexes advance through the take's lists, which must be in time
// order because each walk stops at its first later item.
void AudioPlaybackController::dispatchDueEvents(std::int64_t now) {
    if (transport_.dispatchLoopCursor) {
        for (const PracticeLoopEvent& item :
             transport_.dispatchLoopCursor->through(now + transport_.loopClockOffset)) {
            if (const MidiAction* action = item.action()) {
                if (!holdsLoopClick(*action)) dispatchMidiNote(*action);
            } else {
                dispatchPerformanceEvent(*item.performanceEvent());
            }
        }
        return;
    }
    const std::vector<MidiPerformanceEvent>& events = take_.performanceEvents;
    std::int64_t& nextEvent = transport_.dispatchPerformanceIndex;
    // Performance events go out before the notes of the same tick, so a note starts with its
    // controllers and bend in place.
    while (nextEvent < static_cast<std::int64_t>(events.size()) &&
           events[static_cast<std::size_t>(nextEvent)].timeMilliseconds() <= now) {
        dispatchPerformanceEvent(events[static_cast<std::size_t>(nextEvent++)]);
    }
    const std::vector<MidiAction>& actions = take_.actions;
    std::int64_t& next = transport_.dispatchIndex;
    while (next < static_cast<std::int64_t>(actions.size()) &&
           actions[static_cast<std::size_t>(next)].timeMilliseconds() <= now) {
        const MidiAction& action = actions[static_cast<std::size_t>(next++)];
        // A cue click before the hold time is dropped, not postponed, because the index has
        // already moved past it. Its note-off still goes out.
        if (action.channel() == cueChannel && action.isOn() &&
            action.timeMilliseconds() < transport_.metronomeHoldUntil) {
            continue;
        }
        dispatchMidiNote(action);
    }
}

void AudioPlaybackController::dispatchMidiNote(const MidiAction& action) {
    if (!sfId_) return;
    if (!action.isOn()) {
        synthChannel_.stopNote(*sfId_, action.channel(), action.key());
        return;
    }
    const std::vector<std::int32_t> fadeIn = takeLiveFadeIn(action);
    if (!fadeIn.empty()) {
        synthChannel_.playNoteWithFade(*sfId_, action.channel(), action.key(), action.velocity(),
                                       fadeIn);
    } else {
        // Velocity 0 in a MIDI note-on means note-off, so the lowest velocity sent here is 1.
        synthChannel_.playNote(*sfId_, action.channel(), action.key(),
                               std::clamp(action.velocity(), 1, 127));
    }
}

void AudioPlaybackController::dispatchPerformanceEvent(const MidiPerformanceEvent& event) {
    if (!sfId_) return;
    switch (event.type()) {
        case MidiPerformanceEventType::stageSway:
            synthChannel_.setStageSway(*sfId_, event.channel(), event.value(), event.controller());
            return;
        case MidiPerformanceEventType::controlChange:
            synthChannel_.controlChange(*sfId_, event.channel(), event.controller(),
                                        performanceValue(event));
            return;
        case MidiPerformanceEventType::pitchBend:
            synthChannel_.pitchBend(*sfId_, event.channel(), std::clamp(event.value(), 0, 16383));
            return;
    }
}

// Sounds the notes that sustainedNotesToRestore finds for the position, leaving out those in
// `startedNotes`, which restoreNotesForStart has already begun; a second note-on would strike them
// again.
void AudioPlaybackController::restoreSustainedNotes(std::int64_t position,
                                                    const std::vector<MidiAction>& startedNotes) {
    if (!sfId_) return;
    for (const MidiAction& note :
         sustainedNotesToRestore(take_.actions, take_.channelPrograms, position)) {
        if (std::find(startedNotes.begin(), startedNotes.end(), note) != startedNotes.end())
            continue;
        synthChannel_.playNote(*sfId_, note.channel(), note.key(),
                               std::clamp(note.velocity(), 1, 127));
    }
}

// Starts the notes for a position, first playing in real time the fiddle or accordion notes whose
// attack leads up to it. It can therefore take as long as the stretch from the first early note to
// the position. False means that disposal, a newer generation or a seek overtook it, and the
// sustained notes were not restored.
concurrency::UiTask<bool> AudioPlaybackController::restoreNotesForStart(std::int64_t position) {
    const set_builder::TradSet* set = take_.currentSet.get();
    const bool fiddle =
        set != nullptr && set->fiddleComparison() == set_builder::FiddleComparison::rr2FullAttack;
    const bool accordion = set != nullptr && set->soundfontName().toLower() == builtInSoundfontName;
    if (position == 0 || (!fiddle && !accordion)) {
        restoreSustainedNotes(position);
        co_return true;
    }
    std::vector<MidiAction> early;
    const std::int64_t from = position - leadInMilliseconds_;
    for (auto it = take_.actions.begin() + lowerBound(from);
         it != take_.actions.end() && it->timeMilliseconds() < position; ++it) {
        // Keeps note-ons that begin before the position but whose advance carries them to it or
        // beyond. For position 5000, a note at 4900 with an advance of 120 gives 5020 and is kept;
        // with 60 it gives 4960 and is left to the sustained-note search.
        if (!it->isOn() || it->timeMilliseconds() + it->audioAdvanceMilliseconds() < position)
            continue;
        const std::optional<int> program = take_.channelPrograms.programFor(it->channel());
        if (!program) continue;
        const int instrument = logicalProgram(*program);
        if ((fiddle && instrument == 110) || (accordion && instrument == buttonAccordionProgram))
            early.push_back(*it);
    }
    if (early.empty()) {
        restoreSustainedNotes(position);
        co_return true;
    }
    const std::int64_t generation = generation_;
    const std::int64_t seekGeneration = seekGeneration_;
    PlaybackStopwatch stopwatch(environment_.clock);
    stopwatch.start();
    const std::int64_t first = early.front().timeMilliseconds();
    for (const MidiAction& note : early) {
        // The wait is measured from the first note's time on a running stopwatch, so a late timer
        // does not push back the notes after it. For notes at 4900 and 4940 with 15 ms elapsed, 25
        // ms remain.
        const std::int64_t wait = note.timeMilliseconds() - first - stopwatch.elapsedMilliseconds();
        if (wait > 0)
            co_await concurrency::delay(environment_.timers, std::chrono::milliseconds(wait));
        if (disposed_ || generation != generation_ || seekGeneration != seekGeneration_)
            co_return false;
        dispatchMidiNote(note);
    }
    // Waits out the remainder so that the sustained notes start when the position is reached: 100
    // ms after a first early note at 4900 for position 5000.
    const std::int64_t rest = position - first - stopwatch.elapsedMilliseconds();
    if (rest > 0) co_await concurrency::delay(environment_.timers, std::chrono::milliseconds(rest));
    if (disposed_ || generation != generation_ || seekGeneration != seekGeneration_)
        co_return false;
    restoreSustainedNotes(position, early);
    co_return true;
}

// Walks back from the lower bound of `time`, so the first match met is the latest one; this relies
// on the events being in time order.
std::optional<MidiPerformanceEvent> AudioPlaybackController::lastExpressionBefore(
    int channel, std::int64_t time, int controller) const {
    const std::vector<MidiPerformanceEvent>& events = take_.performanceEvents;
    for (auto it = events.begin() + performanceLowerBound(time); it != events.begin();) {
        --it;
        if (it->type() == MidiPerformanceEventType::controlChange && it->channel() == channel &&
            it->controller() == controller) {
            return *it;
        }
    }
    return std::nullopt;
}

MidiPerformanceEvent AudioPlaybackController::instrumentGainAt(int channel, std::int64_t time,
                                                               int controller) const {
    const std::optional<MidiPerformanceEvent> last =
        lastExpressionBefore(channel, time, controller);
    return MidiPerformanceEvent(time, MidiPerformanceEventType::controlChange, channel, controller,
                                last ? last->value() : kUnityGain);
}

// Rebuilds the state the synthesizer should hold at `position` from the events before it:
// controllers first, then stage sway, then pitch bends. Controller and bend values are gathered
// before sending, so a channel gets its last value instead of its whole history.
void AudioPlaybackController::restorePerformanceState(std::int64_t position) {
    const bool bowExpression = take_.currentSet && take_.currentSet->fiddleBowExpression();
    std::map<int, int> bends;
    // Controller events by (channel, controller), in the order each pair first appeared.
    std::vector<MidiPerformanceEvent> controllers;
    std::map<std::pair<int, int>, std::size_t> controllerSlot;
    const auto keep = [&](const MidiPerformanceEvent& event) {
        const std::pair<int, int> key{event.channel(), event.controller()};
        if (auto found = controllerSlot.find(key); found != controllerSlot.end()) {
            controllers[found->second] = event;
        } else {
            controllerSlot.emplace(key, controllers.size());
            controllers.push_back(event);
        }
    };
    for (const MidiPerformanceEvent& event : take_.performanceEvents) {
        if (event.timeMilliseconds() >= position) break;
        if (event.type() == MidiPerformanceEventType::pitchBend) {
            const std::optional<int> program = take_.channelPrograms.programFor(event.channel());
            if (program && (isFluteProgram(*program) || isWhistleProgram(*program) ||
                            (isFiddleProgram(*program) && bowExpression))) {
                bends[event.channel()] = event.value();
            }
        } else if (event.type() == MidiPerformanceEventType::controlChange &&
                   (event.controller() == 11 || event.controller() == 102 ||
                    event.controller() == 103)) {
            keep(event);
        }
    }
    // Fills in gains that have no earlier event, because the synthesizer may still hold a value
    // from further on in the take. After a jump back to before the first controller 102 event, 64
    // is sent explicitly.
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        if (program == buttonAccordionProgram) {
            if (!controllerSlot.contains({channel, 102})) keep(instrumentGainAt(channel, position));
        } else if (isWhistleProgram(program) || isFiddleProgram(program)) {
            for (const int controller : {102, 103}) {
                if (!controllerSlot.contains({channel, controller})) {
                    keep(MidiPerformanceEvent(position, MidiPerformanceEventType::controlChange,
                                              channel, controller, kUnityGain));
                }
            }
        }
    }
    for (const MidiPerformanceEvent& event : controllers) dispatchPerformanceEvent(event);
    if (!sfId_) return;
    const std::map<int, StageSwayState> sway = stageSwayStateAt(take_.performanceEvents, position);
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        const auto found = sway.find(channel);
        const StageSwayState state = found != sway.end() ? found->second : StageSwayState{};
        synthChannel_.restoreStageSway(*sfId_, channel, state.current, state.target,
                                       state.remaining);
    }
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        if (!bendsAreRestored(program)) continue;
        // A channel with no collected bend is centred. That includes a fiddle when bow expression
        // is off, since its bends were not collected above.
        const auto found = bends.find(channel);
        synthChannel_.pitchBend(*sfId_, channel,
                                found != bends.end() ? found->second : kCentredBend);
    }
}

int AudioPlaybackController::expressionFor(const set_builder::TradSet&, int, int) const {
    // The same formula as the export's staticExpression, so both paths give a channel the same
    // resting level; the arguments do not matter.
    return std::clamp(127 + midiExpressionBoost_, 0, 127);
}

void AudioPlaybackController::applyExpression(std::int64_t now) {
    const set_builder::TradSet* set = take_.currentSet.get();
    if (set == nullptr || !sfId_ || durationMilliseconds_ <= 0) return;
    // A mark of 0 or more means expression was already applied; another pass needs the mark set
    // below 0 first.
    if (transport_.expressionMark >= 0) return;
    transport_.expressionMark =
        static_cast<std::int64_t>(std::floor(scoreQuarterForPositionMilliseconds(now, set->bpm())));
    const bool eventsShapeWinds = !take_.performanceEvents.empty();
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        // When the take has performance events, flutes and whistles are left alone so that this
        // value does not overwrite their expression.
        if ((isFluteProgram(program) || isWhistleProgram(program)) && eventsShapeWinds) continue;
        int value = expressionFor(*set, channel, program);
        if (isFiddleProgram(program)) {
            if (const auto last = lastExpressionBefore(channel, now))
                value = performanceValue(*last);
        }
        synthChannel_.controlChange(*sfId_, channel, 11, value);
    }
}

// Fades the output, waits 30 ms, stops the notes and brings the level back, in that order so that
// the stop is not heard as a cut. Without `seekGeneration` a seek does not cancel it, but a newer
// generation does.
concurrency::UiTask<void> AudioPlaybackController::fadeAndStopNotes(
    std::int64_t generation, std::optional<std::int64_t> seekGeneration) {
    bool faded = true;
    try {
        QFuture<void> fading = synthChannel_.transportFadeOut();
        co_await fading;
    } catch (const platform::MissingPluginError&) {
        // Without the plug-in nothing was faded, so the wait and the restore are skipped but the
        // notes are still stopped. Other errors leave the task.
        faded = false;
    }
    if (faded) co_await concurrency::delay(environment_.timers, std::chrono::milliseconds(30));
    if (disposed_ || generation != generation_ ||
        (seekGeneration && *seekGeneration != seekGeneration_)) {
        co_return;
    }
    if (synthBridge_.isInitialized() && sfId_) co_await synthBridge_.stopAllNotes(*sfId_);
    if (disposed_ || generation != generation_ ||
        (seekGeneration && *seekGeneration != seekGeneration_)) {
        co_return;
    }
    if (faded) {
        QFuture<void> restored = synthChannel_.transportRestore();
        co_await restored;
    }
}

concurrency::UiTask<void> AudioPlaybackController::resetPitchBends() {
    if (!sfId_) co_return;
    std::vector<QFuture<void>> sent;
    // The calls are sent before the first is awaited, so one channel's reply does not hold up the
    // next.
    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        if (bendsAreRestored(program))
            sent.push_back(synthBridge_.pitchBend(channel, *sfId_, kCentredBend));
    }
    for (QFuture<void>& future : sent) co_await future;
}

void AudioPlaybackController::displayGuitarFallback(const arrangement::PcArrangement& arrangement) {
    bool reports = arrangement.guitarChordFallback().has_value();
    // In whole-tune C mode a fallback is reported only if no source's own harmony fell back or
    // failed to apply.
    if (reports &&
        arrangement.requestedGuitarChordMode() == set_builder::GuitarChordMode::wholeTuneC) {
        const auto& sources = arrangement.harmonySources();
        reports = std::none_of(sources.begin(), sources.end(), harmonyFellBack);
    }
    if (reports) {
        noticeMessage_ = kGuitarFallbackNotice;
    } else if (noticeMessage_ == kGuitarFallbackNotice ||
               noticeMessage_ == kOriginalHarmonyNotice) {
        noticeMessage_.reset();
    }
}

}  // namespace reelvane::playback
