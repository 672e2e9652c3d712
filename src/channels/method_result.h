// The handler's side of one call: a sink that is answered exactly once.
#pragma once

#include <atomic>
#include <string>

#include "channels/binary_messenger.h"
#include "channels/encodable_value.h"

namespace reelvane::channels {

/// The answer owed to one method call. A handler answers it at once or keeps it and answers
/// later (from a task on the platform thread, for example when a worker finishes).
/// Exactly one answer is sent: a second answer raises StateError, and a sink destroyed
/// without an answer sends the error `kUnansweredErrorCode`, so the caller never waits
/// forever.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    ~MethodResult();

    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& value = {});
    void error(const std::string& code, const std::string& message = {},
               const EncodableValue& details = {});
    void notImplemented();

    bool answered() const { return answered_.load(); }

private:
    void markAnswered();

    BinaryReply reply_;
    std::atomic<bool> answered_{false};
};

}  // namespace reelvane::channels
