/*
 * Gathers the program's real services into one bundle of references for the playback controller.
 */
#include "core/playback/playback_environment.h"

#include "core/playback/performance_generation.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge_platform.h"

namespace reelvane::playback {

ProgramPlaybackEnvironment::ProgramPlaybackEnvironment(channels::BinaryMessenger& messenger,
                                                       platform::AssetBundle& assets,
                                                       score::PcScoreAssets& scoreAssets)
    : messenger_(messenger), assets_(assets), scoreAssets_(scoreAssets) {}

PlaybackEnvironment ProgramPlaybackEnvironment::environment() {
    // Done on each call, before the shared bridge is handed out, so that the bridge's platform
    // side uses this messenger.
    SynthBridgePlatform::useMessenger(messenger_);
    // The clock and timers are members of this object, so it has to outlive the environment it
    // returns.
    return PlaybackEnvironment{
        .messenger = messenger_,
        .clock = clock_,
        .timers = timers_,
        .executor = concurrency::threadPoolExecutor(),
        .assets = assets_,
        .seeds = *QRandomGenerator::system(),
        .synthBridge = SynthBridge::shared(),
        .scoreAssets = scoreAssets_,
        .makeTakeGenerator = []() -> std::unique_ptr<TakeGenerator> {
            // Each call makes a separate generator with its own queue and cache, though all of
            // them share the thread pool.
            return std::make_unique<PerformanceGenerator>(concurrency::threadPoolExecutor());
        },
    };
}

}  // namespace reelvane::playback
