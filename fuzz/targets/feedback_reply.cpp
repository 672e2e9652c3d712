// The feedback service's readers of outside input: the site's reply to a submission and a
// stored submission body (the outbox file's). The first byte picks the reader.
#include "features/feedback/domain/feedback_submission.h"
#include "features/feedback/services/feedback_outbox.h"
#include "features/feedback/services/website_feedback_transport.h"
#include "fuzz_support.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
        case 0: {
            // A reply of 200 with this body; the retry header of a 429 from the same bytes.
            platform::HttpResponse reply;
            reply.status = 200;
            reply.body = rest;
            fuzz::refusedCleanly([&] {
                const QString id = feedback::detail::readFeedbackReply(reply);
                if (id.isEmpty() || id.size() > 80) __builtin_trap();
            });
            if (const auto delay = feedback::detail::retryAfterSeconds(rest); delay && delay->count() < 1)
                __builtin_trap();
            break;
        }
        case 1:
            // A stored body: what restore accepts it must accept again, unchanged.
            fuzz::refusedCleanly([&] {
                const QString body = QString::fromUtf8(rest);
                const auto submission = feedback::FeedbackSubmission::restore(body, std::nullopt);
                if (!(feedback::FeedbackSubmission::restore(submission.body(), std::nullopt) == submission))
                    __builtin_trap();
            });
            break;
        default:
            // The whole outbox file.
            fuzz::refusedCleanly([&] { feedback::detail::readOutboxText(rest); });
            break;
    }
    return 0;
}
