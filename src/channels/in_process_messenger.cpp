/*
 * Carries binary messages between the application and its plug-ins by queueing one task per
 * message on the runner. Both send directions go through deliver, each with its own handler table,
 * and the two setters change those tables through install. A queued task holds only a weak
 * reference to its table, so waiting messages do not keep the handlers alive once the messenger is
 * gone. The table's mutex lets one thread install handlers while another delivers.
 */
#include "channels/in_process_messenger.h"

#include <utility>

namespace reelvane::channels {

InProcessMessenger::InProcessMessenger(TaskRunner& platformRunner)
    : runner_(platformRunner),
      handlers_(std::make_shared<Handlers>()),
      applicationHandlers_(std::make_shared<Handlers>()) {}

InProcessMessenger::~InProcessMessenger() = default;

void InProcessMessenger::send(const std::string& channel, std::vector<std::uint8_t> message,
                              BinaryReply reply) {
    deliver(handlers_, channel, std::move(message), std::move(reply));
}

void InProcessMessenger::sendToApplication(const std::string& channel,
                                           std::vector<std::uint8_t> message, BinaryReply reply) {
    deliver(applicationHandlers_, channel, std::move(message), std::move(reply));
}

void InProcessMessenger::deliver(const std::shared_ptr<Handlers>& handlers,
                                 const std::string& channel, std::vector<std::uint8_t> message,
                                 BinaryReply reply) {
    std::weak_ptr<Handlers> weakHandlers = handlers;
    runner_.postTask(
        [weakHandlers, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            std::shared_ptr<const BinaryMessageHandler> handler;
            if (const auto handlers = weakHandlers.lock()) {
                const std::lock_guard lock(handlers->mutex);
                if (const auto it = handlers->byChannel.find(channel);
                    it != handlers->byChannel.end()) {
                    // Copying the shared pointer keeps this handler alive after the lock is
                    // released, even if another thread replaces it meanwhile. The call below
                    // therefore runs outside the mutex, and a handler may install or remove
                    // handlers, itself included, without deadlocking.
                    handler = it->second;
                }
            }
            if (!handler) {
                if (reply) reply(std::nullopt);
                return;
            }
            // Without a reply wanted, the handler still needs a callable sink.
            if (!reply) reply = [](std::optional<std::vector<std::uint8_t>>) {};
            (*handler)(std::move(message), std::move(reply));
        });
}

void InProcessMessenger::setMessageHandler(const std::string& channel,
                                           BinaryMessageHandler handler) {
    install(*handlers_, channel, std::move(handler));
}

void InProcessMessenger::setApplicationMessageHandler(const std::string& channel,
                                                      BinaryMessageHandler handler) {
    install(*applicationHandlers_, channel, std::move(handler));
}

void InProcessMessenger::install(Handlers& handlers, const std::string& channel,
                                 BinaryMessageHandler handler) {
    const std::lock_guard lock(handlers.mutex);
    // An empty handler erases the entry instead of being stored. deliver tests only the shared
    // pointer, so a stored empty function would pass that test and throw when called.
    if (handler) {
        handlers.byChannel[channel] =
            std::make_shared<const BinaryMessageHandler>(std::move(handler));
    } else {
        handlers.byChannel.erase(channel);
    }
}

}  // namespace reelvane::channels
