// The program's one HTTP request layer: a request on a network manager of its own, with phase
// time limits, a bounded read buffer, a reply body cap, header limits and no redirects
// followed, answered as a future.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/foundation/errors.h"

class QNetworkAccessManager;

namespace reelvane::platform {

/// Why a request ended without a reply.
enum class HttpFailureKind {
    timeOut,       ///< a phase (or the whole request) took longer than its limit
    transport,     ///< connection, TLS or protocol error
    bodyTooLarge,  ///< the reply body grew past the cap (or its stated length is past it)
    headersTooLarge,  ///< the reply's headers are larger or more than a reply needs
};

/// A request that ended without a reply. `what()` names the phase or Qt's error.
class HttpFailure : public ReelVaneError {
public:
    HttpFailure(HttpFailureKind kind, const std::string& message)
        : ReelVaneError(message), kind_(kind) {}
    HttpFailureKind kind() const { return kind_; }

private:
    HttpFailureKind kind_;
};

/// The time limits of one request. The first phase runs until the request has gone out
/// (connecting, opening and sending the body: `opening` + `flush`, where the connection's own
/// limit lies within the opening), the second until the reply's status and headers arrive
/// (`response`), the third until the body has been read (`body`). `overall`, when set, bounds
/// the whole request.
struct HttpLimits {
    std::chrono::milliseconds connection{std::chrono::seconds(10)};
    std::chrono::milliseconds opening{std::chrono::seconds(10)};
    std::chrono::milliseconds flush{std::chrono::seconds(15)};
    std::chrono::milliseconds response{std::chrono::seconds(15)};
    std::chrono::milliseconds body{std::chrono::seconds(15)};
    std::optional<std::chrono::milliseconds> overall;

    /// The limit until the request has been sent.
    std::chrono::milliseconds sending() const;
};

struct HttpRequestOptions {
    QByteArray method = "GET";
    QUrl url;
    /// Raw request headers, in order.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// False: a redirect is not followed and its 3xx is the reply's status. True: Qt's
    /// default policy.
    bool followRedirects = false;
    /// The most body bytes read; a larger reply fails with `bodyTooLarge` as soon as the bytes
    /// arrive past the cap, or at once when its headers state a larger length. Negative: no cap.
    qint64 maxBodyBytes = -1;
    HttpLimits limits;
};

/// A reply: any status the server gave, its headers and the body (at most the cap).
struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The first header named `name` (compared without case), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
    /// The body as strict UTF-8; malformed bytes raise FormatException.
    QString text() const;
};

/// Makes the network manager of one request. The program's makes a plain
/// QNetworkAccessManager; tests give one that points every request at a local server.
using NetworkManagerFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;

/// The factory of the program: a new QNetworkAccessManager.
NetworkManagerFactory defaultNetworkManagerFactory();

/// Sends requests. UI thread (any thread with an event loop).
class HttpRequest {
public:
    /// The most bytes a reply holds unread: the network thread stops reading from the
    /// connection until the request has taken them, so a reply that never ends cannot grow in
    /// memory while the UI thread is busy.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    /// The most header lines and header bytes (names and values) a reply may carry.
    static constexpr int kMaxHeaderCount = 100;
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;

    /// Sends one request on a manager from `factory`. The future gives the reply (every status,
    /// including redirects and errors) or fails with HttpFailure; the request is aborted and its
    /// manager deleted on every path, also when the future is cancelled. The manager is deleted
    /// on a thread of its own: its destructor waits for its network thread, which a hostile
    /// reply can keep busy for seconds.
    static QFuture<HttpResponse> send(const NetworkManagerFactory& factory,
                                      HttpRequestOptions options);
};

/// Decodes strict UTF-8: malformed or overlong sequences and surrogates raise FormatException.
QString decodeUtf8Strictly(const QByteArray& bytes);

}  // namespace reelvane::platform
