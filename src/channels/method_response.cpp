/*
 * Builds the responses a caller can receive through one named function per kind, which all end in
 * the private constructor. Success values and error details share one field, so kind() tells which
 * of the two it holds.
 */
#include "channels/method_response.h"

namespace reelvane::channels {

MethodResponse MethodResponse::success(EncodableValue value) {
    return MethodResponse(Kind::Success, std::move(value), {}, {});
}

MethodResponse MethodResponse::error(std::string code, std::string message,
                                     EncodableValue details) {
    return MethodResponse(Kind::Error, std::move(details), std::move(code), std::move(message));
}

MethodResponse MethodResponse::notImplemented() {
    return MethodResponse(Kind::NotImplemented, {}, {}, {});
}

// The description goes into the message field, while the error code stays empty.
MethodResponse MethodResponse::missingPlugin(std::string_view channel, std::string_view method) {
    return MethodResponse(Kind::MissingPlugin, {}, {},
                          "No implementation found for method " + std::string(method) +
                              " on channel " + std::string(channel));
}

}  // namespace reelvane::channels
