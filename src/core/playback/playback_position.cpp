// The controller's position and score mapping: the audio timeline (take milliseconds, lead-in
// included), performance quarters (the tempo map) and score quarters (the timing map), and
// what the screens read from the position.
#include <algorithm>
#include <cmath>

#include "core/audio/tempo_policy.h"
#include "core/playback/audio_playback_controller.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback {

namespace {

std::int64_t roundedMilliseconds(double milliseconds) {
    return static_cast<std::int64_t>(std::round(milliseconds));
}

}  // namespace

// Stores the position, the progress and the current segment and tune for one place on the audio
// timeline. It sends no notification itself.
void AudioPlaybackController::updatePosition(std::int64_t position) {
    // The gap between loop passes shows as the loop's last millisecond.
    if (transport_.practiceLoop && position >= transport_.practiceLoop->loopEnd())
        position = transport_.practiceLoop->loopEnd() - 1;
    positionMilliseconds_ = std::clamp<std::int64_t>(position, 0, durationMilliseconds_);
    const std::int64_t music = durationMilliseconds_ - leadInMilliseconds_;
    // Progress counts music alone: with a duration of 62000, a lead-in of 2000 and a position of
    // 32000 it is 30000 / 60000 = 0.5. A take without music gives 0 instead of dividing by zero.
    progress_ =
        music > 0
            ? std::clamp(static_cast<double>(musicPosition(position)) / static_cast<double>(music),
                         0.0, 1.0)
            : 0.0;
    for (std::size_t i = 0; i < take_.segments.size(); ++i) {
        const PlaybackSegment& segment = take_.segments[i];
        // The first segment is taken to begin at 0, so the lead-in already shows the first tune.
        const std::int64_t from = i == 0 ? 0 : segment.startMilliseconds;
        // Ends are exclusive, so where two segments meet the later one is chosen. A position in no
        // segment leaves the previous segment and tune standing.
        if (position >= from && position < segment.endMilliseconds) {
            currentSegment_ = segment;
            currentTune_ = segment.tune;
            return;
        }
    }
}

// Turns a clock position into the place being heard, which trails it by the output latency. With a
// latency of 80 it stays at the run's start for the first 80 ms and then follows 80 ms behind.
std::int64_t AudioPlaybackController::heardPosition(std::int64_t position) const {
    const std::int64_t latency =
        std::max<std::int64_t>(std::llround(synthBridge_.outputLatencyMilliseconds()), 0);
    // The run's first sound is heard a latency after it starts: until then the place stays.
    const std::int64_t behind =
        std::clamp<std::int64_t>(transport_.clock.elapsedMilliseconds(), 0, latency);
    std::int64_t heard = position - behind;
    // Just after a loop wraps, the end of the previous pass is still being heard. With a restart
    // of 1000, a period of 4000 and 80 ms of latency, position 1030 gives 950, before the restart,
    // and adding the period shows 4950. An offset above 0 tells a wrapped pass from the first one.
    if (const std::optional<PreparedPracticeLoop>& loop = transport_.practiceLoop;
        loop && transport_.loopClockOffset > 0 && position >= loop->restart() &&
        heard < loop->restart()) {
        heard += loop->period();
    }
    return heard;
}

// Reads the clock for the heard place between ticks. It repeats the sums of wrapPracticePosition
// and heardPosition on local values, so asking moves nothing; a change to either sum has to be
// made here too.
std::int64_t AudioPlaybackController::heardPositionNow() const {
    if (status_ != PlaybackStatus::playing || !transport_.clock.isRunning() ||
        !transport_.tickTimer) {
        return positionMilliseconds_;
    }
    std::int64_t position = transport_.runStart + transport_.clock.elapsedMilliseconds();
    const std::optional<PreparedPracticeLoop>& loop = transport_.practiceLoop;
    bool wrapped = transport_.loopClockOffset > 0;
    if (loop) {
        // The wrap the next tick will make, worked out without making it.
        const std::int64_t wrapAt = loop->loopEnd() + loop->endGap();
        if (position >= wrapAt && loop->period() > 0) {
            position -= ((position - wrapAt) / loop->period() + 1) * loop->period();
            wrapped = true;
        }
    }
    const std::int64_t latency =
        std::max<std::int64_t>(std::llround(synthBridge_.outputLatencyMilliseconds()), 0);
    std::int64_t heard =
        position - std::clamp<std::int64_t>(transport_.clock.elapsedMilliseconds(), 0, latency);
    if (loop && wrapped && position >= loop->restart() && heard < loop->restart())
        heard += loop->period();
    if (loop && heard >= loop->loopEnd()) heard = loop->loopEnd() - 1;
    return std::clamp<std::int64_t>(heard, 0, durationMilliseconds_);
}

