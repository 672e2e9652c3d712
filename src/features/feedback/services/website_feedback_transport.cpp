/*
 * Sends a feedback submission as one HTTPS POST and turns the answer into a feedback id or a
 * FeedbackException. configured checks the address and gives no transport when it does not fit;
 * submit fills in the request, post awaits it, and readFeedbackReply judges the status before the
 * body. An HttpFailure and an unusable reply end in the same failure, unavailable.
 */
#include "features/feedback/services/website_feedback_transport.h"

#include <QRegularExpression>

#include "core/concurrency/ui_task.h"
#include "core/foundation/build_info.h"
#include "core/foundation/json.h"
#include "features/feedback/domain/feedback_exception.h"

namespace reelvane::feedback {

namespace detail {

// Accepts only a plain count of seconds: "120" gives 120 s, while "0", "-5", "1.5" and the HTTP
// date form give none.
std::optional<std::chrono::seconds> retryAfterSeconds(const std::optional<QByteArray>& value) {
    if (!value) return std::nullopt;
    const QByteArray digits = value->trimmed();
    // Ten digits are enough for 2147483647 and keep the sum below far from the 64-bit limit.
    if (digits.isEmpty() || digits.size() > 10) return std::nullopt;
    std::int64_t seconds = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    // The upper bound is the largest signed 32-bit value.
    if (seconds < 1 || seconds > 2147483647) return std::nullopt;
    return std::chrono::seconds(seconds);
}

QString readFeedbackReply(const platform::HttpResponse& response) {
    switch (response.status) {
        case 200:
        case 201: break;
        case 400:
        case 422: throw FeedbackException(FeedbackFailure::invalid);
        case 409: throw FeedbackException(FeedbackFailure::conflict);
        case 413: throw FeedbackException(FeedbackFailure::tooLarge);
        case 429:
            throw FeedbackException(FeedbackFailure::rateLimited,
                                    retryAfterSeconds(response.header("retry-after")));
        default: throw FeedbackException(FeedbackFailure::unavailable);
    }
    // Anchored so that the whole id has to match; a longer text with a valid part is refused.
    static const QRegularExpression idPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,80}")));
    try {
        // A reply is one flat object.
        const json::Json reply = json::parse(platform::decodeUtf8Strictly(response.body), 4);
        const json::Json* status = reply.is_object() ? json::find(reply, "status") : nullptr;
        const json::Json* id = reply.is_object() ? json::find(reply, "feedback_id") : nullptr;
        if (status && *status == "received" && id && id->is_string()) {
            const QString text = QString::fromStdString(id->get<std::string>());
            if (idPattern.match(text).hasMatch()) return text;
        }
    } catch (const ReelVaneError&) {
        // Malformed UTF-8 or JSON reads as an unusable answer.
    }
    // Reached by a 200 or 201 whose body is not the expected object, so a success status alone
    // does not count as received.
    throw FeedbackException(FeedbackFailure::unavailable);
}

}  // namespace detail

namespace {

// The parameters are taken by value: the coroutine frame owns them while the request runs, after
// submit has returned.
concurrency::UiTask<QString> post(platform::NetworkManagerFactory factory,
                                  platform::HttpRequestOptions options) {
    platform::HttpResponse response;
    try {
        QFuture<platform::HttpResponse> sent = platform::HttpRequest::send(factory, options);
        response = co_await sent;
    } catch (const platform::HttpFailure&) {
        throw FeedbackException(FeedbackFailure::unavailable);
    }
    co_return detail::readFeedbackReply(response);
}

}  // namespace

WebsiteFeedbackTransport::WebsiteFeedbackTransport(QUrl endpoint,
                                                   platform::NetworkManagerFactory factory)
    : endpoint_(std::move(endpoint)), factory_(std::move(factory)) {
    // Looser than configured: a query, another port or another path passes here, and a bad address
    // throws instead of giving none.
    if (!endpoint_.isValid() || endpoint_.scheme() != QLatin1String("https") ||
        endpoint_.host().isEmpty() || !endpoint_.userInfo().isEmpty() || endpoint_.hasFragment())
        throw ArgumentError("Feedback requires an HTTPS endpoint.");
}

std::optional<WebsiteFeedbackTransport> WebsiteFeedbackTransport::configured() {
    return configured(QString::fromUtf8(build::kWebsiteDomain),
                      QString::fromUtf8(build::kFeedbackEndpoint));
}

std::optional<WebsiteFeedbackTransport> WebsiteFeedbackTransport::configured(
    const QString& domain, const QString& endpoint, platform::NetworkManagerFactory factory) {
    if (domain.isEmpty() || endpoint.isEmpty()) return std::nullopt;
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host() != QStringLiteral("www.") + domain || !url.userInfo().isEmpty() ||
        url.hasFragment() || url.hasQuery() || url.port(443) != 443 ||
        url.path(QUrl::FullyEncoded) != QLatin1String(kPath))
        return std::nullopt;
    return WebsiteFeedbackTransport(url, std::move(factory));
}

QFuture<QString> WebsiteFeedbackTransport::submit(const FeedbackSubmission& submission) const {
    platform::HttpRequestOptions options;
    options.method = "POST";
    options.url = endpoint_;
    options.body = submission.body().toUtf8();
    // Qt writes the Content-Length of the body itself.
    options.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    // A 3xx status therefore reaches readFeedbackReply and ends as unavailable.
    options.followRedirects = false;
    options.maxBodyBytes = kMaxReplyBytes;
    options.limits = limits_;
    return post(factory_, std::move(options)).future();
}

}  // namespace reelvane::feedback
