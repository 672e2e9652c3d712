#include "core/playback/playback_environment.h"

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "core/playback/synth_bridge/synth_bridge_platform.h"

namespace reelvane::playback {

namespace {

/// Stands where the background performance generator goes until it is built: every request
/// fails, so a start reports an error instead of playing nothing.
class UnavailableTakeGenerator : public TakeGenerator {
public:
    QFuture<std::optional<arrangement::PcArrangement>> generate(TakeRequest) override {
        return concurrency::failedFuture<std::optional<arrangement::PcArrangement>>(
            std::make_exception_ptr(StateError("Arranging takes is not available in this build")));
    }
    void invalidate() override {}
};

}  // namespace

ProgramPlaybackEnvironment::ProgramPlaybackEnvironment(channels::BinaryMessenger& messenger,
                                                       platform::AssetBundle& assets,
                                                       score::PcScoreAssets& scoreAssets)
    : messenger_(messenger), assets_(assets), scoreAssets_(scoreAssets) {}

PlaybackEnvironment ProgramPlaybackEnvironment::environment() {
    SynthBridgePlatform::useMessenger(messenger_);
    return PlaybackEnvironment{
        .messenger = messenger_,
        .clock = clock_,
        .timers = timers_,
        .executor = concurrency::threadPoolExecutor(),
        .assets = assets_,
        .seeds = *QRandomGenerator::system(),
        .synthBridge = SynthBridge::shared(),
        .scoreAssets = scoreAssets_,
        .makeTakeGenerator = [] { return std::make_unique<UnavailableTakeGenerator>(); },
    };
}

}  // namespace reelvane::playback
