#include "core/platform/http_request.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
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

/// A hostile server on a thread of its own, so that it goes on sending while the test's thread
/// is busy: it answers the first request with `head`, then writes `block` again and again
/// (when given) for as long as the client takes it, up to 256 MB. It counts what the client
/// took from the connection.
class StreamingServer {
public:
    StreamingServer(QByteArray head, QByteArray block)
        : head_(std::move(head)), block_(std::move(block)) {
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        thread_ = std::thread([this, &port] { run(port); });
        port_ = listening.get();
    }
    ~StreamingServer() {
        stop_ = true;
        thread_.join();
    }

    quint16 port() const { return port_; }
    qint64 taken() const { return taken_; }

private:
    void run(std::promise<quint16>& port) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        while (!stop_ && !server.waitForNewConnection(20)) {
        }
        QTcpSocket* socket = server.nextPendingConnection();
        if (socket == nullptr) return;
        QByteArray request;
        while (!stop_ && !request.contains("\r\n\r\n") &&
               socket->state() == QAbstractSocket::ConnectedState) {
            if (socket->waitForReadyRead(20)) request += socket->readAll();
        }
        qint64 queued = socket->write(head_);
        while (!stop_ && socket->state() == QAbstractSocket::ConnectedState) {
            if (!block_.isEmpty() && socket->bytesToWrite() < block_.size() &&
                queued < 256 * 1024 * 1024) {
                queued += socket->write(block_);
            }
            socket->waitForBytesWritten(20);
            socket->readAll();
            taken_ = queued - socket->bytesToWrite();
        }
        delete socket;
    }

    QByteArray head_;
    QByteArray block_;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> taken_{0};
    std::thread thread_;
};

/// A chunk of 64 KiB in chunked transfer coding.
QByteArray chunk() { return "10000\r\n" + QByteArray(65536, '0') + "\r\n"; }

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

TEST_F(HttpRequestTest, AnEndlessReplyStaysUnreadOnTheConnectionWhileTheThreadIsBusy) {
    // No length and no end: without a bound on what the reply holds unread, the network
    // thread would take hundreds of megabytes while this thread sleeps.
    StreamingServer endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk());
    HttpRequestOptions options = post();
    options.maxBodyBytes = -1;
    options.limits.body = 5s;
    QFuture<HttpResponse> future = HttpRequest::send(
        [&] { return std::make_unique<LocalServerManager>(endless.port()); }, options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return endless.taken() > 0; }, 5000));
    std::this_thread::sleep_for(1s);
    // The kernel's buffers on both sides hold a few megabytes; the reply itself 64 KiB.
    EXPECT_LT(endless.taken(), 24 * 1024 * 1024);
    future.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 2000));
}

TEST_F(HttpRequestTest, AStatedLengthPastTheCapFailsWithoutWaitingForTheBody) {
    StreamingServer stated("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n", {});
    HttpRequestOptions options = post();
    options.limits.body = 5s;
    QElapsedTimer elapsed;
    elapsed.start();
    QFuture<HttpResponse> future = HttpRequest::send(
        [&] { return std::make_unique<LocalServerManager>(stated.port()); }, options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 6000));
    EXPECT_LT(elapsed.elapsed(), 2000);
    try {
        future.waitForFinished();
        ADD_FAILURE() << "no failure";
    } catch (const HttpFailure& failure) {
        EXPECT_EQ(failure.kind(), HttpFailureKind::bodyTooLarge);
    }
}

TEST_F(HttpRequestTest, HeadersPastTheLimitsEndTheRequest) {
    // Qt reads headers up to 100 fields and somewhat over 100 KB; past that it waits without
    // an error, and only the response limit ends the request (the last case). Within them,
    // headers past our own limits end it as soon as they are read.
    auto fields = [](int count, int size) {
        QList<QPair<QByteArray, QByteArray>> headers;
        for (int i = 0; i < count; ++i)
            headers.append({"X-H" + QByteArray::number(i), QByteArray(size, 'a')});
        return headers;
    };
    const struct {
        QList<QPair<QByteArray, QByteArray>> headers;
        HttpFailureKind kind;
    } cases[] = {{fields(1, HttpRequest::kMaxHeaderBytes), HttpFailureKind::headersTooLarge},
                 {fields(20, 5000), HttpFailureKind::headersTooLarge},
                 {fields(HttpRequest::kMaxHeaderCount, 1), HttpFailureKind::timeOut}};
    for (const auto& c : cases) {
        server.script(ScriptedReply::with(200, "{}", c.headers));
        HttpRequestOptions options = post();
        // Long enough for the large headers to arrive on a loaded machine.
        if (c.kind != HttpFailureKind::timeOut) options.limits.response = 3s;
        const auto outcome = run(std::move(options));
        ASSERT_TRUE(std::holds_alternative<HttpFailureKind>(outcome));
        EXPECT_EQ(std::get<HttpFailureKind>(outcome), c.kind);
    }
}

TEST_F(HttpRequestTest, EndingARequestWhoseHeadersNeverEndDoesNotStallThisThread) {
    // The network thread is busy reading a header line that never ends when the response
    // limit ends the request; its manager must not be deleted here, where that waits for it.
    StreamingServer endless("HTTP/1.1 200 OK\r\nX-Huge: ", QByteArray(65536, 'a'));
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(5);
    QFuture<HttpResponse> future = HttpRequest::send(
        [&] { return std::make_unique<LocalServerManager>(endless.port()); }, post());
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 8000));
    QTest::qWait(1500);
    // Deleting the manager here would wait five seconds for its busy network thread.
    EXPECT_LT(longest, 2500);
    EXPECT_THROW(future.waitForFinished(), HttpFailure);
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
