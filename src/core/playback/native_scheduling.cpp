// The controller's look-ahead scheduler: every tick queues what falls due within the next
// 500 ms in the plug-in's event queue as one batch of rows, under a token the plug-in opened;
// when the plug-in cannot schedule, the rest of the take is dispatched in-app.
#include <algorithm>
#include <exception>

#include "core/concurrency/ui_task.h"
#include "core/platform/channel_errors.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/native_event_rows.h"
#include "core/playback/playback_log.h"
#include "core/playback/synth_bridge/synth_bridge.h"

namespace reelvane::playback {

namespace {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;

/// How far ahead of the position a batch reaches.
constexpr std::int64_t kLookAheadMilliseconds = 500;

// Narrows without a range check, so callers pass a distance from a nearby base and not a time on
// the long clock.
std::int32_t rowInt(std::int64_t value) { return static_cast<std::int32_t>(value); }

/// The row of a performance event relative to `base`, carrying `value` as data 2.
SynthEventRow performanceEventRow(const MidiPerformanceEvent& event, std::int64_t base,
                                  int value) {
    // An event at 10320 with a base of 10000 gives the offset 320; one that is already overdue
    // gives a negative offset.
    return {rowInt(event.timeMilliseconds() - base),
            static_cast<std::int32_t>(nativeEventKind(event.type())), event.channel(),
            event.controller(), value};
}

}  // namespace

// Run whenever scheduling in the plug-in is given up, so that in-app dispatch starts from the
// position and not from an index left by an earlier run.
void AudioPlaybackController::placeDispatchCursors(std::int64_t position) {
    transport_.dispatchIndex = lowerBound(position);
    transport_.dispatchPerformanceIndex = performanceLowerBound(position);
}

// Opens a token and only then lets ticks queue events. While the plug-in's answer is awaited
// nativeActive is false, so scheduleNativeEvents returns at once and nothing is sent under a token
// that is not open yet.
concurrency::UiTask<void> AudioPlaybackController::beginNativeScheduling(std::int64_t position) {
    preparePracticeLoop(position, true);
    if (!transport_.nativeAvailable || !sfId_) co_return;
    // Raising the token makes every earlier begin or batch that is still suspended see itself as
    // outdated when it resumes.
    const std::int32_t token = ++transport_.nativeToken;
    transport_.nativeRevision = 0;
    const std::int64_t generation = generation_;
    transport_.nativeActive = false;
    bool failed = false;
    try {
        QFuture<void> begun = synthChannel_.beginScheduledEvents(token);
        co_await begun;
    } catch (const platform::MissingPluginError&) {
        // A missing plug-in falls back without a log entry; other errors are logged first and then
        // take the same path.
        failed = true;
    } catch (const std::exception& error) {
        failed = true;
        logPlaybackWarning(QStringLiteral("ReelVane native MIDI scheduler unavailable: ") +
                           failureText(error));
    }
    if (failed) {
        transport_.nativeAvailable = false;
        placeDispatchCursors(position);
        co_return;
    }
    // The controller may have moved on during the await. Placing the cursors now would disturb the
    // run that replaced this one.
    if (token != transport_.nativeToken || generation != generation_ || disposed_) co_return;
    // Both cursors are set before the active flag, with no suspension in between, so a tick never
    // collects from stale indices.
    transport_.nativeScheduleIndex = lowerBound(position);
    transport_.nativePerformanceIndex = performanceLowerBound(position);
    transport_.nativeActive = true;
}

// Rows passed in `pending` go ahead of the collected ones. The send is not awaited here, so
// sendNativeBatch has to deal with a failing batch itself.
void AudioPlaybackController::scheduleNativeEvents(std::int64_t now,
                                                   std::vector<SynthEventRow> pending,
                                                   std::optional<std::int64_t> replaceFrom) {
    if (!transport_.nativeActive || !sfId_) return;
    // The window is inclusive, so a live boundary cuts it one millisecond short: with now at 10000
    // and the boundary at 10300 it ends at 10299, not 10500. A boundary set under another seek
    // generation is ignored.
    std::int64_t end = now + kLookAheadMilliseconds;
    if (transport_.liveBoundary && transport_.liveBoundaryGeneration == seekGeneration_)
        end = std::min(end, *transport_.liveBoundary - 1);
    std::vector<SynthEventRow> rows = std::move(pending);
    collectNativeEvents(now, end, rows);
    // An empty batch is still sent when replaceFrom is set, because the call itself carries the
    // point to replace from.
    if (rows.empty() && !replaceFrom) return;
    sendNativeBatch(transport_.nativeToken, prepareNativeMidiBatch(rows), now, replaceFrom);
}

// Moves the cursors past what it hands out, so overlapping windows do not repeat events: after a
// tick at 1000 has taken everything up to 1500, a tick at 1020 adds only 1501 to 1520.
void AudioPlaybackController::collectNativeEvents(std::int64_t now, std::int64_t end,
                                                  std::vector<SynthEventRow>& rows) {
    if (transport_.nativeLoopCursor) {
        // The loop hands out copies on the continuous clock, which the offset maps back.
        const std::int64_t base = now + transport_.loopClockOffset;
        // With now at 2000, end at 2500 and a clock offset of 8000, the cursor is read through
        // 10500 and the base is 10000, so a copy at 10120 gets the row offset 120.
        for (const PracticeLoopEvent& item :
             transport_.nativeLoopCursor->through(end + transport_.loopClockOffset)) {
            if (const MidiAction* action = item.action()) {
                if (!holdsLoopClick(*action)) rows.push_back(nativeNote(*action, base));
            } else {
                const MidiPerformanceEvent& event = *item.performanceEvent();
                rows.push_back(performanceEventRow(event, base, performanceValue(event)));
            }
        }
        return;
    }
    const std::vector<MidiAction>& actions = take_.actions;
    std::int64_t& next = transport_.nativeScheduleIndex;
    while (next < static_cast<std::int64_t>(actions.size()) &&
           actions[static_cast<std::size_t>(next)].timeMilliseconds() <= end) {
        const MidiAction& action = actions[static_cast<std::size_t>(next++)];
        // The cursor has already moved on, so a cue note-on held back here is dropped for good.
        // Its note-off still passes, as do notes on other channels.
        if (action.channel() == cueChannel && action.isOn() &&
            action.timeMilliseconds() < transport_.metronomeHoldUntil) {
            continue;
        }
        rows.push_back(nativeNote(action, now));
    }
    const std::vector<MidiPerformanceEvent>& events = take_.performanceEvents;
    std::int64_t& nextEvent = transport_.nativePerformanceIndex;
    // These rows are appended after all the notes of the window, so the collected batch is not in
    // time order across the two lists.
    while (nextEvent < static_cast<std::int64_t>(events.size()) &&
           events[static_cast<std::size_t>(nextEvent)].timeMilliseconds() <= end) {
        const MidiPerformanceEvent& event = events[static_cast<std::size_t>(nextEvent++)];
        rows.push_back(performanceEventRow(event, now, performanceValue(event)));
    }
}

// The row holds offset, kind, channel, key and velocity. A note that starts a fade-in carries a
// tail: the fade's length, then the channels it covers. The tail is present only when there is at
// least one channel.
SynthEventRow AudioPlaybackController::nativeNote(const MidiAction& action, std::int64_t base) {
    SynthEventRow row{rowInt(action.timeMilliseconds() - base),
                      static_cast<std::int32_t>(action.isOn() ? NativeEventKind::noteOn
                                                              : NativeEventKind::noteOff),
                      action.channel(), action.key(), std::clamp(action.velocity(), 0, 127)};
    const std::vector<std::int32_t> fadeIn = takeLiveFadeIn(action);
    if (!fadeIn.empty()) {
        row.push_back(liveFadeInMilliseconds);
        row.insert(row.end(), fadeIn.begin(), fadeIn.end());
    }
    return row;
}

// Consumes a pending fade-in: the first note-on of the instrument gets the channel list, and later
// notes get an empty one. Note-offs and channels without a program leave the pending set
// untouched.
std::vector<std::int32_t> AudioPlaybackController::takeLiveFadeIn(const MidiAction& action) {
    std::set<int>& pending = transport_.pendingFadeInPrograms;
    if (!action.isOn() || pending.empty()) return {};
    const std::optional<int> program = take_.channelPrograms.programFor(action.channel());
    if (!program) return {};
    const int instrument = logicalProgram(*program);
    // Erasing both tests and clears the entry, so the fade cannot be handed out twice.
    if (pending.erase(instrument) == 0) return {};
    std::vector<std::int32_t> channels;
    // Several channels can share one logical program, and the fade has to cover them all, not just
    // the channel of the note that set it off.
    for (const auto& [channel, other] : take_.channelPrograms.entries()) {
        if (logicalProgram(other) == instrument) channels.push_back(channel);
    }
    return channels;
}

int AudioPlaybackController::performanceValue(const MidiPerformanceEvent& event) const {
    if (event.type() == arrangement::MidiPerformanceEventType::controlChange) {
        // When the controller is not wanted the event still goes out with 0, so the channel is set
        // to zero and does not keep an earlier value.
        if (event.controller() == 93)
            return cc93Enabled_ && resolvedOutputProfile_ != AudioOutputProfile::mobileSpeakerSafe
                       ? event.value()
                       : 0;
        // The boost is added before clamping, so a value of 120 with a boost of 20 is sent as 127.
        if (event.controller() == 11)
            return std::clamp(event.value() + midiExpressionBoost_, 0, 127);
    }
    return event.value();
}

// Sends one batch and, if it fails, moves the running take over to in-app dispatch: stop queuing,
// drain the plug-in, silence it, then rebuild the state at the current position.
concurrency::UiTask<void> AudioPlaybackController::sendNativeBatch(
    std::int32_t token, std::vector<SynthEventRow> rows, std::int64_t now,
    std::optional<std::int64_t> replaceFrom) {
    // Raised before the call, so batches leave with non-decreasing revisions.
    if (replaceFrom) ++transport_.nativeRevision;
    // Read once before any suspension, so that now and replaceFrom are shifted to the continuous
    // clock by the same amount.
    const std::int64_t offset = transport_.loopClockOffset;
    std::optional<std::int64_t> replaceFromClock;
    if (replaceFrom) replaceFromClock = *replaceFrom + offset;
    // A loop's passes repeat on the continuous clock; each pass's window starts with its
    // earliest event, so that the plug-in lays every pass whole on its synthesizer's blocks.
    std::optional<ScheduledRepeat> repeat;
    if (transport_.nativeLoopCursor && transport_.practiceLoop) {
        const PreparedPracticeLoop& loop = *transport_.practiceLoop;
        // With a clock origin of 10000, loop end 8000, end gap 200 and early 50, the first repeat
        // window starts at 18150; later ones follow at the loop's period.
        repeat = ScheduledRepeat{
            loop.clockOrigin() + loop.loopEnd() + loop.endGap() - loop.early(), loop.period()};
    }
    QFuture<void> sent =
        synthChannel_.scheduleEvents(token, sfId_.value_or(0), rows, now + offset,
                                     transport_.nativeRevision, replaceFromClock, repeat);
    // The text is kept for later because co_await is not allowed inside a catch handler, and the
    // rollback has to await.
    std::optional<QString> failure;
    try {
        co_await sent;
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // Several batches of one token may fail. The first to get here raises the token, so the others
    // leave and the rollback runs once.
    if (!failure || token != transport_.nativeToken) co_return;
    logPlaybackWarning(QStringLiteral("ReelVane native MIDI batch failed; using fallback: ") +
                       *failure);
    const std::int64_t generation = generation_;
    const std::int64_t seekGeneration = seekGeneration_;
    // Both changes come before the drain is awaited, so no tick adds to the queue being emptied.
    // The drain still names the old token, under which the events were queued.
    transport_.nativeActive = false;
    ++transport_.nativeToken;
    std::optional<QString> rollbackFailure;
    try {
        QFuture<void> drained = synthChannel_.cancelScheduledEventsAndDrain(token);
        co_await drained;
    } catch (const std::exception& error) {
        rollbackFailure = failureText(error);
    }
    if (rollbackFailure) {
        logPlaybackWarning(QStringLiteral("ReelVane native MIDI rollback failed: ") +
                           *rollbackFailure);
    }
    // Set whether or not the drain worked, so later begins and cancels skip the plug-in.
    transport_.nativeAvailable = false;
    // A stop, seek or dispose meanwhile owns the synthesizer now.
    if (disposed_ || generation != generation_ || seekGeneration != seekGeneration_) co_return;
    // Measured after the drain, since the clock kept running: a run started at 30000 with 1250 ms
    // elapsed resumes at 31250.
    const std::int64_t position = transport_.runStart + transport_.clock.elapsedMilliseconds();
    if (synthBridge_.isInitialized() && sfId_) {
        co_await synthBridge_.stopAllNotes(*sfId_);
        // Stopping the notes was another suspension, so ownership has to be checked again before
        // shared state is written.
        if (disposed_ || generation != generation_ || seekGeneration != seekGeneration_) co_return;
    }
    // Notes struck before the position lie behind the new cursors and would stay silent, so after
    // the cursors are placed the controller state and held notes are restored separately.
    placeDispatchCursors(position);
    restorePerformanceState(position);
    restoreSustainedNotes(position);
    if (transport_.practiceLoop)
        transport_.dispatchLoopCursor =
            transport_.practiceLoop->cursor(position + transport_.loopClockOffset);
}

QFuture<void> AudioPlaybackController::cancelNativeScheduling() {
    // The controller is passed as a parameter, which is copied into the coroutine frame. A
    // captured pointer would live in the temporary lambda, which is gone once the coroutine
    // suspends and this function returns.
    return [](AudioPlaybackController* self) -> concurrency::UiTask<void> {
        // Placed before the early return, so fade-ins are also forgotten when the plug-in is not
        // in use.
        self->transport_.pendingFadeInPrograms.clear();
        if (!self->transport_.nativeAvailable) co_return;
        self->transport_.nativeActive = false;
        std::optional<QString> failure;
        try {
            QFuture<void> cancelled =
                self->synthChannel_.cancelScheduledEventsAndDrain(self->transport_.nativeToken);
            co_await cancelled;
        } catch (const platform::MissingPluginError&) {
            // Only a missing plug-in rules out later scheduling; after any other error the next
            // begin tries again.
            self->transport_.nativeAvailable = false;
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        if (failure) {
            logPlaybackWarning(QStringLiteral("ReelVane native MIDI scheduler cancel failed: ") +
                               *failure);
        }
    }(this);
}

concurrency::UiTask<void> AudioPlaybackController::resetSynth() {
    // The timer goes first so no tick queues events during the teardown. The queue is then drained
    // before the synthesizer it feeds is disposed of, and the SoundFont id is dropped last.
    transport_.tickTimer.reset();
    QFuture<void> cancelled = cancelNativeScheduling();
    co_await cancelled;
    if (synthBridge_.isInitialized()) co_await synthBridge_.dispose();
    sfId_.reset();
    loadedSoundfontName_.reset();
}

}  // namespace reelvane::playback
