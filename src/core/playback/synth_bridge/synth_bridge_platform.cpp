#include "core/playback/synth_bridge/synth_bridge_platform.h"

#include "core/foundation/errors.h"
#include "core/platform/channel_errors.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"

namespace reelvane::playback {

namespace {

struct ProgramPlatform {
    std::unique_ptr<SynthBridgePlatform> instance;
    channels::BinaryMessenger* messenger = nullptr;
    /// The messenger the default layer in `instance` was made on; null for an installed layer.
    channels::BinaryMessenger* madeOn = nullptr;
};

ProgramPlatform& programPlatform() {
    static ProgramPlatform platform;
    return platform;
}

}  // namespace

QFuture<SynthOpening> SynthBridgePlatform::reopenOutput() {
    return QtFuture::makeExceptionalFuture<SynthOpening>(std::make_exception_ptr(
        platform::MissingPluginError("This synthesizer cannot open its output again")));
}

SynthBridgePlatform& SynthBridgePlatform::instance() {
    ProgramPlatform& program = programPlatform();
    if (!program.instance) {
        if (program.messenger == nullptr) {
            throw StateError("The synth channel has no messenger yet");
        }
        program.instance = std::make_unique<MethodChannelSynthBridge>(*program.messenger);
        program.madeOn = program.messenger;
    }
    return *program.instance;
}

void SynthBridgePlatform::setInstance(std::unique_ptr<SynthBridgePlatform> platform) {
    programPlatform().instance = std::move(platform);
    programPlatform().madeOn = nullptr;
}

void SynthBridgePlatform::useMessenger(channels::BinaryMessenger& messenger) {
    ProgramPlatform& program = programPlatform();
    // A program started again in the same process brings its own messenger: the default layer
    // made on the one before (which may be gone) is made again on the new one at next use.
    if (program.madeOn != nullptr && program.madeOn != &messenger) {
        program.instance.reset();
        program.madeOn = nullptr;
    }
    program.messenger = &messenger;
}

}  // namespace reelvane::playback
