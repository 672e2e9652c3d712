/*
 * Sorts a plug-in's answer into four classes and turns failures into exceptions. `classifyAnswer`
 * decides, `raiseUnlessPluginAnswer` throws for an absent feature or a failed channel, and the
 * plug-in's own errors are left to the caller.
 */
#include "core/platform/channel_errors.h"

#include <utility>

#include "core/foundation/write_failure.h"

namespace reelvane::platform {

namespace {

std::string errorText(const std::string& code, const std::string& message) {
    return message.empty() ? code : message;
}

/// The plug-in's error as the user reads it: a write that failed for a cause the user can act
/// on (a full disk …) in the application's own message, which the runtime tables translate.
std::string pluginErrorText(const std::string& code, const std::string& message) {
    // An empty cause means the message was not recognised as such a write failure, so the
    // plug-in's own text is used.
    const QString cause = files::hostWriteFailureMessage(message);
    return cause.isEmpty() ? errorText(code, message) : cause.toStdString();
}

}  // namespace

ChannelFrameworkError::ChannelFrameworkError(std::string code, const std::string& message)
    : ReelVaneError(errorText(code, message)), code_(std::move(code)) {}

// The base is built first, so its text is made before code and message are moved into the members.
ChannelError::ChannelError(std::string code, std::string message)
    : ReelVaneError(pluginErrorText(code, message)),
      code_(std::move(code)),
      message_(std::move(message)) {}

AnswerClass classifyAnswer(const channels::MethodResponse& response) {
    if (response.isSuccess()) return AnswerClass::success;
    if (response.isMissingPlugin()) return AnswerClass::missingPlugin;
    // These failures arrive as ordinary error codes, so they must be tested before the rest counts
    // as the plug-in's error.
    if (response.errorCode() == channels::kUnansweredErrorCode ||
        response.errorCode() == channels::kMalformedReplyErrorCode) {
        return AnswerClass::framework;
    }
    return AnswerClass::error;
}

void raiseUnlessPluginAnswer(const channels::MethodResponse& response) {
    switch (classifyAnswer(response)) {
        case AnswerClass::missingPlugin:
            throw MissingPluginError(response.errorMessage().empty()
                                         ? std::string("The plug-in does not answer this method")
                                         : response.errorMessage());
        case AnswerClass::framework:
            throw ChannelFrameworkError(response.errorCode(), response.errorMessage());
        case AnswerClass::success:
        // Returns so that `answerValue` can throw the error type its caller chose.
        case AnswerClass::error:
            return;
    }
}

}  // namespace reelvane::platform
