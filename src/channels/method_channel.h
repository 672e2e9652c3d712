// A named channel of method calls over a binary messenger, with the standard method codec.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "channels/binary_messenger.h"
#include "channels/encodable_value.h"
#include "channels/method_call.h"
#include "channels/method_response.h"
#include "channels/method_result.h"

namespace reelvane::channels {

/// One end of a named method channel. The handler side installs a handler that receives each
/// call with its result sink; the calling side invokes methods and receives a
/// `MethodResponse`. Every call and answer is encoded, so each side holds its own copy.
class MethodChannel {
public:
    using MethodCallHandler =
        std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
    using ResponseCallback = std::function<void(MethodResponse response)>;

    /// Whose handler this object installs: a plug-in's, for calls the application makes, or
    /// the application's, for calls a plug-in makes on the same channel name.
    enum class Receiver { plugin, application };

    /// The messenger must outlive the channel.
    MethodChannel(BinaryMessenger& messenger, std::string name,
                  Receiver receiver = Receiver::plugin);
    /// Removes the handler this object installed, so no call reaches a destroyed owner.
    ~MethodChannel();

    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return name_; }

    /// Installs the handler for calls on this channel (an empty handler removes it). The
    /// handler runs on the messenger's delivery thread; an exception it lets escape is
    /// swallowed and, if the sink was not kept, the caller gets the unanswered error. One
    /// channel name has one handler: the latest installed wins, and destroying the object
    /// that installed a handler removes whatever handler the name then has.
    void setMethodCallHandler(MethodCallHandler handler);

    /// Sends a call to the application's handler of this channel (a plug-in's call); the
    /// answer is not awaited.
    void notifyApplication(const std::string& method, const EncodableValue& arguments);

    /// Sends a call; `onResponse` receives the answer exactly once, on the thread that
    /// answered it. A channel without a handler answers `MethodResponse::missingPlugin`.
    /// The answer may come after the caller is gone (the unanswered error while the program
    /// shuts down), so the callback must not hold plain pointers to objects that may die
    /// first; services use `concurrency::invokeAsFuture` with a context object instead.
    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      ResponseCallback onResponse);
    /// As above, with the answer as a future.
    std::future<MethodResponse> invokeMethod(const std::string& method,
                                             const EncodableValue& arguments = {});

    /// A call encoded ahead of its sending, on any thread: a call with arguments that take
    /// long to encode is encoded where they were built, and the thread that sends it only
    /// hands the bytes over.
    struct EncodedCall {
        std::string method;
        std::vector<std::uint8_t> message;
    };
    /// Encodes a call for `invokeEncoded`; raises what the codec raises for arguments it
    /// cannot encode.
    static EncodedCall encodeCall(const std::string& method, const EncodableValue& arguments);
    /// Sends a call made by `encodeCall`; the answer comes as for `invokeMethod`.
    void invokeEncoded(EncodedCall call, ResponseCallback onResponse);

private:
    void install(BinaryMessageHandler handler);

    BinaryMessenger& messenger_;
    std::string name_;
    Receiver receiver_;
    bool handlerInstalled_ = false;
};

}  // namespace reelvane::channels
