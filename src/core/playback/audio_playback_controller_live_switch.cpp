// The controller's live switches: the tick's check, the bar and pulse boundaries, the re-seek
// switch (fade, synthesizer update with roll-back, restart at the same score quarter), the
// publishing of a snapshot as the take, and the seamless switches inside one tick (the
// instrument splice and the tempo switches), each ending in one replacing batch.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

#include "core/concurrency/ui_task.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/native_event_rows.h"
#include "core/playback/performance_state.h"
#include "core/playback/playback_log.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using arrangement::PcArrangement;
using set_builder::TradSet;

/// The re-seek switch starts this long before its bar line.
constexpr std::int64_t kLiveSwitchEarlyStart = 25;
/// The native splice works this far ahead of the tick.
constexpr std::int64_t kLiveSpliceLead = 35;
/// A native tempo switch goes out this long before its pulse.
constexpr std::int64_t kLiveTempoSwitchLead = 45;
/// Pulses a tempo switch waits for its preparation on the worker before the tick prepares it
/// itself.
constexpr int kLiveTempoMaxWaits = 3;
/// A tempo boundary lies at least this far after the position: native, in-app.
constexpr std::int64_t kLivePulseLeadNative = 8;
constexpr std::int64_t kLivePulseLeadInApp = 1;
/// An instrument controller without an event before the splice.
constexpr int kLiveNeutralController = 64;

// The copy is sorted by channel, so comparing two of them tests only the channel and program pairs
// and not the order in which the entries were stored.
std::map<int, int> liveChannelMap(const ChannelProgramMap& programs) {
    return {programs.begin(), programs.end()};
}

// Instruments rather than channels: two channels with the same logical program give one element,
// which lets the splice tell a new instrument from one that merely gained a channel.
std::set<int> liveLogicalPrograms(const ChannelProgramMap& programs) {
    std::set<int> found;
    for (const auto& [channel, program] : programs.entries()) found.insert(logicalProgram(program));
    return found;
}

}  // namespace

// The tick's check and the boundaries.

bool AudioPlaybackController::switchLiveOnTick(std::int64_t position) {
    // A tempo change takes its own path only while no operation runs. During an operation control
    // falls through to the next check, which returns false, so two switches never overlap.
    if (liveTempoOnly_ && !liveOperation_) return switchTempoOnTick(position);
    if (!stagedLiveChange_ || liveOperation_) return false;
    // A toggle is spliced on this tick without waiting for a bar line. The re-seek switch below
    // interrupts the sound and therefore waits for its boundary.
    if (stagedLiveChange_->toggle)
        return spliceInstrumentToggle(stagedLiveChange_->snapshot, position);
    // A boundary holds only for the seek generation it was computed in. After a seek the numbers
    // differ and the bar line is searched again from the new position.
    if (transport_.liveBoundaryGeneration != seekGeneration_) setLiveBoundary(position);
    if (!transport_.liveBoundary) return false;
    const std::int64_t boundary = *transport_.liveBoundary;
    // With a boundary of 10000 ms the window opens at 9975. A tick at 9980 restarts at 10000,
    // while a late tick at 10012 restarts at 10012, so the take is never set back. From the stop
    // point on no switch starts.
    if (position >= boundary - kLiveSwitchEarlyStart && position < stopAtMilliseconds_) {
        startLiveSwitch(stagedLiveChange_->snapshot, std::max(position, boundary), true,
                        stagedLiveChange_->prepared);
        return true;
    }
    return false;
}

// Finds the bar line from the take that is playing now. The generation is stored even when no
// boundary comes back, so the search is not repeated on each tick but only after the next seek.
void AudioPlaybackController::setLiveBoundary(std::int64_t position) {
    if (!take_.tempoMap) return;
    transport_.liveBoundary = detail::liveBarBoundary(
        take_.texturePlan ? &*take_.texturePlan : nullptr, take_.timingMap, *take_.tempoMap,
        leadInMilliseconds_, position, stopAtMilliseconds_);
    transport_.liveBoundaryGeneration = seekGeneration_;
}

