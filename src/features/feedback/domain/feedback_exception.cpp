/*
 * Names the failure kinds and builds the exception whose message ends in that name, such as
 * "Feedback failed: conflict".
 */
#include "features/feedback/domain/feedback_exception.h"

#include <string>

namespace reelvane::feedback {

const char* failureName(FeedbackFailure failure) {
    switch (failure) {
        case FeedbackFailure::invalid: return "invalid";
        case FeedbackFailure::conflict: return "conflict";
        case FeedbackFailure::tooLarge: return "tooLarge";
        case FeedbackFailure::rateLimited: return "rateLimited";
        case FeedbackFailure::unavailable: return "unavailable";
    }
    return "unavailable";
}

// A delay given with a failure other than rateLimited is dropped, so a caller that finds one may
// take the failure for a rate limit.
FeedbackException::FeedbackException(FeedbackFailure failure,
                                     std::optional<std::chrono::seconds> retryDelay)
    : ReelVaneError(std::string("Feedback failed: ") + failureName(failure)),
      failure_(failure),
      retryDelay_(failure == FeedbackFailure::rateLimited ? retryDelay : std::nullopt) {}

}  // namespace reelvane::feedback
