/*
 * Sends a handler's answer as one encoded envelope through the reply function. Each answering
 * method first claims the sink through markAnswered, and the destructor answers with an error if
 * nobody claimed it.
 */
#include "channels/method_result.h"

#include <utility>

#include "channels/method_response.h"
#include "channels/standard_method_codec.h"
#include "core/foundation/errors.h"

namespace reelvane::channels {

MethodResult::MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

MethodResult::~MethodResult() {
    // Uses the exchange directly, because markAnswered would throw after a normal answer and an
    // exception leaving a destructor ends the program.
    if (answered_.exchange(true)) return;
    if (reply_) {
        reply_(StandardMethodCodec::encodeErrorEnvelope(
            std::string(kUnansweredErrorCode), "The call was dropped without an answer", {}));
    }
}

void MethodResult::markAnswered() {
    // The atomic exchange picks a single winner when threads race to answer; the loser throws
    // before encoding anything.
    if (answered_.exchange(true)) throw StateError("The method call was already answered");
}

void MethodResult::success(const EncodableValue& value) {
    markAnswered();
    if (reply_) reply_(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
    markAnswered();
    if (reply_) reply_(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() {
    markAnswered();
    if (reply_) reply_(StandardMethodCodec::encodeNotImplemented());
}

}  // namespace reelvane::channels
