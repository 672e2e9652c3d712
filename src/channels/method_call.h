// One request on a method channel: the method's name and its arguments.
#pragma once

#include <string>
#include <utility>

#include "channels/encodable_value.h"

namespace reelvane::channels {

/// A method name with one argument value (null when the call has no arguments).
class MethodCall {
public:
    MethodCall() = default;
    MethodCall(std::string method, EncodableValue arguments)
        : method_(std::move(method)), arguments_(std::move(arguments)) {}

    const std::string& method() const { return method_; }
    const EncodableValue& arguments() const { return arguments_; }

    friend bool operator==(const MethodCall&, const MethodCall&) = default;

private:
    std::string method_;
    EncodableValue arguments_;
};

}  // namespace reelvane::channels
