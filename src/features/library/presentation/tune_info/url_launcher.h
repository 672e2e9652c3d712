// Opening pages of the session site in the user's browser.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace reelvane::library {

/// Opens an address in the browser; answers false when it could not.
using UrlLauncher = std::function<bool(const QUrl&)>;

/// The launcher in use: the one set, else the desktop's (`QDesktopServices::openUrl`).
UrlLauncher urlLauncher();
/// Replaces the launcher (tests, the gallery); null puts the desktop's back.
void setUrlLauncher(UrlLauncher launcher);

/// Sets a launcher for the life of the object, then puts the one before back.
class ScopedUrlLauncher {
public:
    explicit ScopedUrlLauncher(UrlLauncher launcher);
    ~ScopedUrlLauncher();
    ScopedUrlLauncher(const ScopedUrlLauncher&) = delete;
    ScopedUrlLauncher& operator=(const ScopedUrlLauncher&) = delete;

private:
    UrlLauncher previous_;
};

/// The tune's page on the session site; an empty address for an id that is not a source id.
QUrl sessionTuneWebsite(const QString& tuneId);

/// Opens `address` through the launcher. When the launcher answers false or throws, and
/// `context` still exists, shows the notice "cannot open the browser" (3 seconds).
void openRecordingWebsite(QWidget* context, const QUrl& address);

}  // namespace reelvane::library
