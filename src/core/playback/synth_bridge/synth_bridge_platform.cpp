#include "core/playback/synth_bridge/synth_bridge_platform.h"

#include "core/foundation/errors.h"
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"

namespace reelvane::playback {

namespace {

struct ProgramPlatform {
    std::unique_ptr<SynthBridgePlatform> instance;
    channels::BinaryMessenger* messenger = nullptr;
};

ProgramPlatform& programPlatform() {
    static ProgramPlatform platform;
    return platform;
}

}  // namespace

SynthBridgePlatform& SynthBridgePlatform::instance() {
    ProgramPlatform& program = programPlatform();
    if (!program.instance) {
        if (program.messenger == nullptr) {
            throw StateError("The synth channel has no messenger yet");
        }
        program.instance = std::make_unique<MethodChannelSynthBridge>(*program.messenger);
    }
    return *program.instance;
}

void SynthBridgePlatform::setInstance(std::unique_ptr<SynthBridgePlatform> platform) {
    programPlatform().instance = std::move(platform);
}

void SynthBridgePlatform::useMessenger(channels::BinaryMessenger& messenger) {
    programPlatform().messenger = &messenger;
}

}  // namespace reelvane::playback
