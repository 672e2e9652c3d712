/*
 * Sends submissions to a scripted local server and checks both the request on the wire and the way
 * each reply is turned into an identifier or a failure. The fixture builds a transport for the
 * site's HTTPS endpoint, routes it to the local port and collects the result in one outcome. A
 * table of replies covers statuses, malformed bodies and retry times. The last part needs no
 * server and checks which endpoints are accepted at all.
 */
#include "features/feedback/services/website_feedback_transport.h"

#include <QTest>
#include <gtest/gtest.h>

#include "core/foundation/build_info.h"
#include "features/feedback/domain/feedback_exception.h"
#include "support/local_http_server.h"

namespace reelvane::feedback {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::LocalServerManager;
using testing::ScriptedReply;

const QString kDomain = QStringLiteral("corvan.example");
const QString kEndpoint = QStringLiteral("https://www.corvan.example/wp-json/corvan/v1/feedback");

// Either id or failure is set, never both. A delay can come only with a failure.
struct TransportOutcome {
    std::optional<QString> id;
    std::optional<FeedbackFailure> failure;
    std::optional<std::chrono::seconds> delay;
};

class TransportTest : public ::testing::Test {
protected:
    // The limits are cut to 300 ms so that a silent server is given up long before the 5 second
    // wait in submit() runs out.
    WebsiteFeedbackTransport transport() {
        const quint16 port = server.port();
        auto configured = WebsiteFeedbackTransport::configured(
            kDomain, kEndpoint, [port] { return std::make_unique<LocalServerManager>(port); });
        EXPECT_TRUE(configured.has_value());
        platform::HttpLimits limits;
        limits.response = 300ms;
        limits.body = 300ms;
        configured->setLimits(limits);
        return *configured;
    }

    TransportOutcome submit() {
        const auto submission = FeedbackSubmission::confirm(FeedbackEnvelope(
            FeedbackDraft(FeedbackType::bug, QStringLiteral("Bar 3 plays a wrong note."), {}),
            QStringLiteral("linux"), QStringLiteral("1.0.4"), QStringLiteral("270"),
            QStringLiteral("en"), std::nullopt, std::nullopt));
        body = submission.body();
        // The transport is a temporary and is gone at the end of this statement, before the reply
        // arrives. The running request must therefore hold whatever it still needs.
        QFuture<QString> future = transport().submit(submission);
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
        try {
            // result() rethrows the stored exception. Any type other than FeedbackException leaves
            // this method and fails the test.
            return {future.result(), std::nullopt, std::nullopt};
        } catch (const FeedbackException& error) {
            return {std::nullopt, error.failure(), error.retryDelay()};
        }
    }

