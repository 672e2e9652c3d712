/*
 * Checks the layer that puts method calls and their answers on top of the message codec. A call is
 * a name value followed by an arguments value; an answer is an envelope whose first byte separates
 * success (0) from error (1). Input that is cut short, overlong or of the wrong kind must raise
 * FormatException.
 */
#include "channels/standard_method_codec.h"

#include <gtest/gtest.h>

#include "channels/standard_message_codec.h"
#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StandardMethodCodecTest, CallRoundTripKeepsNameAndArguments) {
    const MethodCall call("scheduleEvents",
                          EncodableMap{{"token", std::int64_t{7}},
                                       {"events", EncodableList{EncodableList{0, 1, 60, 100, 0}}}});
    const Bytes bytes = StandardMethodCodec::encodeMethodCall(call);
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(bytes), call);
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(Bytes(bytes.begin(), bytes.end() - 1)),
                 FormatException);
}

TEST(StandardMethodCodecTest, CallNeedsAStringMethodName) {
    // An int32 stands where the name belongs, followed by null arguments. Both values are well
    // formed, so the refusal comes from the name's kind.
    Bytes bytes = StandardMessageCodec::encode(EncodableValue(std::int32_t{1}));
    bytes.push_back(0);
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes), FormatException);
}

TEST(StandardMethodCodecTest, EnvelopesRoundTrip) {
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(
                  StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(0.5))),
              MethodResponse::success(EncodableValue(0.5)));
    // Null details in the envelope match a response built without details.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(
                  "busy", "An export is already running", EncodableValue())),
              MethodResponse::error("busy", "An export is already running"));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeNotImplemented()),
              MethodResponse::notImplemented());
}

TEST(StandardMethodCodecTest, ErrorEnvelopeMayCarryANullMessage) {
    // Error (1), the code "x" as a string, then null for the message and null for the details. The
    // null message is read as empty text.
    const Bytes bytes{1, 7, 1, 'x', 0, 0};
    const MethodResponse response = StandardMethodCodec::decodeEnvelope(bytes);
    EXPECT_EQ(response.errorCode(), "x");
    EXPECT_EQ(response.errorMessage(), "");
}

TEST(StandardMethodCodecTest, RejectsMalformedEnvelopes) {
    // 2 is neither of the two envelope markers.
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes{2, 0}), FormatException);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes{1, 3, 1, 0, 0, 0, 0, 0}),
                 FormatException);  // the code is not a string
    // A success marker needs exactly one value after it: this row has none, and the next has a
    // null with a byte left over.
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes{0}), FormatException);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes{0, 0, 0}), FormatException);
}

}  // namespace
}  // namespace reelvane::channels
