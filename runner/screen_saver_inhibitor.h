// Keeps the desktop session awake while the program plays, through the session's
// screen-saver service on D-Bus.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

namespace reelvane::runner {

/// Holds at most one inhibit of org.freedesktop.ScreenSaver (which blocks the screen saver,
/// display sleep and, on most desktops, idle suspend) while asked to. Without a session bus
/// or without the service every request is a logged no-op, and playback goes on. Main thread
/// only; the inhibit ends when the object goes, or with the program's bus connection.
class ScreenSaverInhibitor : public QObject {
public:
    explicit ScreenSaverInhibitor(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenSaverInhibitor() override;

    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    /// True takes the inhibit unless it is held (or being taken); false releases it.
    void setInhibited(bool inhibited);

private:
    void requestInhibit();
    void release(uint cookie);

    QDBusConnection bus_;
    bool wanted_ = false;
    bool requestPending_ = false;
    std::optional<uint> cookie_;
};

}  // namespace reelvane::runner
