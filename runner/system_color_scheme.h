// The desktop's light or dark choice: the desktop portal's "org.freedesktop.appearance"
// "color-scheme" over D-Bus (1 is dark), followed as it changes; without a bus or portal, the
// palette's window lightness.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace reelvane::runner {

class SystemColorScheme : public QObject {
    Q_OBJECT

public:
    /// Asks the session bus.
    explicit SystemColorScheme(QObject* parent = nullptr);
    /// Asks `bus`; one that is not connected leaves the palette's answer.
    explicit SystemColorScheme(QDBusConnection bus, QObject* parent = nullptr);

    bool dark() const { return dark_; }
    /// Whether the answer comes from the portal (else from the palette).
    bool fromPortal() const { return fromPortal_; }

signals:
    void darkChanged(bool dark);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void set(bool dark);

    bool dark_ = false;
    bool fromPortal_ = false;
};

}  // namespace reelvane::runner