    LocalHttpServer server;
    QString body;
};

TEST_F(TransportTest, AReceivedReplyGivesTheFeedbackIdentifier) {
    server.script(ScriptedReply::with(201, R"({"status":"received","feedback_id":"ab-12"})"));
    const TransportOutcome outcome = submit();
    EXPECT_EQ(outcome.id, QStringLiteral("ab-12"));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/wp-json/corvan/v1/feedback");
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    // The length counts UTF-8 bytes, not the characters of the QString.
    EXPECT_EQ(request.header("content-length"), QByteArray::number(body.toUtf8().size()));
    EXPECT_EQ(request.body, body.toUtf8());
}

struct ReplyCase {
    const char* name;
    int status;
    QByteArray body;
    QByteArray retryAfter;
    FeedbackFailure failure;
    std::optional<std::chrono::seconds> delay;
};

// The fixture already derives from Test, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TransportReplyTest : public TransportTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(TransportReplyTest, MapsTheReplyToItsFailure) {
    ScriptedReply reply = ScriptedReply::with(GetParam().status, GetParam().body);
    // A null value means no header at all, which is a case of its own beside a header with an
    // unusable value.
    if (!GetParam().retryAfter.isNull()) reply.headers.append(qMakePair(QByteArray("Retry-After"), GetParam().retryAfter));
    if (GetParam().status == 302) reply.headers.append(
        qMakePair(QByteArray("Location"), QByteArray("https://www.corvan.example/")));
    server.script(reply);
    // A second, successful reply stands ready. If the transport followed the redirect or retried
    // by itself, an identifier or a second request would give it away.
    server.script(ScriptedReply::with(201, R"({"status":"received","feedback_id":"again"})"));
    const TransportOutcome outcome = submit();
    EXPECT_FALSE(outcome.id.has_value());
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_EQ(outcome.delay, GetParam().delay);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Leading spaces are legal in JSON, so the oversized case, with 5000 of them before this reply,
// can fail only by its size.
const QByteArray kReceived = R"({"status":"received","feedback_id":"ab-12"})";

// A success status isn't enough: the body must be valid UTF-8 JSON with the status received and an
// acceptable identifier. The byte FF never occurs in UTF-8. For 429 a delay is given only for a
// usable number of seconds. 4294967296 is two to the power of 32, which would wrap to zero in 32
// bits, and it gives no delay, just like zero, a date or a missing header. The failure stays
// rateLimited in each of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportReplyTest,
    ::testing::Values(
        ReplyCase{"Redirect", 302, {}, {}, FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"OversizedReply", 200, QByteArray(5000, ' ') + kReceived, {},
                  FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"IdentifierOf81", 200,
                  R"({"status":"received","feedback_id":")" + QByteArray(81, 'a') + "\"}", {},
                  FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"IdentifierWithUnderscore", 200, R"({"status":"received","feedback_id":"a_b"})",
                  {}, FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"OtherStatus", 200, R"({"status":"queued","feedback_id":"ab"})", {},
                  FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"NotJson", 201, "received", {}, FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"MalformedUtf8", 201, "{\"status\":\"received\",\"feedback_id\":\"a\xff\"}", {},
                  FeedbackFailure::unavailable, std::nullopt},
        ReplyCase{"BadRequest", 400, {}, {}, FeedbackFailure::invalid, std::nullopt},
        ReplyCase{"Unprocessable", 422, {}, {}, FeedbackFailure::invalid, std::nullopt},
        ReplyCase{"Conflict", 409, {}, {}, FeedbackFailure::conflict, std::nullopt},
        ReplyCase{"TooLarge", 413, {}, {}, FeedbackFailure::tooLarge, std::nullopt},
        ReplyCase{"RateLimitedThirty", 429, {}, "30", FeedbackFailure::rateLimited, 30s},
        ReplyCase{"RateLimitedZero", 429, {}, "0", FeedbackFailure::rateLimited, std::nullopt},
        ReplyCase{"RateLimitedDate", 429, {}, "Wed, 21 Oct 2026 07:28:00 GMT",
                  FeedbackFailure::rateLimited, std::nullopt},
        ReplyCase{"RateLimitedBeyond32Bits", 429, {}, "4294967296", FeedbackFailure::rateLimited,
                  std::nullopt},
        ReplyCase{"RateLimitedWithoutHeader", 429, {}, {}, FeedbackFailure::rateLimited, std::nullopt},
        ReplyCase{"ServerError", 503, {}, {}, FeedbackFailure::unavailable, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, ASilentServerIsUnavailableAtTheResponseLimitAndTheConnectionCloses) {
    server.script(ScriptedReply::silence());
    const TransportOutcome outcome = submit();
    EXPECT_EQ(outcome.failure, FeedbackFailure::unavailable);
    // The server learns of the closed connection through the event loop, possibly after the future
    // has finished, so this waits a little longer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedConnections() == 1; }, 2000));
}

// The constructor itself refuses these addresses by throwing, independent of configured(), which
// answers with an empty optional. The second and third use HTTPS and are still refused, for the
// user name and the fragment.
TEST(TransportEndpointTest, AnEndpointThatIsNotHttpsIsRefused) {
    try {
        WebsiteFeedbackTransport(QUrl(QStringLiteral("http://www.corvan.example/wp-json/corvan/v1/feedback")));
        FAIL() << "accepted";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Feedback requires an HTTPS endpoint.");
    }
    EXPECT_THROW(WebsiteFeedbackTransport(QUrl(QStringLiteral("https://user@www.corvan.example/"))),
                 ArgumentError);
    EXPECT_THROW(WebsiteFeedbackTransport(QUrl(QStringLiteral("https://www.corvan.example/#a"))),
                 ArgumentError);
}

struct EndpointCase {
    const char* name;
    const char* endpoint;
    bool accepted;
};

class TransportConfiguredTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(TransportConfiguredTest, AcceptsOnlyTheSitesFeedbackPath) {
    EXPECT_EQ(WebsiteFeedbackTransport::configured(kDomain, QString::fromUtf8(GetParam().endpoint))
                  .has_value(),
              GetParam().accepted);
}

// Port 443 is the HTTPS default and so names the same endpoint, while any other difference is
// refused. The domain alone without www doesn't match, nor does a longer host that merely begins
// with the right name. A trailing slash or another version in the path is enough to fail too.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportConfiguredTest,
    ::testing::Values(
        EndpointCase{"Exact", "https://www.corvan.example/wp-json/corvan/v1/feedback", true},
        EndpointCase{"Port443", "https://www.corvan.example:443/wp-json/corvan/v1/feedback", true},
        EndpointCase{"Port8443", "https://www.corvan.example:8443/wp-json/corvan/v1/feedback", false},
        EndpointCase{"Query", "https://www.corvan.example/wp-json/corvan/v1/feedback?x=1", false},
        EndpointCase{"UserInfo", "https://me@www.corvan.example/wp-json/corvan/v1/feedback", false},
        EndpointCase{"Fragment", "https://www.corvan.example/wp-json/corvan/v1/feedback#top", false},
        EndpointCase{"OtherHost", "https://corvan.example/wp-json/corvan/v1/feedback", false},
        EndpointCase{"LookalikeHost", "https://www.corvan.example.net/wp-json/corvan/v1/feedback", false},
        EndpointCase{"OtherPath", "https://www.corvan.example/wp-json/corvan/v2/feedback", false},
        EndpointCase{"TrailingSlash", "https://www.corvan.example/wp-json/corvan/v1/feedback/", false},
        EndpointCase{"PlainHttp", "http://www.corvan.example/wp-json/corvan/v1/feedback", false},
        EndpointCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransportConfiguredTest, ThisBuildWithoutAnEndpointHasNoTransport) {
    // The endpoint comes from the build, so the expectation applies just to builds that leave it
    // empty; in others this test checks nothing.
    if (QString::fromUtf8(build::kFeedbackEndpoint).isEmpty()) {
        EXPECT_FALSE(WebsiteFeedbackTransport::configured().has_value());
    }
}

}  // namespace
}  // namespace reelvane::feedback
