// The caller's view of one answer on a method channel.
#pragma once

#include <string>
#include <string_view>

#include "channels/encodable_value.h"

namespace reelvane::channels {

/// Error code of the answer a caller gets when the handler dropped its result sink without
/// answering (for example because the plug-in was destroyed while the call waited).
inline constexpr std::string_view kUnansweredErrorCode = "unanswered";
/// Error code of the answer a caller gets when the reply could not be decoded.
inline constexpr std::string_view kMalformedReplyErrorCode = "malformed_reply";
/// Error code a handler side answers with when the call could not be decoded.
inline constexpr std::string_view kMalformedCallErrorCode = "malformed_call";

/// One answer: a success value, an error (code, message, details), the handler's answer that
/// the method is not implemented, or the channel's answer that no handler is installed.
class MethodResponse {
public:
    enum class Kind { Success, Error, NotImplemented, MissingPlugin };

    static MethodResponse success(EncodableValue value = {});
    static MethodResponse error(std::string code, std::string message = {},
                                EncodableValue details = {});
    static MethodResponse notImplemented();
    /// No handler on `channel`; the message names the method and the channel.
    static MethodResponse missingPlugin(std::string_view channel, std::string_view method);

    Kind kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Kind::Success; }
    bool isError() const { return kind_ == Kind::Error; }
    /// True when the feature is absent on this platform: no handler on the channel, or a
    /// handler that does not implement the method. Callers treat both the same way and fall
    /// back.
    bool isMissingPlugin() const {
        return kind_ == Kind::MissingPlugin || kind_ == Kind::NotImplemented;
    }
    /// True for the error a caller gets when the handler dropped the call unanswered.
    bool isUnanswered() const { return isError() && errorCode_ == kUnansweredErrorCode; }

    /// The success value (null for any other kind).
    const EncodableValue& value() const { return value_; }
    const std::string& errorCode() const { return errorCode_; }
    /// The error message, or the missing-plug-in description.
    const std::string& errorMessage() const { return errorMessage_; }
    /// The error details (null for any other kind).
    const EncodableValue& errorDetails() const { return value_; }

    friend bool operator==(const MethodResponse&, const MethodResponse&) = default;

private:
    MethodResponse(Kind kind, EncodableValue value, std::string code, std::string message)
        : kind_(kind),
          value_(std::move(value)),
          errorCode_(std::move(code)),
          errorMessage_(std::move(message)) {}

    Kind kind_ = Kind::Success;
    EncodableValue value_;
    std::string errorCode_;
    std::string errorMessage_;
};

}  // namespace reelvane::channels
