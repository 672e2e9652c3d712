// A scripted HTTP/1.1 server on the loopback interface for tests of network code: it records
// every request and answers each with the next scripted reply. No test reaches the internet.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

namespace reelvane::testing {

/// One answer of the server.
struct ScriptedReply {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// Sends the body in chunked transfer coding, in pieces of `chunkSize` bytes.
    bool chunked = false;
    int chunkSize = 512;
    /// Waits this long after the request before answering.
    int delayMs = 0;
    /// Never answers; the connection stays open until the client closes it.
    bool silent = false;

    /// A reply of `status` with `body`; the other fields are set on the result.
    static ScriptedReply with(int status, QByteArray body = {},
                              QList<QPair<QByteArray, QByteArray>> headers = {}) {
        ScriptedReply reply;
        reply.status = status;
        reply.reason = status == 200 ? QByteArray("OK") : QByteArray("Status");
        reply.body = std::move(body);
        reply.headers = std::move(headers);
        return reply;
    }
    static ScriptedReply silence() {
        ScriptedReply reply;
        reply.silent = true;
        return reply;
    }
};

/// A request as it arrived.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  ///< the path with its query, as on the request line
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        }
        return {};
    }
};

class LocalHttpServer {
public:
    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
        });
    }

    quint16 port() const { return server_.serverPort(); }
    /// Queues the answer to the next request; without one a request gets a 404.
    void script(ScriptedReply reply) { replies_.push_back(std::move(reply)); }
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    /// Connections that the client has closed.
    int closedConnections() const { return closed_; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void accept(QTcpSocket* socket) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] {
            connection->buffer += connection->socket->readAll();
            takeRequests(*connection);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            ++closed_;
            socket->deleteLater();
        });
    }

    void takeRequests(Connection& connection) {
        for (;;) {
            const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            RecordedRequest request;
            const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0) continue;
                const QByteArray name = lines[i].left(colon).trimmed();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            if (connection.buffer.size() < end + 4 + length) return;
            request.body = connection.buffer.mid(end + 4, length);
            connection.buffer.remove(0, end + 4 + length);
            requests_.push_back(request);
            answer(connection.socket);
        }
    }

    void answer(QPointer<QTcpSocket> socket) {
        ScriptedReply reply;
        if (replies_.empty()) {
            reply.status = 404;
            reply.reason = "Not Found";
        } else {
            reply = replies_.front();
            replies_.pop_front();
        }
        if (reply.silent) return;
        QTimer::singleShot(reply.delayMs, &server_, [socket, reply] {
            if (socket) socket->write(encode(reply));
        });
    }

    static QByteArray encode(const ScriptedReply& reply) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        if (reply.chunked) {
            out += "Transfer-Encoding: chunked\r\n\r\n";
            for (qsizetype at = 0; at < reply.body.size(); at += reply.chunkSize) {
                const QByteArray piece = reply.body.mid(at, reply.chunkSize);
                out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            out += "0\r\n\r\n";
        } else {
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
            out += reply.body;
        }
        return out;
    }

    QTcpServer server_;
    std::deque<ScriptedReply> replies_;
    std::vector<RecordedRequest> requests_;
    int closed_ = 0;
};

/// A network manager that sends every request to the local server: scheme, host and port are
/// rewritten, the path and query stay, so the code under test keeps its real addresses.
class LocalServerManager : public QNetworkAccessManager {
public:
    explicit LocalServerManager(quint16 port) : port_(port) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original,
                                 QIODevice* data) override {
        QNetworkRequest request(original);
        QUrl url = request.url();
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port_);
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    quint16 port_;
};

}  // namespace reelvane::testing
