// Everything the playback controller reaches outside itself, handed in at construction so
// tests give it a fake plug-in, hand-moved time and inline workers.
#pragma once

#include <QRandomGenerator>
#include <memory>

#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"
#include "core/playback/performance_generation.h"

namespace reelvane::channels {
class BinaryMessenger;
}
namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::score {
class PcScoreAssets;
}

namespace reelvane::playback {

class SynthBridge;

/// The controller's surroundings. Every reference must outlive the controller.
struct PlaybackEnvironment {
    /// Where the synth, recovery and audio-session channels run.
    channels::BinaryMessenger& messenger;
    concurrency::Clock& clock;
    concurrency::TimerSource& timers;
    /// Background work (take generation, audio timelines).
    concurrency::Executor& executor;
    /// The built-in SoundFont and other read-only data.
    platform::AssetBundle& assets;
    /// Seeds of takes: the system's secure source in the program, a seeded one in tests.
    QRandomGenerator& seeds;
    /// The synth facade with its SoundFont cache folder: the program's shared one, or a
    /// test's own over a fake plug-in and a scratch folder.
    SynthBridge& synthBridge;
    /// The score source service.
    score::PcScoreAssets& scoreAssets;
    /// Generators of played and prefetched takes.
    TakeGeneratorFactory makeTakeGenerator;
};

/// The program's environment: the real clock and timers, the thread pool, the system's seed
/// source, the shared synth bridge on `messenger` and the program's score source service.
class ProgramPlaybackEnvironment {
public:
    ProgramPlaybackEnvironment(channels::BinaryMessenger& messenger, platform::AssetBundle& assets,
                               score::PcScoreAssets& scoreAssets);

    PlaybackEnvironment environment();

private:
    channels::BinaryMessenger& messenger_;
    platform::AssetBundle& assets_;
    score::PcScoreAssets& scoreAssets_;
    concurrency::SystemClock clock_;
    concurrency::QtTimerSource timers_;
};

}  // namespace reelvane::playback
