/*
 * Sends web addresses to a replaceable launcher and tells the user when none opened. One
 * process-wide slot holds the replacement, and while it is empty the desktop's service is used.
 * Scoped replacements save and restore that slot, so nested ones must end in reverse order.
 */
#include "features/library/presentation/tune_info/url_launcher.h"

#include "core/l10n/app_localizations.h"
#include "core/widgets/notices/notice_host.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/data/catalogue/thesession_recording.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace reelvane::library {
namespace {

UrlLauncher& installed() {
    static UrlLauncher launcher;
    return launcher;
}

}  // namespace

UrlLauncher urlLauncher() {
    if (installed()) return installed();
    return [](const QUrl& address) { return QDesktopServices::openUrl(address); };
}

void setUrlLauncher(UrlLauncher launcher) { installed() = std::move(launcher); }

// The initialiser saves the old launcher before the body overwrites it; a saved null later brings
// the desktop's back.
ScopedUrlLauncher::ScopedUrlLauncher(UrlLauncher launcher) : previous_(installed()) {
    installed() = std::move(launcher);
}

ScopedUrlLauncher::~ScopedUrlLauncher() { installed() = std::move(previous_); }

QUrl sessionTuneWebsite(const QString& tuneId) {
    if (!TheSessionPublisher::isSourceId(tuneId)) return {};
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(QString::fromLatin1(TheSessionRecording::siteHost));
    address.setPath(QStringLiteral("/tunes/") + tuneId);
    return address;
}

void openRecordingWebsite(QWidget* context, const QUrl& address) {
    // The launcher may run code that destroys the widget; the guard then turns null and no notice
    // is tried.
    QPointer<QWidget> guard(context);
    bool opened = false;
    try {
        // An invalid address, such as the empty one from `sessionTuneWebsite`, skips the launcher
        // and leads straight to the notice.
        opened = address.isValid() && urlLauncher()(address);
    } catch (const std::exception&) {
        opened = false;  // the platform's failure reads as a browser that did not open
    }
    if (opened || guard == nullptr) return;
    if (widgets::NoticeHost* host = widgets::NoticeHost::of(guard)) {
        widgets::AppSnackBar notice;
        notice.text = l10n::tr(u"无法打开浏览器");
        host->show(std::move(notice));
    }
}

}  // namespace reelvane::library
