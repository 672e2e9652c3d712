/*
 * Turns method calls and their answers into bytes and back by driving a CodecWriter or CodecReader
 * over one buffer. Both sides depend on the same value order: name then arguments for a call, tag
 * byte then payload for an envelope. Each full decode ends with expectEnd, so leftover bytes raise
 * FormatException, as does a value of the wrong type where text is required.
 */
#include "channels/standard_method_codec.h"

#include "channels/standard_message_codec.h"
#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

// The result refers into `value`, so it lasts only as long as the value passed in; callers keep
// that value in a named local.
const std::string& requireString(const EncodableValue& value, const char* what) {
    const auto* text = value.getIf<std::string>();
    if (text == nullptr) throw FormatException(std::string("Malformed channel message: ") + what);
    return *text;
}

}  // namespace

std::vector<std::uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    std::vector<std::uint8_t> out;
    detail::CodecWriter writer(out);
    writer.writeValue(EncodableValue(call.method()));
    writer.writeValue(call.arguments());
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> bytes) {
    detail::CodecReader reader(bytes);
    const EncodableValue method = reader.readValue();
    const std::string& name = requireString(method, "method name is not a string");
    EncodableValue arguments = reader.readValue();
    reader.expectEnd();
    return MethodCall(name, std::move(arguments));
}

// Stops after the first value, so bad or trailing bytes in the arguments go unnoticed here. The
// string is copied into the result before `method` goes out of scope.
std::string StandardMethodCodec::decodeMethodName(std::span<const std::uint8_t> bytes) {
    detail::CodecReader reader(bytes);
    const EncodableValue method = reader.readValue();
    return requireString(method, "method name is not a string");
}

std::vector<std::uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    std::vector<std::uint8_t> out;
    detail::CodecWriter writer(out);
    writer.writeByte(kSuccessEnvelope);
    writer.writeValue(value);
    return out;
}

std::vector<std::uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                                   const std::string& message,
                                                                   const EncodableValue& details) {
    std::vector<std::uint8_t> out;
    detail::CodecWriter writer(out);
    writer.writeByte(kErrorEnvelope);
    writer.writeValue(EncodableValue(code));
    writer.writeValue(EncodableValue(message));
    writer.writeValue(details);
    return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> bytes) {
    // Has to come before readByte, which would treat an empty message as truncated input and
    // raise.
    if (bytes.empty()) return MethodResponse::notImplemented();
    detail::CodecReader reader(bytes);
    const std::uint8_t tag = reader.readByte();
    if (tag == kSuccessEnvelope) {
        EncodableValue value = reader.readValue();
        reader.expectEnd();
        return MethodResponse::success(std::move(value));
    }
    if (tag != kErrorEnvelope) {
        throw FormatException("Malformed channel message: unknown envelope " + std::to_string(tag));
    }
    const EncodableValue code = reader.readValue();
    const EncodableValue message = reader.readValue();
    EncodableValue details = reader.readValue();
    reader.expectEnd();
    const std::string& codeText = requireString(code, "error code is not a string");
    std::string messageText;
    // A null message becomes an empty string, so the two can't be told apart afterwards; the code
    // gets no such leniency.
    if (!message.isNull()) messageText = requireString(message, "error message is not a string");
    return MethodResponse::error(codeText, std::move(messageText), std::move(details));
}

}  // namespace reelvane::channels
