/*
 * Turns the channel map of a take into pan ramps that the playback can follow. It samples the
 * texture's density once per step, builds one rate-limited series of targets for each sway program
 * on first need, and copies that series into the events of every channel that sways as this
 * program. The three loops over time must walk the same steps, since densities and targets are
 * matched by index alone.
 */
#include "core/performance/stage_sway_events.h"

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/rounding.h"
#include "core/performance/correlated_human_timing.h"
#include "core/performance/stage_sway_pan.h"

#include <algorithm>
#include <map>

namespace reelvane::performance {

namespace {

constexpr int kCountInChannel = 15;

}  // namespace

// Programs that map to the same number move together, and that number also selects the drift
// itself. With the correlated feel 410, 411 and 412 all move as 110; without it 410 and 412 share
// 410 while 411 still goes to 110.
int swayProgramFor(int program, bool correlated) {
    switch (program) {
        case 25:
        case 26:
        case 126:
            return 24;
        case 100:
            return 0;
        case 178:
        case 278:
        case 378:
            return 78;
        case 173:
            return 73;
        case 410:
        case 412:
            return correlated ? 110 : 410;
        case 411:
            return 110;
        default:
            return program;
    }
}

std::vector<arrangement::MidiPerformanceEvent> buildStageSwayEvents(
    const arrangement::ChannelProgramMap& programsByChannel, std::int64_t durationMilliseconds,
    const audio::TempoMap& tempoMap, const arrangement::TexturePlan& texturePlan, std::int64_t seed,
    EnsembleHumanFeel feel, const CorrelatedHumanTiming* timing) {
    std::vector<arrangement::MidiPerformanceEvent> events;
    // Leaving here also keeps a negative duration from becoming a huge unsigned size in the
    // reservation below.
    if (durationMilliseconds <= 0) return events;
    const bool correlated = timing != nullptr;
    const std::int64_t step = correlated ? 500 : 1000;
    const double rateLimit = correlated ? 0.025 : 0.05;

    // The step times and their densities are the same for every channel.
    std::vector<double> densities;
    // Rounded up to count a shorter last step: 2500 ms in steps of 1000 gives three, at 0, 1000
    // and 2000.
    densities.reserve(static_cast<std::size_t>((durationMilliseconds + step - 1) / step));
    for (std::int64_t t = 0; t < durationMilliseconds; t += step) {
        const arrangement::TextureEvent* span =
            texturePlan.at(tempoMap.quarterAtMilliseconds(static_cast<double>(t)));
        densities.push_back(std::clamp(span ? span->intensity() : 1.0, 0.5, 1.0));
    }

    // Channels that sway as one program (the extra voices of an instrument) share one ramp.
    std::map<int, std::vector<int>> valuesBySwayProgram;
    // The returned reference stays valid while further programs are added, because a map does not
    // move its elements.
    const auto valuesFor = [&](int swayProgram) -> const std::vector<int>& {
        const auto [found, inserted] = valuesBySwayProgram.try_emplace(swayProgram);
        std::vector<int>& values = found->second;
        if (!inserted) return values;
        values.reserve(densities.size());
        double previous = 0.0;
        std::size_t index = 0;
        for (std::int64_t t = 0; t < durationMilliseconds; t += step, ++index) {
            const std::int64_t ramp = std::min(step, durationMilliseconds - t);
            // The target is taken at the end of the ramp, the moment the pan arrives there, while
            // the density is the one at its start.
            const double seconds = static_cast<double>(t + ramp) / 1000.0;
            const double target =
                correlated
                    ? timing->stageOffset(swayProgram, densities[index], seconds)
                    : StageSwayPan::offset(feel, swayProgram, seed, densities[index], seconds);
            // The limit shrinks with a shorter last ramp: at 0.05 per second, 500 ms allow a move
            // of 0.025.
            const double maxStep = rateLimit * static_cast<double>(ramp) / 1000.0;
            const double value = std::clamp(target, previous - maxStep, previous + maxStep);
            values.push_back(static_cast<int>(roundHalfAwayFromZero(value * 1'000'000.0)));
            // The unrounded value is carried on, so rounding to millionths does not add up over a
            // long take.
            previous = value;
        }
        return values;
    };

    events.reserve(densities.size() * programsByChannel.size());
    for (const auto& [channel, program] : programsByChannel) {
        if (channel == kCountInChannel) continue;
        const std::vector<int>& values = valuesFor(swayProgramFor(program, correlated));
        std::size_t index = 0;
        for (std::int64_t t = 0; t < durationMilliseconds; t += step, ++index) {
            events.emplace_back(t, arrangement::MidiPerformanceEventType::stageSway, channel,
                                static_cast<int>(std::min(step, durationMilliseconds - t)),
                                values[index]);
        }
    }
    return events;
}

}  // namespace reelvane::performance
