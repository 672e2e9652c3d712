#include "core/platform/http_request.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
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

/// One request in flight: its manager, reply and timers, and the promise it answers. It lives
/// as long as the connections of its reply and timers, which end with the manager.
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
            reply_ = manager_->sendCustomRequest(request, options_.method, options_.body);
        }

        auto self = shared_from_this();
        phase_ = new QTimer(manager_.get());
        phase_->setSingleShot(true);
        QObject::connect(phase_, &QTimer::timeout, manager_.get(),
                         [self] { self->fail(HttpFailureKind::timeOut, self->phaseName_); });
        startPhase("sending the request", options_.limits.sending());
        if (options_.limits.overall) {
            auto* overall = new QTimer(manager_.get());
            overall->setSingleShot(true);
            QObject::connect(overall, &QTimer::timeout, manager_.get(), [self] {
                self->fail(HttpFailureKind::timeOut, "the whole request");
            });
            overall->start(*options_.limits.overall);
        }
        QObject::connect(reply_, &QNetworkReply::requestSent, manager_.get(), [self] {
            if (self->phaseName_ == "sending the request")
                self->startPhase("waiting for the response", self->options_.limits.response);
        });
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, manager_.get(), [self] {
            self->startPhase("reading the body", self->options_.limits.body);
        });
        QObject::connect(reply_, &QNetworkReply::readyRead, manager_.get(),
                         [self] { self->readAvailable(); });
        QObject::connect(reply_, &QNetworkReply::finished, manager_.get(),
                         [self] { self->finished(); });

        auto* watcher = new QFutureWatcher<HttpResponse>(manager_.get());
        QObject::connect(watcher, &QFutureWatcherBase::canceled, manager_.get(),
                         [self] { self->close(); });
        watcher->setFuture(future);
        return future;
    }

private:
    void startPhase(const char* name, std::chrono::milliseconds limit) {
        phaseName_ = name;
        phase_->start(limit);
    }

    bool readAvailable() {
        if (done_) return false;
        const qint64 available = reply_->bytesAvailable();
        if (options_.maxBodyBytes >= 0 && body_.size() + available > options_.maxBodyBytes) {
            fail(HttpFailureKind::bodyTooLarge, "the reply body is larger than allowed");
            return false;
        }
        body_.append(reply_->read(available));
        return true;
    }

    void finished() {
        if (done_ || !readAvailable()) return;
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

    /// Ends the exchange: the reply is aborted and the manager goes, taking its connections
    /// (and with them the last references to this exchange) along.
    void close() {
        if (done_) return;
        done_ = true;
        promise_.finish();
        phase_->stop();
        QObject::disconnect(reply_, nullptr, manager_.get(), nullptr);
        reply_->abort();
        manager_.release()->deleteLater();
    }

    std::unique_ptr<QNetworkAccessManager> manager_;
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