// Sets liveBoundary and liveSeamQuarter_ as a pair: the same pulse in milliseconds and in score
// quarters. Both are cleared before the early returns, so a pulse from an older position cannot
// survive a search that finds nothing.
void AudioPlaybackController::setLiveTempoBoundary(std::int64_t position) {
    transport_.liveBoundary.reset();
    liveSeamQuarter_.reset();
    transport_.liveBoundaryGeneration = seekGeneration_;
    if (!take_.tempoMap) return;
    const std::optional<detail::LivePulseBoundary> pulse = detail::livePulseBoundary(
        *take_.tempoMap, leadInMilliseconds_, position, stopAtMilliseconds_,
        transport_.nativeActive ? kLivePulseLeadNative : kLivePulseLeadInApp);
    if (!pulse) return;
    transport_.liveBoundary = pulse->milliseconds;
    liveSeamQuarter_ = pulse->quarter;
    // The preparation depends on the seam, so it starts anew for each pulse that is fixed.
    // switchTempoOnTick later asks for its result.
    startLiveTempoPreparation();
}

// The re-seek switch.

void AudioPlaybackController::startLiveSwitch(std::shared_ptr<const LiveSnapshot> snapshot,
                                              std::int64_t position, bool restart,
                                              std::shared_ptr<const PreparedLiveTake> prepared) {
    // The snapshot and the prepared take came in by value, so clearing the staged change does not
    // release them. Clearing the boundary and its generation makes the next staged change search
    // for its own bar line.
    stagedLiveChange_.reset();
    transport_.liveBoundary.reset();
    transport_.liveBoundaryGeneration.reset();
    concurrency::SharedCompletion<bool> operation;
    // Set before the run starts, so that a run which ends without suspending still finds its own
    // operation here and clears it.
    liveOperation_ = operation;
    runLiveSwitch(operation, std::move(snapshot), std::move(prepared), position, generation_,
                  restart);
}

concurrency::UiTask<void> AudioPlaybackController::runLiveSwitch(
    concurrency::SharedCompletion<bool> operation, std::shared_ptr<const LiveSnapshot> snapshot,
    std::shared_ptr<const PreparedLiveTake> prepared, std::int64_t position,
    std::int64_t generation, bool restart) {
    try {
        QFuture<void> applying = applyLiveSnapshot(std::move(snapshot), std::move(prepared),
                                                   position, generation, restart);
        co_await applying;
    } catch (const std::exception& error) {
        // The switch reports its own failures; this only keeps the operation from failing.
        logPlaybackDebug(QStringLiteral("ReelVane live switch ended early: ") +
                         failureText(error));
    }
    // Completed after success, failure and early return alike; otherwise whoever waits for the
    // operation would hang.
    operation.complete(true);
    // Only this run's own operation is cleared, as a newer one may have taken its place during the
    // wait.
    if (liveOperation_ == operation) liveOperation_.reset();
    // A change that became ready while this operation ran was held back by it, so it gets its
    // chance now if playback is paused.
    if (!disposed_) applyReadyLiveWhilePaused();
}

