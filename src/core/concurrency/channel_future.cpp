/*
 * Turns a callback-style channel call into a future: both overloads start a promise, hand the
 * channel a callback that stores the response and finishes, and return the future at once. An
 * error answer arrives as an ordinary response value, so a continuation has to inspect it.
 */
#include "core/concurrency/channel_future.h"

#include <QPromise>
#include <memory>

namespace reelvane::concurrency {

QFuture<channels::MethodResponse> invokeAsFuture(channels::MethodChannel& channel,
                                                 const std::string& method,
                                                 const channels::EncodableValue& arguments) {
    // QPromise can only be moved, so the callback shares it through a pointer; that also keeps it
    // alive after this function returns, until the answer arrives.
    auto promise = std::make_shared<QPromise<channels::MethodResponse>>();
    QFuture<channels::MethodResponse> future = promise->future();
    promise->start();
    channel.invokeMethod(method, arguments, [promise](channels::MethodResponse response) {
        promise->addResult(std::move(response));
        promise->finish();
    });
    return future;
}

QFuture<channels::MethodResponse> invokeAsFuture(channels::MethodChannel& channel,
                                                 channels::MethodChannel::EncodedCall call) {
    auto promise = std::make_shared<QPromise<channels::MethodResponse>>();
    QFuture<channels::MethodResponse> future = promise->future();
    promise->start();
    channel.invokeEncoded(std::move(call), [promise](channels::MethodResponse response) {
        promise->addResult(std::move(response));
        promise->finish();
    });
    return future;
}

}  // namespace reelvane::concurrency
