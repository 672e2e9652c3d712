// How the application reads one answer of a plug-in channel: a value, an absent feature, a
// failure of the channel itself, or the plug-in's own error.
#pragma once

#include <QFuture>
#include <string>

#include "channels/method_channel.h"
#include "channels/method_response.h"
#include "core/concurrency/channel_future.h"
#include "core/foundation/errors.h"

namespace reelvane::platform {

/// The plug-in has no handler for the channel, or does not implement the method: the feature
/// is absent on this platform and callers fall back where they have a default.
class MissingPluginError : public ReelVaneError {
public:
    using ReelVaneError::ReelVaneError;
};

/// The channel failed rather than the plug-in: the call was dropped unanswered or its reply
/// could not be decoded. Callers that ignore "framework" failures ignore this one.
class ChannelFrameworkError : public ReelVaneError {
public:
    ChannelFrameworkError(std::string code, const std::string& message);
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

/// An error the plug-in answered: a code and a message. The text is the message, or the code
/// when the message is empty; a write the host could not make for a cause the user can act on
/// (a full disk, a quota, a file size limit, a place that takes no files) reads as the
/// application's message for that cause.
class ChannelError : public ReelVaneError {
public:
    ChannelError(std::string code, std::string message);
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    std::string code_;
    std::string message_;
};

/// What an answer is, before anything is raised.
enum class AnswerClass { success, missingPlugin, framework, error };

AnswerClass classifyAnswer(const channels::MethodResponse& response);

/// Raises `MissingPluginError` or `ChannelFrameworkError` for those answers; returns for a
/// success or a plug-in error.
void raiseUnlessPluginAnswer(const channels::MethodResponse& response);

/// The success value of `response`; every failure raised, a plug-in error as `Error`
/// (constructed from the code and the message).
template <class Error = ChannelError>
channels::EncodableValue answerValue(const channels::MethodResponse& response) {
    if (response.isSuccess()) return response.value();
    raiseUnlessPluginAnswer(response);
    throw Error(response.errorCode(), response.errorMessage());
}

/// Sends `method` and answers its success value; the future fails with the exception
/// `answerValue<Error>` raises. Failures never escape as the call is made.
template <class Error = ChannelError>
QFuture<channels::EncodableValue> invokeForValue(channels::MethodChannel& channel,
                                                 const std::string& method,
                                                 const channels::EncodableValue& arguments = {}) {
    return concurrency::invokeAsFuture(channel, method, arguments)
        .then(QtFuture::Launch::Sync,
              [](channels::MethodResponse response) { return answerValue<Error>(response); });
}

}  // namespace reelvane::platform