concurrency::UiTask<void> AudioPlaybackController::applyLiveSnapshot(
    std::shared_ptr<const LiveSnapshot> snapshot, std::shared_ptr<const PreparedLiveTake> prepared,
    std::int64_t position, std::int64_t generation, bool restart) {
    // The old set and programs are kept for the whole switch: they decide whether the synthesizer
    // needs an update and are what it is rolled back to.
    const std::shared_ptr<const TradSet> oldSet = take_.currentSet;
    const std::shared_ptr<const TradSet> newSet = snapshot->target->set;
    const ChannelProgramMap oldMap = take_.channelPrograms;
    const int quarterBpm = oldSet ? static_cast<int>(std::lround(oldSet->baseQuarterBpm())) : 120;
    // The position is turned into a score quarter while the old timing is still in place.
    // Publishing replaces the maps, after which the same millisecond would mean another place in
    // the music.
    const double quarter = scoreQuarterForPositionMilliseconds(position, quarterBpm);
    // The new number supersedes any seek still under way. Each isCurrentSeek check after a
    // co_await compares against it, so this switch stops touching shared state as soon as a later
    // seek or playback takes over.
    const std::int64_t seekNumber = ++seekGeneration_;
    transport_.tickTimer.reset();
    // With the clock stopped and at zero, run start plus elapsed time stays at the switch position
    // while the steps below wait.
    transport_.runStart = position;
    transport_.clock.stop();
    transport_.clock.reset();

    bool synthUpdated = false;
    // The failure is carried out of the catch block as a value because C++ does not allow co_await
    // inside a handler, and the roll-back has to wait for the synthesizer.
    std::optional<QString> failure;
    try {
        if (restart) {
            // Scheduled native events are cancelled before the fade, so that they do not start
            // notes while the old ones are being silenced.
            co_await cancelNativeScheduling();
            if (!isCurrentSeek(generation, seekNumber)) co_return;
            if (synthBridge_.isInitialized() && sfId_) {
                co_await fadeAndStopNotes(generation, seekNumber);
                if (!isCurrentSeek(generation, seekNumber)) co_return;
                co_await resetPitchBends();
            }
        }
        if (!isCurrentSeek(generation, seekNumber)) co_return;
        ChannelProgramMap newMap = snapshot->base->programs();
        // The snapshot's own programs are extended by the metronome's cue channel before the
        // comparison; without it a practice take would lose that channel in the synthesizer
        // update.
        if (take_.isPracticeTake && practiceMetronomeEnabled_) newMap.assign(cueChannel, 0);
        if (oldSet && needsLiveSynthUpdate(*oldSet, *newSet, oldMap, newMap)) {
            // Set before the wait, so that an update which throws halfway is rolled back as well.
            synthUpdated = true;
            co_await ensureSynth(newMap, newSet);
        }
        if (!isCurrentSeek(generation, seekNumber)) co_return;
        // Pointer identity tells whether this snapshot still answers the latest request. Only then
        // is it published; otherwise the old take goes on and the newer request stays pending.
        if (pendingLiveSettings_ == snapshot->target) {
            publishLiveSnapshot(*liveTakeFor(*snapshot, prepared), std::nullopt, quarter);
            pendingLiveSettings_.reset();
        } else if (synthUpdated) {
            // A newer request arrived meanwhile: the old take keeps its sound.
            synthUpdated = false;
            // The flag is cleared before this call, so if restoring the old sound throws, the
            // failure branch does not try the same restoration a second time.
            co_await ensureSynth(oldMap, oldSet);
        }
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (failure) {
        if (!isCurrentSeek(generation, seekNumber)) co_return;
        // The roll-back has its own try block: its failure is only logged, and the user is told
        // the original reason. Control then continues below, so a failed switch still restarts
        // playback.
        if (synthUpdated && oldSet) {
            std::optional<QString> rollbackFailure;
            try {
                QFuture<void> rollback = ensureSynth(oldMap, oldSet);
                co_await rollback;
            } catch (const std::exception& error) {
                rollbackFailure = failureText(error);
            }
            if (rollbackFailure)
                logPlaybackWarning(QStringLiteral("ReelVane live synth rollback failed: ") +
                                   *rollbackFailure);
        }
        // Only the request that failed is withdrawn. A newer one that arrived during the waits is
        // kept.
        if (pendingLiveSettings_ == snapshot->target) cancelLiveSettings();
        reportLiveSettingsError(*failure);
    }
    if (!isCurrentSeek(generation, seekNumber)) co_return;

    // Read again instead of using position, because publishing may have moved the run start to the
    // place of the same score quarter in the new timing.
    const std::int64_t start = transport_.runStart;
    placeDispatchCursors(start);
    transport_.expressionMark = -1;
    updatePosition(start);
    // Without a restart the take, cursors and shown position are updated but the clock stays
    // stopped and nothing is sounded, which suits a paused controller.
    if (!restart) {
        notify();
        co_return;
    }
    co_await beginNativeScheduling(start);
    if (!isCurrentSeek(generation, seekNumber)) co_return;
    // Expression and performance state go out before the held notes, so those notes resume with
    // the right controller values. The clock starts only after that, so the restoring does not use
    // up playing time.
    applyExpression(start);
    restorePerformanceState(start);
    restoreSustainedNotes(start);
    transport_.clock.start();
    scheduleNativeEvents(start);
    startTick();
    notify();
}

// Tells whether the synthesizer itself must change or new events are enough. The first difference
// found decides, starting with the plain comparisons. Past the first check both maps hold the same
// channels and programs, so walking the new one covers both.
bool AudioPlaybackController::needsLiveSynthUpdate(const TradSet& oldSet, const TradSet& newSet,
                                                   const ChannelProgramMap& oldMap,
                                                   const ChannelProgramMap& newMap) const {
    if (liveChannelMap(oldMap) != liveChannelMap(newMap)) return true;
    if (oldSet.soundfontName() != newSet.soundfontName()) return true;
    if (oldSet.performanceStyle() != newSet.performanceStyle()) return true;
    for (const auto& [channel, program] : newMap.entries())
        if (presetFor(channel, program, oldSet) != presetFor(channel, program, newSet)) return true;
    for (const auto& [channel, program] : newMap.entries()) {
        // Mixes are kept per logical program, not per channel. Only volume, pan and bodhrán sound
        // count here; another difference in the mix does not cause an update.
        const int base = logicalProgram(program);
        const set_builder::InstrumentMix before = oldSet.mixFor(base);
        const set_builder::InstrumentMix after = newSet.mixFor(base);
        if (before.volume() != after.volume() || before.pan() != after.pan() ||
            before.bodhranSound() != after.bodhranSound())
            return true;
    }
    return false;
}

// Publishing.

void AudioPlaybackController::publishLiveSnapshot(const PreparedLiveTake& prepared,
                                                  std::optional<std::int64_t> continuousAt,
                                                  double scorePosition) {
    // Publishing has two modes. With continuousAt the clock runs on and the run start is left
    // alone; without it the run start is derived from scorePosition. The old hold and run start
    // are saved because the second mode overwrites them before it has finished comparing them.
    const std::int64_t oldHold = transport_.metronomeHoldUntil;
    const std::int64_t oldRunStart = transport_.runStart;
    const LiveSnapshot& snapshot = prepared.snapshot;
    const std::shared_ptr<const PcArrangement>& base = snapshot.base;
    const bool metronome = take_.isPracticeTake && practiceMetronomeEnabled_;
    const PcArrangement& playing = prepared.playing;
    const accompaniment::BodhranAudioTimeline& audio = prepared.audio;

    ++takeRevision_;
    take_.currentArrangement = base;
    take_.harmonySources = base->harmonySources().empty() ? snapshot.sources : base->harmonySources();
    take_.harmonyRequest = snapshot.target->request;
    displayGuitarFallback(*base);
    take_.practiceArrangement = take_.isPracticeTake ? base : nullptr;
    // The take's maps come from the playing arrangement and its events and lead-in from the audio
    // timeline, while base is what the take reports as its arrangement. They must change together,
    // since positions are converted with the maps and compared with the events.
    take_.texturePlan = playing.texturePlan();
    take_.tempoMap = playing.tempoMap();
    take_.timingMap = playing.timingMap();
    take_.actions = audio.sharedActions();
    leadInMilliseconds_ = audio.leadInMilliseconds();
    take_.performanceEvents = audio.sharedPerformanceEvents();
    durationMilliseconds_ = audio.durationMilliseconds();
    take_.segments = prepared.segments;
    // Computed after the new segments and duration are in place, so that it lies on the new time
    // scale. The clamp below relies on it.
    stopAtMilliseconds_ = stopPointFor(take_.stopAfterTuneIndex);

    if (!continuousAt) {
        const auto rounded =
            static_cast<std::int64_t>(std::llround(playing.millisecondsForScoreQuarter(scorePosition)));
        // The lead-in is added only past the first quarter: 7500 ms in the score with a lead-in of
        // 2000 gives 9500, while a result of 0 or less starts at 0 and plays the lead-in.
        const std::int64_t at = rounded > 0 ? rounded + leadInMilliseconds_ : 0;
        // The start stays at least 1 ms before the stop point. The inner max keeps the upper bound
        // from going below 0, which std::clamp requires.
        transport_.runStart =
            std::clamp<std::int64_t>(at, 0, std::max<std::int64_t>(stopAtMilliseconds_ - 1, 0));
        // If the metronome was still held at the old start, it is held again until the next
        // downbeat after the new start. A hold that had already run out becomes 0.
        transport_.metronomeHoldUntil =
            oldRunStart < oldHold ? nextPracticeMetronomeDownbeat(
                                        take_.actions, transport_.runStart, durationMilliseconds_)
                                  : 0;
        transport_.expressionMark = -1;
    }
    take_.currentSet = snapshot.target->set;
    take_.channelPrograms = playing.programs();
    if (continuousAt && metronome) take_.channelPrograms.assign(cueChannel, 0);

    // The old indices point into event lists that have just been replaced, so the in-app and
    // native cursors are both looked up again in the new lists, at the splice or at the new start.
    const std::int64_t cursor = continuousAt.value_or(transport_.runStart);
    transport_.dispatchIndex = transport_.nativeScheduleIndex = lowerBound(cursor);
    transport_.dispatchPerformanceIndex = transport_.nativePerformanceIndex =
        performanceLowerBound(cursor);
    const std::int64_t shown =
        transport_.runStart + (continuousAt ? transport_.clock.elapsedMilliseconds() : 0);
    // Placed 50 ms back so that the update below sees the position advance by 50 ms: for a shown
    // 9500 the last notified value is 9450.
    transport_.lastNotifiedPosition = shown - 50;
    preparePracticeLoop(cursor, false);
    updatePosition(shown);
}

// Seamless switches.

void AudioPlaybackController::sendLiveControlChange(int channel, int controller, int value,
                                                    std::int64_t at, std::int64_t base,
                                                    bool native,
                                                    std::vector<SynthEventRow>& rows) {
    // Native rows carry their time relative to the tick's position: for a base of 10000 and a time
    // of 10035 the offset is 35. In-app the event is dispatched at once and rows stays untouched.
    const MidiPerformanceEvent event(at, MidiPerformanceEventType::controlChange, channel,
                                     controller, value);
    if (native) {
        rows.push_back({static_cast<std::int32_t>(at - base),
                        static_cast<std::int32_t>(NativeEventKind::controlChange), channel,
                        controller, performanceValue(event)});
    } else {
        dispatchPerformanceEvent(event);
    }
}

void AudioPlaybackController::flushLiveEventsThrough(std::int64_t position, std::int64_t end,
                                                     bool native,
                                                     std::vector<SynthEventRow>& rows) {
    // Hands out what the old take still owes up to and including end. It has to run before
    // publishing, which replaces the lists and cursors these events are read from.
    if (native)
        collectNativeEvents(position, end, rows);
    else
        dispatchDueEvents(end);
}

void AudioPlaybackController::finishLiveSwitch(std::int64_t position,
                                               std::vector<SynthEventRow> rows,
                                               std::int64_t replaceFrom, bool native) {
    // In native mode the rows go out together with the new take's events and replace what was
    // scheduled from replaceFrom on. In-app the old events are already dispatched, so only the new
    // take's events due by now remain.
    if (native)
        scheduleNativeEvents(position, std::move(rows), replaceFrom);
    else
        dispatchDueEvents(position);
    notify();
}

// Drops the request and returns false, the answer for a tick without a switch, so the callers can
// return it straight from their handlers.
bool AudioPlaybackController::failLiveSwitch(const std::exception& error) {
    cancelLiveSettings();
    reportLiveSettingsError(failureText(error));
    notify();
    return false;
}

bool AudioPlaybackController::spliceInstrumentToggle(
    const std::shared_ptr<const LiveSnapshot>& staged, std::int64_t position) {
    const bool native = transport_.nativeActive;
    // Native events up to the lead are left as they are: a tick at 10000 splices at 10035. In-app
    // the splice lies at the tick itself.
    const std::int64_t at = native ? position + kLiveSpliceLead : position;
    if (at >= stopAtMilliseconds_) return false;
    // The staged change is cleared below; the snapshot must outlive it.
    const std::shared_ptr<const LiveSnapshot> snapshot = staged;
    // Prepared at staging (else made now, as the metronome changed meanwhile).
    const std::shared_ptr<const PreparedLiveTake> prepared =
        liveTakeFor(*snapshot, stagedLiveChange_ ? stagedLiveChange_->prepared : nullptr);

    std::vector<SynthEventRow> rows;
    // The old take covers the time through at - 1 and the new one begins at at, so no event is
    // played twice or dropped at the seam.
    flushLiveEventsThrough(position, at - 1, native, rows);

    // Programs, controller values and sounding notes are recorded here because publishing
    // overwrites the take they are read from. The differences sent below are measured against
    // these copies.
    const ChannelProgramMap oldPrograms = take_.channelPrograms;
    std::map<std::pair<int, int>, int> oldValues;
    for (const auto& [channel, program] : oldPrograms.entries()) {
        for (const int controller : detail::liveAlignedControllers(logicalProgram(program))) {
            const std::optional<MidiPerformanceEvent> last =
                lastExpressionBefore(channel, at, controller);
            oldValues[{channel, controller}] = last ? last->value() : kLiveNeutralController;
        }
    }
    const std::vector<MidiAction> oldSounding =
        sustainedNotesToRestore(take_.actions, oldPrograms, at, true);
    const std::set<int> oldInstruments = liveLogicalPrograms(oldPrograms);

    stagedLiveChange_.reset();
    // Published in the continuous mode: clock and run start carry on, only the content from the
    // splice onwards changes.
    publishLiveSnapshot(*prepared, at);
    const std::set<int> newInstruments = liveLogicalPrograms(take_.channelPrograms);
    // An instrument that the new take no longer has must not remain in the list of those waiting
    // to fade in.
    std::erase_if(transport_.pendingFadeInPrograms,
                  [&newInstruments](int program) { return !newInstruments.contains(program); });
    pendingLiveSettings_.reset();

    // Notes are matched by channel and key. If the old take holds keys 60 and 64 on a channel and
    // the new one only 60, then 64 gets a note-off and 60 rings on without a new attack. Notes
    // held only by the new take are not started here.
    std::set<std::pair<int, int>> stillSounding;
    for (const MidiAction& note :
         sustainedNotesToRestore(take_.actions, take_.channelPrograms, at, true))
        stillSounding.insert({note.channel(), note.key()});
    for (const MidiAction& note : oldSounding) {
        if (stillSounding.contains({note.channel(), note.key()})) continue;
        const MidiAction off(at, note.channel(), note.key(), false, 0);
        if (native)
            rows.push_back(nativeNote(off, position));
        else
            dispatchMidiNote(off);
    }

    for (const auto& [channel, program] : take_.channelPrograms.entries()) {
        std::vector<int> controllers = detail::liveAlignedControllers(logicalProgram(program));
        const std::optional<int> before = oldPrograms.programFor(channel);
        // The old instrument's controllers are added to those of the new one. Otherwise a value
        // left on the channel by the old instrument would colour the new one, even though the new
        // one does not use that controller.
        if (before) {
            for (const int controller : detail::liveAlignedControllers(logicalProgram(*before)))
                if (std::find(controllers.begin(), controllers.end(), controller) ==
                    controllers.end())
                    controllers.push_back(controller);
        }
        for (const int controller : controllers) {
            const std::optional<MidiPerformanceEvent> last =
                lastExpressionBefore(channel, at, controller);
            const int value = last ? last->value() : kLiveNeutralController;
            const auto old = oldValues.find({channel, controller});
            // Sent only where the value changes or was not recorded: an old 80 with no event in
            // the new take sends the neutral 64, an old 64 sends nothing.
            if (old == oldValues.end() || old->second != value)
                sendLiveControlChange(channel, controller, value, at, position, native, rows);
        }
        // The rest concerns channels the old take did not have. They need a starting expression
        // (controller 11), and the instrument is marked for a fade-in only if no other channel was
        // already playing it.
        if (before) continue;
        const int instrument = logicalProgram(program);
        if (!oldInstruments.contains(instrument))
            transport_.pendingFadeInPrograms.insert(instrument);
        sendLiveControlChange(channel, 11, expressionFor(*take_.currentSet, channel, program), at,
                              position, native, rows);
    }

    finishLiveSwitch(position, std::move(rows), at, native);
    return true;
}

bool AudioPlaybackController::switchTempoOnTick(std::int64_t position) {
    const bool native = transport_.nativeActive;
    // In native mode a pulse that has been reached is given up for a later one, since the switch
    // must be scheduled ahead. In-app the reached pulse is kept, because there the switch happens
    // at or after it.
    if (transport_.liveBoundaryGeneration != seekGeneration_)
        setLiveTempoBoundary(position);
    else if (native && transport_.liveBoundary && position >= *transport_.liveBoundary)
        setLiveTempoBoundary(position);
    if (!transport_.liveBoundary || !liveSeamQuarter_) return false;
    const std::int64_t boundary = *transport_.liveBoundary;
    // For a boundary of 20000 the native switch may go out from 19955 on, the in-app one from
    // 20000 on.
    if (position < (native ? boundary - kLiveTempoSwitchLead : boundary)) return false;
    const double seam = *liveSeamQuarter_;

    try {
        // The retimed take was prepared on the worker when the boundary was fixed; the tick
        // only swaps it in. Until it is ready the switch moves on to the next pulse, and after
        // a few pulses the tick prepares it itself.
        std::shared_ptr<const PreparedLiveTake> prepared = readyLiveTempoSwitch();
        if (!prepared) {
            if (liveTempoWaits_ < kLiveTempoMaxWaits) {
                // Saved because the next call clears both the boundary and the seam, and they are
                // needed again if no later pulse exists.
                const std::optional<double> fixedSeam = liveSeamQuarter_;
                // Searching from the later of the two values keeps the current pulse from being
                // found again: at position 19960 with a boundary of 20000 the search starts at
                // 20000. The call also starts the preparation for the new seam.
                setLiveTempoBoundary(std::max(position, boundary));
                if (transport_.liveBoundary) {
                    ++liveTempoWaits_;
                    return false;
                }
                // No later pulse: the switch stays at this one.
                transport_.liveBoundary = boundary;
                liveSeamQuarter_ = fixedSeam;
            }
            prepared = std::make_shared<const PreparedLiveTake>(retimeLiveTake(liveTempoInputs()));
        }
        // A practice loop enters the new take at a different millisecond than it leaves the old
        // one, so it needs a shifted clock. Without a loop both meet at the same boundary.
        if (transport_.practiceLoop)
            return switchLoopTempo(position, boundary, native, seam, *prepared);

        // The lead-in and the old map must be used before publishing replaces them. The hold is
        // converted here so that it ends at the same musical place under the new tempo.
        const std::int64_t lead = leadInMilliseconds_;
        const audio::TempoMap& oldMap = *take_.tempoMap;
        const audio::TempoMap& newMap = prepared->snapshot.base->tempoMap();
        const std::int64_t hold = detail::liveRetimedMilliseconds(
            transport_.metronomeHoldUntil, boundary, lead, oldMap, newMap);

        std::vector<SynthEventRow> rows;
        flushLiveEventsThrough(position, boundary - 1, native, rows);
        // The old hold stays in force until the old take's last events are out. Publishing in the
        // continuous mode leaves the new value alone.
        transport_.metronomeHoldUntil = hold;
        cancelLiveSettings();
        publishLiveSnapshot(*prepared, boundary);
        finishLiveSwitch(position, std::move(rows), boundary, native);
        return true;
    } catch (const std::exception& error) {
        return failLiveSwitch(error);
    }
}

bool AudioPlaybackController::switchLoopTempo(std::int64_t position, std::int64_t boundary,
                                              bool native, double seamQuarter,
                                              const PreparedLiveTake& prepared) {
    try {
        const LiveSnapshot& snapshot = prepared.snapshot;
        // The same score quarter in the new tempo. With a lead-in of 2000 and the seam at quarter
        // 8, going from 500 to 600 ms a quarter moves it from 6000 to 6800, a shift of 800.
        const std::int64_t target =
            leadInMilliseconds_ +
            std::llround(snapshot.base->tempoMap().millisecondsAt(seamQuarter));
        std::vector<SynthEventRow> rows;
        flushLiveEventsThrough(position, boundary - 1, native, rows);
        // The take's time moves by the shift, the plug-in's continuous clock does not.
        const std::int64_t shift = target - boundary;
        // Run start and clock offset move by opposite amounts, so their sum is unchanged. This
        // precedes publishing, which computes the shown position from the run start.
        transport_.runStart += shift;
        transport_.loopClockOffset -= shift;
        transport_.metronomeHoldUntil = 0;
        cancelLiveSettings();
        publishLiveSnapshot(prepared, target);
        // Position and target are shifted alike, so the distance to the seam is kept: 5960 to 6000
        // becomes 6760 to 6800, still 40 ms ahead.
        finishLiveSwitch(position + shift, std::move(rows), target, native);
        return true;
    } catch (const std::exception& error) {
        return failLiveSwitch(error);
    }
}

}  // namespace reelvane::playback
