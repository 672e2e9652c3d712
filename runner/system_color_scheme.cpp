/*
 * Answers whether the desktop is dark, first from the palette and then, if the portal replies,
 * from its setting. The constructor settles the first answer before it returns, and only a portal
 * that answered is followed for changes. Later changes pass through one setter, which signals real
 * changes only.
 */
#include "system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace reelvane::runner {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

/// The portal wraps the value in one or two variants.
uint schemeOf(QVariant value) {
    // Peels one wrapper a turn, so a bare value passes straight through.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is no number becomes 0, which reads as not dark.
    return value.toUInt();
}

}  // namespace

SystemColorScheme::SystemColorScheme(QObject* parent)
    : SystemColorScheme(QDBusConnection::sessionBus(), parent) {}

SystemColorScheme::SystemColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent) {
    // Lightness runs from 0 to 255, so a window colour of 40 is dark and one of 240 is light.
    dark_ = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (!bus.isConnected()) return;
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Read"));
    read << kGroup << kKey;
    // Blocks the caller for at most one second; on a timeout the palette's answer stays.
    const QDBusMessage answer = bus.call(read, QDBus::Block, 1000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return;
    fromPortal_ = true;
    dark_ = schemeOf(answer.arguments().constFirst()) == 1;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void SystemColorScheme::settingChanged(const QString& group, const QString& key,
                                       const QDBusVariant& value) {
    // The signal also reports other settings, whose values must not be read as a scheme.
    if (group != kGroup || key != kKey) return;
    set(schemeOf(value.variant()) == 1);
}

void SystemColorScheme::set(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    emit darkChanged(dark);
}

}  // namespace reelvane::runner
