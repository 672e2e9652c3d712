// Runs one of the program's requests (feedback, release check or member import) against a
// hostile local server and reports what it cost: the outcome, the peak memory of the process
// and the UI thread's longest stall, measured by a 1 ms heartbeat. After the request ends the
// probe keeps running for a while, so memory that goes on growing after a failure shows.
//
//   hostile_http_probe PORT SCENARIO CLIENT [SECONDS_AFTER]
//
// CLIENT is feedback, release or member. Every request goes to http://127.0.0.1:PORT/SCENARIO
// followed by the request's own path, as the hostile server of the hardening inputs expects.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/concurrency/fake_time.h"
#include "core/config/in_memory_preference_store.h"
#include "core/platform/http_request.h"
#include "features/feedback/domain/feedback_exception.h"
#include "features/feedback/domain/feedback_submission.h"
#include "features/feedback/services/website_feedback_transport.h"
#include "features/thesession_import/services/thesession_member_service.h"
#include "features/updates/services/app_updates.h"

namespace {

using namespace reelvane;

/// Sends every request to the hostile server, under the scenario's first path segment.
class ScenarioManager : public QNetworkAccessManager {
public:
    ScenarioManager(quint16 port, QString scenario) : port_(port), scenario_(std::move(scenario)) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original,
                                 QIODevice* data) override {
        QNetworkRequest request(original);
        QUrl url = request.url();
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port_);
        url.setPath(u'/' + scenario_ + url.path());
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    quint16 port_;
    QString scenario_;
};

/// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

/// The outcome of a future as one line.
template <class T>
QString outcomeOf(QFuture<T> future) {
    try {
        future.waitForFinished();
        return QStringLiteral("answered");
    } catch (const feedback::FeedbackException& error) {
        return QStringLiteral("feedback failure %1").arg(static_cast<int>(error.failure()));
    } catch (const thesession_import::TheSessionException& error) {
        return QStringLiteral("refused: ") + error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("refused: ") + QString::fromUtf8(error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: hostile_http_probe PORT SCENARIO feedback|release|member [SECONDS_AFTER]\n");
        return 2;
    }
    const quint16 port = static_cast<quint16>(QByteArray(argv[1]).toUInt());
    const QString scenario = QString::fromUtf8(argv[2]);
    const QByteArray client = argv[3];
    const int secondsAfter = argc > 4 ? QByteArray(argv[4]).toInt() : 5;
    const platform::NetworkManagerFactory factory = [port, scenario] {
        return std::make_unique<ScenarioManager>(port, scenario);
    };

    // The heartbeat: the longest gap between two beats is the UI thread's longest stall.
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = -1;
    qint64 longestGap = 0;
    qint64 longestGapAt = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastBeat >= 0 && now - lastBeat > longestGap) {
            longestGap = now - lastBeat;
            longestGapAt = now;
        }
        lastBeat = now;
    });
    heartbeat.start(1);

    config::InMemoryPreferenceStore preferences;
    concurrency::FakeTime time;
    QFuture<void> done;
    std::function<QString()> outcome;
    if (client == "feedback") {
        auto transport = feedback::WebsiteFeedbackTransport::configured(
            QStringLiteral("reelvane.test"),
            QStringLiteral("https://www.reelvane.test") +
                QString::fromLatin1(feedback::WebsiteFeedbackTransport::kPath),
            factory);
        const auto submission = feedback::FeedbackSubmission::confirm(feedback::FeedbackEnvelope(
            feedback::FeedbackDraft(feedback::FeedbackType::bug, QStringLiteral("Bar 3 plays a wrong note."), {}),
            QStringLiteral("linux"), QStringLiteral("1.0.4"), QStringLiteral("270"),
            QStringLiteral("en"), std::nullopt, std::nullopt));
        QFuture<QString> sent = transport->submit(submission);
        done = QFuture<void>(sent);
        outcome = [sent] { return outcomeOf(sent); };
    } else if (client == "release") {
        updates::AppUpdates checker(preferences, time, factory, QStringLiteral("reelvane.test"));
        QFuture<std::optional<updates::UpdateOffer>> checked =
            checker.check(*updates::AppRelease::parse(u"1.0.0+1"), false);
        done = QFuture<void>(checked);
        outcome = [checked] { return outcomeOf(checked); };
    } else if (client == "member") {
        thesession_import::TheSessionMemberService service(factory);
        QFuture<thesession_import::TheSessionRemoteData> fetched =
            service.fetchImportData(QStringLiteral("1"), true, true, {});
        done = QFuture<void>(fetched);
        outcome = [fetched] { return outcomeOf(fetched); };
    } else {
        std::fprintf(stderr, "unknown client %s\n", client.constData());
        return 2;
    }

    qint64 endedAt = -1;
    long peakAtEnd = 0;
    qint64 stallBeforeEnd = 0;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&] {
        endedAt = clock.elapsed();
        peakAtEnd = statusKb("VmHWM");
        stallBeforeEnd = longestGap;
        QTimer::singleShot(secondsAfter * 1000, &app, &QCoreApplication::quit);
    });
    watcher.setFuture(done);
    // Nothing the program asks may take longer than this.
    QTimer::singleShot(600 * 1000, &app, &QCoreApplication::quit);
    app.exec();

    std::printf("client=%s scenario=%s outcome=\"%s\" ended_ms=%lld peak_at_end_mb=%.1f "
                "peak_mb=%.1f rss_end_mb=%.1f longest_stall_ms=%lld (at %lld ms; before end %lld)\n",
                client.constData(), qPrintable(scenario),
                qPrintable(endedAt < 0 ? QStringLiteral("still running") : outcome()),
                static_cast<long long>(endedAt), peakAtEnd / 1024.0, statusKb("VmHWM") / 1024.0,
                statusKb("VmRSS") / 1024.0, static_cast<long long>(longestGap),
                static_cast<long long>(longestGapAt), static_cast<long long>(stallBeforeEnd));
    return 0;
}
