// Typed failures raised by model code; each carries the message text users or logs see.
#pragma once

#include <stdexcept>
#include <string>

namespace reelvane {

/// Base of the failures that model code raises. `what()` is the UTF-8 message.
class ReelVaneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Bad input: broken ABC, a malformed stored document, a value outside its format.
class FormatException : public ReelVaneError {
public:
    using ReelVaneError::ReelVaneError;
};

/// An operation refused in the present state.
class StateError : public ReelVaneError {
public:
    using ReelVaneError::ReelVaneError;
};

/// A JSON or channel value of the wrong kind.
class TypeError : public ReelVaneError {
public:
    using ReelVaneError::ReelVaneError;
};

/// An argument the operation cannot accept.
class ArgumentError : public ReelVaneError {
public:
    using ReelVaneError::ReelVaneError;
};

/// An index or number outside its permitted range.
class RangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

}  // namespace reelvane
