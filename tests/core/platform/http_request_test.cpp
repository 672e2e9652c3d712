#include "core/platform/http_request.h"

#include <QElapsedTimer>
#include <QTest>
#include <string>
#include <variant>
#include <vector>
#include <gtest/gtest.h>

#include "support/local_http_server.h"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::LocalServerManager;
using testing::ScriptedReply;

class HttpRequestTest : public ::testing::Test {
protected:
    NetworkManagerFactory factory() {
        const quint16 port = server.port();
        return [port] { return std::make_unique<LocalServerManager>(port); };
    }

    HttpRequestOptions post(QByteArray body = "{}") {
        HttpRequestOptions options;
        options.method = "POST";
        options.url = QUrl(QStringLiteral("https://www.example.org/api/feedback"));
        options.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        options.body = std::move(body);
        options.maxBodyBytes = 4096;
        options.limits.opening = 2s;
        options.limits.flush = 2s;
        options.limits.response = 300ms;
        options.limits.body = 300ms;
        return options;
    }

    /// The reply, or the failure's kind.
    std::variant<HttpResponse, HttpFailureKind> run(HttpRequestOptions options) {
        QFuture<HttpResponse> future = HttpRequest::send(factory(), std::move(options));
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
        try {
            return future.result();
        } catch (const HttpFailure& failure) {
            return failure.kind();
        }
    }

    LocalHttpServer server;
};

TEST_F(HttpRequestTest, PostsTheBodyToTheRequestedPathAndReturnsTheReply) {
    server.script(ScriptedReply::with(201, "{\"ok\":true}", {{"Retry-After", "30"}}));
    const auto outcome = run(post("{\"a\":1}"));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    const auto& response = std::get<HttpResponse>(outcome);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(response.header("retry-after").value_or(""), "30");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].target, "/api/feedback");
    EXPECT_EQ(server.requests()[0].body, "{\"a\":1}");
    EXPECT_EQ(server.requests()[0].header("content-type"), "application/json; charset=utf-8");
}

TEST_F(HttpRequestTest, ARedirectIsItsOwnStatusAndIsNotFollowed) {
    server.script(
        ScriptedReply::with(302, {}, {{"Location", "https://www.example.org/elsewhere"}}));
    server.script(ScriptedReply::with(200, "followed"));
    const auto outcome = run(post());
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpRequestTest, ABodyPastTheCapFailsWhileItIsRead) {
    ScriptedReply large = ScriptedReply::with(200, QByteArray(5000, 'x'));
    large.chunked = true;
    server.script(large);
    const auto outcome = run(post());
    ASSERT_TRUE(std::holds_alternative<HttpFailureKind>(outcome));
    EXPECT_EQ(std::get<HttpFailureKind>(outcome), HttpFailureKind::bodyTooLarge);
}

TEST_F(HttpRequestTest, ABodyOfExactlyTheCapIsRead) {
    ScriptedReply full = ScriptedReply::with(200, QByteArray(4096, 'x'));
    full.chunked = true;
    full.chunkSize = 1000;
    server.script(full);
    const auto outcome = run(post());
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).body.size(), 4096);
}

TEST_F(HttpRequestTest, ASilentServerTimesOutAtTheResponseLimitAndTheConnectionCloses) {
    // The sending limit (4 s here) ends once the request has gone out, with or without a body;
    // from then on the response limit (300 ms) applies.
    struct Case {
        QByteArray method;
        QByteArray body;
    };
    const std::vector<Case> cases = {{"GET", {}}, {"POST", {}}, {"POST", "{}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " with " + std::to_string(c.body.size()) +
                     " body bytes");
        const int closedBefore = server.closedConnections();
        server.script(ScriptedReply::silence());
        HttpRequestOptions options = post(c.body);
        options.method = c.method;
        QElapsedTimer elapsed;
        elapsed.start();
        QFuture<HttpResponse> future = HttpRequest::send(factory(), std::move(options));
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 6000));
        std::string message;
        try {
            future.waitForFinished();
            ADD_FAILURE() << "no failure";
        } catch (const HttpFailure& failure) {
            EXPECT_EQ(failure.kind(), HttpFailureKind::timeOut);
            message = failure.what();
        }
        EXPECT_GE(elapsed.elapsed(), 250);
        EXPECT_LT(elapsed.elapsed(), 2000) << "timed out at the sending limit";
        EXPECT_NE(message.find("waiting for the response"), std::string::npos) << message;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return server.closedConnections() == closedBefore + 1; }, 2000));
    }
    ASSERT_EQ(server.requests().size(), cases.size());
    EXPECT_EQ(server.requests()[0].header("content-length"), "") << "a GET states no body";
    EXPECT_EQ(server.requests()[1].header("content-length"), "0");
    EXPECT_EQ(server.requests()[2].header("content-length"), "2");
}

TEST_F(HttpRequestTest, TheOverallLimitEndsASlowReply) {
    ScriptedReply late = ScriptedReply::with(200, "late");
    late.delayMs = 250;
    server.script(late);
    HttpRequestOptions options = post();
    options.limits.response = 2s;
    options.limits.overall = 100ms;
    const auto outcome = run(std::move(options));
    ASSERT_TRUE(std::holds_alternative<HttpFailureKind>(outcome));
    EXPECT_EQ(std::get<HttpFailureKind>(outcome), HttpFailureKind::timeOut);
}

TEST_F(HttpRequestTest, ARefusedConnectionIsATransportFailure) {
    HttpRequestOptions options = post();
    const quint16 closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    QFuture<HttpResponse> future = HttpRequest::send(
        [closedPort] { return std::make_unique<LocalServerManager>(closedPort); }, options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
    try {
        future.waitForFinished();
        FAIL() << "no failure";
    } catch (const HttpFailure& failure) {
        EXPECT_EQ(failure.kind(), HttpFailureKind::transport);
    }
}

TEST(HttpUtf8Test, StrictDecodingRefusesMalformedSequences) {
    EXPECT_EQ(decodeUtf8Strictly("caf\xc3\xa9"), QStringLiteral("café"));
    EXPECT_THROW(decodeUtf8Strictly("\xc3\x28"), FormatException);
    EXPECT_THROW(decodeUtf8Strictly("\xc0\xaf"), FormatException);          // overlong "/"
    EXPECT_THROW(decodeUtf8Strictly("\xed\xa0\x80"), FormatException);      // a surrogate
    EXPECT_THROW(decodeUtf8Strictly("ab\xe2\x82"), FormatException);        // cut short
}

}  // namespace
}  // namespace reelvane::platform
