#include "core/platform/http_request.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace reelvane::platform {

std::chrono::milliseconds HttpLimits::sending() const {
    // The connection is made while the request opens; its own limit can only shorten that.
    return std::min(connection, opening) + flush;
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

QString HttpResponse::text() const { return decodeUtf8Strictly(body); }

QString decodeUtf8Strictly(const QByteArray& bytes) {
    // Stateless: a sequence cut short at the end is an error, not state kept for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatException("The reply is not valid UTF-8");
    return text;
}

NetworkManagerFactory defaultNetworkManagerFactory() {
    return [] { return std::make_unique<QNetworkAccessManager>(); };
}

namespace {

bool carriesBody(const QByteArray& method) {
    const QByteArray upper = method.toUpper();
    return upper == "POST" || upper == "PUT" || upper == "PATCH";
}

/// The thread that deletes retired managers. It is never ended: a manager may be waiting in it
/// when the program quits.
QThread* retirementThread() {
    static QThread* const thread = [] {
        auto* started = new QThread();
        started->setObjectName(QStringLiteral("reelvane-network-retirement"));
        started->start();
        return started;
    }();
    return thread;
}

/// Deletes `manager` away from the calling thread. Its destructor waits up to five seconds for
/// its network thread to end, and a hostile reply (headers that never end, say) keeps that
/// thread busy: on the UI thread that wait is a frozen window. The move waits for the event
/// loop, so that it never happens inside a signal of the manager's reply.
void retire(QNetworkAccessManager* manager) {
    QTimer::singleShot(0, [manager] {
        manager->moveToThread(retirementThread());
        manager->deleteLater();
    });
}

/// One request in flight: its manager, reply and timers, and the promise it answers. It lives
/// as long as the connections of its reply and timers, which end with its host.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(std::unique_ptr<QNetworkAccessManager> manager, HttpRequestOptions options)
        : manager_(std::move(manager)), options_(std::move(options)) {
        promise_.start();
    }

    QFuture<HttpResponse> start() {
        QFuture<HttpResponse> future = promise_.future();
        QNetworkRequest request(options_.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             options_.followRedirects
                                 ? QNetworkRequest::NoLessSafeRedirectPolicy
                                 : QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : options_.headers) request.setRawHeader(name, value);
        if (options_.body.isEmpty()) {
            // Without a body there is nothing to upload: an empty upload would never report the
            // request as sent, and the response limit would never take over from the sending one.
            // A method that normally carries a body still says that it has none.
            if (carriesBody(options_.method) && !request.hasRawHeader("Content-Length"))
                request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            reply_ = manager_->sendCustomRequest(request, options_.method);
        } else {
            // The body is in memory with its length stated: the request starts at the next turn
            // of the event loop, not after the body has been copied in further turns.
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            if (!request.hasRawHeader("Content-Length"))
                request.setHeader(QNetworkRequest::ContentLengthHeader, options_.body.size());
            reply_ = manager_->sendCustomRequest(request, options_.method, options_.body);
        }
        // The network thread takes the size once the request has started: a request without a
        // body starts here, one with a body at the next turn of the event loop, just before the
        // call queued below. Either way it reaches the network thread before anything of the
        // reply can; set any later, a busy UI thread would leave the reply unbounded until then.
        reply_->setReadBufferSize(HttpRequest::kReadBufferBytes);

        auto self = shared_from_this();
        host_ = new QObject();
        QMetaObject::invokeMethod(
            host_,
            [self] {
                if (!self->done_) self->reply_->setReadBufferSize(HttpRequest::kReadBufferBytes);
            },
            Qt::QueuedConnection);
        phase_ = new QTimer(host_);
        phase_->setSingleShot(true);
        QObject::connect(phase_, &QTimer::timeout, host_,
                         [self] { self->fail(HttpFailureKind::timeOut, self->phaseName_); });
        startPhase("sending the request", options_.limits.sending());
        if (options_.limits.overall) {
            auto* overall = new QTimer(host_);
            overall->setSingleShot(true);
            QObject::connect(overall, &QTimer::timeout, host_, [self] {
                self->fail(HttpFailureKind::timeOut, "the whole request");
            });
            overall->start(*options_.limits.overall);
        }
        QObject::connect(reply_, &QNetworkReply::requestSent, host_, [self] {
            if (self->phaseName_ == "sending the request")
                self->startPhase("waiting for the response", self->options_.limits.response);
        });
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, host_, [self] {
            if (self->checkHeaders())
                self->startPhase("reading the body", self->options_.limits.body);
        });
        QObject::connect(reply_, &QNetworkReply::readyRead, host_,
                         [self] { self->readAvailable(); });
        // Counts what arrived, read or not: a reply past the cap ends without waiting for the
        // request to read it.
        QObject::connect(reply_, &QNetworkReply::downloadProgress, host_,
                         [self](qint64 received, qint64) {
                             if (self->pastCap(received))
                                 self->fail(HttpFailureKind::bodyTooLarge,
                                            "the reply body is larger than allowed");
                         });
        QObject::connect(reply_, &QNetworkReply::finished, host_,
                         [self] { self->finished(); });

        auto* watcher = new QFutureWatcher<HttpResponse>(host_);
        QObject::connect(watcher, &QFutureWatcherBase::canceled, host_,
                         [self] { self->close(); });
        watcher->setFuture(future);
        return future;
    }

private:
    void startPhase(const char* name, std::chrono::milliseconds limit) {
        phaseName_ = name;
        phase_->start(limit);
    }

    bool pastCap(qint64 bytes) const {
        return options_.maxBodyBytes >= 0 && bytes > options_.maxBodyBytes;
    }

    /// False, after failing, for headers past their limits or a stated length past the cap.
    bool checkHeaders() {
        if (done_) return false;
        const QList<QNetworkReply::RawHeaderPair>& headers = reply_->rawHeaderPairs();
        qint64 bytes = 0;
        for (const auto& [name, value] : headers) bytes += name.size() + value.size();
        if (headers.size() > HttpRequest::kMaxHeaderCount || bytes > HttpRequest::kMaxHeaderBytes) {
            fail(HttpFailureKind::headersTooLarge, "the reply's headers are larger than allowed");
            return false;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && pastCap(length.toLongLong())) {
            fail(HttpFailureKind::bodyTooLarge, "the reply states a body larger than allowed");
            return false;
        }
        return true;
    }

    bool readAvailable() {
        if (done_) return false;
        const qint64 available = reply_->bytesAvailable();
        if (pastCap(body_.size() + available)) {
            fail(HttpFailureKind::bodyTooLarge, "the reply body is larger than allowed");
            return false;
        }
        // The body grows by doubling, so a reply of many small reads is copied a few times in
        // all rather than once per read.
        const qint64 needed = body_.size() + available;
        if (body_.capacity() < needed) body_.reserve(std::max<qint64>(needed, 2 * body_.capacity()));
        body_.append(reply_->read(available));
        return true;
    }

    void finished() {
        if (done_ || !checkHeaders() || !readAvailable()) return;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() <= 0) {
            fail(HttpFailureKind::transport, reply_->errorString().toStdString());
            return;
        }
        HttpResponse response;
        response.status = status.toInt();
        for (const auto& [name, value] : reply_->rawHeaderPairs()) {
            response.headers.append({name, value});
        }
        response.body = std::move(body_);
        promise_.addResult(std::move(response));
        close();
    }

    void fail(HttpFailureKind kind, const std::string& what) {
        if (done_) return;
        promise_.setException(std::make_exception_ptr(HttpFailure(kind, "HTTP request failed: " + what)));
        close();
    }

    /// Ends the exchange: the reply is aborted, the host goes, taking its timers and connections
    /// (and with them the last references to this exchange) along, and the manager is retired.
    void close() {
        if (done_) return;
        done_ = true;
        promise_.finish();
        phase_->stop();
        QObject::disconnect(reply_, nullptr, host_, nullptr);
        reply_->abort();
        host_->deleteLater();
        retire(manager_.release());
    }

    std::unique_ptr<QNetworkAccessManager> manager_;
    /// The context of the exchange's timers and connections, on the calling thread.
    QObject* host_ = nullptr;
    HttpRequestOptions options_;
    QPromise<HttpResponse> promise_;
    QNetworkReply* reply_ = nullptr;
    QTimer* phase_ = nullptr;
    std::string phaseName_;
    QByteArray body_;
    bool done_ = false;
};

}  // namespace

QFuture<HttpResponse> HttpRequest::send(const NetworkManagerFactory& factory,
                                        HttpRequestOptions options) {
    auto exchange = std::make_shared<Exchange>(factory(), std::move(options));
    return exchange->start();
}

}  // namespace reelvane::platform
