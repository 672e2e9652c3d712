// The application's side of the power channel: keeping the system and the display awake.
#pragma once

#include <QFuture>

#include "channels/method_channel.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::platform {

inline constexpr const char* kPowerChannelName = "com.kestrow.reelvane/power";

/// Sends the keep-awake request. UI thread only.
class PowerChannel {
public:
    explicit PowerChannel(channels::BinaryMessenger& messenger);

    /// Sends the bare bool; the future completes once answered, whatever the answer (a
    /// missing plug-in or an error is ignored).
    QFuture<void> setIdleTimerDisabled(bool disabled);

private:
    channels::MethodChannel channel_;
};

}  // namespace reelvane::platform
