// The one failure the feedback service raises itself: what went wrong and, for too many
// requests, how long the server asked to wait.
#pragma once

#include <chrono>
#include <optional>

#include "core/foundation/errors.h"

namespace reelvane::feedback {

enum class FeedbackFailure { invalid, conflict, tooLarge, rateLimited, unavailable };

/// The failure's name ("invalid", "tooLarge", …), for messages and logs.
const char* failureName(FeedbackFailure failure);

class FeedbackException : public ReelVaneError {
public:
    explicit FeedbackException(FeedbackFailure failure,
                               std::optional<std::chrono::seconds> retryDelay = std::nullopt);

    FeedbackFailure failure() const { return failure_; }
    /// Present only for `rateLimited` when the server named a delay.
    std::optional<std::chrono::seconds> retryDelay() const { return retryDelay_; }

private:
    FeedbackFailure failure_;
    std::optional<std::chrono::seconds> retryDelay_;
};

}  // namespace reelvane::feedback
