// The application's side of "com.kestrow.reelvane/audio_session": activating the platform's
// audio session and receiving its interruption, route and reset events.
#pragma once

#include <QFuture>

#include <functional>
#include <map>
#include <string>

#include "channels/encodable_value.h"
#include "channels/method_channel.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::playback {

inline constexpr const char* kAudioSessionChannelName = "com.kestrow.reelvane/audio_session";

/// An event's arguments by text key.
using AudioSessionArguments = std::map<std::string, channels::EncodableValue>;

/// Talks to the platform's audio session. The desktop host has no handler on the channel and
/// sends no events, so here it stays idle. UI thread only.
class AudioSessionBridge {
public:
    using Handler =
        std::function<void(const std::string& event, const AudioSessionArguments& arguments)>;

    explicit AudioSessionBridge(channels::BinaryMessenger& messenger);

    /// Calls "activate". A missing plug-in and failures of the channel itself are ignored;
    /// an error the plug-in answers fails the future (`platform::ChannelError`).
    QFuture<void> activate();
    /// Installs `handler` for the platform's events, replacing any earlier one; every call is
    /// answered with null.
    void listen(Handler handler);
    /// Removes the handler.
    void dispose();

    /// How `activate` reads its answer: returns for a success, a missing plug-in or a channel
    /// failure; raises `platform::ChannelError` for an error the plug-in answered.
    static void readActivateAnswer(const channels::MethodResponse& response);
    /// The text-keyed entries of a map; empty for anything else.
    static AudioSessionArguments readArguments(const channels::EncodableValue& arguments);

private:
    channels::MethodChannel channel_;
};

}  // namespace reelvane::playback
