// Host services of the desktop program for its plug-ins: save dialog, arguments, folders.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "channels/plugin_registrar.h"

namespace reelvane::app {

/// Answers plug-in requests with Qt: a modal QFileDialog over the main window (opening in the
/// requested folder when it exists, else in the home folder), the application's arguments and
/// the downloads folder from QStandardPaths. Idle inhibits go to the inhibitor the program
/// installs.
class DesktopHostServices : public channels::HostServices {
public:
    /// Dialogs open over `window` (none when null or destroyed).
    void setWindow(QWidget* window) { window_ = window; }
    /// Receives every idle-inhibit request; without one they are logged and dropped.
    void setIdleInhibitor(std::function<void(bool)> inhibitor) {
        idleInhibitor_ = std::move(inhibitor);
    }

    channels::SaveDialogResult showSaveDialog(const channels::SaveDialogRequest& request) override;
    std::vector<std::string> processArguments() const override;
    std::string downloadsFolder() const override;
    void setIdleInhibited(bool inhibited) override;
    void setOpenedFileHandler(OpenedFileHandler handler) override {
        openedFileHandler_ = std::move(handler);
    }

    /// Hands each path to the opened-file handler (a plug-in's); dropped, with a log line,
    /// while none is installed. Main thread only.
    void openFiles(const QStringList& paths);

private:
    QPointer<QWidget> window_;
    std::function<void(bool)> idleInhibitor_;
    OpenedFileHandler openedFileHandler_;
};

namespace detail {
/// The QFileDialog name filter of one filter entry: the description as it is when it already
/// lists its pattern in parentheses, else the description followed by " (pattern)".
QString nameFilter(const channels::SaveDialogFilter& filter);
}  // namespace detail

}  // namespace reelvane::app
