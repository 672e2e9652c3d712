// The desktop's light or dark choice, read from a scripted desktop portal on a private bus:
// the first answer, the changes it announces later, and the palette without a portal.
#include "../runner/system_color_scheme.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace reelvane::runner {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");

/// The portal's Settings interface: Read answers `scheme` for the colour scheme, wrapped in
/// two variants as the portal does; anything else is an error.
class ScriptedPortal : public QDBusVirtualObject {
public:
    // Atomic because the test's thread writes it while the portal's thread reads it to answer a
    // call.
    std::atomic<uint> scheme{0};

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False tells QtDBus that the call was not handled here, and it then sends the caller an
        // error reply itself.
        if (message.interface() != kInterface || message.member() != QLatin1String("Read"))
            return false;
        const QVariantList arguments = message.arguments();
        // value() gives an invalid variant for a missing argument, so a call with too few
        // arguments also ends in the error reply.
        if (arguments.value(0).toString() != kGroup ||
            arguments.value(1).toString() != QLatin1String("color-scheme")) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("none")));
            return true;
        }
        // The number stays a uint inside both wrappers: a scheme of 1 travels as
        // variant(variant(uint 1)).
        const QDBusVariant inner(QVariant::fromValue(scheme.load()));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

class SystemColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon on this machine";
        // Without forking, the daemon stays this process's child, so terminate() in TearDown
        // reaches it. It prints its address on standard output, where the loop below reads it.
        bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
        QByteArray address;
        QDeadlineTimer deadline(10000);
        // The address may arrive in pieces; the newline marks it as complete.
        while (!address.contains('\n') && !deadline.hasExpired() && bus_.waitForReadyRead(100))
            address += bus_.readAllStandardOutput();
        if (!address.contains('\n')) GTEST_SKIP() << "the private bus did not start";
        address_ = QString::fromUtf8(address.trimmed());
        portalThread_.start();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp and after the test without a portal, where
        // there is nothing to unregister.
        if (portal_) {
            portalBus().unregisterObject(kPath);
            portalBus().unregisterService(kService);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("scheme-reader"));
        QDBusConnection::disconnectFromBus(QStringLiteral("scheme-portal"));
        // The thread is stopped before the portal is destroyed, so no call can still be running
        // inside it.
        portalThread_.quit();
        portalThread_.wait();
        portal_.reset();
        if (bus_.state() != QProcess::NotRunning) {
            bus_.terminate();
            bus_.waitForFinished(5000);
        }
    }

    // connectToBus returns the existing connection when the name is already in use, so repeated
    // calls share one. The two different names make the reader and the portal separate peers on
    // the bus.
    QDBusConnection readerBus() {
        return QDBusConnection::connectToBus(address_, QStringLiteral("scheme-reader"));
    }
    QDBusConnection portalBus() {
        return QDBusConnection::connectToBus(address_, QStringLiteral("scheme-portal"));
    }
    /// Puts the portal on the bus, answering from its own thread.
    ScriptedPortal& startPortal(uint scheme) {
        portal_ = std::make_unique<ScriptedPortal>();
        portal_->scheme = scheme;
        // The reader has its first answer when its constructor returns, with no turn of the test's
        // event loop in between. The portal therefore needs a thread that can answer meanwhile.
        // Its value is set beforehand, so even the first Read sees it.
        portal_->moveToThread(&portalThread_);
        QDBusConnection bus = portalBus();
        // The object is registered before the service name, so whoever sees the name finds the
        // object. These are EXPECTs because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(bus.registerVirtualObject(kPath, portal_.get()));
        EXPECT_TRUE(bus.registerService(kService));
        return *portal_;
    }
    /// The portal announces a new value of `key`.
    void announce(const QString& key, uint value) {
        QDBusMessage changed = QDBusMessage::createSignal(kPath, kInterface,
                                                          QStringLiteral("SettingChanged"));
        // The signal carries its value in one variant, unlike the reply to Read, which has two.
        changed << kGroup << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        ASSERT_TRUE(portalBus().send(changed));
    }
    static void settle() {
        // Twenty rounds take between about 100 and 300 ms. The time is fixed because the tests
        // must also notice when nothing changes, which leaves no condition to wait for.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }

    QProcess bus_;
    QString address_;
    QThread portalThread_;
    std::unique_ptr<ScriptedPortal> portal_;
};

TEST_F(SystemColorSchemeTest, FollowsThePortalsColourSchemeAsItChanges) {
    ScriptedPortal& portal = startPortal(1);
    SystemColorScheme scheme(readerBus());
    EXPECT_TRUE(scheme.fromPortal());
    EXPECT_TRUE(scheme.dark());

    std::vector<bool> changes;
    QObject::connect(&scheme, &SystemColorScheme::darkChanged,
                     [&changes](bool dark) { changes.push_back(dark); });
    portal.scheme = 2;
    announce(QStringLiteral("color-scheme"), 2);  // prefers light
    settle();
    EXPECT_FALSE(scheme.dark());
    // Another setting of the group, and the same value again, change nothing.
    announce(QStringLiteral("accent-color"), 1);
    announce(QStringLiteral("color-scheme"), 0);
    settle();
    // The portal's own value is still 2, so turning dark here shows that the announced value is
    // what counts.
    announce(QStringLiteral("color-scheme"), 1);
    settle();
    EXPECT_TRUE(scheme.dark());
    // Traced: 2 turns dark off and records false, the accent colour records nothing, 0 leaves it
    // light, and 1 records true. Were the key ignored, the accent colour's 1 would have added
    // another true and false.
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(SystemColorSchemeTest, WithoutAPortalThePalettesLightnessAnswers) {
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    const bool paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    SystemColorScheme scheme(readerBus());
    EXPECT_FALSE(scheme.fromPortal());
    EXPECT_EQ(scheme.dark(), paletteDark);
    // This name was never connected, so here the bus itself is absent, while above only the portal
    // was.
    SystemColorScheme noBus(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(noBus.fromPortal());
    EXPECT_EQ(noBus.dark(), paletteDark);
}

}  // namespace
}  // namespace reelvane::runner
