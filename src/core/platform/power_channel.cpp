/*
 * Sends the keep-awake flag as a single method call over the messenger's channel and reduces the
 * reply to plain completion, dropping its content.
 */
#include "core/platform/power_channel.h"

#include "channels/binary_messenger.h"
#include "core/concurrency/channel_future.h"

namespace reelvane::platform {

PowerChannel::PowerChannel(channels::BinaryMessenger& messenger)
    : channel_(messenger, kPowerChannelName) {}

QFuture<void> PowerChannel::setIdleTimerDisabled(bool disabled) {
    return concurrency::invokeAsFuture(channel_, "setIdleTimerDisabled", disabled)
        .then(QtFuture::Launch::Sync, [](const channels::MethodResponse&) {});
}

}  // namespace reelvane::platform
