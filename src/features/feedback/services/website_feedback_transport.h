// Sends a confirmed feedback submission to the maker's web site over HTTPS and reads the
// site's answer into a feedback identifier or one of the feedback failures.
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

#include "core/platform/http_request.h"
#include "features/feedback/domain/feedback_submission.h"

namespace reelvane::feedback {

class WebsiteFeedbackTransport {
public:
    /// The one path the site serves feedback on.
    static constexpr const char* kPath = "/wp-json/corvan/v1/feedback";
    /// The most reply bytes read.
    static constexpr qint64 kMaxReplyBytes = 4096;

    /// Raises ArgumentError "Feedback requires an HTTPS endpoint." unless `endpoint` has the
    /// scheme https, a host, no user information and no fragment.
    explicit WebsiteFeedbackTransport(
        QUrl endpoint,
        platform::NetworkManagerFactory factory = platform::defaultNetworkManagerFactory());

    /// The transport of this build's endpoint on this build's site, or none.
    static std::optional<WebsiteFeedbackTransport> configured();
    /// The transport of `endpoint` when it is exactly https://www.<domain>/wp-json/corvan/v1/feedback
    /// (port 443, no user information, query or fragment); none otherwise.
    static std::optional<WebsiteFeedbackTransport> configured(
        const QString& domain, const QString& endpoint,
        platform::NetworkManagerFactory factory = platform::defaultNetworkManagerFactory());

    /// Posts the submission's body; the future gives the site's feedback identifier or fails
    /// with FeedbackException. The request's client is closed on every path.
    QFuture<QString> submit(const FeedbackSubmission& submission) const;

    const QUrl& endpoint() const { return endpoint_; }
    /// Shortens the time limits (tests).
    void setLimits(const platform::HttpLimits& limits) { limits_ = limits; }

private:
    QUrl endpoint_;
    platform::NetworkManagerFactory factory_;
    platform::HttpLimits limits_;
};

namespace detail {
/// Reads the site's answer: the identifier of a received submission, or FeedbackException.
QString readFeedbackReply(const platform::HttpResponse& response);
/// A "retry-after" value of whole seconds from 1 to 2147483647; none for anything else (a
/// date, 0, a sign, blanks inside).
std::optional<std::chrono::seconds> retryAfterSeconds(const std::optional<QByteArray>& value);
}  // namespace detail

}  // namespace reelvane::feedback
