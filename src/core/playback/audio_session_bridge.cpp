/*
 * Links the application to the platform's audio session over one method channel. Outgoing,
 * activate() passes the channel's answer through readActivateAnswer into a future. Incoming, the
 * callback set by listen() has readArguments turn each call's arguments into a map before the
 * handler sees them, until dispose() removes it.
 */
#include "core/playback/audio_session_bridge.h"

#include <utility>

#include "channels/binary_messenger.h"
#include "core/concurrency/channel_future.h"
#include "core/platform/channel_errors.h"

namespace reelvane::playback {

AudioSessionBridge::AudioSessionBridge(channels::BinaryMessenger& messenger)
    : channel_(messenger, kAudioSessionChannelName) {}

QFuture<void> AudioSessionBridge::activate() {
    // An exception thrown by readActivateAnswer becomes the failure of the returned future.
    return concurrency::invokeAsFuture(channel_, "activate")
        .then(QtFuture::Launch::Sync, readActivateAnswer);
}

void AudioSessionBridge::readActivateAnswer(const channels::MethodResponse& response) {
    if (platform::classifyAnswer(response) != platform::AnswerClass::error) return;
    throw platform::ChannelError(response.errorCode(), response.errorMessage());
}

void AudioSessionBridge::listen(Handler handler) {
    channel_.setMethodCallHandler(
        [handler = std::move(handler)](const channels::MethodCall& call,
                                       std::unique_ptr<channels::MethodResult> result) {
            // Answered before the handler runs, so the reply does not depend on what the handler
            // does.
            result->success();
            handler(call.method(), readArguments(call.arguments()));
        });
}

void AudioSessionBridge::dispose() { channel_.setMethodCallHandler(nullptr); }

AudioSessionArguments AudioSessionBridge::readArguments(const channels::EncodableValue& arguments) {
    AudioSessionArguments read;
    const auto* map = arguments.getIf<channels::EncodableMap>();
    if (map == nullptr) return read;
    for (const auto& [key, value] : *map) {
        // Entries whose key is not text are skipped.
        if (const auto* text = key.getIf<std::string>()) read.emplace(*text, value);
    }
    return read;
}

}  // namespace reelvane::playback
