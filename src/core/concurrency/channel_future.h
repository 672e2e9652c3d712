// Method-channel calls as QFutures, for services that continue them on the UI thread.
#pragma once

#include <QFuture>
#include <string>

#include "channels/method_channel.h"

namespace reelvane::concurrency {

/// Invokes `method` on the channel; the future finishes with the answer (success, error,
/// not implemented, missing plug-in or the unanswered error), never with an exception.
/// Continue it with `future.then(contextObject, …)` to handle the answer on the UI thread.
QFuture<channels::MethodResponse> invokeAsFuture(channels::MethodChannel& channel,
                                                 const std::string& method,
                                                 const channels::EncodableValue& arguments = {});
/// As above, for a call encoded ahead (`MethodChannel::encodeCall`).
QFuture<channels::MethodResponse> invokeAsFuture(channels::MethodChannel& channel,
                                                 channels::MethodChannel::EncodedCall call);

}  // namespace reelvane::concurrency
