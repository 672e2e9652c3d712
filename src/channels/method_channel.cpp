/*
 * Turns method calls into encoded messages on a messenger and encoded replies back into responses.
 * On the calling side, a shared PendingResponse travels inside the reply function, so the callback
 * is answered by the reply, or by the destructor when the last copy goes. On the handling side,
 * the installed function decodes each message, wraps the reply in a MethodResult and passes both
 * to the user's handler. Failures on either side become error responses instead of exceptions
 * crossing the messenger.
 */
#include "channels/method_channel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "channels/standard_method_codec.h"

namespace reelvane::channels {
namespace {

constexpr const char* kEncodeFailedErrorCode = "encode_failed";

// Owns the caller's callback; answers it once, and with the unanswered error if every copy
// of the reply is dropped without being called.
class PendingResponse {
public:
    PendingResponse(MethodChannel::ResponseCallback callback, std::string channel,
                    std::string method)
        : callback_(std::move(callback)),
          channel_(std::move(channel)),
          method_(std::move(method)) {}

    // Runs complete even after a normal answer; done_ is then already true and the call returns
    // without effect. Only a response nobody answered reaches the callback from here.
    ~PendingResponse() {
        complete(MethodResponse::error(std::string(kUnansweredErrorCode),
                                       "The call was dropped without an answer"));
    }

    // Maps the three outcomes of a send: no bytes means no handler took the call, readable bytes
    // are decoded, and unreadable bytes become a malformed-reply error carrying the codec's
    // message. Since complete swallows what the callback throws, the catch below handles decoding
    // failures, not the caller's own exceptions.
    void answer(const std::optional<std::vector<std::uint8_t>>& reply) {
        if (!reply) {
            complete(MethodResponse::missingPlugin(channel_, method_));
            return;
        }
        try {
            complete(StandardMethodCodec::decodeEnvelope(*reply));
        } catch (const std::exception& e) {
            complete(MethodResponse::error(std::string(kMalformedReplyErrorCode), e.what()));
        }
    }

private:
    void complete(MethodResponse response) {
        // The exchange lets exactly one caller through, even when two threads answer at once. An
        // empty callback is harmless here: calling it throws bad_function_call, which the catch
        // absorbs.
        if (done_.exchange(true)) return;
        try {
            callback_(std::move(response));
        } catch (...) {
            // The caller's callback must not throw across the messenger.
        }
    }

