// Named binary messages between the application and its plug-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::channels {

/// Receives the answer to one message: the reply bytes, or nullopt when no handler is
/// installed on the channel. An empty byte vector is a real reply (the method codec uses it
/// for "not implemented").
using BinaryReply = std::function<void(std::optional<std::vector<std::uint8_t>> reply)>;

/// Handles one message on a channel and answers it, now or later, through `reply`.
using BinaryMessageHandler =
    std::function<void(std::vector<std::uint8_t> message, BinaryReply reply)>;

/// Carries messages between the two sides of named channels. Both sides hold their own copy
/// of every message. Objects of this interface are handed across the plug-in boundary, so
/// implementations must not let exceptions escape and callers must not rely on RTTI.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    /// Sends a message to the handler of `channel`; the answer arrives through `reply`
    /// (which may be empty when the answer is not wanted). May be called from any thread.
    virtual void send(const std::string& channel, std::vector<std::uint8_t> message,
                      BinaryReply reply) = 0;

    /// Installs the handler for `channel`, replacing any earlier one; an empty handler
    /// removes it.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;

    /// The other direction: a plug-in's message to the application, received by the handler
    /// installed with `setApplicationMessageHandler`. A channel name thus has one handler on
    /// each side, so a plug-in that answers the application on a channel can also call it there.
    /// A channel without an application handler answers nullopt.
    virtual void sendToApplication(const std::string& channel, std::vector<std::uint8_t> message,
                                   BinaryReply reply) = 0;

    /// Installs the application's handler for messages a plug-in sends on `channel`, replacing
    /// any earlier one; an empty handler removes it.
    virtual void setApplicationMessageHandler(const std::string& channel,
                                              BinaryMessageHandler handler) = 0;
};

}  // namespace reelvane::channels
