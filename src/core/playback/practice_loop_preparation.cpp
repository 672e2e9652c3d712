// The controller's practice loop: the range of a practice take turned into a prepared loop on
// the take's audio timeline, the two loop cursors, and the hold of metronome clicks in it.
#include <cmath>
#include <string>

#include "core/foundation/errors.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/playback_log.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

/// The loop's end gap: the range's lead-in quarters at `quarterBpm`, halves away from zero.
std::int64_t loopEndGapMilliseconds(double leadInQuarters, double quarterBpm) {
    if (leadInQuarters == 0.0) return 0;
    const double milliseconds = leadInQuarters * 60000.0 / quarterBpm;
    // Beyond a day, or not a number at all: no tempo the loop can be timed with.
    if (!(quarterBpm > 0.0) || !(std::abs(milliseconds) <= 86400000.0)) {
        throw StateError("no end gap of " + std::to_string(leadInQuarters) + " quarters at " +
                         std::to_string(quarterBpm) + " quarters a minute");
    }
    return static_cast<std::int64_t>(std::llround(milliseconds));
}

}  // namespace

void AudioPlaybackController::preparePracticeLoop(std::int64_t position, bool resetClock) {
    if (resetClock) transport_.loopClockOffset = 0;
    clearPracticeLoop();
    if (!take_.isPracticeTake || !practiceLoopRange_ || !take_.currentSet) return;
    const audio::PracticeLoopRange& range = *practiceLoopRange_;
    const double quarterBpm =
        take_.tempoMap
            ? take_.tempoMap->quarterBpmAt(performanceQuarterForScore(range.endQuarter) - 0.0001)
            : static_cast<double>(take_.currentSet->bpm());
    try {
        transport_.practiceLoop.emplace(
            take_.actions, loopScoreAudioPosition(range.endQuarter),
            loopEndGapMilliseconds(range.leadInQuarters, quarterBpm), transport_.loopClockOffset,
            take_.performanceEvents, loopScoreAudioPosition(range.playStartQuarter),
            loopScoreAudioPosition(range.startQuarter));
    } catch (const StateError& error) {
        // The take plays on linearly.
        logPlaybackWarning(QStringLiteral("ReelVane practice loop failed: ") + failureText(error));
        return;
    }
    const std::int64_t clock = position + transport_.loopClockOffset;
    transport_.nativeLoopCursor = transport_.practiceLoop->cursor(clock);
    transport_.dispatchLoopCursor = transport_.practiceLoop->cursor(clock);
}

void AudioPlaybackController::clearPracticeLoop() {
    transport_.practiceLoop.reset();
    transport_.nativeLoopCursor.reset();
    transport_.dispatchLoopCursor.reset();
}

bool AudioPlaybackController::holdsLoopClick(const arrangement::MidiAction& action) const {
    if (action.channel() != cueChannel || !action.isOn() || !transport_.practiceLoop) return false;
    const PreparedPracticeLoop& loop = *transport_.practiceLoop;
    const std::int64_t firstPassEnd = loop.loopEnd() + loop.endGap() + loop.clockOrigin();
    return action.timeMilliseconds() < firstPassEnd &&
           action.timeMilliseconds() - loop.clockOrigin() < transport_.metronomeHoldUntil;
}

void AudioPlaybackController::setPracticeLoop(std::optional<audio::PracticeLoopRange> range) {
    practiceLoopRange_ = range;
    if (!transport_.practiceLoop) return;
    // The take's own cursors stood still while the loop was read. They go on from where the
    // loop's readers stopped, and what native scheduling queued ahead from the loop is
    // replaced by the take from the position on, so nothing is sent twice or all at once.
    const std::int64_t offset = transport_.loopClockOffset;
    if (transport_.dispatchLoopCursor)
        placeDispatchCursors(transport_.dispatchLoopCursor->from() - offset);
    clearPracticeLoop();
    if (status_ != PlaybackStatus::playing || !transport_.nativeActive) return;
    const std::int64_t position = transport_.runStart + transport_.clock.elapsedMilliseconds();
    transport_.nativeScheduleIndex = lowerBound(position);
    transport_.nativePerformanceIndex = performanceLowerBound(position);
    scheduleNativeEvents(position, {}, position);
}

}  // namespace reelvane::playback