    MethodChannel::ResponseCallback callback_;
    std::string channel_;
    std::string method_;
    std::atomic<bool> done_{false};
};

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name, Receiver receiver)
    : messenger_(messenger), name_(std::move(name)), receiver_(receiver) {}

MethodChannel::~MethodChannel() {
    // An object that only invokes methods must leave the name alone, or its destruction would
    // remove the handler that another object installed on the same channel.
    if (handlerInstalled_) install(nullptr);
}

void MethodChannel::install(BinaryMessageHandler handler) {
    if (receiver_ == Receiver::application) {
        messenger_.setApplicationMessageHandler(name_, std::move(handler));
    } else {
        messenger_.setMessageHandler(name_, std::move(handler));
    }
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    setMethodCallHandler(std::move(handler), {}, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler,
                                         std::vector<std::string> undecoded,
                                         EncodedCallHandler encodedHandler) {
    // Read before the handler is moved into the lambda below, because a moved-from function no
    // longer tells whether it was set.
    handlerInstalled_ = static_cast<bool>(handler);
    if (!handler) {
        install(nullptr);
        return;
    }
    // With the list emptied, keptEncoded stays false for every call, so the missing encoded
    // handler is never invoked and all methods take the decoded path.
    if (!encodedHandler) undecoded.clear();
    install([handler = std::move(handler), undecoded = std::move(undecoded),
             encodedHandler = std::move(encodedHandler)](std::vector<std::uint8_t> message,
                                                         BinaryReply reply) {
        auto result = std::make_unique<MethodResult>(std::move(reply));
        // Only a channel with methods kept encoded reads the name first.
        std::string method;
        bool keptEncoded = false;
        MethodCall call;
        try {
            if (!undecoded.empty()) {
                method = StandardMethodCodec::decodeMethodName(message);
                // For example, with undecoded holding only "load", a "load" call passes on its
                // whole message, name included, for decodeCall to read later. A "save" call on
                // that channel is decoded in full below, starting again from the first byte.
                keptEncoded =
                    std::find(undecoded.begin(), undecoded.end(), method) != undecoded.end();
            }
            if (!keptEncoded) call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const std::exception& e) {
            // The sink has not been handed over yet, so it can still carry the decoding error to
            // the caller.
            result->error(std::string(kMalformedCallErrorCode), e.what());
            return;
        }
        try {
            if (keptEncoded) {
                encodedHandler(EncodedCall{std::move(method), std::move(message)},
                               std::move(result));
            } else {
                handler(call, std::move(result));
            }
        } catch (...) {
            // Exceptions never cross the channel; a dropped sink answers for itself.
        }
    });
}

MethodCall MethodChannel::decodeCall(const EncodedCall& call) {
    return StandardMethodCodec::decodeMethodCall(call.message);
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 ResponseCallback onResponse) {
    // Created before encoding, so a failed encoding has something to answer through. It is shared
    // because std::function copies its target, and all copies must refer to the same single
    // answer.
    auto pending = std::make_shared<PendingResponse>(std::move(onResponse), name_, method);
    std::vector<std::uint8_t> message;
    try {
        message = StandardMethodCodec::encodeMethodCall(MethodCall(method, arguments));
    } catch (const std::exception& e) {
        // Goes through the same decoding as a real reply. The callback runs here, on the calling
        // thread, before invokeMethod returns.
        pending->answer(
            StandardMethodCodec::encodeErrorEnvelope(kEncodeFailedErrorCode, e.what(), {}));
        return;
    }
    messenger_.send(
        name_, std::move(message),
        [pending](std::optional<std::vector<std::uint8_t>> reply) { pending->answer(reply); });
}

MethodChannel::EncodedCall MethodChannel::encodeCall(const std::string& method,
                                                     const EncodableValue& arguments) {
    return EncodedCall{method,
                       StandardMethodCodec::encodeMethodCall(MethodCall(method, arguments))};
}

// Nothing is encoded here, so encoding errors have already surfaced in encodeCall as exceptions,
// unlike in invokeMethod, which reports them to the callback. The method name is kept only for the
// missing-plug-in text.
void MethodChannel::invokeEncoded(EncodedCall call, ResponseCallback onResponse) {
    auto pending = std::make_shared<PendingResponse>(std::move(onResponse), name_,
                                                     std::move(call.method));
    messenger_.send(
        name_, std::move(call.message),
        [pending](std::optional<std::vector<std::uint8_t>> reply) { pending->answer(reply); });
}

void MethodChannel::notifyApplication(const std::string& method,
                                      const EncodableValue& arguments) {
    std::vector<std::uint8_t> message;
    try {
        message = StandardMethodCodec::encodeMethodCall(MethodCall(method, arguments));
    } catch (const std::exception&) {
        // No callback exists to report to, so a call that cannot be encoded is dropped silently.
        return;
    }
    messenger_.sendToApplication(name_, std::move(message), {});
}

std::future<MethodResponse> MethodChannel::invokeMethod(const std::string& method,
                                                        const EncodableValue& arguments) {
    auto promise = std::make_shared<std::promise<MethodResponse>>();
    std::future<MethodResponse> future = promise->get_future();
    // set_value throws when used twice, so this relies on PendingResponse answering once; its
    // destructor also fulfils the promise when the call is dropped. Waiting for the future on the
    // thread that delivers the messages would block the very delivery it waits for.
    invokeMethod(method, arguments,
                 [promise](MethodResponse response) { promise->set_value(std::move(response)); });
    return future;
}

}  // namespace reelvane::channels
