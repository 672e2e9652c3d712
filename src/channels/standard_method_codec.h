// The standard method codec: method calls and their answers as bytes, over the message codec.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "channels/method_call.h"
#include "channels/method_response.h"

namespace reelvane::channels {

/// A call is the method name (a string value) followed by the arguments value. An answer is
/// an envelope: 0 then the value for success; 1 then code, message (string or null) and
/// details for an error; no bytes at all for "not implemented".
/// Decoding raises FormatException for malformed input, as the message codec does.
class StandardMethodCodec {
public:
    static std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);
    /// Only the method name of an encoded call: the arguments are not read.
    static std::string decodeMethodName(std::span<const std::uint8_t> bytes);

    static std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue& value);
    static std::vector<std::uint8_t> encodeErrorEnvelope(const std::string& code,
                                                         const std::string& message,
                                                         const EncodableValue& details);
    /// The empty reply that means "not implemented".
    static std::vector<std::uint8_t> encodeNotImplemented() { return {}; }

    /// The answer the envelope carries; an empty envelope is "not implemented".
    static MethodResponse decodeEnvelope(std::span<const std::uint8_t> bytes);
};

}  // namespace reelvane::channels