std::int64_t AudioPlaybackController::musicPosition(std::int64_t position) const {
    return std::max<std::int64_t>(position - leadInMilliseconds_, 0);
}

// Index of the first action at or after the position, or the list's size when all are earlier. The
// binary search relies on the actions being in time order.
std::int64_t AudioPlaybackController::lowerBound(std::int64_t position) const {
    const auto found = std::partition_point(
        take_.actions.begin(), take_.actions.end(),
        [position](const arrangement::MidiAction& a) { return a.timeMilliseconds() < position; });
    return found - take_.actions.begin();
}

std::int64_t AudioPlaybackController::performanceLowerBound(std::int64_t position) const {
    const auto found =
        std::partition_point(take_.performanceEvents.begin(), take_.performanceEvents.end(),
                             [position](const arrangement::MidiPerformanceEvent& e) {
                                 return e.timeMilliseconds() < position;
                             });
    return found - take_.performanceEvents.begin();
}

double AudioPlaybackController::performanceQuarterForScore(double scoreQuarter) const {
    return take_.timingMap.scoreToPerformance(scoreQuarter);
}

double AudioPlaybackController::scoreQuarterForPositionMilliseconds(
    std::int64_t positionMilliseconds, int quarterBpm) const {
    // The BPM is checked first, so a value below 1 gives 0 even when the take has a tempo map that
    // would not use it.
    if (quarterBpm < 1) return 0.0;
    const std::int64_t music = positionMilliseconds - leadInMilliseconds_;
    double performed = 0.0;
    if (take_.tempoMap) {
        performed = take_.tempoMap->quarterAtMilliseconds(
            static_cast<double>(std::max<std::int64_t>(music, 0)));
    } else if (music >= 1) {
        // Without a tempo map the BPM is taken as constant: 3000 ms at 120 is 3000 * 120 / 60000 =
        // 6 performance quarters.
        performed = static_cast<double>(music) * quarterBpm / 60000.0;
    }
    return take_.timingMap.performanceToScore(performed);
}

double AudioPlaybackController::progressForScoreQuarter(int quarterBpm, double scoreQuarter) const {
    const std::int64_t music =
        std::max<std::int64_t>(durationMilliseconds_ - leadInMilliseconds_, 0);
    if (quarterBpm <= 0 || music == 0) return 0.0;
    const double performed = performanceQuarterForScore(scoreQuarter);
    const double milliseconds = take_.tempoMap ? take_.tempoMap->millisecondsAt(performed)
                                               : performed * 60000.0 / quarterBpm;
    // The cap below 1 keeps a quarter at or past the end from yielding the very end of the take.
    return std::clamp(milliseconds / static_cast<double>(music), 0.0, 0.999999);
}

// The start of the score maps to 0, where the lead-in begins, while a later quarter has the
// lead-in added: 8 performance quarters at a steady 120 are 4000 ms, or 6000 with a lead-in of
// 2000.
std::int64_t AudioPlaybackController::scoreAudioPosition(double scoreQuarter) const {
    if (scoreQuarter <= 0) return 0;
    const double performed = performanceQuarterForScore(scoreQuarter);
    double milliseconds = 0.0;
    if (take_.tempoMap) {
        milliseconds = take_.tempoMap->millisecondsAt(performed);
    } else {
        const int bpm = take_.currentSet ? take_.currentSet->bpm() : 120;
        milliseconds = performed * 60000.0 / std::max(bpm, 1);
    }
    return roundedMilliseconds(milliseconds) + leadInMilliseconds_;
}

// A loop from the first quarter begins with the music, where scoreAudioPosition would go back to
// the lead-in.
std::int64_t AudioPlaybackController::loopScoreAudioPosition(double scoreQuarter) const {
    return scoreQuarter <= 0 ? leadInMilliseconds_ : scoreAudioPosition(scoreQuarter);
}

// Keeps a position within the practice range, start included and end excluded, and sends one
// outside it to the range's start.
std::int64_t AudioPlaybackController::positionInsideLoop(std::int64_t position) const {
    if (!take_.isPracticeTake || !practiceLoopRange_) return position;
    const std::int64_t start = scoreAudioPosition(practiceLoopRange_->startQuarter);
    const std::int64_t end = scoreAudioPosition(practiceLoopRange_->endQuarter);
    return position >= start && position < end ? position : start;
}

