/*
 * Asks the session's screen-saver service for one inhibit and gives it back by the cookie the
 * service answers with. The request is asynchronous, so the caller's latest wish, the request
 * under way and the cookie held are tracked apart. The reply handler compares the cookie with the
 * wish as it stands by then, and either keeps it or releases it at once.
 */
#include "screen_saver_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace reelvane::runner {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    if (cookie_) release(*cookie_);
}

void ScreenSaverInhibitor::setInhibited(bool inhibited) {
    if (inhibited == wanted_) return;
    // Recorded before the bus check, so a repeated call is not logged again, and the reply handler
    // reads it.
    wanted_ = inhibited;
    if (!bus_.isConnected()) {
        qInfo("Idle inhibit %s skipped: no D-Bus session bus", inhibited ? "request" : "release");
        return;
    }
    if (inhibited) {
        // True, false, true while one request is under way sends only that one; its cookie is then
        // kept.
        if (!cookie_ && !requestPending_) requestInhibit();
    } else if (cookie_) {
        release(*cookie_);
        cookie_.reset();
    }
    // A release while the request is still on its way is done when its cookie arrives.
}

void ScreenSaverInhibitor::requestInhibit() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("ReelVane") << QStringLiteral("Playing music");
    requestPending_ = true;
    // Asynchronous: a slow or absent service never blocks the main thread.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                requestPending_ = false;
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    qWarning() << "Idle inhibit unavailable:" << reply.error().message();
                    // The wish stays set after an error, so the next request goes out only after a
                    // false and then a true.
                    return;
                }
                if (wanted_) {
                    cookie_ = reply.value();
                } else {
                    release(reply.value());
                }
            });
}

void ScreenSaverInhibitor::release(uint cookie) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    // Sent without waiting for an answer, so the destructor does not block here.
    bus_.send(call);
}

}  // namespace reelvane::runner
