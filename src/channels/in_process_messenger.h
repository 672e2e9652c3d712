// The messenger of one process: delivers every message on the platform thread, in order.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "channels/binary_messenger.h"
#include "channels/task_runner.h"

namespace reelvane::channels {

/// Delivers each message by posting it to the platform task runner, so handlers always run
/// on the platform thread and in arrival order, whatever thread sent the message. The
/// handler is looked up when the message is delivered; a channel without a handler answers
/// nullopt. The two directions keep separate handlers. Messages still queued when the messenger is destroyed are answered nullopt too.
class InProcessMessenger : public BinaryMessenger {
public:
    explicit InProcessMessenger(TaskRunner& platformRunner);
    ~InProcessMessenger() override;

    InProcessMessenger(const InProcessMessenger&) = delete;
    InProcessMessenger& operator=(const InProcessMessenger&) = delete;

    void send(const std::string& channel, std::vector<std::uint8_t> message,
              BinaryReply reply) override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;
    void sendToApplication(const std::string& channel, std::vector<std::uint8_t> message,
                           BinaryReply reply) override;
    void setApplicationMessageHandler(const std::string& channel,
                                      BinaryMessageHandler handler) override;

private:
    struct Handlers {
        std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<const BinaryMessageHandler>> byChannel;
    };

    void deliver(const std::shared_ptr<Handlers>& handlers, const std::string& channel,
                 std::vector<std::uint8_t> message, BinaryReply reply);
    static void install(Handlers& handlers, const std::string& channel,
                        BinaryMessageHandler handler);

    TaskRunner& runner_;
    /// The plug-ins' handlers, for messages the application sends.
    std::shared_ptr<Handlers> handlers_;
    /// The application's handlers, for messages a plug-in sends.
    std::shared_ptr<Handlers> applicationHandlers_;
};

}  // namespace reelvane::channels