// Expects runStart plus the clock's elapsed time. Past the loop's end and its gap it moves
// runStart back by whole periods, so the clock runs on and its next reading already falls in the
// new pass.
std::int64_t AudioPlaybackController::wrapPracticePosition(std::int64_t position) {
    if (!transport_.practiceLoop) return position;
    const PreparedPracticeLoop& loop = *transport_.practiceLoop;
    const std::int64_t wrapAt = loop.loopEnd() + loop.endGap();
    if (position < wrapAt) return position;
    // A stalled tick may have missed several passes: whole periods go at once.
    const std::int64_t shift = ((position - wrapAt) / loop.period() + 1) * loop.period();
    // A wrap point of 5000, a period of 4000 and a position of 13500 give a shift of (8500 / 4000
    // + 1) * 4000 = 12000 and a new position of 1500.
    transport_.runStart -= shift;
    transport_.loopClockOffset += shift;
    transport_.liveBoundaryGeneration.reset();
    // The tick that wrapped notifies at once.
    transport_.lastNotifiedPosition = position - shift - 50;
    return position - shift;
}

// The latest end among the segments that start before the stop point, cut to that point. A stop
// point below 1 counts as none, and a take without such a segment gives 0.
std::int64_t AudioPlaybackController::musicEndMilliseconds() const {
    const std::int64_t limit =
        stopAtMilliseconds_ < 1 ? durationMilliseconds_ : stopAtMilliseconds_;
    std::optional<std::int64_t> end;
    for (const PlaybackSegment& segment : take_.segments) {
        if (segment.startMilliseconds >= limit) continue;
        end = std::max(end.value_or(segment.endMilliseconds), segment.endMilliseconds);
    }
    return end ? std::clamp<std::int64_t>(*end, 0, std::max<std::int64_t>(limit, 0)) : 0;
}

std::optional<int> AudioPlaybackController::currentScoreBar() const {
    if (status_ != PlaybackStatus::playing && status_ != PlaybackStatus::paused)
        return std::nullopt;
    if (isCountingIn_ || !take_.currentSet || !take_.texturePlan) return std::nullopt;
    const double quarter =
        scoreQuarterForPositionMilliseconds(positionMilliseconds_, take_.currentSet->bpm());
    const arrangement::TextureEvent* span = take_.texturePlan->at(quarter);
    if (span == nullptr) return std::nullopt;
    return span->barIndex() + 1;
}

std::optional<PlaybackTempoSnapshot> AudioPlaybackController::tempoSnapshot() const {
    if (!take_.tempoMap || take_.tempoMap->spans().empty() || !take_.currentSet)
        return std::nullopt;
    const double quarter = take_.tempoMap->quarterAtMilliseconds(static_cast<double>(
        std::max<std::int64_t>(positionMilliseconds_ - leadInMilliseconds_, 0)));
    const audio::TempoSpan* span = take_.tempoMap->spanAt(quarter);
    // Only the pulse BPM goes through the display check; effectiveQuarterBpm below uses the span's
    // own value, so the two need not be in exact proportion.
    const double pulseBpm = audio::TempoPolicy::validateDisplay(span->pulseBpm());
    return PlaybackTempoSnapshot{
        .localScoreQuarter = quarter,
        .masterPulseBpm = take_.currentSet->sessionPulseBpm(),
        .effectivePulseBpm = pulseBpm,
        .pulseQuarters = span->pulseQuarters(),
        .effectiveQuarterBpm = span->pulseBpm() * span->pulseQuarters(),
        .isPaused = status_ == PlaybackStatus::paused,
        .meter = currentTune_ ? currentTune_->meter() : QString(),
        .activeTuneIndex = currentSegment_ ? currentSegment_->entryIndex : 0,
        .tempoSource =
            audio::TempoPolicy::isJigReferencePolicy(take_.currentSet->tempoPolicyVersion())
                ? QStringLiteral("dance_profile_scale")
                : QStringLiteral("legacy_set_clock"),
    };
}

void AudioPlaybackController::restorePresentation(double progress) {
    currentTune_.reset();
    currentSegment_.reset();
    progress_ = std::clamp(progress, 0.0, 1.0);
    notify();
}

}  // namespace reelvane::playback
