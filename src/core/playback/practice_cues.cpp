// The controller's cue channel: the count-in played before a take and the cue levels.
#include "core/playback/audio_playback_controller.h"

#include <algorithm>
#include <chrono>

#include "core/concurrency/ui_task.h"
#include "core/playback/channel_presets.h"
#include "core/playback/practice_count_in.h"
#include "core/playback/practice_metronome.h"
#include "core/playback/synth_bridge/synth_bridge.h"

namespace reelvane::playback {

namespace {

// Waited out between the channel setup and the start of the stopwatch, so no click offset includes
// it.
constexpr std::chrono::milliseconds countInSettle{60};

// How long to sleep until the stopwatch reaches `targetMicroseconds`: the whole milliseconds
// that cover the difference, none when the target has passed.
std::chrono::milliseconds untilTarget(const PlaybackStopwatch& stopwatch,
                                      std::int64_t targetMicroseconds) {
    // Rounded up so the sleep does not end short of the target: 1,500 microseconds left give 2 ms.
    const std::int64_t remaining = targetMicroseconds - stopwatch.elapsedMilliseconds() * 1000;
    return std::chrono::milliseconds(remaining > 0 ? (remaining + 999) / 1000 : 0);
}

}  // namespace

// The settling, click and release waits are each followed by a comparison of generation_ with the
// caller's number, and a mismatch ends the count-in. The last wait has no such check and the
// return carries no result, so the caller must compare the generation itself before it relies on
// the count-in having finished.
concurrency::UiTask<void> AudioPlaybackController::playCountIn(int bars, std::int64_t generation,
                                                               int pulsesPerBar, double bpm) {
    if (!sfId_) co_return;
    const std::int32_t sfId = *sfId_;
    co_await synthBridge_.selectInstrument(0, cueChannel, 0, sfId);
    co_await configureCueGain(false);
    const PracticeCountInPlan plan =
        PracticeCountInPlan::fromTempoMap(take_.tempoMap, bars, pulsesPerBar, bpm);

    co_await concurrency::delay(environment_.timers, countInSettle);
    if (generation_ != generation) co_return;

    // All later waits aim at absolute times on this one stopwatch, so a delay that overruns
    // shortens the next wait instead of pushing every later click back.
    PlaybackStopwatch stopwatch(environment_.clock);
    stopwatch.start();
    const std::int64_t gate = plan.gateMicroseconds();
    for (const CountInPulse& pulse : plan.pulses()) {
        if (const auto wait = untilTarget(stopwatch, pulse.offsetMicroseconds); wait.count() > 0)
            co_await concurrency::delay(environment_.timers, wait);
        if (generation_ != generation) co_return;
        const int velocity =
            pulse.key == clickDownbeatKey ? countInDownbeatVelocity : countInPulseVelocity;
        co_await synthBridge_.playNote(cueChannel, pulse.key, sfId, velocity);
        // Ends the click no later than the music's first beat.
        const std::int64_t release =
            std::min(plan.totalMicroseconds(), pulse.offsetMicroseconds + gate);
        if (const auto wait = untilTarget(stopwatch, release); wait.count() > 0)
            co_await concurrency::delay(environment_.timers, wait);
        if (generation_ != generation) co_return;
        co_await synthBridge_.stopNote(cueChannel, pulse.key, sfId);
    }
    // The count-in returns early by the lead-in: 4,000,000 in total with a 100 ms lead-in waits
    // until 3,900,000. A lead-in longer than the count-in gives 0, so no wait is left here.
    const std::int64_t musicStart =
        std::max<std::int64_t>(0, plan.totalMicroseconds() - leadInMilliseconds_ * 1000);
    if (const auto wait = untilTarget(stopwatch, musicStart); wait.count() > 0)
        co_await concurrency::delay(environment_.timers, wait);
}

concurrency::UiTask<void> AudioPlaybackController::configureCueGain(bool metronome) {
    if (!sfId_) co_return;
    // Copied so both calls below use the same id even if sfId_ changes while the coroutine is
    // suspended.
    const std::int32_t sfId = *sfId_;
    const CueLevels levels = cueLevels(metronome);
    co_await synthBridge_.controlChange(cueChannel, 7, sfId, levels.volume);
    co_await synthBridge_.setChannelGain(cueChannel, sfId, levels.gainDb);
}

}  // namespace reelvane::playback
